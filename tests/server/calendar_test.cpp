// The calendar files: iCalendar text rules, the occurrences of a small database, and the
// route with its prepared answer, entity tag and setting.
#include <gtest/gtest.h>

#include "schedule/occurrences.h"
#include "server/calendar.h"
#include "server/server_fixture.h"

namespace lark::server::testing {
namespace {

// Checks the text helpers apart from any calendar: escaping of values, folding of long lines at 75
// octets and the UTC time format.
TEST(Ical, EscapingAndFoldingFollowTheTextRules) {
    struct Case {
        const char* in;
        const char* escaped;
    } cases[] = {
        {"plain", "plain"},
        {"a,b;c\\d", "a\\,b\\;c\\\\d"},
        {"two\nlines\r\nand\rthree", "two\\nlines\\nand\\nthree"},
        {"bell\x07gone", "bellgone"},
    };
    // Comma, semicolon and backslash each get a backslash in front. LF, CRLF and a lone CR all
    // turn into the same two characters, a backslash and an n, with CRLF counting as one break.
    // Other control characters are dropped.
    for (const auto& c : cases) EXPECT_EQ(ical::escapeText(c.in), c.escaped) << c.in;

    EXPECT_EQ(ical::contentLine("SUMMARY:short"), "SUMMARY:short\r\n");
    // Exactly 75 octets still fit on one line, as the closing CRLF is not counted.
    const std::string exact(75, 'x');
    EXPECT_EQ(ical::contentLine(exact), exact + "\r\n");
    // 200 octets: 75, then 74 after each leading space.
    const std::string longLine(200, 'y');
    EXPECT_EQ(ical::contentLine(longLine), std::string(75, 'y') + "\r\n " + std::string(74, 'y') +
                                               "\r\n " + std::string(51, 'y') + "\r\n");
    // A two-octet letter that would straddle octet 75 moves whole to the next line.
    const std::string umlaut = std::string(74, 'a') + "\xC3\xBC" + "b";
    EXPECT_EQ(ical::contentLine(umlaut), std::string(74, 'a') + "\r\n \xC3\xBC" + "b\r\n");
    // The last string repeats a byte that opens a three-octet letter but is never followed by the
    // rest. Folding that looks for letter borders must still finish on it and keep to the limit.
    for (const std::string& s : {longLine, umlaut, std::string(300, '\xE2')}) {
        const std::string folded = ical::contentLine(s);
        std::size_t begin = 0;
        while (begin < folded.size()) {
            const std::size_t end = folded.find("\r\n", begin);
            // Stops the test here, since npos + 2 would wrap round to 1 and the loop would start
            // over.
            ASSERT_NE(end, std::string::npos);
            EXPECT_LE(end - begin, 75u);
            begin = end + 2;
        }
    }

    EXPECT_EQ(ical::utcDateTime(kStart), "20160101T120000Z");
    // 2000 was a leap year although it is a century, because it divides by 400.
    EXPECT_EQ(ical::utcDateTime(951782400), "20000229T000000Z");
    EXPECT_EQ(ical::utcDateTime(0), "19700101T000000Z");
}

// Planet 1: an hourly event at minute 15, a daily window 10:00-10:29 and a dated window on
// 3 January; planet 2: a note (never in a calendar).
constexpr const char* kCalendarDb =
    R"({"check":"QRZ","s":"20160101","aw":[4,2],)"
    R"("pn":[{"i":1,"n":"EARTH","s":"Earth, Cosmodrome"},{"i":2,"n":"MOON"}],)"
    R"("l":[{"i":10,"p":1,"n":"STEPPES"},{"i":11,"p":1,"n":"DIVIDE"},{"i":20,"p":2,"n":"ANCHOR"}],)"
    R"("e":[{"i":1,"l":10,"d":"Warsat; Down/Defend it, then leave","t":[[900,3600]]},)"
    R"({"i":2,"l":11,"d":"Strike","t":[[10,0,10,29]]},)"
    R"({"i":3,"l":11,"d":"Festival","tl":[1,3,18,1,4,6],"t":["In the Tower"]},)"
    R"({"i":4,"l":20,"d":"Note","t":["Every week"]}]})";

TEST(Calendar, TheWeekOfAPlanetHoldsTheEnginesOccurrencesWithStableUidsAndAlarms) {
    timers::EventDatabase db;
    db.setData(nlohmann::json::parse(kCalendarDb));
    const std::string text = calendarText(db, 1, kStart, kStart);
    ASSERT_EQ(text.rfind("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n", 0), 0u);
    // Guards the next line: with fewer than 15 characters the subtraction would wrap round. The
    // closing line has 13 letters and signs plus CRLF.
    ASSERT_GE(text.size(), 15u);
    EXPECT_EQ(text.substr(text.size() - 15), "END:VCALENDAR\r\n");
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    };
    // 7 x 24 hourly occurrences (12:15 the first), 7 daily windows, the festival.
    EXPECT_EQ(count("BEGIN:VEVENT"), 7u * 24 + 7 + 1);
    EXPECT_EQ(count("BEGIN:VALARM"), count("BEGIN:VEVENT"));
    EXPECT_EQ(count("TRIGGER:-PT6M"), count("BEGIN:VEVENT"));  // pre-alert 4 + alarm 2 min
    // The UID joins the event's number and the start in Unix seconds: noon is 1451649600, and 900
    // seconds more is 12:15. Built this way, an occurrence keeps its UID whenever the file is
    // made, and a calendar program can recognise it.
    EXPECT_NE(text.find("UID:1-1451650500@larkspan\r\n"), std::string::npos);
    EXPECT_NE(text.find("DTSTART:20160101T121500Z\r\nDTEND:20160101T121700Z\r\n"),
              std::string::npos);
    // The description is split at its slash: the first part becomes the summary, followed by the
    // location's name, and the rest becomes the DESCRIPTION line.
    EXPECT_NE(text.find("SUMMARY:Warsat\\; Down \xE2\x80\x94 STEPPES\r\n"), std::string::npos);
    EXPECT_NE(text.find("DESCRIPTION:Defend it\\, then leave\r\n"), std::string::npos);
    EXPECT_NE(text.find("LOCATION:STEPPES\\, Earth\\, Cosmodrome\r\n"), std::string::npos);
    // The window runs to 10:29 with that minute included, so it ends at 10:30. The first one is on
    // 2 January because the week begins at noon on the 1st, after that morning's window.
    EXPECT_NE(text.find("DTSTART:20160102T100000Z\r\nDTEND:20160102T103000Z\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("DTSTART:20160103T180000Z\r\nDTEND:20160104T060000Z\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("ANCHOR"), std::string::npos);
    // The same moment gives the same bytes; an hour later the UIDs still there are the same.
    EXPECT_EQ(calendarText(db, 1, kStart, kStart), text);
    // An hour on, the 12:15 occurrence has dropped out, and the one at 13:15, 1451650500 + 3600,
    // has the UID built from its own start.
    const std::string later = calendarText(db, 1, kStart + 3600, kStart);
    EXPECT_NE(later.find("UID:1-1451654100@larkspan\r\n"), std::string::npos);
    EXPECT_EQ(later.find("UID:1-1451650500@larkspan\r\n"), std::string::npos);
}

class CalendarRoute : public ServerTest {
  protected:
    ClientResponse get(const std::string& path, std::map<std::string, std::string> headers = {}) {
        return send({"GET", path, std::move(headers), ""});
    }
    // Goes through the admin route, as a real publish does, and tells whether it was accepted.
    bool publish(const std::string& db) { return adminPost("eventdb", db).status == 200; }
};

TEST_F(CalendarRoute, ServesPreparedFilesWithEntityTagsAndFollowsAPublish) {
    ASSERT_EQ(get("/calendar/all.ics").status, 404);  // nothing published yet
    ASSERT_TRUE(publish(kCalendarDb));
    auto all = get("/calendar/all.ics");
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(all.headers["content-type"], "text/calendar; charset=utf-8");
    const std::string etag = all.headers["etag"];
    ASSERT_FALSE(etag.empty());
    EXPECT_NE(all.body.find("BEGIN:VEVENT"), std::string::npos);
    // Sending the tag back gets 304, which spares the client a second download of the same file.
    EXPECT_EQ(get("/calendar/all.ics", {{"If-None-Match", etag}}).status, 304);
    EXPECT_EQ(get("/calendar/1.ics").body.find("ANCHOR"), std::string::npos);
    // Planet 2 has only a note, yet its file exists. An unknown planet, such as 9 below, gives 404
    // instead.
    EXPECT_EQ(get("/calendar/2.ics").status, 200);
    for (const char* bad : {"/calendar/9.ics", "/calendar/0.ics", "/calendar/1", "/calendar/x.ics",
                            "/calendar/.ics", "/calendar/1.ics.ics"}) {
        EXPECT_EQ(get(bad).status, 404) << bad;
    }

    // Another database: another file and tag, the old tag no longer matches.
    std::string next = kCalendarDb;
    // The new name is as long as the old one, so a tag that depended on the file's length alone
    // would not change.
    next.replace(next.find("Strike"), 6, "Raid!!");
    ASSERT_TRUE(publish(next));
    auto again = get("/calendar/all.ics", {{"If-None-Match", etag}});
    ASSERT_EQ(again.status, 200);
    EXPECT_NE(again.headers["etag"], etag);
    EXPECT_NE(again.body.find("Raid!!"), std::string::npos);

    // The next hour: the window moves on, the tag with it.
    advance(3600);
    auto hourLater = get("/calendar/all.ics");
    EXPECT_NE(hourLater.headers["etag"], again.headers["etag"]);
    EXPECT_EQ(hourLater.body.find("UID:1-1451650500@larkspan"), std::string::npos);
}

TEST_F(CalendarRoute, TheCalendarSettingSwitchesTheRouteOff) {
    settings.calendar = false;
    restartServer();
    // Published after the restart, so the 404 comes from the setting and not from a missing
    // database.
    ASSERT_TRUE(publish(kCalendarDb));
    EXPECT_EQ(get("/calendar/all.ics").status, 404);
}

}  // namespace
}  // namespace lark::server::testing
