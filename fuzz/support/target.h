#pragma once
// One fuzz target: LARK_FUZZ_TARGET(name) { ... input ... } is the body that gets every input.
// Built for libFuzzer (LARK_FUZZ_DRIVER) it is the program's LLVMFuzzerTestOneInput; built
// into the test suite it is registered under its name, and the replay test feeds it the
// inputs kept in fuzz/regressions/NAME and fuzz/corpus/NAME.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace lark::fuzz {

using Entry = void (*)(std::string_view input);

// The registered targets by name (the test suite's build only).
std::map<std::string, Entry>& targets();

struct Registration {
    Registration(const char* name, Entry entry) { targets().emplace(name, entry); }
};

// A property of the code under test that an input broke: the fuzzer stops with the input,
// the replay test reports it as a failure.
[[noreturn]] void fail(const std::string& what);

inline void check(bool holds, const char* what) {
    if (!holds) fail(what);
}

// Splits the input's first byte off as a choice for the target (how to cut the rest into
// pieces, which route to take); 0 for an empty input.
inline std::uint8_t takeByte(std::string_view& input) {
    if (input.empty()) return 0;
    auto b = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    return b;
}

}  // namespace lark::fuzz

#if LARK_FUZZ_DRIVER
#define LARK_FUZZ_TARGET(name)                                                          \
    static void larkFuzzEntry(std::string_view input);                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        larkFuzzEntry({reinterpret_cast<const char*>(data), size});                     \
        return 0;                                                                       \
    }                                                                                   \
    static void larkFuzzEntry(std::string_view input)
#else
#define LARK_FUZZ_TARGET(name)                                                           \
    static void larkFuzzEntry(std::string_view input);                                   \
    static const ::lark::fuzz::Registration larkFuzzRegistration(#name, &larkFuzzEntry); \
    static void larkFuzzEntry(std::string_view input)
#endif
