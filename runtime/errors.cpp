#include "runtime/errors.h"

#include <cstdio>
#include <exception>

namespace lark::rt {
namespace {

UnhandledErrorHandler& handler() {
    static UnhandledErrorHandler h;
    return h;
}

void report(std::string_view where, const char* what) {
    std::string message(where);
    message += ": ";
    message += what;
    if (auto& h = handler()) {
        h(message);
    } else {
        std::fprintf(stderr, "unhandled error in %s\n", message.c_str());
    }
}

}  // namespace

void setUnhandledErrorHandler(UnhandledErrorHandler h) { handler() = std::move(h); }

bool runGuarded(std::string_view where, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        report(where, e.what());
    } catch (...) {
        report(where, "unknown exception");
    }
    return false;
}

}  // namespace lark::rt
