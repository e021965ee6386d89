// An I/O thread's backlog: the work queued behind a handler that held the thread is behind,
// and a thread that stays busy catches up as soon as its work stops waiting, without having
// to run out of work first.
#include "server/io_backlog.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <functional>
#include <thread>

namespace lark::server {
namespace {

using namespace std::chrono_literals;
using Clock = IoBacklog::Clock;

TEST(IoBacklog, BehindAfterAHoldAndCaughtUpAgainWhileBusy) {
    boost::asio::io_context ioc(1);
    IoBacklog backlog(ioc);
    const auto limit = 50ms;

    // A handler holds the thread well past the limit; behind it a stream of short handlers,
    // each queueing the next, keeps the thread busy without a pause for four times the limit.
    boost::asio::post(ioc, [&] {
        backlog.working();
        std::this_thread::sleep_for(3 * limit);
    });
    Clock::duration firstLag{};
    Clock::time_point streamStarted;
    bool recovered = false;
    int handlers = 0;
    std::function<void()> next = [&] {
        backlog.working();
        auto lag = backlog.lag();
        if (handlers++ == 0) {
            firstLag = lag;
            streamStarted = Clock::now();
        }
        bool longBusy = Clock::now() - streamStarted >= 4 * limit;
        if (longBusy && lag < limit) {
            recovered = true;
            return;
        }
        if (Clock::now() - streamStarted > 20s) return;  // never caught up
        std::this_thread::sleep_for(1ms);
        boost::asio::post(ioc, next);
    };
    boost::asio::post(ioc, next);
    while (ioc.poll_one() > 0) {
    }

    // The first of the stream waited the whole hold.
    EXPECT_GE(firstLag, 3 * limit);
    // Busy without a pause far past the limit, the thread is not behind once its work is
    // picked up promptly again.
    EXPECT_TRUE(recovered);

    // Out of work: what comes next waited behind nothing, however long the last wait was.
    ioc.restart();
    boost::asio::post(ioc, [&] {
        backlog.working();
        std::this_thread::sleep_for(2 * limit);
    });
    ioc.poll_one();
    ioc.poll_one();  // the probe, which waited the whole hold
    EXPECT_GE(backlog.lag(), 2 * limit);
    backlog.idle();
    EXPECT_LT(backlog.lag(), limit);
}

}  // namespace
}  // namespace lark::server
