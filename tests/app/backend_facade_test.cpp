// The backend facade against a real larkspan-server on loopback, and against the loopback
// fixture server for the answers the real one never gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "backend_fixture.h"
#include "tests/server/server_fixture.h"
#include "tests/support/loopback_server.h"

namespace lark {
namespace {

using nlohmann::json;
using testing::BackendRig;
using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::LoopbackServer;
using testing::Outcome;

// The app's calls, exactly as its modules make them.
const json kLiveUpdatesQuery = {
    {"sortField", "createdAt"},
    {"sortOrder", "DESC"},
    {"limit", 1},
    {"where", {{"expirationDate", {{"$gt", server::testing::kStart}}}}}};

// A real server whose application id is the address the app is given, as in a deployment.
class BackendServer : public server::testing::ServerTest, public BackendRig {
  protected:
    using BackendRig::call;
    using BackendRig::query;
    std::string address;
    std::unique_ptr<NetworkLib> net;

    void SetUp() override {
        // The port has to be chosen before the server starts, because it is part of the address
        // and the address is also the application id the server checks. All settings are therefore
        // filled in before startServer(), and the facade is made last, with the same address.
        const int port = testing::closedLoopbackPort();
        address = "http://127.0.0.1:" + std::to_string(port);
        settings.listenPort = static_cast<std::uint16_t>(port);
        settings.appId = address;
        startServer();
        net = makeNet(address, server::testing::kApiKey);
        ASSERT_TRUE(net->isInitialized());
    }
    // A failed post ends only this helper, as an ASSERT returns from the function it stands in;
    // the test goes on and fails at its own query.
    void publishLiveData(const std::string& name, std::int64_t expiration) {
        json body = {{"data", {{"missions", {{"name", name}}}}}, {"expirationDate", expiration}};
        ASSERT_EQ(adminPost("liveupdates", body.dump()).status, 200);
    }
};

TEST_F(BackendServer, LiveDataQueryComesBackNewestUnexpiredFirst) {
    using server::testing::kStart;
    // The record posted last expires at kStart - 1, so the query's "$gt" kStart drops it although
    // it is the newest. Of the two left, the descending sort on createdAt puts "new" first and the
    // limit of 1 cuts "old" off. The clock moves on between the posts so that their creation times
    // differ.
    publishLiveData("old", kStart + 3600);
    advance(1);
    publishLiveData("new", kStart + 7200);
    advance(1);
    publishLiveData("expired", kStart - 1);

    auto o = query(*net, "LiveUpdates", kLiveUpdatesQuery);
    ASSERT_EQ(o->successes, 1) << o->error.value_or("(no error)");
    ASSERT_EQ(o->result.size(), 1u);
    EXPECT_EQ(o->result[0]["data"]["missions"]["name"], "new");
    EXPECT_EQ(o->result[0]["expirationDate"], kStart + 7200);
}

TEST_F(BackendServer, XurLocationQueryWithALimitGivenAsText) {
    json body = {{"date", "010116"}, {"locationText", "Tower North"}};
    ASSERT_EQ(adminPost("xurlocation", body.dump()).status, 200);
    // The limit is the text "1" here, not a number, and must work all the same. The inner braces
    // around the one date make a JSON array, so "$in" receives a list with a single entry.
    auto o =
        query(*net, "XurLocation", {{"where", {{"date", {{"$in", {"010116"}}}}}}, {"limit", "1"}});
    ASSERT_EQ(o->successes, 1) << o->error.value_or("(no error)");
    ASSERT_EQ(o->result.size(), 1u);
    EXPECT_EQ(o->result[0]["locationText"], "Tower North");
}

TEST_F(BackendServer, ReportGoesInAndComesBackInRecentEvents) {
    // The report can only be accepted once an event database is published; without one the same
    // call ends in a 503, as the record test below expects.
    publishEventDb();
    auto empty = call(*net, "getRecentEvents", {{"cd", "QRZ"}});
    ASSERT_EQ(empty->successes, 1);
    EXPECT_EQ(empty->result, json::parse("[[], [], [], []]"));

    auto sent = call(*net, "submitReport", report(10, 1, device(1)));
    EXPECT_EQ(sent->successes, 1) << sent->error.value_or("(no error)");
    advance(1);
    auto recent = call(*net, "getRecentEvents", {{"cd", "QRZ"}});
    // The answer is four parallel columns, not a list of reports: one report gives four lists of
    // one entry each, where no report gives four empty lists. The third column holds kStart
    // although the clock has moved on by a second, so it is the time of the report and not of the
    // question.
    EXPECT_EQ(recent->result, json::array({{10}, {1}, {server::testing::kStart}, {1.0}}));
}

// Each row of the outcome mapping that the real server produces, as the client's record.
TEST_F(BackendServer, ServerAnswersMapToTheirRecords) {
    // Two clients on the same server that differ only in their key, so the 401 row can come from
    // nothing but the key. The rows below point to them, so both must live as long as the table is
    // used.
    backend::Client wrongKey(http, scheduler);
    ASSERT_TRUE(wrongKey.initialize({address, "00000000-0000-4000-8000-000000000000", "larkspan"}));
    backend::Client client(http, scheduler);
    ASSERT_TRUE(client.initialize({address, server::testing::kApiKey, "larkspan"}));

    struct Row {
        const char* what;
        backend::Client* client;
        const char* function;
        std::optional<std::string> error;
        std::optional<long long> code;
    };
    const Row rows[] = {
        {"200 with a result", &client, "getRecentEvents", std::nullopt, std::nullopt},
        {"404, unknown function", &client, "noSuchFunction", "Resource Not Found", 404},
        {"404, no Xur record yet", &client, "getXurData", "Resource Not Found", 404},
        {"401, wrong key", &wrongKey, "getRecentEvents", "Resource Not Found", 401},
        // No event database is published yet, so the server cannot check the location.
        {"503", &client, "submitReport", "Server Error - Check Logs", 503},
    };
    // Each row posts the same report, even to functions that have no use for it; the function and
    // the key alone decide the answer. The 401 and the 404 share one text, so only errorCode tells
    // them apart. A result must be present exactly in the rows without an error.
    for (const Row& row : rows) {
        auto r = record(*row.client, row.function, report(10, 1, device(1)));
        ASSERT_TRUE(r) << row.what;
        EXPECT_EQ(r->error, row.error) << row.what;
        EXPECT_EQ(r->errorCode, row.code) << row.what;
        EXPECT_EQ(r->result.has_value(), !row.error) << row.what;
    }
}

TEST_F(BackendServer, FailuresReachOnErrorWithTheMappedText) {
    // The same failures as in the table above, now seen through the facade: onError runs once and
    // is given the mapped text. The 503 again depends on no event database being published in this
    // test.
    auto unknown = call(*net, "noSuchFunction");
    EXPECT_EQ(unknown->errors, 1);
    EXPECT_EQ(unknown->error, "Resource Not Found");
    auto unavailable = call(*net, "submitReport", report(10, 1, device(1)));
    EXPECT_EQ(unavailable->errors, 1);
    EXPECT_EQ(unavailable->error, "Server Error - Check Logs");
}

TEST_F(BackendServer, TracerNamesEachCallAndHowItEnded) {
    std::ostringstream out;
    // The trace goes to a stream of the test's own, so the whole text can be compared.
    auto traced = makeNet(address, server::testing::kApiKey, "larkspan", &out);
    EXPECT_FALSE(traced->tracer().status());
    call(*traced, "getRecentEvents", {{"cd", "QRZ"}});
    EXPECT_EQ(out.str(), "");  // switched off until asked

    traced->tracer().setStatus(true);
    // No live data has been published, yet the query must end in Success: finding nothing is not
    // an error. The expected text has no line of the call made before the tracer was switched on.
    query(*traced, "LiveUpdates", kLiveUpdatesQuery);
    call(*traced, "noSuchFunction");
    EXPECT_EQ(out.str(),
              "*** networkLib -> getObjects (LiveUpdates)\n"
              "*** networkLib -> getObjects (LiveUpdates) -> Success\n"
              "*** networkLib -> executeCloudCodeFunc (noSuchFunction)\n"
              "*** networkLib -> executeCloudCodeFunc (noSuchFunction) -> Error\n");
}

TEST_F(BackendServer, NoConnectionEndsInTimedOut) {
    // Nothing listens on this port, so the connection fails at once instead of waiting for an
    // answer. The client reports that with the same text as a time-out and with its own code -1,
    // which is no HTTP status.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(testing::closedLoopbackPort());
    backend::Client client(http, scheduler);
    ASSERT_TRUE(client.initialize({nowhere, server::testing::kApiKey, "larkspan"}));
    auto r = record(client, "getRecentEvents");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, "Timed out");
    EXPECT_EQ(r->errorCode, -1);

    // The facade is a temporary that lives only to the end of this statement. That is enough
    // because call() waits for the outcome; a facade destroyed earlier would drop its callbacks,
    // as the last test shows.
    auto o = call(*makeNet(nowhere, server::testing::kApiKey), "getRecentEvents");
    EXPECT_EQ(o->errors, 1);
    EXPECT_EQ(o->error, "Timed out");
}

// The answers no real server gives, from the loopback fixture.
class BackendOddAnswers : public ::testing::Test, public BackendRig {
  protected:
    // Must stay declared before net, whose initializer asks the fixture for its address; members
    // are built in the order of their declaration and destroyed in reverse.
    LoopbackServer fixture;
    std::unique_ptr<NetworkLib> net = makeNet(fixture.url(""), "key-of-the-test");

    // Sets what the fixture answers for one cloud function; the path carries the app name and an
    // underscore before the function's name. Calling it again for the same function replaces the
    // answer, which the tests that loop over rows rely on.
    void answer(const std::string& function, int status, std::string body, int delayMs = 0) {
        FixtureResponse r;
        r.status = status;
        r.headers = {{"Content-Type", "application/json"}};
        r.body = std::move(body);
        r.delayMs = delayMs;
        fixture.route("/1/code/larkspan_" + function, r);
    }
};

TEST_F(BackendOddAnswers, EveryBodyOfASuccessfulStatusMapsToItsRecord) {
    struct Row {
        const char* body;
        std::optional<std::string> error;
        std::optional<long long> code;
        std::optional<json> result;
    };
    // The status is 200 throughout, so the body alone decides. An error wins over a result in the
    // same body, and the result is then dropped. A body with neither leaves all three fields
    // unset. Text that is not complete JSON gives -2, while an empty body and a bare null both
    // count as no output and give -99.
    const Row rows[] = {
        {R"({"result": {"a": 1}})", std::nullopt, std::nullopt, json{{"a", 1}}},
        {R"({"error": "Bad luck", "errorCode": 141})", "Bad luck", 141, std::nullopt},
        {R"({"error": "No code"})", "No code", std::nullopt, std::nullopt},
        {R"({"error": "Both", "result": 1})", "Both", std::nullopt, std::nullopt},
        {R"({"something": "else"})", std::nullopt, std::nullopt, std::nullopt},
        {"<html>oops</html>", "Data could not be decoded", -2, std::nullopt},
        {R"({"result": )", "Data could not be decoded", -2, std::nullopt},
        {"", "Server output is missing", -99, std::nullopt},
        {"null", "Server output is missing", -99, std::nullopt},
    };
    // The client is used without the facade, since its record shows the error code as well as the
    // text.
    backend::Client client(http, scheduler);
    ASSERT_TRUE(client.initialize({fixture.url(""), "key-of-the-test", "larkspan"}));
    for (const Row& row : rows) {
        answer("odd", 200, row.body);
        auto r = record(client, "odd");
        ASSERT_TRUE(r) << row.body;
        EXPECT_EQ(r->error, row.error) << row.body;
        EXPECT_EQ(r->errorCode, row.code) << row.body;
        EXPECT_EQ(r->result, row.result) << row.body;
    }
}

TEST_F(BackendOddAnswers, OnlyAPresentResultThatIsNotFalseIsASuccess) {
    struct Row {
        const char* body;
        bool success;
        std::optional<std::string> error;
    };
    // A result that is absent, null or false is a failure; 0, an empty text and an empty list are
    // successes. A failure without an error in the body still reaches onError, but with no text,
    // hence the unset error in those rows.
    const Row rows[] = {
        {R"({"result": false})", false, std::nullopt},
        {R"({"result": null})", false, std::nullopt},
        {R"({})", false, std::nullopt},
        {"", false, "Server output is missing"},
        {R"({"error": "Nope", "result": true})", false, "Nope"},
        {R"({"result": 0})", true, std::nullopt},
        {R"({"result": ""})", true, std::nullopt},
        {R"({"result": []})", true, std::nullopt},
        {R"({"result": true})", true, std::nullopt},
    };
    for (const Row& row : rows) {
        answer("outcome", 200, row.body);
        auto o = std::make_shared<Outcome>();
        net->executeCloudCodeFunc({"outcome", json::object(), onSuccess(o), onError(o)});
        // The answer may arrive only while the test pumps, never inside the call itself, so a
        // caller can finish its own set-up before its callback runs.
        EXPECT_EQ(o->calls(), 0) << "answered before the call returned: " << row.body;
        ASSERT_TRUE(pumpUntil([&] { return o->calls() > 0; })) << row.body;
        // Pumping on after the first callback gives a second one the chance to show up; each call
        // must end in exactly one.
        pumpFor(50);
        EXPECT_EQ(o->calls(), 1) << row.body;
        EXPECT_EQ(o->successes, row.success ? 1 : 0) << row.body;
        EXPECT_EQ(o->error, row.error) << row.body;
    }
}

TEST_F(BackendOddAnswers, MissingCallbacksAreSkipped) {
    answer("fine", 200, R"({"result": 1})");
    answer("broken", 500, "");
    // One call that succeeds and one that fails, both without callbacks, so the missing onSuccess
    // and the missing onError are each met once.
    net->executeCloudCodeFunc({"fine"});
    net->executeCloudCodeFunc({"broken"});
    auto o = call(*net, "fine");  // sent last, so answered after the two above
    EXPECT_EQ(o->successes, 1);
    // The two calls without callbacks leave no outcome to look at. That nothing is pending any
    // more shows they were finished and removed like the others.
    EXPECT_TRUE(pumpUntil([&] { return net->client().pendingCount() == 0; }));
}

TEST_F(BackendOddAnswers, QueryCarriesTheWireFormat) {
    FixtureResponse ok;
    ok.body = R"({"result": []})";
    fixture.route("/1/objects/larkspan_LiveUpdates", ok);
    auto o = query(*net, "LiveUpdates", kLiveUpdatesQuery);
    ASSERT_EQ(o->successes, 1);
    ASSERT_EQ(fixture.requests().size(), 1u);
    const FixtureRequest& req = fixture.requests()[0];
    EXPECT_EQ(req.method, "GET");
    const std::string prefix = "/1/objects/larkspan_LiveUpdates?";
    ASSERT_EQ(req.path.substr(0, prefix.size()), prefix);
    std::vector<std::string> pairs;
    std::stringstream rest(req.path.substr(prefix.size()));
    // Qt's URL class writes percent-escapes in upper case, which means the same bytes; the
    // client's own text is lower case (backend_wire_test).
    for (std::string pair; std::getline(rest, pair, '&');) {
        // Lowers only the two digits after each percent sign, so "%7B" becomes "%7b" while "DESC"
        // keeps its capitals. The bound on i + 2 admits an escape that ends the text and stops at
        // a cut-off one.
        for (std::size_t i = pair.find('%'); i != std::string::npos && i + 2 < pair.size();
             i = pair.find('%', i + 1)) {
            pair[i + 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(pair[i + 1])));
            pair[i + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(pair[i + 2])));
        }
        pairs.push_back(pair);
    }
    // Sorted because the order of the parameters in the address is not part of what is checked.
    std::sort(pairs.begin(), pairs.end());
    // The where value is the condition as compact JSON, {"expirationDate":{"$gt":1451649600}},
    // with its braces, quotes, colons and dollar sign escaped.
    EXPECT_EQ(pairs, (std::vector<std::string>{
                         "limit=1", "sortField=createdAt", "sortOrder=DESC",
                         "where=%7b%22expirationDate%22%3a%7b%22%24gt%22%3a1451649600%7d%7d"}));
    // The application id is the address exactly as it was given to the facade, and the header
    // names are looked up in lower case. No session token is sent, as no answer has supplied one.
    EXPECT_EQ(req.headers.at("x-halvinet-app-id"), fixture.url(""));
    EXPECT_EQ(req.headers.at("x-halvinet-api-key"), "key-of-the-test");
    EXPECT_EQ(req.headers.at("x-halvinet-app-name"), "larkspan");
    EXPECT_EQ(req.headers.at("content-type"), "application/json");
    EXPECT_EQ(req.headers.count("x-halvinet-session-token"), 0u);
}

TEST_F(BackendOddAnswers, CloudCallPostsItsParametersAsJson) {
    answer("getXurData", 200, R"({"result": {"items": {}}})");
    answer("getRecentEvents", 200, R"({"result": [[], [], []]})");
    call(*net, "getXurData", {{"cd", "QRZ"}});
    // The parameters are a JSON null here, which must go out as an empty object and not as the
    // text "null".
    call(*net, "getRecentEvents", json());  // no parameters at all
    ASSERT_EQ(fixture.requests().size(), 2u);
    EXPECT_EQ(fixture.requests()[0].method, "POST");
    EXPECT_EQ(fixture.requests()[0].path, "/1/code/larkspan_getXurData");
    EXPECT_EQ(json::parse(fixture.requests()[0].body), json({{"cd", "QRZ"}}));
    EXPECT_EQ(fixture.requests()[1].body, "{}");
    EXPECT_EQ(fixture.requests()[1].headers.at("content-type"), "application/json");
}

TEST_F(BackendOddAnswers, AnswersInTheOppositeOrderReachTheirOwnCallers) {
    // The first call sent is held back for 300 ms, so the second is answered before it. Results
    // handed out in the order of sending would reach the wrong callers.
    answer("slow", 200, R"({"result": "slow"})", 300);
    answer("fast", 200, R"({"result": "fast"})");
    std::vector<std::string> order;
    auto slow = std::make_shared<Outcome>();
    auto fast = std::make_shared<Outcome>();
    // Wraps a success callback so that its name is recorded before the outcome is; the order of
    // the names is the order of the answers.
    auto note = [&order](const char* name, NetworkLib::OnSuccess inner) {
        return [&order, name, inner](const json& r) {
            order.push_back(name);
            inner(r);
        };
    };
    net->executeCloudCodeFunc({"slow", {}, note("slow", onSuccess(slow)), onError(slow)});
    net->executeCloudCodeFunc({"fast", {}, note("fast", onSuccess(fast)), onError(fast)});
    ASSERT_TRUE(pumpUntil([&] { return slow->calls() + fast->calls() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
    EXPECT_EQ(slow->result, "slow");
    EXPECT_EQ(fast->result, "fast");
}

TEST_F(BackendOddAnswers, SessionTokenOfAResultGoesWithEveryLaterRequest) {
    answer("plain", 200, R"({"result": 1})");
    answer("login", 200, R"({"result": {"sessionToken": "r:token-1", "user": "x"}})");
    // With its line break this token would end the header line and begin another one. It must not
    // be taken over, and the token from the login stays in use.
    answer("broken", 200, R"({"result": {"sessionToken": "bad\r\nX-Evil: 1"}})");
    // Here the token stands beside an error and not inside a result, so it is ignored as well.
    answer("refused", 200, R"({"error": "no", "sessionToken": "r:never"})");

    call(*net, "plain");
    auto login = call(*net, "login");
    EXPECT_EQ(login->result["sessionToken"], "r:token-1");  // the caller still sees it
    call(*net, "broken");
    call(*net, "refused");
    // No route is set for this class; only the request that goes out matters, to show that queries
    // carry the token too and not just cloud calls.
    query(*net, "Anything", json::object());

    const auto& reqs = fixture.requests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[0].headers.count("x-halvinet-session-token"), 0u);
    EXPECT_EQ(reqs[1].headers.count("x-halvinet-session-token"), 0u);
    // Requests 0 and 1 went without a token, the login itself being number 1. From number 2 on the
    // login's token is sent, also after the two answers whose tokens are refused.
    for (std::size_t i = 2; i < reqs.size(); ++i) {
        EXPECT_EQ(reqs[i].headers.at("x-halvinet-session-token"), "r:token-1") << reqs[i].path;
    }
    EXPECT_EQ(net->client().sessionToken(), "r:token-1");
}

TEST_F(BackendOddAnswers, WithoutSettingsEveryCallFailsLaterWithoutLeavingTheDevice) {
    struct Row {
        const char* what;
        NetworkLib::Settings settings;
    };
    // Each row spoils one setting. The last has a key and a name but would send the key
    // unencrypted to another machine; plain HTTP is accepted for loopback addresses only.
    const Row rows[] = {
        {"no key", {fixture.url(""), "", "larkspan"}},
        {"no app name", {fixture.url(""), "key", ""}},
        {"no host", {"", "key", "larkspan"}},
        {"plain HTTP to another machine", {"http://192.0.2.1:8787", "key", "larkspan"}},
    };
    for (const Row& row : rows) {
        NetworkLib unset(row.settings, http, scheduler);
        EXPECT_FALSE(unset.isInitialized()) << row.what;
        auto o = std::make_shared<Outcome>();
        unset.getObjects({"LiveUpdates", kLiveUpdatesQuery, onSuccess(o), onError(o)});
        // Even a failure known at once is reported later and not inside the call, so callers see
        // the same order of events as with a real answer.
        EXPECT_EQ(o->calls(), 0) << row.what;
        ASSERT_TRUE(pumpUntil([&] { return o->calls() > 0; })) << row.what;
        EXPECT_EQ(o->errors, 1) << row.what;
        EXPECT_EQ(o->error, "Backend not configured") << row.what;
    }
    // The first two rows point at the fixture, so a request sent in spite of the missing key or
    // name would be found here.
    EXPECT_TRUE(fixture.requests().empty());
}

TEST_F(BackendOddAnswers, FacadeGoneBeforeTheAnswerCallsNobody) {
    answer("late", 200, R"({"result": 1})", 200);
    auto o = std::make_shared<Outcome>();
    net->executeCloudCodeFunc({"late", {}, onSuccess(o), onError(o)});
    // A facade without settings has no request under way, only its own postponed failure; that
    // must be dropped with the facade too.
    auto unset = makeNet("", "");
    unset->executeCloudCodeFunc({"late", {}, onSuccess(o), onError(o)});
    net.reset();
    unset.reset();
    // Twice the fixture's delay of 200 ms, so the answer has had time to arrive. Nothing was
    // pumped before the facades were destroyed, so both calls were still open at that moment.
    pumpFor(400);
    EXPECT_EQ(o->calls(), 0);
}

}  // namespace
}  // namespace lark
