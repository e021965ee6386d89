#pragma once
// Errors escaping an event handler, a timer, a transition or a network callback are caught at
// the dispatch, reported once, and the loop goes on with the next event.
#include <functional>
#include <string>
#include <string_view>

namespace lark::rt {

// The handler receives "where: what". The default one writes the line to stderr.
using UnhandledErrorHandler = std::function<void(const std::string& message)>;
void setUnhandledErrorHandler(UnhandledErrorHandler handler);

// Runs fn; an exception it throws is reported to the handler instead of propagating.
// Returns false when fn threw.
bool runGuarded(std::string_view where, const std::function<void()>& fn);

}  // namespace lark::rt
