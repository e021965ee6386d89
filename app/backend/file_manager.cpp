#include "app/backend/file_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "runtime/scheduler.h"
#include "runtime/transitions.h"

namespace lark {

namespace {

std::string hashText(std::string_view text) {
    // FNV-1a, 64 bits: stable across runs and machines, which a cache name must be.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Bytes no file name of ours may hold: controls, and the separators and wildcards of the
// platforms the app runs on, so that a cache written here stays valid when copied elsewhere.
bool unfit(unsigned char c) {
    if (c < 0x20 || c == 0x7f) return true;
    switch (c) {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
    }
    return false;
}

}  // namespace

std::string FileManager::cacheFileName(std::string_view url) {
    std::size_t end = url.size();
    while (end > 0 && url[end - 1] == '/') --end;
    const std::size_t slash = url.find_last_of('/', end == 0 ? 0 : end - 1);
    const std::size_t begin = (slash == std::string_view::npos || end == 0) ? 0 : slash + 1;
    const std::string_view segment = url.substr(begin, end - begin);
    if (segment.empty() || segment == "." || segment == "..") return "file~" + hashText(url);

    std::string name;
    bool mended = false;
    for (unsigned char c : segment) {
        // "~" marks a mended name: a real segment holding one is mended too, so that it can
        // never spell the name another URL was mended to.
        if (unfit(c) || c == '~') {
            name += '_';
            mended = true;
        } else {
            name += static_cast<char>(c);
        }
    }
    if (name.size() > kMaxNameBytes) {
        std::size_t cut = kMaxNameBytes;
        // Never split a UTF-8 sequence: step back over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
        mended = true;
    }
    if (!mended) return name;
    return name + "~" + hashText(segment);
}

FileManager::FileManager(rt::Http& http, rt::Files& files, rt::Transitions& transitions,
                         rt::Scheduler& scheduler, std::ostream* traceOut)
    : http_(http),
      files_(files),
      transitions_(transitions),
      scheduler_(scheduler),
      tracer_(TracerSettings{"fileManager", false}, traceOut) {}

FileManager::~FileManager() = default;

void FileManager::getFile(const std::string& url, Callback callback, FileTag tag) {
    tracer_.trace({"getFile", "Start"});
    const std::string name = cacheFileName(url);
    if (files_.exists(rt::Directory::Caches, name)) {
        tracer_.trace({"getFile", "Cache", "Success"});
        if (callback) callback(FileResult{tag, false, rt::Directory::Caches, name, url});
        return;
    }
    download(url, name, std::move(tag), std::move(callback), 0);
}

namespace {

// How long a busy server asked us to wait: Retry-After in seconds; a date or nothing reads as
// one second.
double retryAfterMs(const rt::DownloadResult& r) {
    auto it = r.headers.find("retry-after");
    if (it == r.headers.end()) return 1000;
    const std::string& v = it->second;
    if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos)
        return 1000;
    return std::clamp(std::stod(v) * 1000, 1000.0, FileManager::kMaxRetryAfterMs);
}

}  // namespace

void FileManager::download(const std::string& url, const std::string& name, FileTag tag,
                           Callback callback, int retries) {
    rt::HttpRequest req;
    req.url = url;
    http_.download(
        std::move(req), rt::Directory::Caches, name,
        [this, url, name, tag, callback, retries](const rt::DownloadResult& r) {
            // Only a 2xx answer is saved: an error page kept as the image would
            // be served from the cache for good.
            if (!r.isError && !r.filename.empty()) {
                tracer_.trace({"getFile", "Download", "Success"});
                if (callback)
                    callback(FileResult{tag, false, rt::Directory::Caches, r.filename, url});
                return;
            }
            if ((r.status == 503 || r.status == 429) && retries < kBusyRetries) {
                tracer_.trace({"getFile", "Download", "Busy"});
                scheduler_.after(
                    retryAfterMs(r),
                    [this, url, name, tag, callback, retries] {
                        download(url, name, tag, callback, retries + 1);
                    },
                    life_.guard());
                return;
            }
            tracer_.trace({"getFile", "Download", "Error"});
            files_.remove(rt::Directory::Caches, name);
            if (callback) callback(FileResult{tag, true, {}, {}, {}});
        },
        life_.guard());
}

void FileManager::simpleFill(const std::string& url,
                             const std::shared_ptr<rt::DisplayObject>& object) {
    if (!object) return;
    object->setAlpha(0);
    std::weak_ptr<rt::DisplayObject> weak = object;
    getFile(url, [this, weak](const FileResult& r) {
        auto obj = weak.lock();
        // A shape taken out of its group (or gone with its page) is no longer shown.
        if (r.isError || !obj || !obj->parent()) return;
        obj->setFill(rt::ImageFill{r.baseDir, r.filename});
        transitions_.to(obj, {{rt::Prop::Alpha, 1}}, rt::TransitionOptions{kFadeInMs});
    });
}

}  // namespace lark
