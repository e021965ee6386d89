#pragma once
// How far behind an I/O thread is: how long the work it picks up now has waited. The thread
// takes up its work in passes: it asks the kernel which sockets are ready, runs what that
// produced, and asks again. A request that arrives meanwhile waits in the kernel for the rest
// of the pass, so the length of the last pass (or of the current one, so far) is about the age
// of the work picked up now. A marker armed at the start of a pass (a timer that is already
// due, which the kernel reports with the sockets) runs after the work of the next one and so
// measures it. A thread is behind while that passes a limit, and catches up as soon as a pass
// is short again: one that answers its backlog quickly recovers within a pass or two, busy or
// not, rather than only once it runs out of work.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "server/timings.h"

namespace lark::server {

class IoBacklog {
  public:
    using Clock = std::chrono::steady_clock;

    // Made and used on the thread that runs `ioc`. Each pass the marker measures is recorded
    // in `passes` when given, with what the thread used over it.
    explicit IoBacklog(boost::asio::io_context& ioc, DurationHistogram* passes = nullptr)
        : marker_(ioc), passes_(passes) {}
    IoBacklog(const IoBacklog&) = delete;
    IoBacklog& operator=(const IoBacklog&) = delete;

    // The loop running the context calls `idle` when it has run out of work (whatever comes
    // next waited behind nothing); the handlers that take up new work call `working` first,
    // which arms the marker unless it is armed.
    void idle() noexcept { lastPass_ = Clock::duration::zero(); }
    void working() noexcept;
    // The longest the work picked up now can have waited.
    Clock::duration lag() const;

  private:
    boost::asio::steady_timer marker_;
    bool armed_ = false;
    Clock::time_point armedAt_;
    Clock::duration lastPass_{};
    DurationHistogram* passes_;
    ThreadUsage usageAtArm_;
};

}  // namespace lark::server
