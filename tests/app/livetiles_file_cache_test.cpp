/*
 * Checks how FileManager names, downloads, retries and shows cached pictures. Most tests queue a
 * request through a FileCacheHarness and then hand its outcome over with deliver(). Time there
 * moves only when the test advances the clock, and a due retry or fade acts only once
 * scheduler.runDue() or transitions.step() is called afterwards. The last test runs the real
 * client against a loopback server and looks at what ends up in the caches folder.
 */
#include <gtest/gtest.h>

#include "app/backend/file_manager.h"
#include "foundation_fixtures.h"
#include "livetiles_fixture.h"
#include "timers_fixture.h"

namespace lark::testing {
namespace {

TEST(CacheFileName, LastSegmentOrAMendedNameThatStaysInTheFolder) {
    // Longer than the 200 characters that a mended name keeps, so the last row has to be cut.
    const std::string longSegment(300, 'a');
    const struct {
        std::string url;
        std::string name;  // the exact name, or a prefix ending in "~" for mended ones
    } rows[] = {
        {"https://h/common/icons/abc123.png", "abc123.png"},
        {"https://h/icons/abc123.png?v=2", "abc123.png?v=2"},
        {"https://h/icons/abc123.png///", "abc123.png"},
        {"abc.png", "abc.png"},
        {"https://h/icons/", "icons"},
        {"", "file~"},
        {"////", "file~"},
        {"https://h/icons/..", "file~"},
        {"https://h/icons/.", "file~"},
        {"https://h/a\\..\\..\\b.png", "a_.._.._b.png~"},
        {"https://h/x/a:b*c\"d<e>f|g\x01.png", "a_b_c_d_e_f_g_.png~"},
        {"https://h/x/" + longSegment, std::string(200, 'a') + "~"},
    };
    std::set<std::string> seen;
    for (const auto& r : rows) {
        const std::string name = FileManager::cacheFileName(r.url);
        // A row ending in "~" gives only the start of the name. The 16 characters after it are not
        // spelled out, so the test compares the prefix and the total length: the empty URL gives
        // "file~" plus 16, 21 in all.
        if (r.name.back() == '~') {
            EXPECT_EQ(name.substr(0, r.name.size()), r.name) << r.url;
            EXPECT_EQ(name.size(), r.name.size() + 16) << r.url;
        } else {
            EXPECT_EQ(name, r.name) << r.url;
        }
        EXPECT_EQ(name.find('/'), std::string::npos);
        // The extra 17 are the tilde and the 16 characters after it. The 300-letter segment comes
        // out at 200 + 1 + 16 = 217.
        EXPECT_LE(name.size(), FileManager::kMaxNameBytes + 17);
        seen.insert(name);
    }
    // Mended names never meet a real name or one another.
    EXPECT_NE(FileManager::cacheFileName("https://h/a:b"),
              FileManager::cacheFileName("https://h/a_b"));
    // Both last segments are ".." and both names start with "file~", so the 16 characters at the
    // end must depend on more of the URL than its last segment.
    EXPECT_NE(FileManager::cacheFileName("https://h/x/.."),
              FileManager::cacheFileName("https://h/y/.."));
    // A URL may end in text that already looks like a mended name. It has to be mended again, or
    // it would share a cache file with the URL that the name was first made for.
    const std::string mended = FileManager::cacheFileName("https://h/x/..");
    EXPECT_NE(FileManager::cacheFileName("https://h/" + mended), mended);
    // A cut never splits a UTF-8 character.
    const std::string cut = FileManager::cacheFileName("https://h/" + std::string(199, 'a') + "é");
    // The "é" takes two bytes, the 200th and 201st. Keeping 200 bytes would leave half of it, so
    // the whole character goes and the tilde follows the 199 letters.
    EXPECT_EQ(cut.substr(0, 200), std::string(199, 'a') + "~");
}

// Members are built in the order declared and torn down in reverse. FileManager is given four of
// the others, so it has to stay below them; http likewise needs files, and files needs dirs.
struct FileCacheHarness {
    TempDirs dirs;
    rt::VirtualClock clock{1000};
    rt::Files files{dirs.roots()};
    FakeHttp http{files};
    rt::Transitions transitions{clock};
    rt::Scheduler scheduler{clock};
    FileManager fm{http, files, transitions, scheduler};
    std::vector<FileResult> results;

    FileCacheHarness() { std::filesystem::create_directories(dirs.base / "caches"); }
    // The callback holds a pointer to this harness, so the harness must outlive every request made
    // with it.
    FileManager::Callback record() {
        return [this](const FileResult& r) { results.push_back(r); };
    }
};

TEST(FileCache, DownloadsOnceThenAnswersInsideTheCall) {
    FileCacheHarness h;
    h.fm.getFile("https://h/icons/abc.png", h.record(), std::string("iconSecondary"));
    EXPECT_TRUE(h.results.empty());  // later, when the download ends
    ASSERT_EQ(h.http.pending(), 1u);
    h.http.deliver({false, 200, "PNG"});
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_FALSE(h.results[0].isError);
    EXPECT_EQ(h.results[0].id, FileTag(std::string("iconSecondary")));
    EXPECT_EQ(h.results[0].filename, "abc.png");
    EXPECT_EQ(h.results[0].baseDir, rt::Directory::Caches);
    EXPECT_EQ(h.results[0].url, "https://h/icons/abc.png");

    // Another URL ending in the same name gets the same file, inside the call.
    h.fm.getFile("https://other/x/abc.png", h.record(), 3);
    ASSERT_EQ(h.results.size(), 2u);
    EXPECT_EQ(h.results[1].id, FileTag(3));
    EXPECT_EQ(h.results[1].url, "https://other/x/abc.png");
    // The second call added no request, so its answer came from the saved file. Sharing goes by
    // cache name, not by whole URL.
    EXPECT_EQ(h.http.urls.size(), 1u);
}

TEST(FileCache, AFailedDownloadLeavesNoFileAndTheNextRequestTriesAgain) {
    // One case where the transfer itself fails and two where the server answers with an error
    // status. The bodies "x" of the last two must not be kept as pictures.
    for (FakeHttp::Outcome o : {FakeHttp::Outcome{true, 0, ""}, FakeHttp::Outcome{false, 404, "x"},
                                FakeHttp::Outcome{false, 500, "x"}}) {
        FileCacheHarness h;
        h.fm.getFile("https://h/a.png", h.record(), std::string("iconImage"));
        // A partial file of a failed download under the same name must go.
        h.files.write(rt::Directory::Caches, "a.png", "half");
        h.http.deliver(o);
        ASSERT_EQ(h.results.size(), 1u);
        EXPECT_TRUE(h.results[0].isError);
        EXPECT_EQ(h.results[0].id, FileTag(std::string("iconImage")));
        EXPECT_TRUE(h.results[0].filename.empty());
        EXPECT_FALSE(h.files.exists(rt::Directory::Caches, "a.png"));
        h.fm.getFile("https://h/a.png", h.record());
        // The failure is not remembered: the same URL goes out a second time at once, without any
        // wait.
        EXPECT_EQ(h.http.urls.size(), 2u);
    }
}

// A picture refused by a busy server comes when the server has room again, not never.
TEST(FileCache, ABusyServerIsAskedAgainAfterItsRetryAfter) {
    // The wait is the header's seconds held between 1000 and 30000 ms: "2" gives 2000, "0" is
    // raised to 1000 and "999999" is cut to 30000.
    const struct {
        int status;
        std::map<std::string, std::string> headers;
        double waitMs;
    } cases[] = {
        {503, {{"retry-after", "2"}}, 2000},           {429, {}, 1000},  // no header: a second
        {503, {{"retry-after", "0"}}, 1000},                             // never at once
        {503, {{"retry-after", "999999"}}, 30'000},                      // at most half a minute
        {503, {{"retry-after", "Fri, 25 Dec"}}, 1000},                   // a date reads as a second
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitMs);
        FileCacheHarness h;
        h.fm.getFile("https://h/a.png", h.record(), 7);
        h.http.deliver({false, c.status, "busy", c.headers});
        // A busy answer is not reported while a retry is still to come; the caller hears only the
        // final outcome.
        EXPECT_TRUE(h.results.empty());
        // Stops one millisecond short to pin the wait from both sides. With "2" nothing new is
        // sent at 1999 ms, and the second request goes out at 2000 ms.
        h.clock.advance(c.waitMs - 1);
        h.scheduler.runDue();
        EXPECT_EQ(h.http.urls.size(), 1u);
        h.clock.advance(1);
        h.scheduler.runDue();
        ASSERT_EQ(h.http.urls.size(), 2u);
        EXPECT_EQ(h.http.urls[1], "https://h/a.png");
        h.http.deliver({false, 200, "PNG"});
        ASSERT_EQ(h.results.size(), 1u);
        EXPECT_FALSE(h.results[0].isError);
        EXPECT_EQ(h.results[0].id, FileTag(7));
        EXPECT_EQ(h.files.read(rt::Directory::Caches, "a.png").value_or(""), "PNG");
    }
    // A server that stays busy: after the retries, one failure and nothing saved.
    FileCacheHarness h;
    h.fm.getFile("https://h/a.png", h.record());
    // Runs once for the first request and once for each retry, hence "<=". Without a header each
    // wait is 1000 ms, so the advance releases the next request, except after the last answer,
    // when nothing more may go out.
    for (int i = 0; i <= FileManager::kBusyRetries; ++i) {
        ASSERT_EQ(h.http.pending(), 1u) << i;
        h.http.deliver({false, 503, "busy"});
        h.clock.advance(1000);
        h.scheduler.runDue();
    }
    EXPECT_EQ(h.http.urls.size(), static_cast<std::size_t>(FileManager::kBusyRetries + 1));
    EXPECT_EQ(h.http.pending(), 0u);
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_TRUE(h.results[0].isError);
    EXPECT_FALSE(h.files.exists(rt::Directory::Caches, "a.png"));
}

TEST(FileCache, SimpleFillFadesInAShownShapeAndLeavesARemovedOneAlone) {
    FileCacheHarness h;
    rt::Group root;
    auto shown = rt::newRect(root, 0, 0, 10, 10);
    auto removed = rt::newRect(root, 0, 0, 10, 10);
    auto failed = rt::newRect(root, 0, 0, 10, 10);
    h.fm.simpleFill("https://h/1.png", shown);
    h.fm.simpleFill("https://h/2.png", removed);
    h.fm.simpleFill("https://h/3.png", failed);
    // Shapes are hidden as soon as the fill is asked for, so none shows its plain rectangle while
    // the download runs.
    for (auto& s : {shown, removed, failed}) EXPECT_EQ(s->alpha(), 0);
    // Removed while its download is still on the way, so the answer arrives for a shape that has
    // left its parent.
    removed->removeSelf();
    // Outcomes are handed over in the order of the requests: shown, removed, failed.
    h.http.deliver({false, 200, "1"});
    h.http.deliver({false, 200, "2"});
    h.http.deliver({true, 0, ""});
    h.clock.advance(FileManager::kFadeInMs);
    h.transitions.step();
    EXPECT_EQ(std::get<rt::ImageFill>(shown->fill()).filename, "1.png");
    EXPECT_EQ(shown->alpha(), 1);
    // No picture may have been set. Either kind of untouched fill is accepted, so the test does
    // not depend on what a new rectangle starts with.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(removed->fill()) ||
                std::holds_alternative<rt::Color>(removed->fill()));
    EXPECT_EQ(removed->alpha(), 0);
    EXPECT_EQ(failed->alpha(), 0);
}

// The real client against the loopback fixture: what reaches the disk.
TEST(FileCacheOverHttp, ASavedFileLandsInTheCachesFolderAndAnErrorLeavesNothing) {
    LoopbackServer fixture;
    fixture.route("/img/a.png", FixtureResponse{200, {}, "PNGDATA"});
    fixture.route("/img/missing.png", FixtureResponse{404, {}, "not here"});
    int busyAsked = 0;
    fixture.route("/img/busy.png", [&](const FixtureRequest&) {
        // Busy on the first request only, so the picture can arrive only through a retry.
        return ++busyAsked == 1 ? FixtureResponse{503, {{"Retry-After", "1"}}, "busy"}
                                : FixtureResponse{200, {}, "LATER"};
    });
    TempDir dir;
    host::HostOptions o;
    o.caches = dir.path() + "/caches";
    o.resources = std::string(LARK_BINARY_DIR) + "/resources";
    sim::SimHost host(o);
    LiveDevice* d = &startLiveDevice(host, fixture.url(""));
    std::vector<FileResult> results;
    for (const char* path : {"/img/a.png", "/img/missing.png", "/img/busy.png"})
        d->fileManager.getFile(fixture.url(path),
                               [&](const FileResult& r) { results.push_back(r); });
    host.settle();
    ASSERT_EQ(results.size(), 2u);  // the busy one waits out its Retry-After
    // Matches the Retry-After of one second.
    host.advance(1000);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(busyAsked, 2);
    std::map<std::string, FileResult> byUrl;
    // A failed result has an empty filename, so it goes under "error" instead.
    for (const auto& r : results) byUrl[r.isError ? "error" : r.filename] = r;
    ASSERT_TRUE(byUrl.count("a.png"));
    ASSERT_TRUE(byUrl.count("busy.png"));
    EXPECT_TRUE(byUrl.count("error"));
    std::vector<std::string> onDisk;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/caches"))
        onDisk.push_back(e.path().filename().string());
    // Directory iteration has no set order, so the names are sorted before the comparison.
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, (std::vector<std::string>{"a.png", "busy.png"}));  // nothing for the 404
}

}  // namespace
}  // namespace lark::testing
