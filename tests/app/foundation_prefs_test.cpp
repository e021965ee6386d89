#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "app/foundation/prefs_manager.h"
#include "foundation_fixtures.h"

namespace lark {
namespace {

using nlohmann::json;

struct PrefsTest : ::testing::Test {
    testing::TempDirs dirs;
    rt::Files files{dirs.roots()};

    std::string fileText() {
        return files.read(rt::Directory::Documents, PrefManager::kFileName).value_or("<none>");
    }
    void writeRaw(const std::string& text) {
        std::ofstream(dirs.base / "docs" / PrefManager::kFileName) << text;
    }
};

TEST_F(PrefsTest, ValuesSurviveARestartWithTheirTypes) {
    {
        PrefManager p(files);
        p.loadPreferences();
        p.setPreferences(prefs::kCurrentPage, 7);
        p.setPreferences(prefs::kMuteAudio, true);
        p.setPreferences(prefs::kDisableSleep, false);
        p.setPreferences(prefs::kDateCheck, "20160701");
        ASSERT_TRUE(p.savePreferences());
    }
    PrefManager next(files);  // a new process
    next.loadPreferences();
    EXPECT_EQ(next.getPreferences(prefs::kCurrentPage), json(7));
    EXPECT_TRUE(next.getPreferences(prefs::kCurrentPage)->is_number());
    EXPECT_EQ(next.getPreferences(prefs::kMuteAudio), json(true));
    // A stored false is false, not absent.
    EXPECT_EQ(next.getPreferences(prefs::kDisableSleep), json(false));
    EXPECT_EQ(prefs::currentPage(next), 7);
    EXPECT_TRUE(prefs::muteAudio(next));
    EXPECT_EQ(prefs::dateCheck(next), "20160701");
    EXPECT_TRUE(files.isExcludedFromBackup(rt::Directory::Documents, PrefManager::kFileName));
    // Nothing but the keys is in the file.
    EXPECT_EQ(json::parse(fileText()).size(), 4u);
}

TEST_F(PrefsTest, FirstRunReadersFallBackToTheirDefaults) {
    PrefManager p(files);
    p.loadPreferences();
    EXPECT_EQ(p.getPreferences(prefs::kGanFilter), std::nullopt);
    EXPECT_EQ(prefs::ganFilter(p), 1);
    EXPECT_FALSE(prefs::muteAudio(p));
    EXPECT_FALSE(prefs::disableSleep(p));
    EXPECT_EQ(prefs::currentPage(p), std::nullopt);
    EXPECT_EQ(prefs::dateCheck(p), std::nullopt);
    EXPECT_EQ(prefs::storedDeviceId(p), std::nullopt);
}

TEST_F(PrefsTest, ReadersIgnoreValuesOfTheWrongTypeOrRange) {
    struct Case {
        const char* key;
        json value;
    } cases[] = {{prefs::kCurrentPage, "7"},   {prefs::kCurrentPage, -1},
                 {prefs::kGanFilter, 0},       {prefs::kGanFilter, 4},
                 {prefs::kGanFilter, "3"},     {prefs::kMuteAudio, "true"},
                 {prefs::kDeviceId2, "short"}, {prefs::kDateCheck, 20160701}};
    for (const auto& c : cases) {
        PrefManager p(files);
        p.setPreferences(c.key, c.value);
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.dump());
        EXPECT_EQ(prefs::currentPage(p), std::nullopt);
        EXPECT_EQ(prefs::ganFilter(p), 1);
        EXPECT_FALSE(prefs::muteAudio(p));
        EXPECT_EQ(prefs::storedDeviceId(p), std::nullopt);
        EXPECT_EQ(prefs::dateCheck(p), std::nullopt);
    }
}

TEST_F(PrefsTest, ADamagedFileIsIgnoredAndRewrittenByTheNextSave) {
    for (const char* damaged : {"not json {", "", "[1,2,3]", "42", "\"text\"", "{\"a\":"}) {
        SCOPED_TRACE(damaged);
        writeRaw(damaged);
        PrefManager fresh(files);
        fresh.loadPreferences();
        EXPECT_TRUE(fresh.table().empty());

        // On resume the table in memory stays as it was.
        PrefManager running(files);
        running.setPreferences(prefs::kGanFilter, 3);
        running.loadPreferences();
        EXPECT_EQ(prefs::ganFilter(running), 3);

        fresh.setPreferences(prefs::kMuteAudio, true);
        ASSERT_TRUE(fresh.savePreferences());
        EXPECT_EQ(json::parse(fileText()), json({{"set_muteAudio", true}}));
    }
}

TEST_F(PrefsTest, LoadReplacesTheTableAndAMissingFileEmptiesIt) {
    writeRaw(R"({"set_ganFilter": 2})");
    PrefManager p(files);
    p.setPreferences(prefs::kMuteAudio, true);
    p.loadPreferences();
    EXPECT_EQ(p.table(), json({{"set_ganFilter", 2}}));  // nothing merged
    files.remove(rt::Directory::Documents, PrefManager::kFileName);
    p.loadPreferences();
    EXPECT_TRUE(p.table().empty());
}

TEST_F(PrefsTest, ASaveCutShortHalfWayKeepsThePreviousFile) {
    PrefManager p(files);
    p.setPreferences(prefs::kCurrentPage, 3);
    ASSERT_TRUE(p.savePreferences());
    const std::string before = fileText();

    p.setPreferences("padding", std::string(8192, 'x'));
    // A file-size limit makes the write stop part-way, as a full disk would, even for root.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    bool ok = p.savePreferences();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(fileText(), before);
    PrefManager restarted(files);
    restarted.loadPreferences();
    EXPECT_EQ(prefs::currentPage(restarted), 3);
    // The table in memory keeps the change; the next save that fits writes it.
    EXPECT_TRUE(p.getPreferences("padding").has_value());
}

TEST_F(PrefsTest, AProcessKilledHalfWayThroughASaveLeavesThePreviousFile) {
    PrefManager p(files);
    p.setPreferences(prefs::kMuteAudio, true);
    ASSERT_TRUE(p.savePreferences());
    const std::string before = fileText();

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child dies of SIGXFSZ in the middle of writing 64 kB: a crash during the save.
        rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        std::signal(SIGXFSZ, SIG_DFL);
        // A forked child draws the same temporary names as its parent, which a restarted app
        // never does; one write elsewhere moves the child's draw off the parent's next name.
        files.write(rt::Directory::Documents, "other.txt", "x");
        p.setPreferences("padding", std::string(65536, 'x'));
        p.savePreferences();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not cut short";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    EXPECT_EQ(fileText(), before);
    PrefManager restarted(files);
    restarted.loadPreferences();
    EXPECT_TRUE(prefs::muteAudio(restarted));
    EXPECT_FALSE(restarted.getPreferences("padding"));
    // The piece the crash left beside the file does not stop the next save.
    restarted.setPreferences(prefs::kGanFilter, 2);
    ASSERT_TRUE(restarted.savePreferences());
    EXPECT_EQ(json::parse(fileText()), json({{"set_muteAudio", true}, {"set_ganFilter", 2}}));
}

TEST_F(PrefsTest, SettingNullRemovesTheKey) {
    PrefManager p(files);
    p.setPreferences(prefs::kMuteAudio, true);
    p.setPreferences(prefs::kMuteAudio, nullptr);
    EXPECT_EQ(p.getPreferences(prefs::kMuteAudio), std::nullopt);
}

}  // namespace
}  // namespace lark
