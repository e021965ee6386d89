#include "runtime/errors.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace lark::rt {
namespace {

// The reporters in scope on this thread, innermost last.
std::vector<ErrorReporter*>& scopes() {
    thread_local std::vector<ErrorReporter*> stack;
    return stack;
}

void reportCurrent(std::string_view where, const char* what) {
    if (ErrorReporter* r = ErrorReporter::current()) {
        r->report(where, what);
    } else {
        std::fprintf(stderr, "unhandled error in %.*s: %s\n", static_cast<int>(where.size()),
                     where.data(), what);
    }
}

}  // namespace

ErrorReporter::~ErrorReporter() {
    // A reporter never outlives its scopes in a sound host; this keeps a dangling entry out
    // if one did.
    auto& s = scopes();
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
}

void ErrorReporter::report(std::string_view where, std::string_view what) const {
    std::string message(where);
    message += ": ";
    message += what;
    if (handler_) {
        handler_(message);
    } else {
        std::fprintf(stderr, "unhandled error in %s\n", message.c_str());
    }
}

ErrorReporter::Scope::Scope(ErrorReporter& reporter) : reporter_(reporter) {
    scopes().push_back(&reporter_);
}

ErrorReporter::Scope::~Scope() {
    auto& s = scopes();
    if (auto it = std::find(s.rbegin(), s.rend(), &reporter_); it != s.rend()) {
        s.erase(std::next(it).base());
    }
}

ErrorReporter* ErrorReporter::current() {
    auto& s = scopes();
    return s.empty() ? nullptr : s.back();
}

bool runGuarded(std::string_view where, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        reportCurrent(where, e.what());
    } catch (...) {
        reportCurrent(where, "unknown exception");
    }
    return false;
}

}  // namespace lark::rt
