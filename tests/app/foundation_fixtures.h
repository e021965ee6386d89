#pragma once
// Small fixtures shared by the foundation tests: a throw-away set of app directories.
#include <stdlib.h>

#include <filesystem>

#include "runtime/files.h"

namespace lark::testing {

struct TempDirs {
    std::filesystem::path base;
    TempDirs() {
        char tmpl[] = "/tmp/lark-foundation-XXXXXX";
        base = mkdtemp(tmpl);
        std::filesystem::create_directories(base / "res");
    }
    ~TempDirs() { std::filesystem::remove_all(base); }
    TempDirs(const TempDirs&) = delete;
    TempDirs& operator=(const TempDirs&) = delete;
    rt::DirectoryRoots roots() const {
        return {base / "res", base / "docs", base / "tmp", base / "caches"};
    }
};

}  // namespace lark::testing
