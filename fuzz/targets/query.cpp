// An object query's URL parameters (`where`, `sortField`, `sortOrder`, `limit`) as the server
// takes them from a request's query string, for both classes, then run against a real store:
// a query the parser accepts must be one the store can answer.
#include <memory>

#include "fuzz/support/scratch.h"
#include "fuzz/support/target.h"
#include "server/query.h"
#include "server/schema.h"
#include "server/store.h"

using namespace lark;
using namespace lark::server;

namespace {

Store& store() {
    static std::unique_ptr<Store> s = [] {
        const auto folder = fuzz::Scratch::get().root / "store";
        std::filesystem::create_directories(folder);
        auto opened = openSqliteStore(folder.string(), {});
        if (!std::holds_alternative<std::unique_ptr<Store>>(opened)) fuzz::fail("no store");
        return std::move(std::get<std::unique_ptr<Store>>(opened));
    }();
    return *s;
}

}  // namespace

LARK_FUZZ_TARGET(query) {
    constexpr int kLimitMax = 100;
    auto params = parseQueryString(input);
    if (auto* e = std::get_if<ApiError>(&params)) {
        fuzz::check(e->status == 400 && !e->message.empty(), "a query string refused unclearly");
        return;
    }
    for (const ClassSpec* cls : {&liveUpdatesClass(), &xurLocationClass()}) {
        auto query = parseObjectQuery(*cls, std::get<0>(params), kLimitMax);
        if (auto* e = std::get_if<ApiError>(&query)) {
            fuzz::check(e->status == 400 && !e->message.empty(), "a query refused unclearly");
            continue;
        }
        const ObjectQuery& q = std::get<ObjectQuery>(query);
        fuzz::check(q.cls == cls, "a query of another class");
        fuzz::check(q.limit >= 0 && q.limit <= kLimitMax, "a limit past the maximum");
        for (const auto& c : q.conditions) {
            fuzz::check(c.field && c.field->filterable, "a condition on a field not filterable");
            fuzz::check(!c.values.empty(), "a condition without a value");
        }
        if (q.sortField) fuzz::check(q.sortField->sortable, "a sort on a field not sortable");
        fuzz::check(store().queryObjects(q).has_value(), "the store could not run a parsed query");
    }
}
