// Every input kept for a fuzz target (the crashes it found, fuzz/regressions/NAME, and its
// seeds, fuzz/corpus/NAME) fed once to the target's entry function, built here without
// libFuzzer, so a fault found once stays found in every build of the suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/support/target.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFuzzDir = fs::path(LARK_SOURCE_DIR) / "fuzz";

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<fs::path> inputsOf(const std::string& target) {
    std::vector<fs::path> files;
    for (const char* kind : {"regressions", "corpus"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(kFuzzDir / kind / target, ec))
            if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, KeptInputsRunClean) {
    const auto entry = lark::fuzz::targets().at(GetParam());
    const auto inputs = inputsOf(GetParam());
    EXPECT_FALSE(inputs.empty()) << "no seed corpus for " << GetParam();
    for (const auto& file : inputs) {
        SCOPED_TRACE(file.string());
        try {
            entry(readFile(file));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (const auto& [name, entry] : lark::fuzz::targets()) names.push_back(name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targetNames()),
                         [](const auto& info) { return info.param; });

// A folder of kept inputs whose target was renamed or removed would never be replayed.
TEST(FuzzReplayFolders, EveryFolderNamesATarget) {
    for (const char* kind : {"regressions", "corpus"}) {
        for (const auto& e : fs::directory_iterator(kFuzzDir / kind)) {
            if (!e.is_directory()) continue;
            EXPECT_TRUE(lark::fuzz::targets().count(e.path().filename().string()))
                << e.path() << " belongs to no fuzz target";
        }
    }
}

}  // namespace
