// The simulator's scripts: a script parses to steps or to the first bad line, and each line
// parses alone as it does inside the script.
#include <cmath>

#include "fuzz/support/target.h"
#include "runtime/sim/script.h"

using namespace lark;
using namespace lark::sim;

LARK_FUZZ_TARGET(script) {
    const ParsedScript script = parseScript(input);
    if (!script.ok()) {
        fuzz::check(script.steps.empty(), "steps kept from a script with an error");
        fuzz::check(script.error->line >= 1, "an error without its line");
        fuzz::check(!script.error->describe().empty(), "an error without words");
        return;
    }
    for (const Step& step : script.steps) {
        fuzz::check(step.line >= 1, "a step without its line");
        if (step.kind == StepKind::Wait || step.kind == StepKind::Swipe)
            fuzz::check(std::isfinite(step.ms) && step.ms >= 0, "a wait that is not a duration");
        if (step.kind == StepKind::Orient)
            fuzz::check(isOrientationName(step.text), "an unknown orientation accepted");
    }
    // The first line alone.
    const auto first = parseLine(input.substr(0, input.find('\n')));
    if (!script.steps.empty() && script.steps.front().line == 1)
        fuzz::check(first.step && first.step->kind == script.steps.front().kind,
                    "a line parsed differently alone");
}
