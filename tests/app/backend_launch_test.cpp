// ./run's launcher: a local larkspan-server comes up with the app's own keys, the app on the
// simulator reaches it, and the server goes down with the app.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include <unistd.h>

#include "foundation_fixtures.h"

namespace lark {
namespace {

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(BackendLaunch, LocalServerServesTheSimulatedAppAndStopsWithIt) {
    testing::TempDirs dirs;
    const auto data = dirs.base / "server-data";
    const auto script = dirs.base / "script.txt";
    // Long enough for the G.A.N. poll, which comes at least every 120 s.
    std::ofstream(script) << "wait 250000\nexit\n";

    // Away from the shipped address, which other tests' apps expect to find unanswered, and
    // from where another run of this test on the machine is looking: the launcher takes the
    // first free port from here, and two launchers starting together would race for one.
    const std::string port = std::to_string(20000 + getpid() % 20000);
    const std::string command =
        "LARKSPAN_SERVER_PORT=" + port + " LARKSPAN_SERVER_DATA='" + data.string() +
        "' '" LARK_SOURCE_DIR "/tools/launch.sh' '" LARK_BINARY_DIR "' --sim '" + script.string() +
        "' --documents '" + (dirs.base / "docs").string() + "' --out '" + dirs.base.string() +
        "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) output += buf;
    ASSERT_EQ(pclose(pipe), 0) << output;

    // The address the launcher handed to the app is the one the server expects as its id.
    const auto at = output.find("larkspan-server on ");
    ASSERT_NE(at, std::string::npos) << output;
    const std::string address = output.substr(at + 19, output.find(' ', at + 19) - at - 19);
    const auto conf = nlohmann::json::parse(readText(data / "larkspan-server.conf"));
    const auto deployment =
        nlohmann::json::parse(readText(LARK_BINARY_DIR "/resources/config/deployment.json"));
    EXPECT_NE(address, "http://127.0.0.1:8787");
    EXPECT_EQ(conf["appId"], address);
    EXPECT_EQ(conf["apiKey"], deployment["backend"]["apiKey"]);
    EXPECT_EQ(conf["appName"], deployment["backend"]["appName"]);
    EXPECT_EQ(conf["pushKey"], deployment["push"]["serverKey"]);

    const std::string log = readText(data / "server.log");
    EXPECT_NE(log.find("seeded the event database"), std::string::npos) << log;
    EXPECT_NE(log.find("seeded live data"), std::string::npos) << log;
    // The launcher's own readiness check is one of these; the app's daily check the other.
    EXPECT_GE(countOf(log, "GET /files/eventdb.txt 200"), 2) << log;
    // A cloud function through the app's backend facade, with the keys the server expects.
    EXPECT_GE(countOf(log, "POST /1/code/larkspan_getRecentEvents 200"), 1) << log;
    EXPECT_NE(log.find("every accepted report is stored; bye"), std::string::npos) << log;
}

}  // namespace
}  // namespace lark
