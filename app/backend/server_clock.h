#pragma once
// The clock every schedule is computed from: the device's clock corrected by its measured
// offset from the backend's. The offset comes from the Date of the backend's answers
// (docs/backend.md, "Corrected time"); with the correction switched off, unmeasured, below a
// second, or when the last measurement found the backend unreachable, it is the device's
// clock unchanged.
//
// [SECTION] ClockOffset: the estimate from samples
// [SECTION] ServerClock: measuring rounds, the kept offset and the corrected clock
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "app/backend/backend_client.h"
#include "app/foundation/prefs_manager.h"
#include "runtime/clock.h"
#include "runtime/lifetime.h"
#include "runtime/scheduler.h"

namespace lark::backend {

// [SECTION] ClockOffset
//
// One sample per answer: the server's second, plus half a second because a Date is cut to
// its whole second, less the middle of the round trip on the device's clock. Its error is the
// cut (up to ±0.5 s) and half the round trip's unevenness; answers slower than kMaxRoundTripMs
// are left out. The estimate is the median of the last kWindow samples once there are
// kEnough; samples spread over a second's phases put the cut errors on both sides of it, so
// the median comes within about a tenth of a second of the offset.
class ClockOffset {
  public:
    static constexpr double kMaxRoundTripMs = 1000;
    static constexpr std::size_t kWindow = 5;
    static constexpr std::size_t kEnough = 3;
    // A sample this far from the estimate means one of the clocks jumped.
    static constexpr double kDisagreementMs = 2000;

    enum class Take { Ignored, Taken, Disagrees };
    // Disagrees: taken too, but far from the estimate, which it moves only with others.
    Take add(const Exchange& exchange);
    // server − device in milliseconds: add it to the device's clock.
    std::optional<double> estimateMs() const;
    std::size_t samples() const { return samples_.size(); }
    void clear() { samples_.clear(); }

  private:
    std::deque<double> samples_;
};

// [SECTION] ServerClock
class ServerClock final : public rt::Clock, public ExchangeObserver {
  public:
    // Offsets below this are neither shown nor applied: the estimate is not finer than that.
    static constexpr double kMinOffsetMs = 1000;
    static constexpr int kProbes = ClockOffset::kWindow;
    // 1.2 s apart, five probes meet the server's seconds at five different phases.
    static constexpr double kProbeSpacingMs = 1200;
    // Rounds of one measurement while slow answers leave too few samples.
    static constexpr int kMaxRounds = 3;

    ServerClock(const rt::Clock& device, rt::Scheduler& scheduler, PrefManager& preferences);
    ~ServerClock() override;
    ServerClock(const ServerClock&) = delete;
    ServerClock& operator=(const ServerClock&) = delete;

    double nowMs() const override { return device_.nowMs() + appliedMs_; }

    // The client whose answers are samples and through which the probes go; it must outlive
    // this clock's use of it (unlink() or this clock's end).
    void link(Client& client);
    void unlink();
    // At start and on every resume: reads the switch and the kept offset again (the
    // preferences were just loaded), applies the kept offset and measures anew.
    void measure();
    // The settings switch: on measures, off is the device's clock at once.
    void setEnabled(bool on);

    void onExchange(const Exchange& exchange) override;

    // The correction in effect (server − device, ms); nothing when none is applied.
    std::optional<double> correctionMs() const;
    bool measuring() const { return roundsLeft_ > 0 || probesOut_ > 0; }
    // Called after every change of the correction in effect.
    void onChange(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

  private:
    // Drops this session's samples and, when on, measures anew.
    void restart(bool on);
    void startRound();
    void sendProbe();
    void probeDone(bool answered);
    void update();
    void keep(double estimateMs);

    const rt::Clock& device_;
    rt::Scheduler& scheduler_;
    PrefManager& preferences_;
    Client* client_ = nullptr;
    ClockOffset offset_;
    bool enabled_ = true;
    // The offset measured by an earlier run, in effect until this session's samples decide.
    std::optional<double> kept_;
    // The last round had no answer at all: no correction until the backend answers again.
    bool unreachable_ = false;
    int roundsLeft_ = 0;
    int probesLeft_ = 0;
    int probesOut_ = 0;
    bool roundAnswered_ = false;
    double appliedMs_ = 0;
    rt::Scheduler::Timer probeTimer_;
    std::vector<std::function<void()>> listeners_;
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

// "Device clock is 42 s fast — timers corrected" ("slow" when it is behind) for a correction
// of server − device milliseconds; empty below a second.
std::string clockCorrectionText(std::optional<double> correctionMs);

}  // namespace lark::backend
