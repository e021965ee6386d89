#include "app/ui/report_wheel.h"

#include <cmath>

namespace lark::ui {

namespace {

const rt::Color kListBack = rt::Color::gray(0.2, 0.8);
const rt::Color kBand = rt::Color::gray(0.1);
const rt::Color kLocationRow = rt::Color::gray(0.82);
const rt::Color kLocationRowPressed = rt::Color::gray(0.93);
const rt::Color kLocationText = rt::Color::gray(0.12);
const rt::Color kRowLine = rt::Color::gray(0.6);
const rt::Color kCancelRow = rt::Color::gray(0.14);
const rt::Color kCancelText = rt::Color::gray(0.9);
const rt::Color kNoteText = rt::Color::gray(0.75);

std::shared_ptr<rt::Text> centredText(rt::Group& row, const std::string& text,
                                      const std::string& font, double size, double x, double y) {
    rt::TextOptions o;
    o.text = text;
    o.font = font;
    o.fontSize = size;
    o.x = x;
    o.y = y;
    o.align = rt::TextAlign::Center;
    return rt::newText(row, o);
}

}  // namespace

ReportWheel::ReportWheel(rt::Group& parent, const ReportWheelDeps& deps,
                         std::vector<timers::LocationRecord> locations, double height,
                         bool scrollable)
    : style_(deps.style), locations_(std::move(locations)) {
    PanelOptions po;
    po.location = PanelEdge::Bottom;
    po.width = deps.screenWidth;
    po.height = height;
    po.speed = kSpeed;
    po.inEasing = deps.uiTransitionEasing;
    po.outEasing = deps.uiTransitionEasing;
    panel_ = newPanel(parent, deps.transitions, po, deps.screenWidth, deps.screenHeight);
    panel_->setName("reportPanel");
    // Taps and touches on the panel go no further than it.
    panel_->setHitTestable(true);
    panel_->addTouchListener([](const rt::TouchEvent&) { return true; });
    panel_->addTapListener([](const rt::TapEvent&) { return true; });

    rt::ListViewOptions lo;
    // A container's children are placed from its centre.
    lo.left = -deps.screenWidth / 2;
    lo.top = -height / 2;
    lo.width = deps.screenWidth;
    lo.height = height;
    lo.isLocked = !scrollable;
    lo.noLines = true;
    lo.backgroundColor = kListBack;
    lo.onRowRender = [this](const rt::RowRenderEvent& e) { renderRow(e); };
    lo.onRowTouch = [this](const rt::RowTouchEvent& e) { onRowTouch(e); };
    list_ = deps.widgets.newListView(*panel_, lo);
    list_->setName("reportList");

    list_->insertRow({.rowHeight = kHeaderRowHeight,
                      .rowColorDefault = rt::Color::gray(0, 0),
                      .rowColorOver = rt::Color::gray(0, 0)});
    for (std::size_t i = 0; i < locations_.size(); ++i)
        list_->insertRow({.rowHeight = kRowHeight,
                          .rowColorDefault = kLocationRow,
                          .rowColorOver = kLocationRowPressed});
    list_->insertRow(
        {.rowHeight = kRowHeight, .rowColorDefault = kCancelRow, .rowColorOver = kCancelRow});
}

ReportWheel::~ReportWheel() {
    destroy();
}

void ReportWheel::renderRow(const rt::RowRenderEvent& e) {
    rt::Group& row = *e.row;
    const double w = e.width, mid = e.width / 2;
    if (e.index == 0) {
        row.setName("reportHeader");
        auto band = rt::newRect(row, mid, 14, w, 28);
        band->setFill(kBand);
        rt::newImageRect(row, rt::Directory::Resources, "imgs/reportttl.png", 278, 12)
            ->setPosition(mid, 14);
        centredText(row, "Event currently ongoing at this location:", style_.font.specialBold, 15,
                    mid, 46);
        centredText(row, "(please report only ongoing events)", style_.font.basic, 12, mid, 66)
            ->setFill(kNoteText);
        return;
    }
    const auto loc = static_cast<std::size_t>(e.index - 1);
    if (loc < locations_.size()) {
        row.setName("reportLocation");
        centredText(row, locations_[loc].name, style_.font.specialBold, 18, mid, e.height / 2)
            ->setFill(kLocationText);
        for (double y : {0.5, e.height - 0.5}) {
            auto line = rt::newLine(row, 0, y, w, y);
            line->setStroke(kRowLine);
            line->setStrokeWidth(1);
        }
        return;
    }
    row.setName("reportCancel");
    centredText(row, "Cancel", style_.font.specialBold, 18, mid, e.height / 2)
        ->setFill(kCancelText);
}

void ReportWheel::onRowTouch(const rt::RowTouchEvent& e) {
    if (!e.row) return;
    if (e.phase == rt::RowTouchPhase::Press) {
        e.row->setAlpha(0.5);
        return;
    }
    e.row->setAlpha(1);
    if (e.phase != rt::RowTouchPhase::Tap) return;
    if (std::abs(e.x - e.xStart) >= kTapSlop || std::abs(e.y - e.yStart) >= kTapSlop) return;
    if (e.index == 0) return;
    const auto loc = static_cast<std::size_t>(e.index - 1);
    if (loc < locations_.size()) {
        // Copied first: the callback may destroy this wheel.
        const timers::LocationRecord picked = locations_[loc];
        if (submit_) submit_(picked);
    } else if (close_) {
        close_();
    }
}

void ReportWheel::show() {
    if (panel_) panel_->show();
}

void ReportWheel::hide() {
    if (panel_) panel_->hide();
}

void ReportWheel::setCallbacks(std::function<void(const timers::LocationRecord&)> submit,
                               std::function<void()> close) {
    submit_ = std::move(submit);
    close_ = std::move(close);
}

void ReportWheel::destroy() {
    submit_ = nullptr;
    close_ = nullptr;
    if (panel_) panel_->removeSelf();
    list_.reset();
    panel_.reset();
}

std::unique_ptr<ReportWheel> newReportWheel(rt::Group& parent, const ReportWheelDeps& deps,
                                            std::vector<timers::LocationRecord> locations,
                                            double height, bool scrollable) {
    return std::make_unique<ReportWheel>(parent, deps, std::move(locations), height, scrollable);
}

}  // namespace lark::ui
