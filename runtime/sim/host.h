#pragma once
// The simulator host: the app on a virtual clock, driven by script steps, with PNG shots and
// a JSON dump of the whole state. `larkspan --sim` and the tests use the same class:
//   SimHost host(options);
//   host.start(factory);
//   host.run("tap 10 10\nwait 500");
//   nlohmann::json state = host.dump();
// The host needs a QGuiApplication (texts are measured with the real fonts).
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "runtime/host/host.h"
#include "runtime/host/loop.h"
#include "runtime/host/options.h"
#include "runtime/host/screen_view.h"
#include "runtime/sim/script.h"

namespace lark::rt {
class VirtualClock;
class Scheduler;
class Stage;
class Transitions;
class Files;
}  // namespace lark::rt

namespace lark::sim {

class SimServices;

struct StepResult {
    enum class Status {
        Ok,
        BadScript,  // a line does not parse: nothing ran
        Failed,     // a step could not be done (no alert open, a file not written)
    };
    Status status = Status::Ok;
    std::string error;  // "line 4: alert: no alert is open"
    bool ok() const { return status == Status::Ok; }
};

class SimHost {
  public:
    explicit SimHost(host::HostOptions options = {});
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // Makes the app on the runtime, runs what its start-up scheduled for now, then sends the
    // Start app event. Call it once.
    void start(const host::AppFactory& factory);

    // Parses the whole text first; a bad line runs nothing. Stops after `exit`.
    StepResult run(std::string_view script);
    StepResult runStep(const Step& step);

    // Moves virtual time on by ms, firing timers at their time and transition frames at most
    // host::kFrameMs apart. Loopback HTTP answers are awaited (in real time) before time moves on,
    // so that a run is repeatable.
    void advance(double ms);
    // One loop pass at the present: what is due now runs.
    void settle() { advance(0); }

    // Touch input in content units; the stage decides about taps.
    void touch(rt::TouchPhase phase, double x, double y);

    nlohmann::json dump() const;
    // PNG bytes of the screen as the user sees it (turned in landscape), web views and open
    // alerts drawn over the display tree as placeholders.
    std::string screenshotPng() const;
    // Relative names go into the --out folder; missing folders are made.
    bool writeShot(const std::string& name, std::string* error = nullptr) const;
    bool writeDump(const std::string& name, std::string* error = nullptr) const;
    std::filesystem::path outPath(const std::string& name) const;

    bool exited() const;
    const host::HostOptions& options() const;
    const host::ScreenView& view() const;
    rt::Runtime& runtime();
    rt::VirtualClock& clock();
    rt::Scheduler& scheduler();
    rt::Stage& stage();
    rt::Transitions& transitions();
    rt::Files& files();
    SimServices& services();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The date of an epoch time in milliseconds, "2026-01-01T12:00:00.000Z".
std::string isoUtc(double epochMs);

}  // namespace lark::sim
