// The simulator's injected faults on the real HTTP client and the real disk: what each does to
// one answer or one write, and that the rest is left alone.
#include "runtime/sim/faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "runtime/net/http_client.h"
#include "tests/support/loopback_server.h"

namespace lark::sim {
namespace {

using testing::FixtureResponse;
using testing::LoopbackServer;
using testing::TempDir;
using testing::waitUntil;

struct FaultFixture : ::testing::Test {
    TempDir dir;
    rt::Files files{rt::DirectoryRoots{dir.path() + "/res", dir.path() + "/docs",
                                       dir.path() + "/tmp", dir.path() + "/caches"}};
    rt::VirtualClock clock{1'000'000};
    rt::Scheduler scheduler{clock};
    LoopbackServer server;
    net::QtHttp real{files};
    FaultyHttp http{real, scheduler, files, 30'000};
    std::vector<std::string> answers;  // bodies, or "error: ..." , in the order given

    FaultFixture() {
        server.route("/a", FixtureResponse{200, {}, "0123456789"});
        server.route("/b", FixtureResponse{200, {}, "bbbb"});
    }
    void get(const std::string& path) {
        rt::HttpRequest req;
        req.url = server.url(path);
        http.request(req, [this](const rt::HttpResponse& r) {
            answers.push_back(r.isError ? "error: " + r.errorMessage : r.body);
        });
    }
    void download(const std::string& path, const std::string& name) {
        rt::HttpRequest req;
        req.url = server.url(path);
        http.download(req, rt::Directory::Caches, name, [this](const rt::DownloadResult& r) {
            answers.push_back(r.isError ? "error: " + r.errorMessage : "file " + r.filename);
        });
    }
    // Real time for the network, then virtual time for the scheduler.
    void settle(double ms = 0) {
        waitUntil([&] { return real.inFlight() == 0; }, 10'000);
        clock.advance(ms);
        scheduler.runDue();
    }
};

TEST_F(FaultFixture, CutTwiceAndReorderedAnswersAreWhatTheirFaultSays) {
    http.inject(HttpFault::Truncate, 1);
    get("/a");
    settle();
    get("/a");  // the count is spent: this one is whole
    settle();
    EXPECT_EQ(answers, (std::vector<std::string>{"01234", "0123456789"}));

    answers.clear();
    files.write(rt::Directory::Caches, "a.bin", "old");
    http.inject(HttpFault::Truncate);
    download("/a", "a.bin");
    settle();
    EXPECT_EQ(files.read(rt::Directory::Caches, "a.bin"), "01234");

    answers.clear();
    http.inject(HttpFault::Duplicate);
    get("/b");
    settle();
    EXPECT_EQ(answers, (std::vector<std::string>{"bbbb", "bbbb"}));

    answers.clear();
    http.inject(HttpFault::Reorder);
    get("/a");
    get("/b");
    settle();
    EXPECT_EQ(answers, (std::vector<std::string>{"bbbb", "0123456789"}));
}

TEST_F(FaultFixture, ALateAnswerIsATimeOutAndLeavesTheKeptFileAlone) {
    files.write(rt::Directory::Caches, "a.bin", "old");
    http.inject(HttpFault::Timeout, 2);
    get("/a");
    download("/a", "a.bin");
    settle();
    EXPECT_TRUE(answers.empty()) << "an answer came before its time-out";
    settle(29'999);
    EXPECT_TRUE(answers.empty());
    settle(1);
    EXPECT_EQ(answers, (std::vector<std::string>{"error: the request timed out",
                                                 "error: the request timed out"}));
    EXPECT_EQ(files.read(rt::Directory::Caches, "a.bin"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/caches"), {}), 1)
        << "the late download left a file behind";
}

TEST_F(FaultFixture, AWriteThatFailsHalfWayKeepsTheOldFileWhole) {
    ASSERT_TRUE(files.write(rt::Directory::Documents, "p.dat", "the old preferences"));
    for (int error : {ENOSPC, EIO}) {
        files.failWrites(error, 1);
        EXPECT_FALSE(files.write(rt::Directory::Documents, "p.dat", "the new preferences!"));
        EXPECT_EQ(errno, error);
        EXPECT_EQ(files.read(rt::Directory::Documents, "p.dat"), "the old preferences");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/docs"), {}), 1)
            << "the half-written temporary file was left behind";
    }
    EXPECT_TRUE(files.write(rt::Directory::Documents, "p.dat", "the new preferences!"));
    EXPECT_EQ(files.read(rt::Directory::Documents, "p.dat"), "the new preferences!");
}

}  // namespace
}  // namespace lark::sim
