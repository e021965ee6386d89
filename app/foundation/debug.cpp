#include "app/foundation/debug.h"

#include <iostream>

#include "app/foundation/time_format.h"

namespace lark {

Tracer::Arg::Arg(double number) : text(utils::numberText(number)) {}

Tracer::Arg::Arg(const nlohmann::json& value) {
    if (value.is_null()) return;
    text = value.is_string() ? value.get<std::string>() : value.dump();
}

Tracer::Tracer(TracerSettings settings, std::ostream* out)
    : settings_(std::move(settings)), out_(out ? out : &std::cout) {}

void Tracer::trace(std::initializer_list<Arg> args) const {
    if (!settings_.status) return;
    std::string line = "*** " + settings_.prefix;
    for (const Arg& a : args) {
        if (!a.text) break;
        line += " -> " + *a.text;
    }
    *out_ << line << '\n' << std::flush;
}

}  // namespace lark
