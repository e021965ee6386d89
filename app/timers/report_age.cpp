/*
 * Adds a line to a reported row telling how old the latest report for its location is. attach
 * builds the label hidden in the row's own group and works out the room for it; update then shows,
 * rewords or hides it from the report time it is given. The label is held by a weak pointer, so
 * this object may outlive the row, and update then does nothing.
 */
#include "app/timers/report_age.h"

#include "app/foundation/time_format.h"

namespace lark::timers {
namespace {

constexpr double kGap = 6;

}  // namespace

std::string reportAgeText(std::int64_t seconds) {
    return "latest report " + utils::agoText(seconds);
}

std::optional<ReportAge> ReportAge::attach(const EventRow& row, const Style& style) {
    const auto& note = row.noteLabel();
    const auto& description = row.descriptionLabel();
    if (row.kind() != EventRow::Kind::Reported || !note || !description || !row.view())
        return std::nullopt;
    auto label =
        rt::newText(*row.view(), {.font = style.font.basicBold, .fontSize = note->fontSize()});
    label->setAnchor(0, 0.5);
    // Left of the description, on its line: the note's line has no room beside it.
    label->setPosition(row.locationLabel()->x(), description->y());
    label->setFill(note->fill());
    label->setAlpha(note->alpha());
    label->setName("reportAge");
    label->setVisible(false);
    // The description extends left from its x: at 300 with width 120, the line may reach 174.
    const double right = description->x() - description->width() - kGap;
    return ReportAge(std::move(label), row.data().locationId, right);
}

void ReportAge::update(std::optional<std::int64_t> latestReportAt, std::int64_t now) {
    auto label = label_.lock();
    if (!label) return;
    if (!latestReportAt) {
        label->setVisible(false);
        decided_.clear();
        return;
    }
    label->setVisible(true);
    std::string text = reportAgeText(now - *latestReportAt);
    // Compared in the long form, because the label may hold the short one, which would never
    // match.
    if (text == decided_) return;
    decided_ = text;
    label->setText(std::move(text));
    // The long text is set first so that its width can be measured.
    if (label->x() + label->width() > right_) label->setText(utils::agoText(now - *latestReportAt));
}

bool ReportAge::alive() const {
    auto label = label_.lock();
    return label && label->parent();
}

std::string ReportAge::text() const {
    auto label = label_.lock();
    return label && label->isVisible() ? label->text() : std::string();
}

}  // namespace lark::timers
