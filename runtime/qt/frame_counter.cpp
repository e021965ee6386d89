/*
 * Keeps a frame count in an eight-byte file mapped into memory, so another process can read it
 * while this one stores to it.
 */
#include "runtime/qt/frame_counter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lark::qt {

// A lock would live in this process alone, where a reader of the file could not take it.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

FrameCounter::FrameCounter() {
    const char* path = std::getenv(kVariable);
    if (!path || !*path) return;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    void* shared = MAP_FAILED;
    if (fd >= 0 && ::ftruncate(fd, sizeof(std::uint64_t)) == 0)
        shared = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Taken before close() can overwrite it; the mapping outlives the descriptor.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (shared == MAP_FAILED) {
        std::fprintf(stderr, "larkspan: frames are not counted in %s: %s\n", path,
                     std::strerror(error));
        return;
    }
    count_ = new (shared) std::atomic<std::uint64_t>(0);
}

FrameCounter::~FrameCounter() {
    if (count_) ::munmap(count_, sizeof(std::uint64_t));
}

}  // namespace lark::qt
