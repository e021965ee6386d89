#pragma once
// filemanager: the cache of remote files (the app's `fileManager`). A file named by a URL is
// fetched once into the caches directory and handed out from there for as long as it lies
// there; there is no index, expiry or size limit. Everything runs on the event thread.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/foundation/debug.h"
#include "runtime/display.h"
#include "runtime/files.h"
#include "runtime/http.h"
#include "runtime/lifetime.h"

namespace lark::rt {
class Scheduler;
class Transitions;
}  // namespace lark::rt

namespace lark {

// The caller's tag, handed back unchanged: a text such as "iconImage" or a number such as the
// position of an icon in a list.
using FileTag = std::variant<std::monostate, std::string, int>;

struct FileResult {
    FileTag id;
    bool isError = true;
    // The rest is set on success only.
    rt::Directory baseDir = rt::Directory::Caches;
    std::string filename;
    std::string url;
};

class FileManager {
  public:
    using Callback = std::function<void(const FileResult&)>;
    static constexpr double kFadeInMs = 500;

    // traceOut (default: the console) receives the tracer's lines once it is on.
    FileManager(rt::Http& http, rt::Files& files, rt::Transitions& transitions,
                rt::Scheduler& scheduler, std::ostream* traceOut = nullptr);
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Calls back once: inside the call when the file is cached, else when its download ends.
    // A failed download leaves no file under the name, so the next request tries again. A
    // server that is busy (503 or 429) is asked again after its Retry-After (1 s when it gives
    // none, at most kMaxRetryAfterMs), kBusyRetries times, before the download counts as failed:
    // a picture refused once under load would otherwise stay missing until its page is rebuilt.
    void getFile(const std::string& url, Callback callback, FileTag tag = {});
    // Makes the object transparent at once and fills it with the image when it arrives,
    // fading it in; an object gone from the screen by then is left alone, and a failure
    // leaves it transparent.
    void simpleFill(const std::string& url, const std::shared_ptr<rt::DisplayObject>& object);

    // The cache file name of a URL: its last non-empty segment (a query stays part of it).
    // A segment that could not be a file name of the caches directory of its own (none, "."
    // or "..", control or reserved characters or "~", over kMaxNameBytes) is mended: unfit
    // bytes become "_", the name is cut to length, and "~" with a hash of what it was mended
    // from follows. Only mended names hold a "~", so they never meet a real one or each other.
    static std::string cacheFileName(std::string_view url);
    static constexpr std::size_t kMaxNameBytes = 200;
    static constexpr int kBusyRetries = 3;
    static constexpr double kMaxRetryAfterMs = 30'000;

    // Prefix "fileManager", created switched off.
    Tracer& tracer() { return tracer_; }

  private:
    void download(const std::string& url, const std::string& name, FileTag tag, Callback callback,
                  int retries);

    rt::Http& http_;
    rt::Files& files_;
    rt::Transitions& transitions_;
    rt::Scheduler& scheduler_;
    Tracer tracer_;
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark
