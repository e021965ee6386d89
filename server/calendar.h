#pragma once
// The calendar files at /calendar/<planet id>.ics and /calendar/all.ics: the occurrences of
// the published event database's events in the coming seven days, as the app's schedule
// engine computes them (schedule/occurrences.h), in iCalendar text (RFC 5545). Each
// occurrence's UID is made of its event id and its start, so a calendar that refreshes the
// file updates its entries instead of adding them again.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "schedule/event_database.h"

namespace lark::server {

namespace ical {
// TEXT value escaping: backslash, semicolon, comma and line breaks.
std::string escapeText(std::string_view text);
// One content line, folded so that no line is longer than 75 octets (a fold never splits a
// UTF-8 sequence), each line ended by CRLF.
std::string contentLine(std::string_view line);
// 20160101T120000Z
std::string utcDateTime(std::int64_t epochSeconds);
}  // namespace ical

inline constexpr std::int64_t kCalendarDays = 7;

// The calendar of a planet's page (0: the page of every planet, as the app's first page)
// for the occurrences that overlap [from, from + kCalendarDays days); stamp is its DTSTAMP.
std::string calendarText(const timers::EventDatabase& db, int planetId, std::int64_t from,
                         std::int64_t stamp);

// The prepared calendars of the published database: built once per planet and hour, served
// as the same bytes until the hour ends or another database is published.
class CalendarAnswers {
  public:
    struct Answer {
        std::shared_ptr<const std::string> body;
        std::string etag;
        std::int64_t modified = 0;
    };

    // The database text as published, its entity tag and its time; a text that is not JSON
    // leaves no calendar.
    void publish(const std::string& text, const std::string& etag, std::int64_t modified);
    // "all" or a planet id of the database; nullopt for another name or before a publish.
    std::optional<Answer> answer(std::string_view name, std::int64_t now);

  private:
    struct Built {
        std::int64_t hour = 0;
        Answer answer;
    };
    std::mutex mutex_;
    std::shared_ptr<const timers::EventDatabase> db_;
    std::string dbEtag_;
    std::int64_t dbModified_ = 0;
    std::map<int, Built> built_;
};

}  // namespace lark::server
