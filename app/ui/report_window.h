#pragma once
// The report window: a blurred picture of the screen with the report panel sliding up over
// it. Picking a location hands it to the handler and closes the window; "Cancel" or a tap on
// the blurred area closes it without a pick. The window lies in front of everything and is
// destroyed once it has closed.
#include <functional>
#include <memory>
#include <vector>

#include "schedule/event_database.h"
#include "app/ui/report_wheel.h"
#include "runtime/lifetime.h"
#include "runtime/scheduler.h"

namespace lark::ui {

enum class ReportWindowEvent { Submit, Closed };

// Called with Submit and the picked location, and with Closed (no location) once the window
// is gone.
using ReportWindowHandler =
    std::function<void(ReportWindowEvent event, const timers::LocationRecord* location)>;

struct ReportWindowDeps {
    rt::Stage& stage;
    rt::Scheduler& scheduler;
    ReportWheelDeps wheel;
};

class ReportWindow {
  public:
    static constexpr double kMaxHeight = 360;
    static constexpr double kCloseMs = 800;

    // 80 for the header, 40 per location and 40 for "Cancel".
    static double panelHeight(std::size_t locations);

    ReportWindow(const ReportWindowDeps& deps, std::vector<timers::LocationRecord> locations,
                 ReportWindowHandler handler);
    ~ReportWindow();
    ReportWindow(const ReportWindow&) = delete;
    ReportWindow& operator=(const ReportWindow&) = delete;

    // Slides the panel out, clears the blur and destroys the window 800 ms later. Calls after
    // the first do nothing.
    void close();
    bool closing() const { return closing_; }
    bool isOpen() const { return group_ != nullptr; }

    const std::shared_ptr<rt::Group>& group() const { return group_; }
    const std::shared_ptr<rt::Image>& background() const { return background_; }
    const ReportWheel* wheel() const { return wheel_.get(); }

  private:
    void submit(const timers::LocationRecord& location);
    void destroy();

    rt::Scheduler& scheduler_;
    rt::Transitions& transitions_;
    ReportWindowHandler handler_;
    std::shared_ptr<rt::Group> group_;
    std::shared_ptr<rt::Image> background_;
    std::unique_ptr<ReportWheel> wheel_;
    bool closing_ = false;
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

// A capture of the whole screen in parent, blurring in over 500 ms and fading in over 250 ms;
// it absorbs taps and touches. Nothing when the screen draws nothing.
std::shared_ptr<rt::Image> createBlurredBackground(rt::Stage& stage, rt::Group& parent,
                                                   rt::Transitions& transitions);

// Builds and shows the window. The caller keeps it until the handler hears Closed.
std::shared_ptr<ReportWindow> createReportWindow(const ReportWindowDeps& deps,
                                                 std::vector<timers::LocationRecord> locations,
                                                 ReportWindowHandler handler);

}  // namespace lark::ui
