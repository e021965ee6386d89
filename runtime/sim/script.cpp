#include "runtime/sim/script.h"

#include "runtime/sim/faults.h"
#include "runtime/sim/services.h"

#include <array>
#include <charconv>
#include <cmath>

namespace lark::sim {
namespace {

constexpr std::array<std::string_view, 6> kOrientations = {
    "portrait", "portraitUpsideDown", "landscapeLeft", "landscapeRight", "faceUp", "faceDown"};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the first word; the rest keeps its inner spacing.
std::string_view nextWord(std::string_view& rest) {
    rest = trim(rest);
    std::size_t end = 0;
    while (end < rest.size() && !isSpace(rest[end])) ++end;
    std::string_view word = rest.substr(0, end);
    rest = trim(rest.substr(end));
    return word;
}

std::vector<std::string_view> words(std::string_view rest) {
    std::vector<std::string_view> out;
    while (!trim(rest).empty()) out.push_back(nextWord(rest));
    return out;
}

std::optional<double> number(std::string_view word) {
    double value = 0;
    const char* first = word.data();
    const char* last = word.data() + word.size();
    if (!word.empty() && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

struct Fail {
    std::string message;
};

// Reads `count` numbers named by `names` into the given fields, or says which one is wrong.
std::optional<Fail> readNumbers(std::string_view command, const std::vector<std::string_view>& w,
                                std::initializer_list<std::pair<const char*, double*>> fields) {
    std::string usage = std::string(command);
    for (auto& f : fields) usage += std::string(" ") + f.first;
    if (w.size() != fields.size()) {
        return Fail{"expected '" + usage + "', got " + std::to_string(w.size()) +
                    (w.size() == 1 ? " argument" : " arguments")};
    }
    std::size_t i = 0;
    for (auto& f : fields) {
        auto v = number(w[i]);
        if (!v) {
            return Fail{std::string(command) + ": " + f.first + " must be a number, got '" +
                        std::string(w[i]) + "'"};
        }
        *f.second = *v;
        ++i;
    }
    return std::nullopt;
}

std::optional<Fail> nonNegative(std::string_view command, double ms) {
    if (ms < 0) return Fail{std::string(command) + ": MS must not be negative"};
    return std::nullopt;
}

// The label of `alert`, `shot` and `dump`: the rest of the line, or a JSON string when quoted.
std::optional<std::string> textArgument(std::string_view rest, std::string& error) {
    rest = trim(rest);
    if (rest.empty() || rest.front() != '"') return std::string(rest);
    try {
        auto j = nlohmann::json::parse(rest);
        if (j.is_string()) return j.get<std::string>();
    } catch (const nlohmann::json::exception&) {
    }
    error = "a quoted text must be one JSON string";
    return std::nullopt;
}

// push TEXT [JSON]: the data starts at the first " {" or " [" of an unquoted text; a quoted
// text is a JSON string and whatever follows it is the data.
std::optional<Fail> readPush(std::string_view rest, Step& step) {
    rest = trim(rest);
    if (rest.empty()) return Fail{"push needs a message text"};
    std::string_view dataText;
    if (rest.front() == '"') {
        std::size_t end = 1;
        while (end < rest.size() && rest[end] != '"') end += rest[end] == '\\' ? 2 : 1;
        if (end >= rest.size()) return Fail{"push: the quoted text has no closing quote"};
        try {
            step.text = nlohmann::json::parse(rest.substr(0, end + 1)).get<std::string>();
        } catch (const nlohmann::json::exception&) {
            return Fail{"push: the quoted text is not a valid JSON string"};
        }
        dataText = trim(rest.substr(end + 1));
    } else {
        std::size_t at = std::string_view::npos;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            if ((rest[i] == '{' || rest[i] == '[') && isSpace(rest[i - 1])) {
                at = i;
                break;
            }
        }
        step.text = std::string(trim(rest.substr(0, at)));
        if (at != std::string_view::npos) dataText = rest.substr(at);
    }
    step.data = nullptr;
    if (dataText.empty()) return std::nullopt;
    try {
        step.data = nlohmann::json::parse(dataText);
    } catch (const nlohmann::json::exception&) {
        return Fail{"push: the data is not valid JSON: " + std::string(dataText)};
    }
    return std::nullopt;
}

std::optional<Fail> noArguments(std::string_view command, std::string_view rest) {
    if (trim(rest).empty()) return std::nullopt;
    return Fail{std::string(command) + " takes no arguments, got '" + std::string(trim(rest)) +
                "'"};
}

std::optional<Fail> parseStep(std::string_view command, std::string_view rest, Step& step) {
    auto w = words(rest);
    if (command == "wait") {
        step.kind = StepKind::Wait;
        if (auto f = readNumbers(command, w, {{"MS", &step.ms}})) return f;
        return nonNegative(command, step.ms);
    }
    if (command == "tap") {
        step.kind = StepKind::Tap;
        return readNumbers(command, w, {{"X", &step.x}, {"Y", &step.y}});
    }
    if (command == "touch") {
        step.kind = StepKind::Touch;
        if (w.empty()) return Fail{"expected 'touch down|move|up X Y'"};
        if (w[0] == "down") {
            step.phase = TouchPhaseWord::Down;
        } else if (w[0] == "move") {
            step.phase = TouchPhaseWord::Move;
        } else if (w[0] == "up") {
            step.phase = TouchPhaseWord::Up;
        } else {
            return Fail{"touch: the phase must be down, move or up, got '" + std::string(w[0]) +
                        "'"};
        }
        w.erase(w.begin());
        return readNumbers(command, w, {{"X", &step.x}, {"Y", &step.y}});
    }
    if (command == "swipe") {
        step.kind = StepKind::Swipe;
        if (auto f = readNumbers(command, w,
                                 {{"X1", &step.x},
                                  {"Y1", &step.y},
                                  {"X2", &step.x2},
                                  {"Y2", &step.y2},
                                  {"MS", &step.ms}})) {
            return f;
        }
        return nonNegative(command, step.ms);
    }
    if (command == "orient") {
        step.kind = StepKind::Orient;
        if (w.size() != 1 || !isOrientationName(w[0])) {
            std::string names;
            for (auto n : kOrientations) names += (names.empty() ? "" : ", ") + std::string(n);
            return Fail{"orient: NAME must be one of " + names + ", got '" +
                        std::string(trim(rest)) + "'"};
        }
        step.text = std::string(w[0]);
        return std::nullopt;
    }
    if (command == "suspend" || command == "resume" || command == "exit") {
        step.kind = command == "suspend"  ? StepKind::Suspend
                    : command == "resume" ? StepKind::Resume
                                          : StepKind::Exit;
        return noArguments(command, rest);
    }
    if (command == "push") {
        step.kind = StepKind::Push;
        return readPush(rest, step);
    }
    if (command == "window") {
        step.kind = StepKind::Window;
        if (w.size() != 1 || !simWindowFor(std::string(w[0]))) {
            return Fail{"window: expected front, unfocused, minimised or hidden, got '" +
                        std::string(trim(rest)) + "'"};
        }
        step.text = std::string(w[0]);
        return std::nullopt;
    }
    if (command == "notification") {
        step.kind = StepKind::Notice;
        std::string error;
        auto text = textArgument(rest, error);
        if (!text) return Fail{"notification: " + error};
        if (text->empty()) return Fail{"notification needs the tag of a shown notice"};
        step.text = *text;
        return std::nullopt;
    }
    if (command == "alert" || command == "shot" || command == "dump") {
        step.kind = command == "alert"  ? StepKind::Alert
                    : command == "shot" ? StepKind::Shot
                                        : StepKind::Dump;
        std::string error;
        auto text = textArgument(rest, error);
        if (!text) return Fail{std::string(command) + ": " + error};
        if (text->empty()) {
            return Fail{command == "alert" ? "alert needs a button label or index"
                                           : std::string(command) + " needs a file name"};
        }
        step.text = *text;
        return std::nullopt;
    }
    if (command == "http" || command == "disk") {
        const bool http = command == "http";
        step.kind = http ? StepKind::Http : StepKind::Disk;
        const bool known =
            !w.empty() && (http ? httpFaultFor(w[0]).has_value() : diskFaultFor(w[0]).has_value());
        if (!known || w.size() > 2) {
            return Fail{http ? "expected 'http none|truncate|timeout|duplicate|reorder [COUNT]'"
                             : "expected 'disk ok|ENOSPC|EIO [COUNT]'"};
        }
        step.text = std::string(w[0]);
        if (w.size() == 2) {
            auto count = number(w[1]);
            if (!count || *count < 1 || *count != std::floor(*count) || *count > 1e6)
                return Fail{std::string(command) + ": COUNT must be a whole number above 0, got '" +
                            std::string(w[1]) + "'"};
            step.ms = *count;
        }
        return std::nullopt;
    }
    if (command == "clock") {
        step.kind = StepKind::Clock;
        if (w.size() != 1 || w[0].empty() || (w[0].front() != '+' && w[0].front() != '-'))
            return Fail{"expected 'clock +MS' or 'clock -MS'"};
        auto ms = number(w[0].front() == '-' ? w[0].substr(1) : w[0]);
        if (!ms || *ms < 0)
            return Fail{"clock: MS must be a number, got '" + std::string(w[0]) + "'"};
        step.ms = w[0].front() == '-' ? -*ms : *ms;
        return std::nullopt;
    }
    if (command == "tz") {
        step.kind = StepKind::Zone;
        if (w.size() != 1) return Fail{"expected 'tz ZONE', such as 'tz Europe/Berlin'"};
        step.text = std::string(w[0]);
        return std::nullopt;
    }
    return Fail{"unknown step '" + std::string(command) +
                "' (wait, tap, touch, swipe, orient, suspend, resume, exit, push, alert, window, "
                "notification, shot, dump, http, disk, clock, tz)"};
}

}  // namespace

std::string ScriptError::describe() const {
    return "line " + std::to_string(line) + ": " + message;
}

bool isOrientationName(std::string_view name) {
    for (auto n : kOrientations) {
        if (n == name) return true;
    }
    return false;
}

ParsedLine parseLine(std::string_view line) {
    std::string_view rest = trim(line);
    if (rest.empty() || rest.front() == '#') return {};
    std::string_view command = nextWord(rest);
    Step step;
    if (auto fail = parseStep(command, rest, step)) return {std::nullopt, fail->message};
    return {std::move(step), std::nullopt};
}

ParsedScript parseScript(std::string_view text) {
    ParsedScript out;
    int lineNo = 0;
    for (;;) {
        ++lineNo;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ParsedLine parsed = parseLine(line);
        if (parsed.error) {
            out.steps.clear();
            out.error = ScriptError{lineNo, *parsed.error};
            return out;
        }
        if (parsed.step) {
            parsed.step->line = lineNo;
            out.steps.push_back(std::move(*parsed.step));
        }
        if (end == std::string_view::npos) break;
    }
    return out;
}

}  // namespace lark::sim
