#pragma once
// A console tracer per module: each line names its module, and a tracer is silent until its
// status is switched on, which changes nothing but the console.
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lark {

struct TracerSettings {
    std::string prefix = "UNKNOWN";
    bool status = false;
};

class Tracer {
  public:
    // One traced argument; an absent one (nullopt) ends the line's list of arguments.
    struct Arg {
        Arg(const char* text) : text(text ? std::optional<std::string>(text) : std::nullopt) {}
        Arg(std::string value) : text(std::move(value)) {}
        Arg(double number);
        Arg(int number) : Arg(static_cast<double>(number)) {}
        Arg(long long number) : Arg(static_cast<double>(number)) {}
        Arg(long number) : Arg(static_cast<double>(number)) {}
        Arg(unsigned long number) : Arg(static_cast<double>(number)) {}
        Arg(bool flag) : text(flag ? "true" : "false") {}
        Arg(const nlohmann::json& value);
        Arg(std::nullopt_t) {}
        std::optional<std::string> text;
    };

    // out defaults to the standard output.
    explicit Tracer(TracerSettings settings = {}, std::ostream* out = nullptr);

    // "*** PREFIX -> a -> b" when on; nothing when off.
    void trace(std::initializer_list<Arg> args) const;
    bool status() const { return settings_.status; }
    void setStatus(bool on) { settings_.status = on; }
    const std::string& prefix() const { return settings_.prefix; }

  private:
    TracerSettings settings_;
    std::ostream* out_;
};

}  // namespace lark
