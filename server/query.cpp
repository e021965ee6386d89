#include "server/query.h"

#include <cmath>
#include <optional>

namespace lark::server {
namespace {

using nlohmann::json;

constexpr int kMaxWhereDepth = 3;
constexpr std::size_t kMaxInValues = 100;
constexpr std::size_t kMaxTextValue = 256;

ApiError invalid(std::string message) {
    return ApiError{400, errc::kInvalidQuery, std::move(message)};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<QueryValue> valueFor(const FieldSpec& field, const json& v) {
    if (field.type == FieldType::Number) {
        if (v.is_number_integer()) return QueryValue{v.get<std::int64_t>()};
        if (v.is_number_float() && std::isfinite(v.get<double>()))
            return QueryValue{v.get<double>()};
        return std::nullopt;
    }
    if (field.type == FieldType::Text && v.is_string() &&
        v.get_ref<const std::string&>().size() <= kMaxTextValue) {
        return QueryValue{v.get<std::string>()};
    }
    return std::nullopt;
}

std::string typeName(const FieldSpec& f) {
    return f.type == FieldType::Number ? "a number" : "a text";
}

std::variant<std::vector<Condition>, ApiError> parseWhere(const ClassSpec& cls,
                                                          const std::string& text) {
    if (nestsDeeperThan(text, kMaxWhereDepth)) return invalid("where is nested too deeply");
    json where = json::parse(text, nullptr, false);
    if (where.is_discarded()) return invalid("where is not valid JSON");
    if (!where.is_object()) return invalid("where must be a JSON object");
    std::vector<Condition> out;
    for (const auto& [name, cond] : where.items()) {
        const FieldSpec* field = cls.field(name);
        if (!field || !field->filterable) {
            return invalid("where cannot use the field \"" + name + "\" of " +
                           std::string(cls.name));
        }
        if (!cond.is_object() || cond.empty()) {
            return invalid("the condition on \"" + name + "\" must be an object of operators");
        }
        for (const auto& [op, arg] : cond.items()) {
            Condition c{field, Operator::GreaterThan, {}};
            if (op == "$gt") {
                if (field->type != FieldType::Number) {
                    return invalid("\"$gt\" needs a number field; \"" + name + "\" is not one");
                }
                auto v = valueFor(*field, arg);
                if (!v) return invalid("\"$gt\" on \"" + name + "\" needs " + typeName(*field));
                c.values.push_back(*v);
            } else if (op == "$in") {
                c.op = Operator::In;
                if (!arg.is_array() || arg.empty() || arg.size() > kMaxInValues) {
                    return invalid("\"$in\" on \"" + name + "\" needs a list of 1 to " +
                                   std::to_string(kMaxInValues) + " values");
                }
                for (const json& element : arg) {
                    auto v = valueFor(*field, element);
                    if (!v)
                        return invalid("\"$in\" on \"" + name + "\" needs " + typeName(*field) +
                                       "s");
                    c.values.push_back(*v);
                }
            } else {
                return invalid("the operator \"" + op +
                               "\" is not supported; use \"$gt\" or \"$in\"");
            }
            out.push_back(std::move(c));
        }
    }
    return out;
}

std::variant<int, ApiError> parseLimit(const std::string& text, int limitMax) {
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    if (i == text.size()) return invalid("limit must be a whole number");
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return invalid("limit must be a whole number");
    }
    std::size_t firstNonZero = text.find_first_not_of('0', i);
    bool zero = firstNonZero == std::string::npos;
    if (i == 1 || zero) return invalid("limit must be at least 1");
    // Anything longer than the maximum's digits is above it; no conversion can overflow.
    if (text.size() - firstNonZero > 9) return limitMax;
    return std::min(std::stoi(text.substr(firstNonZero)), limitMax);
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size()) return std::nullopt;
        int hi = hexValue(in[i + 1]);
        int lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::variant<std::map<std::string, std::string>, ApiError> parseQueryString(std::string_view q) {
    std::map<std::string, std::string> out;
    while (!q.empty()) {
        std::size_t amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        auto name = percentDecode(pair.substr(0, eq));
        auto value =
            percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!name || !value) return invalid("the query has a malformed percent-escape");
        if (!out.emplace(*name, *value).second) {
            return invalid("the query parameter \"" + *name + "\" is given twice");
        }
    }
    return out;
}

std::variant<ObjectQuery, ApiError> parseObjectQuery(const ClassSpec& cls,
                                                     const std::map<std::string, std::string>& p,
                                                     int limitMax) {
    ObjectQuery q;
    q.cls = &cls;
    q.limit = limitMax;
    if (auto it = p.find("where"); it != p.end()) {
        auto where = parseWhere(cls, it->second);
        if (auto* e = std::get_if<ApiError>(&where)) return *e;
        q.conditions = std::move(std::get<std::vector<Condition>>(where));
    }
    if (auto it = p.find("sortField"); it != p.end()) {
        q.sortField = cls.field(it->second);
        if (!q.sortField || !q.sortField->sortable) {
            return invalid("cannot sort " + std::string(cls.name) + " by \"" + it->second + "\"");
        }
    }
    if (auto it = p.find("sortOrder"); it != p.end()) {
        if (it->second != "DESC" && it->second != "ASC") {
            return invalid("sortOrder must be \"DESC\" or \"ASC\"");
        }
        q.descending = it->second == "DESC";
    }
    if (auto it = p.find("limit"); it != p.end()) {
        auto limit = parseLimit(it->second, limitMax);
        if (auto* e = std::get_if<ApiError>(&limit)) return *e;
        q.limit = std::get<int>(limit);
    }
    return q;
}

}  // namespace lark::server
