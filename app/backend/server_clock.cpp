/*
 * Estimates how far the device's clock is from the server's and tells listeners when the
 * correction changes. Exchanges of the linked client arrive in onExchange, ClockOffset turns them
 * into samples, and update chooses between the fresh median and the kept offset. When samples are
 * needed, startRound, sendProbe and probeDone run rounds of probes. link has to come before
 * measure or setEnabled, because no round starts without a client.
 */
#include "app/backend/server_clock.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace lark::backend {

// [SECTION] ClockOffset

ClockOffset::Take ClockOffset::add(const Exchange& e) {
    if (!e.answered || !e.serverSecond) return Take::Ignored;
    const double roundTrip = e.receivedMs - e.sentMs;
    // A negative round trip means the device's clock was set back meanwhile.
    if (roundTrip < 0 || roundTrip > kMaxRoundTripMs) return Take::Ignored;
    // The Date header drops the fraction of its second, so 500 ms aims at the middle, and the
    // server is taken to have answered halfway through the trip. Sent at 9000, received at 9200,
    // server second 10: 10500 - 9100 = 1400, a device 1.4 s slow.
    const double sample =
        static_cast<double>(*e.serverSecond) * 1000.0 + 500.0 - (e.sentMs + e.receivedMs) / 2;
    // Read before the sample goes in, so the sample is compared with a median it has not
    // influenced. A disagreeing sample still joins the window, which lets a real clock change win
    // in time.
    const std::optional<double> before = estimateMs();
    samples_.push_back(sample);
    if (samples_.size() > kWindow) samples_.pop_front();
    return before && std::abs(sample - *before) > kDisagreementMs ? Take::Disagrees : Take::Taken;
}

std::optional<double> ClockOffset::estimateMs() const {
    if (samples_.size() < kEnough) return std::nullopt;
    std::vector<double> sorted(samples_.begin(), samples_.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    // The median keeps one slow answer from pulling the estimate: 100, 120 and 900 give 120. An
    // even count averages the middle two.
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// [SECTION] ServerClock

ServerClock::ServerClock(const rt::Clock& device, rt::Scheduler& scheduler,
                         PrefManager& preferences)
    : device_(device), scheduler_(scheduler), preferences_(preferences) {}

ServerClock::~ServerClock() {
    scheduler_.cancel(probeTimer_);
    unlink();
}

void ServerClock::link(Client& client) {
    unlink();
    client_ = &client;
    client_->addObserver(*this);
}

void ServerClock::unlink() {
    if (client_) client_->removeObserver(*this);
    client_ = nullptr;
}

void ServerClock::measure() {
    // Loaded before restart(), whose update() falls back on it while there are too few samples.
    kept_ = prefs::clockOffset(preferences_);
    restart(prefs::clockCorrection(preferences_));
}

void ServerClock::setEnabled(bool on) {
    if (on != enabled_) restart(on);
}

void ServerClock::restart(bool on) {
    enabled_ = on;
    // The device's clock may have been set while the app was away: this session measures
    // afresh, and the kept offset bridges the moments until it has.
    offset_.clear();
    unreachable_ = false;
    scheduler_.cancel(probeTimer_);
    // probesOut_ is left alone on purpose of the count: answers to probes already sent still
    // arrive and lower it.
    probesLeft_ = 0;
    roundsLeft_ = 0;
    if (on) {
        roundsLeft_ = kMaxRounds;
        startRound();
    }
    update();
}

void ServerClock::startRound() {
    if (!client_ || roundsLeft_ <= 0) {
        roundsLeft_ = 0;
        return;
    }
    --roundsLeft_;
    probesLeft_ = kProbes;
    roundAnswered_ = false;
    sendProbe();
}

void ServerClock::sendProbe() {
    if (!client_ || probesLeft_ <= 0) return;
    --probesLeft_;
    ++probesOut_;
    client_->probe(life_.wrap([this](bool answered) { probeDone(answered); }));
    if (probesLeft_ > 0)
        probeTimer_ = scheduler_.after(
            kProbeSpacingMs, [this] { sendProbe(); }, life_.guard());
}

void ServerClock::probeDone(bool answered) {
    --probesOut_;
    if (answered) roundAnswered_ = true;
    // A round ends only when no probe is left to send and none is still out.
    if (probesLeft_ > 0 || probesOut_ > 0) return;
    if (!enabled_) return;
    if (!roundAnswered_) {
        // No guess: without an answer there is nothing to correct by.
        unreachable_ = true;
        roundsLeft_ = 0;
    } else if (offset_.samples() < ClockOffset::kEnough && roundsLeft_ > 0) {
        // Too few usable samples: another round follows while roundsLeft_ allows, and update()
        // waits for its end.
        startRound();
        return;
    } else {
        roundsLeft_ = 0;
    }
    update();
}

void ServerClock::onExchange(const Exchange& e) {
    if (!enabled_) return;
    // Any answered exchange, not just a probe, ends the unreachable state and starts measuring
    // again unless that is already under way.
    if (e.answered && unreachable_) {
        unreachable_ = false;
        if (!measuring()) {
            roundsLeft_ = kMaxRounds;
            startRound();
        }
    }
    const ClockOffset::Take take = offset_.add(e);
    if (take == ClockOffset::Take::Disagrees && !measuring()) {
        roundsLeft_ = kMaxRounds;
        startRound();
    }
    update();
}

void ServerClock::keep(double estimateMs) {
    // Changes under 100 ms are not saved, which spares a preferences write for each small shift of
    // the median.
    if (kept_ && std::abs(*kept_ - estimateMs) < 100) return;
    kept_ = estimateMs;
    preferences_.setPreferences(prefs::kClockOffset, std::llround(estimateMs));
    preferences_.savePreferences();
}

void ServerClock::update() {
    std::optional<double> basis;
    if (enabled_) {
        if (auto estimate = offset_.estimateMs()) {
            keep(*estimate);
            basis = estimate;
        } else {
            basis = kept_;
        }
    }
    if (unreachable_) basis.reset();
    // Zero stands for "no correction", and correctionMs() turns it into an absent value.
    const double next = basis && std::abs(*basis) >= kMinOffsetMs ? *basis : 0;
    if (next == appliedMs_) return;
    appliedMs_ = next;
    for (const auto& listener : listeners_) listener();
}

std::optional<double> ServerClock::correctionMs() const {
    if (appliedMs_ == 0) return std::nullopt;
    return appliedMs_;
}

std::string clockCorrectionText(std::optional<double> correctionMs) {
    // Too small a correction gives an empty text.
    if (!correctionMs || std::abs(*correctionMs) < ServerClock::kMinOffsetMs) return {};
    // A clock ahead of the server's needs a negative correction.
    const long long seconds = std::llround(std::abs(*correctionMs) / 1000);
    return "Device clock is " + std::to_string(seconds) + " s " +
           (*correctionMs < 0 ? "fast" : "slow") + " \u2014 timers corrected";
}

}  // namespace lark::backend
