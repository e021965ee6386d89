#include "runtime/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <filesystem>

namespace lark::rt {
namespace {
namespace fs = std::filesystem;

struct TempRoots {
    fs::path base;
    TempRoots() {
        char tmpl[] = "/tmp/lark-files-XXXXXX";
        base = mkdtemp(tmpl);
    }
    ~TempRoots() { fs::remove_all(base); }
    DirectoryRoots roots() const {
        return {base / "res", base / "docs", base / "tmp", base / "caches"};
    }
};

TEST(Files, WriteReplacesWholeFileAndReadsItBack) {
    TempRoots t;
    Files files(t.roots());
    EXPECT_FALSE(files.read(Directory::Documents, "a.dat"));
    ASSERT_TRUE(files.write(Directory::Documents, "a.dat", "first"));
    ASSERT_TRUE(files.write(Directory::Documents, "a.dat", "2"));
    EXPECT_EQ(files.read(Directory::Documents, "a.dat").value(), "2");
    EXPECT_TRUE(files.exists(Directory::Documents, "a.dat"));
    EXPECT_TRUE(files.remove(Directory::Documents, "a.dat"));
    EXPECT_FALSE(files.exists(Directory::Documents, "a.dat"));
}

TEST(Files, WriteCutShortKeepsThePreviousFileAndLeavesNoTemporary) {
    TempRoots t;
    Files files(t.roots());
    ASSERT_TRUE(files.write(Directory::Documents, "prefs.dat", "old"));
    // A file-size limit makes the write fail half-way, as a full disk would, even for root.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    bool ok = files.write(Directory::Documents, "prefs.dat", std::string(4096, 'n'));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(files.read(Directory::Documents, "prefs.dat").value(), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.base / "docs"), fs::directory_iterator()), 1);
}

TEST(Files, NamesThatClimbOutOfTheirDirectoryAreRefused) {
    TempRoots t;
    Files files(t.roots());
    for (const char* bad : {"../escape", "/etc/passwd", "a/../../b", ""}) {
        EXPECT_TRUE(files.path(Directory::Documents, bad).empty()) << bad;
        EXPECT_FALSE(files.write(Directory::Documents, bad, "x")) << bad;
    }
    EXPECT_FALSE(files.write(Directory::Resources, "x", "y"));
}

}  // namespace
}  // namespace lark::rt
