#include "server/object_answers.h"

#include <mutex>
#include <nlohmann/json.hpp>

namespace lark::server {
namespace {

void appendValue(std::string& out, const FieldSpec& field, const FieldValue& value) {
    if (const auto* n = std::get_if<std::int64_t>(&value)) {
        // Object ids travel as texts.
        if (field.name == "objectId") {
            out += '"' + std::to_string(*n) + '"';
        } else {
            out += std::to_string(*n);
        }
    } else if (const auto* d = std::get_if<double>(&value)) {
        out += nlohmann::json(*d).dump();
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        out += nlohmann::json(*text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
        const std::string& json = std::get<JsonText>(value).text;
        // Written by this server as JSON; a row damaged by other hands still gives valid JSON.
        out += nlohmann::json::accept(json) ? json : "null";
    }
}

void appendKeyValue(std::string& key, const QueryValue& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
        key += 'i' + std::to_string(*n);
    } else if (const auto* d = std::get_if<double>(&v)) {
        key += 'd' + nlohmann::json(*d).dump();
    } else {
        const std::string& s = std::get<std::string>(v);
        key += 's' + std::to_string(s.size()) + ':' + s;
    }
    key += ';';
}

}  // namespace

std::string objectsEnvelope(const ClassSpec& cls, const std::vector<StoredObject>& objects) {
    std::string out = "{\"result\":[";
    for (std::size_t k = 0; k < objects.size(); ++k) {
        if (k) out += ',';
        out += '{';
        for (std::size_t i = 0; i < cls.fields.size() && i < objects[k].size(); ++i) {
            if (i) out += ',';
            out += '"';
            out += cls.fields[i].name;
            out += "\":";
            appendValue(out, cls.fields[i], objects[k][i]);
        }
        out += '}';
    }
    out += "]}";
    return out;
}

std::string ObjectAnswers::keyOf(const ObjectQuery& q) {
    std::string key(q.cls->name);
    key += '|';
    for (const Condition& c : q.conditions) {
        key += c.field->name;
        key += c.op == Operator::GreaterThan ? '>' : '@';
        for (const QueryValue& v : c.values) appendKeyValue(key, v);
        key += '|';
    }
    if (q.sortField) key += q.sortField->name;
    key += q.descending ? "|D|" : "|A|";
    key += std::to_string(q.limit);
    return key;
}

std::shared_ptr<const std::string> ObjectAnswers::answer(const ObjectQuery& q) {
    std::string key = keyOf(q);
    // Read before the query: an answer built from older objects is then never kept under a
    // newer version.
    std::uint64_t version = store_.objectsVersion();
    {
        std::shared_lock lock(mutex_);
        if (version_ == version) {
            auto it = answers_.find(key);
            if (it != answers_.end()) return it->second;
        }
    }
    auto objects = store_.queryObjects(q);
    if (!objects) return nullptr;
    auto body = std::make_shared<const std::string>(objectsEnvelope(*q.cls, *objects));
    std::unique_lock lock(mutex_);
    if (version_ != version) {
        // Only ever forward: a builder that read an older version keeps nothing.
        if (version < version_) return body;
        answers_.clear();
        version_ = version;
    }
    if (answers_.size() >= kMaxAnswers) answers_.clear();
    answers_.emplace(std::move(key), body);
    return body;
}

}  // namespace lark::server
