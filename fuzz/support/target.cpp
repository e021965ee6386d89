/*
 * Holds the registry of targets and turns a broken property into an abort or an exception,
 * depending on the build.
 */
#include "fuzz/support/target.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace lark::fuzz {

std::map<std::string, Entry>& targets() {
    // Built on first call, so static registrations in other files find it ready.
    static std::map<std::string, Entry> all;
    return all;
}

void fail(const std::string& what) {
#if LARK_FUZZ_DRIVER
    std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
    std::abort();
#else
    throw std::logic_error(what);
#endif
}

}  // namespace lark::fuzz
