// The remote file cache's file names, made from whatever URL a record names: each must be a
// plain file name of the caches directory, and two different unfit segments never share one.
#include "app/backend/file_manager.h"
#include "fuzz/support/scratch.h"
#include "fuzz/support/target.h"

using namespace lark;

namespace {

void checkName(const std::string& name) {
    fuzz::check(!name.empty(), "an empty cache name");
    fuzz::check(name != "." && name != "..", "a cache name that is a folder");
    fuzz::check(name.size() <= FileManager::kMaxNameBytes + 32, "a cache name too long");
    for (unsigned char c : name) {
        fuzz::check(c != '/' && c != '\\', "a cache name with a folder in it");
        fuzz::check(c >= 0x20 && c != 0x7f, "a cache name with a control byte");
    }
    const auto path = fuzz::Scratch::get().files.path(rt::Directory::Caches, name);
    fuzz::check(!path.empty(), "a cache name the caches directory refuses");
    fuzz::check(path.parent_path() == fuzz::Scratch::get().files.root(rt::Directory::Caches),
                "a cache name outside the caches directory");
}

}  // namespace

LARK_FUZZ_TARGET(filecache) {
    // Two URLs: the input cut at its first newline.
    const std::size_t cut = input.find('\n');
    const std::string_view a = input.substr(0, cut);
    const std::string_view b =
        cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    const std::string na = FileManager::cacheFileName(a);
    const std::string nb = FileManager::cacheFileName(b);
    checkName(na);
    checkName(nb);
    fuzz::check(FileManager::cacheFileName(a) == na, "a URL named differently twice");
    if (na == nb && a != b) {
        // Equal names are fine only when the URLs end in the same segment.
        auto last = [](std::string_view url) {
            while (!url.empty() && url.back() == '/') url.remove_suffix(1);
            return url.substr(url.rfind('/') + 1);
        };
        fuzz::check(last(a) == last(b), "two URLs with different last segments share a file");
    }
}
