/*
 * Makes one scratch folder per process on first use and empties it between inputs. get() creates a
 * uniquely named folder with its four directories and registers their removal at exit. clear()
 * empties just those four and resets the clock, so whatever a target keeps elsewhere under root
 * survives.
 */
#include "fuzz/support/scratch.h"

#include <unistd.h>
#include <cstdlib>

namespace lark::fuzz {
namespace {

std::filesystem::path makeFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so pattern itself becomes the folder's path.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lark-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

rt::DirectoryRoots rootsIn(const std::filesystem::path& folder) {
    rt::DirectoryRoots roots{folder / "resources", folder / "documents", folder / "tmp",
                             folder / "caches"};
    for (const auto& dir : {roots.resources, roots.documents, roots.temporary, roots.caches})
        std::filesystem::create_directories(dir);
    return roots;
}

}  // namespace

Scratch::Scratch(std::filesystem::path folder) : root(folder), files(rootsIn(folder)) {}

Scratch& Scratch::get() {
    static Scratch* scratch = [] {
        // Never deleted, so the exit handler can still call get().
        auto* s = new Scratch(makeFolder());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(get().root, ec);
        });
        return s;
    }();
    return *scratch;
}

void Scratch::clear() {
    for (const char* dir : {"resources", "documents", "tmp", "caches"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root / dir, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }
    clock.set(kFuzzNowMs);
}

}  // namespace lark::fuzz
