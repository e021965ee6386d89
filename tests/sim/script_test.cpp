/*
 * Runs script text through the parser and compares the outcome with hand-written tables. parseLine
 * is checked one line at a time, its step compared field by field. parseScript is checked on whole
 * texts, where line numbers, skipped lines and error messages come in. A reworded error or a
 * changed step field needs its rows here changed too.
 */
#include "runtime/sim/script.h"

#include <gtest/gtest.h>

namespace lark::sim {
namespace {

// One accepted line and the step values expected from it. Fields the line does not set are listed
// as 0, "" or "null", so a value leaking into an unrelated field fails too.
struct GoodLine {
    const char* line;
    StepKind kind;
    // ms holds more than durations: it is also the shift of a clock line and the count of http and
    // disk lines, so "disk ENOSPC 3" expects 3 and "http truncate", without a count, expects 0.
    double x, y, x2, y2, ms;
    const char* text;
    const char* data;  // JSON text, "null" for none
};

TEST(ScriptParser, GoodLinesGiveTheirSteps) {
    const GoodLine cases[] = {
        {"wait 1000", StepKind::Wait, 0, 0, 0, 0, 1000, "", "null"},
        {"  wait 16.5  ", StepKind::Wait, 0, 0, 0, 0, 16.5, "", "null"},
        {"tap 10 -20.5", StepKind::Tap, 10, -20.5, 0, 0, 0, "", "null"},
        {"touch move 3 4", StepKind::Touch, 3, 4, 0, 0, 0, "", "null"},
        {"swipe 300 200 100 210 250", StepKind::Swipe, 300, 200, 100, 210, 250, "", "null"},
        {"orient landscapeLeft", StepKind::Orient, 0, 0, 0, 0, 0, "landscapeLeft", "null"},
        {"suspend", StepKind::Suspend, 0, 0, 0, 0, 0, "", "null"},
        {"resume", StepKind::Resume, 0, 0, 0, 0, 0, "", "null"},
        {"exit", StepKind::Exit, 0, 0, 0, 0, 0, "", "null"},
        {"push Xur has arrived", StepKind::Push, 0, 0, 0, 0, 0, "Xur has arrived", "null"},
        {"push Breaking news {\"page\": 12}", StepKind::Push, 0, 0, 0, 0, 0, "Breaking news",
         "{\"page\":12}"},
        {"push \"a {brace} text\" [1, 2]", StepKind::Push, 0, 0, 0, 0, 0, "a {brace} text",
         "[1,2]"},
        {"alert Cancel", StepKind::Alert, 0, 0, 0, 0, 0, "Cancel", "null"},
        {"alert \"Rate now\"", StepKind::Alert, 0, 0, 0, 0, 0, "Rate now", "null"},
        {"shot shots/first page.png", StepKind::Shot, 0, 0, 0, 0, 0, "shots/first page.png",
         "null"},
        {"dump state.json", StepKind::Dump, 0, 0, 0, 0, 0, "state.json", "null"},
        {"http truncate", StepKind::Http, 0, 0, 0, 0, 0, "truncate", "null"},
        {"http timeout 2", StepKind::Http, 0, 0, 0, 0, 2, "timeout", "null"},
        {"disk ENOSPC 3", StepKind::Disk, 0, 0, 0, 0, 3, "ENOSPC", "null"},
        {"clock -3600000", StepKind::Clock, 0, 0, 0, 0, -3600000, "", "null"},
        {"clock +1.5", StepKind::Clock, 0, 0, 0, 0, 1.5, "", "null"},
        {"tz Asia/Tokyo", StepKind::Zone, 0, 0, 0, 0, 0, "Asia/Tokyo", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ParsedLine parsed = parseLine(c.line);
        // This and the next check stop the test on failure, because the step is dereferenced
        // below.
        ASSERT_FALSE(parsed.error) << *parsed.error;
        ASSERT_TRUE(parsed.step);
        const Step& s = *parsed.step;
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_DOUBLE_EQ(s.x, c.x);
        EXPECT_DOUBLE_EQ(s.y, c.y);
        EXPECT_DOUBLE_EQ(s.x2, c.x2);
        EXPECT_DOUBLE_EQ(s.y2, c.y2);
        EXPECT_DOUBLE_EQ(s.ms, c.ms);
        EXPECT_EQ(s.text, c.text);
        // Compared as JSON values, not as text, so the space in {"page": 12} does not matter and
        // "null" matches a step without data.
        EXPECT_EQ(s.data, nlohmann::json::parse(c.data));
    }
}

// GoodLine has no phase column, so the touch words are checked here.
TEST(ScriptParser, TouchWordsMapToPhases) {
    EXPECT_EQ(parseLine("touch down 1 2").step->phase, TouchPhaseWord::Down);
    EXPECT_EQ(parseLine("touch move 1 2").step->phase, TouchPhaseWord::Move);
    EXPECT_EQ(parseLine("touch up 1 2").step->phase, TouchPhaseWord::Up);
}

TEST(ScriptParser, BadLinesNameTheirLineAndTheProblem) {
    struct Bad {
        const char* script;
        int line;
        // A fragment the message must contain, not the full message.
        const char* says;
    } cases[] = {
        {"wait soon", 1, "MS must be a number, got 'soon'"},
        {"# comment\n\nwait 10\ntap 1", 4, "expected 'tap X Y', got 1 argument"},
        {"tap 1 2 3", 1, "got 3 arguments"},
        {"wait -5", 1, "must not be negative"},
        {"wait nan", 1, "must be a number"},
        {"wait 1e999", 1, "must be a number"},
        {"touch press 1 2", 1, "must be down, move or up"},
        {"swipe 1 2 3 4", 1, "expected 'swipe X1 Y1 X2 Y2 MS'"},
        {"orient sideways", 1, "must be one of portrait"},
        {"suspend now", 1, "takes no arguments"},
        {"push", 1, "needs a message text"},
        {"push hello {not json", 1, "not valid JSON"},
        {"push \"unterminated", 1, "no closing quote"},
        {"alert", 1, "needs a button label or index"},
        {"window behind", 1, "expected front, unfocused, minimised or hidden"},
        {"notification", 1, "needs the tag of a shown notice"},
        {"shot", 1, "needs a file name"},
        {"dump \"a\" b", 1, "one JSON string"},
        {"wait 1\r\nfly 2 3", 2, "unknown step 'fly'"},
        {"http slow", 1, "expected 'http none|truncate|timeout|duplicate|reorder [COUNT]'"},
        {"http truncate 0", 1, "COUNT must be a whole number above 0"},
        {"disk full", 1, "expected 'disk ok|ENOSPC|EIO [COUNT]'"},
        {"clock 3600", 1, "expected 'clock +MS' or 'clock -MS'"},
        {"clock -soon", 1, "MS must be a number"},
        {"tz", 1, "expected 'tz ZONE'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ParsedScript parsed = parseScript(c.script);
        ASSERT_FALSE(parsed.ok());
        // One bad line voids the whole script: the valid "wait 10" ahead of the bad tap is not
        // returned either.
        EXPECT_TRUE(parsed.steps.empty());
        EXPECT_EQ(parsed.error->line, c.line);
        EXPECT_NE(parsed.error->message.find(c.says), std::string::npos) << parsed.error->message;
        EXPECT_EQ(parsed.error->describe().rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
    }
}

TEST(ScriptParser, ScriptKeepsLineNumbersAndSkipsCommentsAndBlanks) {
    ParsedScript parsed = parseScript("# start\nwait 10\n\n   # indented comment\ntap 5 6\n");
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed.steps.size(), 2u);
    EXPECT_EQ(parsed.steps[0].line, 2);
    EXPECT_EQ(parsed.steps[1].line, 5);
    EXPECT_TRUE(parseScript("").ok());
}

}  // namespace
}  // namespace lark::sim
