#pragma once
// The window's painted frames, counted for a measuring tool (tools/window_cpu.py). When the
// environment names a file in LARKSPAN_FRAME_COUNTER, the count is kept in it as one 64-bit
// number in the machine's byte order, in memory shared with the file: a frame costs no system call,
// where a line written for each would weigh on the very cost the tool measures.
#include <atomic>
#include <cstdint>

namespace lark::qt {

class FrameCounter {
  public:
    static constexpr const char* kVariable = "LARKSPAN_FRAME_COUNTER";

    // Opens (made anew) the file the variable names; without one, or when the file cannot be
    // made, nothing is counted (the reason goes to stderr).
    FrameCounter();
    ~FrameCounter();
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    void set(std::uint64_t frames) {
        if (count_) count_->store(frames, std::memory_order_relaxed);
    }

  private:
    std::atomic<std::uint64_t>* count_ = nullptr;
};

}  // namespace lark::qt
