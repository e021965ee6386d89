#include "app/foundation/json_reader.h"

#include <vector>

namespace lark {

namespace {

using nlohmann::json;

// Builds the document from the parser's events, as json::parse does, and stops the parse at
// the first container past the limit. The parser keeps no stack of its own on the machine's,
// so the limit is the only bound needed.
class LimitedBuilder final : public nlohmann::json_sax<json> {
  public:
    json root;

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    bool string(string_t& v) override { return put(std::move(v)); }
    bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception&) override {
        return false;
    }

  private:
    // The open containers, innermost last. A container's place stays put while it is open:
    // nothing is added to its parent until it closes.
    std::vector<json*> open_;
    std::string key_;

    json* place(json v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        json& slot = parent[key_];  // a repeated key keeps the last value, as json::parse does
        slot = std::move(v);
        return &slot;
    }
    bool put(json v) {
        place(std::move(v));
        return true;
    }
    bool open(json container) {
        if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return false;
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }
};

}  // namespace

nlohmann::json readJson(std::string_view text) {
    LimitedBuilder builder;
    if (!json::sax_parse(text.begin(), text.end(), &builder)) return json(json::value_t::discarded);
    return std::move(builder.root);
}

}  // namespace lark
