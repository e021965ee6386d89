#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lark::rt {
namespace {

TEST(ErrorReporter, TheInnermostScopeGetsTheErrorAndStderrWhenNoneIs) {
    std::vector<std::string> first, second;
    ErrorReporter a, b;
    a.setHandler([&](const std::string& m) { first.push_back(m); });
    b.setHandler([&](const std::string& m) { second.push_back(m); });
    auto boom = [] { throw std::runtime_error("boom"); };

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(runGuarded("timer", boom));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unhandled error in timer: boom\n");

    std::optional<ErrorReporter::Scope> outer(std::in_place, a);
    EXPECT_FALSE(runGuarded("touch", boom));
    {
        std::optional<ErrorReporter::Scope> inner(std::in_place, b);
        EXPECT_FALSE(runGuarded("http", [] { throw 42; }));
        // The outer scope ends first: the inner one still counts, and then none.
        outer.reset();
        EXPECT_FALSE(runGuarded("web view", boom));
        EXPECT_EQ(ErrorReporter::current(), &b);
    }
    EXPECT_EQ(ErrorReporter::current(), nullptr);
    EXPECT_TRUE(runGuarded("fine", [] {}));
    EXPECT_EQ(first, (std::vector<std::string>{"touch: boom"}));
    EXPECT_EQ(second, (std::vector<std::string>{"http: unknown exception", "web view: boom"}));
}

}  // namespace
}  // namespace lark::rt
