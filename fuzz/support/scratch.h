#pragma once
// What the app's fuzz targets run on: the four directories in one scratch folder of this
// process (removed when it ends), a virtual clock at a fixed moment and its scheduler.
#include <filesystem>
#include <string>

#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/scheduler.h"

namespace lark::fuzz {

// 2026-12-20 18:00 UTC: inside the shipped database's season.
inline constexpr double kFuzzNowMs = 1'797'789'600'000.0;

struct Scratch {
    std::filesystem::path root;
    rt::Files files;
    rt::VirtualClock clock{kFuzzNowMs};
    rt::Scheduler scheduler{clock};

    // The process's one scratch folder; every target input starts from empty directories.
    static Scratch& get();
    void clear();

  private:
    explicit Scratch(std::filesystem::path folder);
};

}  // namespace lark::fuzz
