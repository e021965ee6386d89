#pragma once
// The simulator's script language: one step per line, blank lines and lines starting with '#'
// ignored. docs/simulator.md lists the steps.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lark::sim {

enum class StepKind {
    Wait,     // wait MS
    Tap,      // tap X Y
    Touch,    // touch down|move|up X Y
    Swipe,    // swipe X1 Y1 X2 Y2 MS
    Orient,   // orient NAME
    Suspend,  // suspend
    Resume,   // resume
    Exit,     // exit
    Push,     // push TEXT [JSON]
    Alert,    // alert BUTTON (a label, or a 0-based index when no button has that label)
    Window,   // window front|unfocused|minimised|hidden
    Notice,   // notification TAG: the user clicks the desktop notice with that tag
    Shot,     // shot FILE
    Dump,     // dump FILE
    Http,     // http none|truncate|timeout|duplicate|reorder [COUNT]
    Disk,     // disk ok|ENOSPC|EIO [COUNT]
    Clock,    // clock +MS|-MS: the wall clock jumps
    Zone,     // tz ZONE: the time zone changes
};

enum class TouchPhaseWord { Down, Move, Up };

struct Step {
    StepKind kind = StepKind::Wait;
    int line = 0;  // 1-based line of the script, 0 for a step given on its own
    double x = 0, y = 0, x2 = 0, y2 = 0;
    double ms = 0;
    TouchPhaseWord phase = TouchPhaseWord::Down;
    // orient: the orientation; alert: the button label or index as written; push: the text;
    // window: the state; notification: the tag; shot and dump: the file name; http and disk:
    // the fault; tz: the zone. http and disk keep their COUNT in ms (0 when none is given);
    // clock its jump.
    std::string text;
    // push: the sender's additional data, null when none was given.
    nlohmann::json data;
};

struct ScriptError {
    int line = 0;
    std::string message;
    // "line 3: wait needs a number of milliseconds, got 'soon'"
    std::string describe() const;
};

struct ParsedScript {
    std::vector<Step> steps;
    std::optional<ScriptError> error;  // the first bad line; steps is then empty
    bool ok() const { return !error.has_value(); }
};

// One line; nullopt with no error for blank and comment lines.
struct ParsedLine {
    std::optional<Step> step;
    std::optional<std::string> error;
};
ParsedLine parseLine(std::string_view line);

ParsedScript parseScript(std::string_view text);

// The orientation names the System service reports.
bool isOrientationName(std::string_view name);

}  // namespace lark::sim
