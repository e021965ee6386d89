#pragma once
// The age line of a G.A.N. row: "latest report 40 s ago", at the row's left on the line of its
// description, in the style of its "Reported at" note. It reads the latest report of the row's
// location from the reports at every tick, so a report that refreshes the location shows at once,
// while the row's own count goes on from the report it was built with.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/style.h"
#include "app/timers/event_row.h"
#include "runtime/display.h"

namespace lark::timers {

class ReportAge {
  public:
    // The line in the row's group, empty until the first update; nothing for a row that is
    // not a report.
    static std::optional<ReportAge> attach(const EventRow& row, const Style& style);

    // Draws only a changed text; hidden while the location has no report.
    void update(std::optional<std::int64_t> latestReportAt, std::int64_t now);
    // False once the row, and the line with it, has left the screen.
    bool alive() const;
    int locationId() const { return locationId_; }
    // The text shown, empty while hidden.
    std::string text() const;

  private:
    ReportAge(std::shared_ptr<rt::Text> label, int locationId, double right)
        : label_(std::move(label)), locationId_(locationId), right_(right) {}
    std::weak_ptr<rt::Text> label_;
    int locationId_;
    double right_;         // where the description begins: a longer line says only "2 min ago"
    std::string decided_;  // the long form of the text shown, so an unchanged one costs nothing
};

// "latest report 40 s ago".
std::string reportAgeText(std::int64_t seconds);

}  // namespace lark::timers
