#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/foundation/json_reader.h"
#include "app/foundation/utils.h"
#include "foundation_fixtures.h"

namespace lark {
namespace {

using nlohmann::json;

struct FakeBrowser final : rt::Browser {
    bool available = true;
    bool opens = true;
    std::vector<std::string> popups;
    bool popupAvailable() const override { return available; }
    bool showPopup(const std::string& url) override {
        popups.push_back(url);
        return opens;
    }
    bool openUrl(const std::string&) override { return false; }
};

struct UtilsTest : ::testing::Test {
    testing::TempDirs dirs;
    rt::Files files{dirs.roots()};
    rt::VirtualClock clock{1467374400000.0};
    FakeBrowser browser;
    Utils utils{clock, files, browser};

    void put(const std::filesystem::path& rel, const std::string& text) {
        std::filesystem::create_directories((dirs.base / rel).parent_path());
        std::ofstream(dirs.base / rel, std::ios::binary) << text;
    }
    // Captures what the call prints on the standard output.
    template <class Fn>
    std::string console(Fn fn) {
        ::testing::internal::CaptureStdout();
        fn();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(UtilsTest, JsonFileTellsUnopenableFromInvalid) {
    put("res/db.txt", R"({"planets": [1, 2]})");
    put("res/empty.txt", "");
    put("res/broken.txt", "{\"planets\": [");
    put("docs/cache.db", "[true]");

    JsonFileResult ok = utils.jsonFile("db.txt");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.value["planets"], json({1, 2}));
    EXPECT_TRUE(utils.jsonFile("missing.txt").cannotOpen());
    EXPECT_TRUE(utils.jsonFile("empty.txt").notJson());
    EXPECT_TRUE(utils.jsonFile("broken.txt").notJson());
    EXPECT_TRUE(utils.jsonFile("../docs/cache.db").cannotOpen());  // names stay inside
    EXPECT_EQ(utils.jsonFile("cache.db", rt::Directory::Documents).value, json({true}));
}

// Deep nesting is refused before the document is built: writing such a document again (a
// preferences save) would overflow the stack.
TEST(JsonReader, RefusesDocumentsNestedPastTheLimitAndReadsTheRest) {
    const auto nest = [](int depth, const std::string& open, const std::string& close) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        for (int i = 0; i < depth; ++i) s += close;
        return s;
    };
    struct Case {
        const char* name;
        std::string text;
        bool read;
    } cases[] = {
        {"arrays at the limit", nest(kMaxJsonDepth, "[", "]"), true},
        {"arrays past it", nest(kMaxJsonDepth + 1, "[", "]"), false},
        {"objects past it", "{\"a\":" + nest(kMaxJsonDepth, "{\"a\":", "}") + "1}", false},
        {"70000 deep", "{\"set_muteAudio\": " + nest(70000, "[", "]") + "}", false},
        {"brackets inside texts", "{\"a\": \"" + nest(70000, "[", "]") + "\"}", true},
        {"not JSON", "{\"a\": ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!readJson(c.text).is_discarded(), c.read);
    }
    // What it reads, it reads as json::parse does.
    std::ifstream in(std::string(LARK_SOURCE_DIR) + "/resources/eventdb.txt");
    const std::string shipped((std::istreambuf_iterator<char>(in)), {});
    for (const std::string& text :
         {shipped, std::string(R"({"a": [1, -2, 3.5, true, {"b": null}], "a": "last", "": []})"),
          std::string(R"("text")"), std::string("18446744073709551615")})
        EXPECT_EQ(readJson(text), json::parse(text)) << text.substr(0, 80);
}

TEST_F(UtilsTest, JsonFileReadsTheShippedEventDatabase) {
    rt::DirectoryRoots roots = dirs.roots();
    roots.resources = std::filesystem::path(LARK_SOURCE_DIR) / "resources";
    rt::Files shipped(roots);
    Utils u(clock, shipped, browser);
    JsonFileResult db = u.jsonFile("eventdb.txt");
    ASSERT_TRUE(db);
    EXPECT_TRUE(db.value.is_object());
}

TEST_F(UtilsTest, CopyFileCopiesBytesAndKeepsTheTargetOnFailure) {
    const std::string bytes("a\0b\xff\n", 5);
    put("res/src.bin", bytes);
    put("docs/target.bin", "keep me");

    std::string out = console([&] {
        EXPECT_TRUE(utils.copyFile("src.bin", rt::Directory::Resources, "copy/target.bin",
                                   rt::Directory::Documents));
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(files.read(rt::Directory::Documents, "copy/target.bin"), bytes);

    // A missing source: false, silent, and the existing target untouched.
    out = console([&] {
        EXPECT_FALSE(utils.copyFile("nope.bin", rt::Directory::Resources, "target.bin",
                                    rt::Directory::Documents));
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(files.read(rt::Directory::Documents, "target.bin"), "keep me");

    // A target that cannot be opened for writing.
    for (auto [name, dir] : {std::pair{"x.bin", rt::Directory::Resources},
                             std::pair{"../escape.bin", rt::Directory::Documents}}) {
        out = console(
            [&] { EXPECT_FALSE(utils.copyFile("src.bin", rt::Directory::Resources, name, dir)); });
        EXPECT_EQ(out, "writeFileName open error!\n") << name;
    }
}

TEST_F(UtilsTest, CopyFileReportsAFailedRead) {
    // A directory opens as a file but cannot be read.
    std::filesystem::create_directories(dirs.base / "res" / "folder");
    std::string out = console([&] {
        EXPECT_FALSE(
            utils.copyFile("folder", rt::Directory::Resources, "t.bin", rt::Directory::Documents));
    });
    EXPECT_EQ(out, "read error!\n");
    EXPECT_FALSE(files.exists(rt::Directory::Documents, "t.bin"));
}

TEST_F(UtilsTest, SaveToFileAndFileExists) {
    EXPECT_TRUE(utils.saveToFile("hello", "notes.txt"));
    EXPECT_EQ(files.read(rt::Directory::Documents, "notes.txt"), "hello");
    EXPECT_TRUE(utils.saveToFile("x", "c.txt", rt::Directory::Caches));
    EXPECT_FALSE(utils.saveToFile("x", "r.txt", rt::Directory::Resources));
    EXPECT_FALSE(utils.saveToFile("x", "../../r.txt"));

    EXPECT_TRUE(Utils::file_exists(dirs.base / "docs" / "notes.txt"));
    EXPECT_FALSE(Utils::file_exists(dirs.base / "docs" / "absent.txt"));
}

TEST_F(UtilsTest, ShowWebsiteViewOnlyWhenThePopupExists) {
    std::vector<std::string> events;
    WebsiteViewOptions opts{[&](const std::string& e) { events.push_back(e); }};
    EXPECT_TRUE(utils.showWebsiteView("http://127.0.0.1:1/items/77", opts));
    browser.opens = false;
    EXPECT_FALSE(utils.showWebsiteView("http://127.0.0.1:1/b", opts));
    EXPECT_TRUE(utils.showWebsiteView("http://127.0.0.1:1/c") == false);  // no callback given
    browser.available = false;
    EXPECT_FALSE(utils.showWebsiteView("http://127.0.0.1:1/d", opts));
    EXPECT_EQ(browser.popups,
              (std::vector<std::string>{"http://127.0.0.1:1/items/77", "http://127.0.0.1:1/b",
                                        "http://127.0.0.1:1/c"}));
    EXPECT_EQ(events, (std::vector<std::string>{"opened", "failed"}));
}

TEST_F(UtilsTest, ClockHelpersReadTheRuntimeClock) {
    rt::ScopedTimeZone tz("Asia/Kolkata");
    EXPECT_EQ(utils.getTimeEpochNow(), 1467374400);
    EXPECT_EQ(utils.get_timezoneDiff(), 330);
}

TEST(DisplayHelpers, CleanUpGroupEmptiesTheGroupAndKeepsIt) {
    rt::Stage stage(320, 480);
    auto group = rt::newGroup(stage.root());
    std::vector<std::weak_ptr<rt::DisplayObject>> kids;
    for (int i = 0; i < 5; ++i) kids.push_back(rt::newRect(*group, i, i, 10, 10));
    EXPECT_TRUE(utils::cleanUpGroup(group.get()));
    EXPECT_EQ(group->numChildren(), 0);
    EXPECT_TRUE(group->isOnStage());
    for (const auto& k : kids) EXPECT_TRUE(k.expired());
    EXPECT_FALSE(utils::cleanUpGroup(nullptr));
    EXPECT_TRUE(utils::cleanUpGroup(group.get()));  // already empty

    rt::ImageFill clock = utils::img("clock.png");
    EXPECT_EQ(clock.filename, "imgs/clock.png");
    EXPECT_EQ(clock.dir, rt::Directory::Resources);
}

}  // namespace
}  // namespace lark
