#pragma once
// The shared helper module: file helpers, the clock and the in-app browser popup, on the
// runtime's services. The pure helpers live in time_format.h, values.h and platform.h and are
// included here so that one include reaches the whole module.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/foundation/platform.h"
#include "app/foundation/time_format.h"
#include "app/foundation/values.h"
#include "runtime/clock.h"
#include "runtime/display.h"
#include "runtime/files.h"
#include "runtime/webview.h"

namespace lark {

// The outcome of reading a JSON file. Callers tell a file that could not be opened from one
// that holds no valid JSON.
struct JsonFileResult {
    enum class Status { Ok, CannotOpen, NotJson };
    Status status = Status::CannotOpen;
    nlohmann::json value;

    explicit operator bool() const { return status == Status::Ok; }
    bool cannotOpen() const { return status == Status::CannotOpen; }
    bool notJson() const { return status == Status::NotJson; }
};

struct WebsiteViewOptions {
    // Receives "opened" or "failed": what the runtime's popup reports of its showing.
    std::function<void(const std::string& event)> callback;
};

namespace utils {

// Removes every child of the group, first to last, leaving the group in place; children that
// nothing else holds are destroyed. False (and nothing done) for no group.
bool cleanUpGroup(rt::Group* group);
// The fill for the resource image "imgs/" + name ("clock.png").
rt::ImageFill img(const std::string& name);

}  // namespace utils

class Utils {
  public:
    Utils(const rt::Clock& clock, rt::Files& files, rt::Browser& browser);

    // Switches stdout and stderr to unbuffered so every console line shows at once.
    static void makeConsoleUnbuffered();

    std::int64_t getTimeEpochNow() const;
    int get_timezoneDiff() const;

    JsonFileResult jsonFile(const std::string& name,
                            rt::Directory dir = rt::Directory::Resources) const;
    // A byte-for-byte copy. The target is replaced atomically, so a failed copy leaves an
    // existing target whole. Prints "writeFileName open error!", "read error!" or
    // "write error!" for the failures after the source opened.
    bool copyFile(const std::string& source, rt::Directory sourceDir, const std::string& target,
                  rt::Directory targetDir) const;
    bool saveToFile(const std::string& text, const std::string& name,
                    rt::Directory dir = rt::Directory::Documents) const;
    static bool file_exists(const std::filesystem::path& fullPath);

    // Opens the url in the platform's in-app browser popup when it has one; does nothing (and
    // returns false) when it has none.
    bool showWebsiteView(const std::string& url, const WebsiteViewOptions& options = {}) const;

    rt::Files& files() const { return files_; }
    const rt::Clock& clock() const { return clock_; }

  private:
    const rt::Clock& clock_;
    rt::Files& files_;
    rt::Browser& browser_;
};

}  // namespace lark
