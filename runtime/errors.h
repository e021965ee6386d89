#pragma once
// Errors escaping an event handler, a timer, a transition or a network callback are caught at
// the dispatch, reported once, and the loop goes on with the next event.
//
// Each host's loop owns one ErrorReporter (the app reaches it as Runtime::errors) and makes it
// the current one on its thread while it dispatches, so that several apps in one process
// report to their own handlers.
#include <functional>
#include <string>
#include <string_view>

namespace lark::rt {

// The handler receives "where: what".
using UnhandledErrorHandler = std::function<void(const std::string& message)>;

class ErrorReporter {
  public:
    ErrorReporter() = default;
    ErrorReporter(const ErrorReporter&) = delete;
    ErrorReporter& operator=(const ErrorReporter&) = delete;
    ~ErrorReporter();

    // Without a handler the line goes to stderr.
    void setHandler(UnhandledErrorHandler handler) { handler_ = std::move(handler); }
    void report(std::string_view where, std::string_view what) const;

    // While a Scope lives, runGuarded on this thread reports to its reporter. Scopes nest; the
    // innermost one counts, and one may end before a scope made after it.
    class Scope {
      public:
        explicit Scope(ErrorReporter& reporter);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        ErrorReporter& reporter_;
    };
    // The innermost reporter in scope on this thread; nullptr when none is.
    static ErrorReporter* current();

  private:
    UnhandledErrorHandler handler_;
};

// Runs fn; an exception it throws is reported to the current reporter (stderr when there is
// none) instead of propagating. Returns false when fn threw.
bool runGuarded(std::string_view where, const std::function<void()>& fn);

}  // namespace lark::rt
