#include "app/ui/report_window.h"

namespace lark::ui {

double ReportWindow::panelHeight(std::size_t locations) {
    return ReportWheel::kHeaderRowHeight +
           ReportWheel::kRowHeight * static_cast<double>(locations) + ReportWheel::kRowHeight;
}

std::shared_ptr<rt::Image> createBlurredBackground(rt::Stage& stage, rt::Group& parent,
                                                   rt::Transitions& transitions) {
    auto image = stage.captureScreen(parent);
    if (!image) return nullptr;
    image->setName("blurredBackground");
    image->setHitTestable(true);
    image->addTouchListener([](const rt::TouchEvent&) { return true; });
    image->setAlpha(0);
    transitions.to(image, {{rt::Prop::BlurH, 20}, {rt::Prop::BlurV, 20}}, {.time = 500});
    transitions.to(image, {{rt::Prop::Alpha, 1}}, {.time = 250});
    return image;
}

ReportWindow::ReportWindow(const ReportWindowDeps& deps,
                           std::vector<timers::LocationRecord> locations,
                           ReportWindowHandler handler)
    : scheduler_(deps.scheduler),
      transitions_(deps.wheel.transitions),
      handler_(std::move(handler)) {
    group_ = rt::newGroup(deps.stage.root());
    group_->setName("reportWindow");
    background_ = createBlurredBackground(deps.stage, *group_, transitions_);
    if (background_) {
        background_->addTapListener(life_.wrap([this](const rt::TapEvent&) {
            close();
            return true;
        }));
    }

    double height = panelHeight(locations.size());
    const bool scrollable = height > kMaxHeight;
    if (scrollable) height = kMaxHeight;
    wheel_ = newReportWheel(*group_, deps.wheel, std::move(locations), height, scrollable);
    wheel_->show();
    wheel_->setCallbacks([this](const timers::LocationRecord& l) { submit(l); },
                         [this] { close(); });
}

ReportWindow::~ReportWindow() {
    if (wheel_) wheel_->destroy();
    if (group_) group_->removeSelf();
}

void ReportWindow::submit(const timers::LocationRecord& location) {
    // One pick per window: rows tapped while the panel slides out send nothing more.
    if (closing_) return;
    if (handler_) handler_(ReportWindowEvent::Submit, &location);
    close();
}

void ReportWindow::close() {
    if (closing_ || !group_) return;
    closing_ = true;
    if (wheel_) wheel_->hide();
    if (background_) {
        transitions_.to(background_, {{rt::Prop::BlurH, 0}, {rt::Prop::BlurV, 0}}, {.time = 300});
        transitions_.to(background_, {{rt::Prop::Alpha, 0}}, {.time = 150, .delay = 150});
    }
    scheduler_.after(
        kCloseMs, [this] { destroy(); }, life_.guard());
}

void ReportWindow::destroy() {
    if (wheel_) wheel_->destroy();
    wheel_.reset();
    if (group_) group_->removeSelf();
    group_.reset();
    background_.reset();
    // Last: the handler may let go of this window.
    auto handler = std::move(handler_);
    handler_ = nullptr;
    if (handler) handler(ReportWindowEvent::Closed, nullptr);
}

std::shared_ptr<ReportWindow> createReportWindow(const ReportWindowDeps& deps,
                                                 std::vector<timers::LocationRecord> locations,
                                                 ReportWindowHandler handler) {
    return std::make_shared<ReportWindow>(deps, std::move(locations), std::move(handler));
}

}  // namespace lark::ui
