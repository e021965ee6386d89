#pragma once
// What the timer list asks of the modules around it. The list holds these interfaces only,
// so the crowd reports and the carousel depend on the timers and never the other way round;
// until a module is linked the list talks to the null object, which has nothing to offer.
//
//   ReportSource  reports::CustomEvents  the G.A.N. reports shown as extra rows
//   ListPage      shell::Carousel        the page that shows the list
//   StatusSink    shell::Carousel        the receiver of the rows' status changes
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "schedule/event_database.h"
#include "app/timers/event_row.h"

namespace lark::timers {

class ReportSource {
  public:
    virtual ~ReportSource() = default;
    // The reports of a planet as rows are built from them; for 0, those of every planet.
    virtual std::vector<EventDescriptor> getCustomEventsOnPlanet(int planetId) const = 0;
    virtual bool isEventAlive(std::int64_t rowId) const = 0;
    // The list's tick, before the rows: polls when the slot has come, drops old reports and
    // has the list drop their rows.
    virtual void moveEngine(std::int64_t now) = 0;
    // When the latest report of the location came in, while one is held.
    virtual std::optional<std::int64_t> latestReportAt(int locationId) const {
        (void)locationId;
        return std::nullopt;
    }
    // The user's own report, or one from the network; true when the reports changed.
    virtual bool newCustomEvent(int locationId, int numberReports,
                                std::optional<std::int64_t> reportTime,
                                const std::string& source) = 0;
};

class ListPage {
  public:
    virtual ~ListPage() = default;
    // 0 builds the page shown again, with the list's new rows.
    virtual void newScrollShift(int shift) = 0;
    // The list's height changed.
    virtual void resizeScrollView() = 0;
    // A message on the notification strip, about the database.
    virtual void showNotificationMessage(const std::string& text) = 0;
};

class StatusSink {
  public:
    virtual ~StatusSink() = default;
    virtual void callbackFunc(const StatusMessage& message) = 0;
};

class NoReports final : public ReportSource {
  public:
    std::vector<EventDescriptor> getCustomEventsOnPlanet(int) const override { return {}; }
    // Without a source nothing expires.
    bool isEventAlive(std::int64_t) const override { return true; }
    void moveEngine(std::int64_t) override {}
    bool newCustomEvent(int, int, std::optional<std::int64_t>, const std::string&) override {
        return false;
    }
};
class NoListPage final : public ListPage {
  public:
    void newScrollShift(int) override {}
    void resizeScrollView() override {}
    void showNotificationMessage(const std::string&) override {}
};
class NoStatusSink final : public StatusSink {
  public:
    void callbackFunc(const StatusMessage&) override {}
};

}  // namespace lark::timers
