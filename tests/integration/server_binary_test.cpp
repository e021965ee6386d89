// The larkspan-server executable as an operator runs it: seeded at start, fed by its admin
// command line, stopped by SIGTERM while clients are reporting, its calendars read by a real
// iCalendar parser.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "schedule/occurrences.h"
#include "server/seed.h"
#include "server/server_fixture.h"

extern char** environ;

namespace lark::server::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starts `args` with its stdout on a pipe; the pid, or -1.
pid_t spawn(const std::vector<std::string>& args, int& stdoutFd) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    stdoutFd = fds[0];
    return pid;
}

// Reads from fd until `done` says so, the pipe closes or the time is up.
std::string readUntil(int fd, const std::function<bool(const std::string&)>& done,
                      std::chrono::milliseconds timeout) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done(out) && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ServerBinary : public ::testing::Test {
  protected:
    TempDir dir;
    std::filesystem::path config = dir.path / "larkspan-server.conf";
    pid_t pid = -1;
    int out = -1;
    std::uint16_t port = 0;
    std::uint16_t adminPort = 0;

    void SetUp() override {
        json conf = {
            {"listenPort", 0},     {"adminPort", 0},        {"dataFolder", "data"},
            {"appId", kAppId},     {"apiKey", kApiKey},     {"appName", "larkspan"},
            {"pushKey", kPushKey}, {"adminKey", kAdminKey}, {"addressCapReports", 1000000}};
        std::ofstream(config) << conf.dump(2);
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitExit(pid);
        }
        if (out >= 0) close(out);
    }

    void start(bool seed) {
        std::vector<std::string> args = {LARK_SERVER_BINARY, "--config", config.string()};
        if (seed) {
            args.insert(args.end(),
                        {"--seed", std::string(LARK_SOURCE_DIR) + "/server/seed", "--seed-eventdb",
                         std::string(LARK_SOURCE_DIR) + "/resources/eventdb.txt", "--seed-images",
                         LARK_SERVER_IMAGES_DIR});
        }
        if (out >= 0) close(out);
        pid = spawn(args, out);
        ASSERT_GT(pid, 0);
        std::string line = readUntil(
            out, [](const std::string& s) { return s.find('\n') != std::string::npos; }, 10s);
        unsigned p = 0, a = 0;
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "larkspan-server listening on http://127.0.0.1:%u admin "
                              "127.0.0.1:%u",
                              &p, &a),
                  2)
            << line;
        port = static_cast<std::uint16_t>(p);
        adminPort = static_cast<std::uint16_t>(a);
    }
    int stop() {
        kill(pid, SIGTERM);
        int rc = waitExit(pid);
        pid = -1;
        return rc;
    }

    // `larkspan-server admin ARGS...` against this server; its exit code, stdout in `output`.
    int admin(const std::vector<std::string>& args, std::string* output = nullptr) {
        std::vector<std::string> all = {LARK_SERVER_BINARY, "admin",
                                        "--config",         config.string(),
                                        "--admin-port",     std::to_string(adminPort)};
        all.insert(all.end(), args.begin(), args.end());
        int fd = -1;
        pid_t child = spawn(all, fd);
        std::string text = readUntil(
            fd, [](const std::string&) { return false; }, 20s);
        close(fd);
        if (output) *output = text;
        return waitExit(child);
    }

    std::map<std::string, std::string> appHeaders() const {
        return {{"X-Halvinet-APP-ID", kAppId},
                {"X-Halvinet-API-KEY", kApiKey},
                {"X-Halvinet-APP-NAME", "larkspan"},
                {"Content-Type", "application/json"}};
    }
    std::optional<ClientResponse> call(const std::string& function, const json& params) {
        return exchange("127.0.0.1", port,
                        {"POST", "/1/code/larkspan_" + function, appHeaders(), params.dump()});
    }
    json query(const std::string& cls, const std::string& where, const std::string& more) {
        std::string encoded;
        for (unsigned char c : where) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", c);
            encoded += std::isalnum(c) || c == '_' ? std::string(1, static_cast<char>(c)) : hex;
        }
        auto res = exchange(
            "127.0.0.1", port,
            {"GET", "/1/objects/larkspan_" + cls + "?where=" + encoded + more, appHeaders(), ""});
        return res ? json::parse(res->body, nullptr, false) : json();
    }
    json report(int n) const {
        return {{"locationId", 1},
                {"planetId", 1},
                {"cd", "QRZ"},
                {"userId", deviceId(n)},
                {"userType", "pro"}};
    }
    std::size_t storedReports() {
        std::string text;
        EXPECT_EQ(admin({"reports", "3600", "1000000"}, &text), 0) << text;
        json list = json::parse(text, nullptr, false);
        return list.is_object() ? list["result"].size() : 0;
    }
};

TEST_F(ServerBinary, SeededServerAnswersEveryCallOfTheApp) {
    start(true);
    auto now = static_cast<std::int64_t>(std::time(nullptr));

    auto xur = call("getXurData", {{"cd", "QRZ"}});
    ASSERT_TRUE(xur && xur->status == 200);
    json record = json::parse(xur->body)["result"];
    for (const char* k : {"items", "start", "end", "next"}) EXPECT_TRUE(record.contains(k)) << k;
    EXPECT_LT(record["start"].get<std::int64_t>(), now);
    EXPECT_GT(record["end"].get<std::int64_t>(), now);

    json live = query("LiveUpdates", json{{"expirationDate", {{"$gt", now}}}}.dump(),
                      "&sortField=createdAt&sortOrder=DESC&limit=1");
    ASSERT_EQ(live["result"].size(), 1u) << live;
    EXPECT_TRUE(live["result"][0]["data"].contains("missions"));

    std::string date = xurDateText(record["start"].get<std::int64_t>());
    json location = query("XurLocation", json{{"date", {{"$in", {date}}}}}.dump(), "&limit=1");
    ASSERT_EQ(location["result"].size(), 1u) << location;
    EXPECT_TRUE(location["result"][0]["locationText"].is_string());

    auto file = exchange("127.0.0.1", port, {"GET", "/files/eventdb.txt", {}, ""});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, readFile(std::string(LARK_SOURCE_DIR) + "/resources/eventdb.txt"));

    // The pictures the record names are on the image host, and the pages show the record.
    const json& nightfall = live["result"][0]["data"]["missions"]["nightfall"];
    auto picture = exchange("127.0.0.1", port,
                            {"GET", "/bungie" + nightfall["pgcrImage"].get<std::string>(), {}, ""});
    ASSERT_TRUE(picture && picture->status == 200);
    EXPECT_EQ(picture->headers["content-type"], "image/jpeg");
    auto again = exchange("127.0.0.1", port,
                          {"GET",
                           "/bungie" + nightfall["pgcrImage"].get<std::string>(),
                           {{"If-None-Match", picture->headers["etag"]}},
                           ""});
    EXPECT_EQ(again->status, 304);
    auto hub = exchange("127.0.0.1", port, {"GET", "/services/larkspan/hub/", {}, ""});
    EXPECT_NE(hub->body.find(nightfall["activityName"].get<std::string>()), std::string::npos);
    const json& ware = record["items"].begin()->front();
    auto itemPage = exchange(
        "127.0.0.1", port,
        {"GET", "/itemdb/items/" + std::to_string(ware["hash"].get<std::int64_t>()), {}, ""});
    EXPECT_EQ(itemPage->status, 200);

    // A second start on the same data seeds nothing twice.
    EXPECT_EQ(stop(), 0);
    start(true);
    live = query("LiveUpdates", json{{"expirationDate", {{"$gt", now}}}}.dump(), "");
    EXPECT_EQ(live["result"].size(), 1u);
}

TEST_F(ServerBinary, AdminCommandLinePublishesEachKindAndRefusesABadDatabase) {
    start(false);
    std::string text;
    auto file = [&](const std::string& name, const std::string& content) {
        std::ofstream(dir.path / name) << content;
        return (dir.path / name).string();
    };
    EXPECT_EQ(admin({"eventdb", file("bad.txt", R"({"check":"XYZ","l":[]})")}, &text), 1);
    EXPECT_NE(text.find("QRZ"), std::string::npos) << text;
    EXPECT_EQ(exchange("127.0.0.1", port, {"GET", "/files/eventdb.txt", {}, ""})->status, 404);
    ASSERT_EQ(admin({"eventdb", file("db.txt", kEventDb)}), 0);
    EXPECT_EQ(exchange("127.0.0.1", port, {"GET", "/files/eventdb.txt", {}, ""})->body, kEventDb);

    ASSERT_EQ(admin({"xur", file("xur.json", R"({"start":1,"end":2,"next":3,"items":{}})")}), 0);
    EXPECT_EQ(json::parse(call("getXurData", {{"cd", "QRZ"}})->body)["result"]["next"], 3);

    ASSERT_EQ(admin({"xurlocation", "250126", "Vestian Outpost"}), 0);
    json loc = query("XurLocation", R"({"date":{"$in":["250126"]}})", "");
    EXPECT_EQ(loc["result"][0]["locationText"], "Vestian Outpost");

    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    ASSERT_EQ(admin({"image", "/img/a b.png", file("a.png", png)}, &text), 0) << text;
    EXPECT_EQ(exchange("127.0.0.1", port, {"GET", "/bungie/img/a%20b.png", {}, ""})->body, png);
    EXPECT_EQ(admin({"image", "/img/a.jpg", file("a.png", png)}, &text), 1);
    EXPECT_NE(text.find("image/jpeg"), std::string::npos) << text;

    ASSERT_EQ(admin({"liveupdates", file("live.json", R"({"missions":{"a":1}})"), "4000000000"}),
              0);
    json live = query("LiveUpdates", R"({"expirationDate":{"$gt":3999999999}})", "");
    EXPECT_EQ(live["result"][0]["data"]["missions"]["a"], 1);
    EXPECT_EQ(admin({"liveupdates", file("nomissions.json", R"({"x":1})"), "4000000000"}), 1);
    EXPECT_EQ(admin({"liveupdates", file("live.json", R"({"missions":{}})"), "soon"}), 2);

    ASSERT_EQ(call("submitReport", {{"locationId", 20},
                                    {"planetId", 2},
                                    {"cd", "QRZ"},
                                    {"userId", deviceId(5)},
                                    {"userType", "pro"}})
                  ->status,
              200);
    ASSERT_EQ(admin({"reports"}, &text), 0);
    EXPECT_EQ(json::parse(text)["result"][0]["userId"], deviceId(5));

    // A push reaches a client holding the stream.
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket stream(ioc);
    stream.connect({net::ip::make_address("127.0.0.1"), port});
    net::write(stream, net::buffer("GET /1/push/stream HTTP/1.1\r\nHost: x\r\nX-Push-Key: " +
                                   std::string(kPushKey) + "\r\n\r\n"));
    net::streambuf buffer;
    net::read_until(stream, buffer, "\r\n\r\n");
    ASSERT_EQ(admin({"push", "Trials are live", R"({"gotosection":"12"})"}, &text), 0);
    EXPECT_EQ(json::parse(text)["result"]["delivered"], 1);
    net::read_until(stream, buffer, "\n\n");
    std::string event(net::buffers_begin(buffer.data()), net::buffers_end(buffer.data()));
    EXPECT_NE(event.find(R"("alert":"Trials are live")"), std::string::npos) << event;
    EXPECT_NE(event.find(R"("gotosection":"12")"), std::string::npos) << event;
}

TEST_F(ServerBinary, SigtermWhileClientsReportLosesNoAcceptedReport) {
    start(false);
    ASSERT_EQ(admin({"eventdb", std::string(LARK_SOURCE_DIR) + "/resources/eventdb.txt"}), 0);
    std::atomic<int> accepted{0};
    std::atomic<int> sent{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0;; ++i) {
                auto res = call("submitReport", report(t * 100000 + i));
                if (!res) return;  // the server has gone
                sent++;
                if (res->status == 200) accepted++;
            }
        });
    }
    auto until = std::chrono::steady_clock::now() + 20s;
    while (sent < 300 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(stop(), 0);
    for (auto& c : clients) c.join();
    ASSERT_GT(accepted, 0);

    start(false);
    EXPECT_GE(storedReports(), static_cast<std::size_t>(accepted.load()));
}

// A calendar fetched from the real binary, read back by a real iCalendar parser
// (python3-icalendar) and held against the occurrences the app's schedule engine computes.
TEST_F(ServerBinary, CalendarFilesReadBackByARealParserMatchTheAppsEngine) {
    // Names with the characters a TEXT value escapes, and one long enough to be folded.
    const std::string longName(90, 'w');
    const json db =
        json::parse(R"({"check":"QRZ","s":"20260101","aw":[5,3],)"
                    R"("pn":[{"i":1,"n":"EARTH","s":"Earth, Old Russia"},{"i":2,"n":"MOON"}],)"
                    R"("l":[{"i":10,"p":1,"n":"Steppes; north"},{"i":20,"p":2,"n":"Anchor"}],)"
                    R"("e":[{"i":7,"l":10,"d":"Warsat, Down/Defend\\it","t":[[1800.5,5400]]},)"
                    R"({"i":8,"l":20,"d":"Raid )" +
                    longName +
                    R"(\u00fcber","t":[[2,10,0,2,11,59]]},)"
                    R"({"i":9,"l":20,"d":"A note","t":["Weekly reset"]}]})");
    const auto dbFile = dir.path / "eventdb.json";
    std::ofstream(dbFile) << db.dump();
    start(false);
    std::string said;
    ASSERT_EQ(admin({"eventdb", dbFile.string()}, &said), 0) << said;

    for (const std::string name : {"all", "2"}) {
        SCOPED_TRACE(name);
        const std::int64_t before = std::time(nullptr);
        auto res = exchange("127.0.0.1", port, {"GET", "/calendar/" + name + ".ics", {}, ""});
        const std::int64_t after = std::time(nullptr);
        ASSERT_TRUE(res && res->status == 200);
        if (before / 3600 != after / 3600) GTEST_SKIP() << "fetched across an hour";
        const auto icsFile = dir.path / (name + ".ics");
        std::ofstream(icsFile, std::ios::binary) << res->body;

        int fd = -1;
        pid_t reader = spawn(
            {"/usr/bin/python3", std::string(LARK_SOURCE_DIR) + "/tests/integration/ics_read.py",
             icsFile.string()},
            fd);
        ASSERT_GT(reader, 0);
        const std::string text = readUntil(
            fd, [](const std::string&) { return false; }, 30s);
        close(fd);
        ASSERT_EQ(waitExit(reader), 0) << text;
        const json parsed = json::parse(text, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << text;
        EXPECT_TRUE(parsed["errors"].empty()) << parsed["errors"];

        // What the app computes for the same page and hour.
        timers::EventDatabase appDb;
        appDb.setData(db);
        timers::AlarmThresholds thresholds;
        thresholds.adjustAlarmWindows(5, 3);
        const std::int64_t from = before / 3600 * 3600;
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> expected;
        for (std::int64_t id : appDb.getEventsIDByPlanetId(name == "all" ? 0 : 2)) {
            const auto event = appDb.getEventId(id);
            for (const auto& o :
                 timers::occurrencesBetween(*event, from, from + 7 * 86400, thresholds))
                expected[std::to_string(id) + "-" + std::to_string(o.start) + "@larkspan"] = {
                    o.start, o.end.value_or(o.start)};
        }
        ASSERT_FALSE(expected.empty());
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> seen;
        for (const json& ev : parsed["events"]) {
            const std::string uid = ev["uid"];
            EXPECT_TRUE(
                seen.emplace(uid, std::make_pair(ev["start"].get<std::int64_t>(),
                                                 ev.value("end", ev["start"].get<std::int64_t>())))
                    .second)
                << "UID twice: " << uid;
            EXPECT_EQ(ev["alarms"], json::array({-480})) << uid;  // 5 + 3 minutes ahead
            const std::string summary = ev["summary"];
            if (uid.rfind("7-", 0) == 0) {
                EXPECT_EQ(summary, "Warsat, Down \u2014 Steppes; north");
                EXPECT_EQ(ev["description"], "Defend\\it");
                EXPECT_EQ(ev["location"], "Steppes; north, Earth, Old Russia");
            } else {
                EXPECT_EQ(summary, "Raid " + longName + "\u00fcber \u2014 Anchor");
            }
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(parsed["name"], name == "all" ? "Larkspan" : "Larkspan \u2014 MOON");
    }
}

}  // namespace
}  // namespace lark::server::testing
