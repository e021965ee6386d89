#pragma once
// The report panel: a bottom panel holding a list of a planet's locations under a header,
// with a "Cancel" row last. A tap on a location submits it, a tap on "Cancel" closes; a
// finger that moves 5 points or more only scrolls.
#include <functional>
#include <memory>
#include <vector>

#include "app/foundation/style.h"
#include "schedule/event_database.h"
#include "app/ui/panel.h"
#include "runtime/widgets/list_view.h"

namespace lark::ui {

struct ReportWheelDeps {
    rt::Transitions& transitions;
    const rt::WidgetKit& widgets;
    const Style& style;
    rt::Easing uiTransitionEasing;
    double screenWidth = 320, screenHeight = 480;
};

class ReportWheel {
  public:
    static constexpr double kHeaderRowHeight = 80;
    static constexpr double kRowHeight = 40;
    static constexpr double kSpeed = 300;
    // A finger that lifts this close to where it went down, on both axes, tapped.
    static constexpr double kTapSlop = 5;

    ReportWheel(rt::Group& parent, const ReportWheelDeps& deps,
                std::vector<timers::LocationRecord> locations, double height, bool scrollable);
    ~ReportWheel();
    ReportWheel(const ReportWheel&) = delete;
    ReportWheel& operator=(const ReportWheel&) = delete;

    void show();
    void hide();
    void setCallbacks(std::function<void(const timers::LocationRecord&)> submit,
                      std::function<void()> close);
    void destroy();

    const std::shared_ptr<Panel>& panel() const { return panel_; }
    const std::shared_ptr<rt::ListView>& list() const { return list_; }

  private:
    void renderRow(const rt::RowRenderEvent& e);
    void onRowTouch(const rt::RowTouchEvent& e);

    const Style& style_;
    std::vector<timers::LocationRecord> locations_;
    std::shared_ptr<Panel> panel_;
    std::shared_ptr<rt::ListView> list_;
    std::function<void(const timers::LocationRecord&)> submit_;
    std::function<void()> close_;
};

// Height defaults to 240.
std::unique_ptr<ReportWheel> newReportWheel(rt::Group& parent, const ReportWheelDeps& deps,
                                            std::vector<timers::LocationRecord> locations,
                                            double height = 240, bool scrollable = false);

}  // namespace lark::ui
