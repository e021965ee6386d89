#pragma once
// Answers to object queries kept as prepared bytes: {"result": [objects]} is built once per
// query (in its normalised form, so two spellings of one query share it) and served to every
// caller until the store's objects change. Stored JSON is spliced in as the text it was
// stored as, never decoded and encoded again.
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/store.h"

namespace lark::server {

class ObjectAnswers {
  public:
    explicit ObjectAnswers(Store& store) : store_(store) {}

    // The whole envelope; nullptr on a storage error.
    std::shared_ptr<const std::string> answer(const ObjectQuery& query);

    // The same query always gives the same key, whatever order or spelling the URL had.
    static std::string keyOf(const ObjectQuery& query);

  private:
    // Distinct queries are few (the app's differ only by the time it asks from); a flood of
    // odd ones empties the table rather than growing it.
    static constexpr std::size_t kMaxAnswers = 4096;

    Store& store_;
    std::shared_mutex mutex_;
    std::uint64_t version_ = 0;  // the store's objects version the answers were built at
    std::unordered_map<std::string, std::shared_ptr<const std::string>> answers_;
};

// {"result": [...]} for the objects of a class, field names from its description.
std::string objectsEnvelope(const ClassSpec& cls, const std::vector<StoredObject>& objects);

}  // namespace lark::server
