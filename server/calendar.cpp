#include "server/calendar.h"

#include <algorithm>
#include <cstdio>

#include "schedule/occurrences.h"

namespace lark::server {

namespace ical {

std::string escapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' || c == ';' || c == ',') {
            out += '\\';
            out += c;
        } else if (c == '\r' || c == '\n') {
            // CRLF, a lone CR and a lone LF are each one line break.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            // Other control characters are not allowed in a TEXT value.
            continue;
        } else {
            out += c;
        }
    }
    return out;
}

std::string contentLine(std::string_view line) {
    constexpr std::size_t kMaxOctets = 75;
    std::string out;
    std::size_t room = kMaxOctets;
    std::size_t i = 0;
    while (line.size() - i > room) {
        std::size_t cut = i + room;
        // Back up to the first byte of a UTF-8 sequence.
        while (cut > i && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        if (cut == i) cut = i + room;  // not UTF-8: cut where the octets end
        out.append(line.substr(i, cut - i));
        out += "\r\n ";
        i = cut;
        room = kMaxOctets - 1;  // the leading space counts
    }
    out.append(line.substr(i));
    out += "\r\n";
    return out;
}

std::string utcDateTime(std::int64_t epochSeconds) {
    const timers::UtcTime t = timers::utcTime(epochSeconds);
    char out[32];
    std::snprintf(out, sizeof out, "%04d%02d%02dT%02d%02d%02dZ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return out;
}

}  // namespace ical

namespace {

using timers::EventDescriptor;

// A lead in whole minutes when it is one, else in seconds.
std::string leadBefore(int seconds) {
    if (seconds % 60 == 0) return "-PT" + std::to_string(seconds / 60) + "M";
    return "-PT" + std::to_string(seconds) + "S";
}

// The description's first part is the event's name, the rest (after "/") what to do.
std::pair<std::string, std::string> nameAndHint(const std::string& description) {
    const auto slash = description.find('/');
    if (slash == std::string::npos) return {description, {}};
    return {description.substr(0, slash), description.substr(slash + 1)};
}

void property(std::string& out, std::string_view name, std::string_view value) {
    std::string line(name);
    line += ':';
    line += value;
    out += ical::contentLine(line);
}

void appendEvent(std::string& out, const EventDescriptor& e, const timers::Occurrence& o,
                 const timers::AlarmThresholds& thresholds, const std::string& stamp) {
    const auto [name, hint] = nameAndHint(e.description);
    std::string summary = name.empty() ? e.location : name;
    if (!name.empty() && !e.location.empty()) summary += " \xE2\x80\x94 " + e.location;
    out += "BEGIN:VEVENT\r\n";
    property(out, "UID", std::to_string(e.id) + "-" + std::to_string(o.start) + "@larkspan");
    property(out, "DTSTAMP", stamp);
    property(out, "DTSTART", ical::utcDateTime(o.start));
    if (o.end && *o.end > o.start) property(out, "DTEND", ical::utcDateTime(*o.end));
    property(out, "SUMMARY", ical::escapeText(summary));
    std::string where = e.location;
    if (!e.planetNameExtended.empty()) where += (where.empty() ? "" : ", ") + e.planetNameExtended;
    if (!where.empty()) property(out, "LOCATION", ical::escapeText(where));
    if (!hint.empty()) property(out, "DESCRIPTION", ical::escapeText(hint));
    out += "BEGIN:VALARM\r\n";
    property(out, "ACTION", "DISPLAY");
    property(out, "DESCRIPTION", ical::escapeText(summary));
    property(out, "TRIGGER", leadBefore(thresholds.preAlertTimerSet));
    out += "END:VALARM\r\n";
    out += "END:VEVENT\r\n";
}

}  // namespace

std::string calendarText(const timers::EventDatabase& db, int planetId, std::int64_t from,
                         std::int64_t stamp) {
    timers::AlarmThresholds thresholds;
    const auto windows = db.getAlarmWindows();
    thresholds.adjustAlarmWindows(windows.preAlarm, windows.alarm);
    const std::int64_t to = from + kCalendarDays * 86400;

    std::string title = "Larkspan";
    if (planetId != 0) {
        const auto planet = db.getPlanetName(planetId);
        title += " \xE2\x80\x94 " + (planet.extended.empty() ? planet.name : planet.extended);
    }
    std::string out;
    out += "BEGIN:VCALENDAR\r\n";
    property(out, "VERSION", "2.0");
    property(out, "PRODID", "-//Larkspan//larkspan-server//EN");
    property(out, "CALSCALE", "GREGORIAN");
    property(out, "METHOD", "PUBLISH");
    property(out, "X-WR-CALNAME", ical::escapeText(title));
    property(out, "REFRESH-INTERVAL;VALUE=DURATION", "PT1H");

    struct Item {
        std::int64_t start;
        std::int64_t id;
        std::string text;
    };
    std::vector<Item> items;
    const std::string dtstamp = ical::utcDateTime(stamp);
    for (std::int64_t id : db.getEventsIDByPlanetId(planetId)) {
        const auto event = db.getEventId(id);
        if (!event) continue;
        for (const auto& o : timers::occurrencesBetween(*event, from, to, thresholds)) {
            std::string text;
            appendEvent(text, *event, o, thresholds, dtstamp);
            items.push_back({o.start, id, std::move(text)});
        }
    }
    // In time order, so a reader of the file sees the week as it comes.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.start < b.start || (a.start == b.start && a.id < b.id);
    });
    for (const Item& item : items) out += item.text;
    out += "END:VCALENDAR\r\n";
    return out;
}

void CalendarAnswers::publish(const std::string& text, const std::string& etag,
                              std::int64_t modified) {
    auto data = nlohmann::json::parse(text, nullptr, false);
    std::shared_ptr<const timers::EventDatabase> db;
    if (data.is_object()) {
        auto fresh = std::make_shared<timers::EventDatabase>();
        fresh->setData(std::move(data));
        db = std::move(fresh);
    }
    std::lock_guard lock(mutex_);
    db_ = std::move(db);
    dbEtag_ = etag;
    dbModified_ = modified;
    built_.clear();
}

std::optional<CalendarAnswers::Answer> CalendarAnswers::answer(std::string_view name,
                                                               std::int64_t now) {
    int planetId = 0;
    if (name != "all") {
        if (name.empty() || name.size() > 9 ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        planetId = std::stoi(std::string(name));
        if (planetId == 0) return std::nullopt;
    }
    const std::int64_t hour = now - ((now % 3600) + 3600) % 3600;
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    if (planetId != 0 && !db_->getPlanetName(planetId).known) return std::nullopt;
    auto it = built_.find(planetId);
    if (it != built_.end() && it->second.hour == hour) return it->second.answer;
    // The stamp and the window depend only on the hour and the database, so the same request
    // gives the same bytes, and the entity tag names them.
    const std::int64_t stamp = std::max(hour, dbModified_);
    Answer a;
    a.body = std::make_shared<const std::string>(calendarText(*db_, planetId, hour, stamp));
    std::string tag = dbEtag_;
    tag.erase(std::remove(tag.begin(), tag.end(), '"'), tag.end());
    a.etag = "\"" + tag + "-" + std::to_string(planetId) + "-" + std::to_string(hour) + "\"";
    a.modified = stamp;
    built_[planetId] = {hour, a};
    return a;
}

}  // namespace lark::server
