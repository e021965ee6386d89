// The client's request text and outcome rules that no server can show: the exact bytes it
// writes before the platform sends them, and statuses outside every HTTP answer's range.
#include <gtest/gtest.h>

#include "app/backend/backend_client.h"

namespace lark::backend {
namespace {

using nlohmann::json;

TEST(BackendWire, BaseAddressFromTheHostSetting) {
    struct Row {
        const char* serverId;
        std::optional<std::string> base;
    };
    const Row rows[] = {
        {"api.example.org", "https://api.example.org/1/"},
        {"api.example.org:8443", "https://api.example.org:8443/1/"},
        {"https://api.example.org/", "https://api.example.org/1/"},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787/1/"},
        {"http://localhost:8787", "http://localhost:8787/1/"},
        {"http://[::1]:8787", "http://[::1]:8787/1/"},
        {"[::1]:8787", "https://[::1]:8787/1/"},
        // Keys go in the headers: never in the clear to another machine.
        {"http://api.example.org", std::nullopt},
        {"http://127.0.0.1.example.org", std::nullopt},
        {"ftp://api.example.org", std::nullopt},
        {"https://api.example.org/other/path", std::nullopt},
        {"https://user@api.example.org", std::nullopt},
        {"api.example.org:0", std::nullopt},
        {"api.example.org:99999", std::nullopt},
        {"api.example.org:", std::nullopt},
        {"api example.org", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(baseAddress(row.serverId), row.base) << row.serverId;
}

TEST(BackendWire, WhereIsPercentEncodedJsonInLowerCase) {
    EXPECT_EQ(percentEncode(R"({"date":{"$in":["010116"]}})"),
              "%7b%22date%22%3a%7b%22%24in%22%3a%5b%22010116%22%5d%7d%7d");
    EXPECT_EQ(percentEncode("a_Z9-.~ \xc3\xbb"), "a_Z9%2d%2e%7e%20%c3%bb");
    EXPECT_EQ(queryText({{"where", {{"expirationDate", {{"$gt", 1451649600}}}}}}),
              "where=%7b%22expirationDate%22%3a%7b%22%24gt%22%3a1451649600%7d%7d");
}

TEST(BackendWire, OtherValuesAreWrittenAsTheyAre) {
    struct Row {
        json query;
        const char* text;
    };
    const Row rows[] = {
        {{{"limit", 1}}, "limit=1"},
        {{{"limit", "1"}}, "limit=1"},
        {{{"limit", 1.0}}, "limit=1"},
        {{{"limit", 2.5}}, "limit=2.5"},
        {{{"limit", -3}}, "limit=-3"},
        {{{"sortField", "createdAt"}, {"sortOrder", "DESC"}}, "sortField=createdAt&sortOrder=DESC"},
        {{{"flag", true}}, "flag=true"},
        // A value cannot add a parameter of its own or end the query.
        {{{"sortField", "a&limit=1000#x"}}, "sortField=a%26limit%3d1000%23x"},
        {{{"sortField", "two words+%"}}, "sortField=two%20words%2b%25"},
        {json::object(), ""},
    };
    for (const Row& row : rows) EXPECT_EQ(queryText(row.query), row.text) << row.query.dump();
}

TEST(BackendWire, StatusesOutsideTheMappedRangesGiveAnEmptyRecord) {
    for (int status : {0, 101, 199}) {
        rt::HttpResponse r;
        r.status = status;
        r.body = R"({"result": 1, "error": "x"})";
        const ResponseRecord rec = responseRecord(r);
        EXPECT_FALSE(rec.result) << status;
        EXPECT_FALSE(rec.error) << status;
        EXPECT_FALSE(rec.errorCode) << status;
    }
    // A 3xx that reaches the client is read like a 200.
    rt::HttpResponse moved;
    moved.status = 304;
    EXPECT_EQ(responseRecord(moved).errorCode, -99);
}

}  // namespace
}  // namespace lark::backend
