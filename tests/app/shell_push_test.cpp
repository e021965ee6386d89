#include <gtest/gtest.h>

#include "app/shell/push_messages.h"
#include "runtime/sim/services.h"

namespace lark {
namespace {

TEST(PushSection, OnlyWholeNumbersOfThePageTableOpenAPage) {
    using nlohmann::json;
    struct Case {
        json data;
        std::optional<int> page;
    } cases[] = {
        {{{"gotosection", "8"}}, 8},
        {{{"gotosection", 12}}, 12},
        {{{"gotosection", 0}}, 0},
        {{{"gotosection", "19"}}, 19},
        {{{"gotosection", " 3 "}}, 3},
        {{{"gotosection", 5.0}}, 5},
        {{{"gotosection", 20}}, std::nullopt},
        {{{"gotosection", -1}}, std::nullopt},
        {{{"gotosection", "-1"}}, std::nullopt},
        {{{"gotosection", 2.5}}, std::nullopt},
        {{{"gotosection", ""}}, std::nullopt},
        {{{"gotosection", "eight"}}, std::nullopt},
        {{{"gotosection", "8x"}}, std::nullopt},
        {{{"gotosection", "nan"}}, std::nullopt},
        {{{"gotosection", true}}, std::nullopt},
        {{{"gotosection", nullptr}}, std::nullopt},
        {{{"other", 3}}, std::nullopt},
        {json(nullptr), std::nullopt},
        {json::array({1}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::sectionOf(c.data, 20), c.page) << c.data.dump();
}

struct Pages final : ui::PageNavigation {
    std::vector<int> jumps;
    int getCurrentPage() const override { return 0; }
    void goDirectlyToPage(int page) override { jumps.push_back(page); }
};

TEST(PushMessages, EveryMessageIsABreakingNewsAlertAndItsSectionOpensOnDismissal) {
    sim::SimAlerts alerts;
    sim::SimPush push;
    Pages pages;
    shell::PushMessages messages(alerts, pages, 20);
    messages.start(push, plt("iPhone OS"), "9a0d4e7c-2b5f-4c18-a6e3-7f1b8c2d5e90", "100000000042");
    EXPECT_EQ(push.appKey(), "9a0d4e7c-2b5f-4c18-a6e3-7f1b8c2d5e90");
    EXPECT_EQ(push.projectNumber(), "");

    messages.DidReceiveRemoteNotification("Iron Banner is live", {{"gotosection", "8"}}, true);
    ASSERT_EQ(alerts.open().size(), 1u);
    EXPECT_EQ(alerts.open()[0].title, "BREAKING NEWS");
    EXPECT_EQ(alerts.open()[0].message, "Iron Banner is live");
    EXPECT_EQ(alerts.open()[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(pages.jumps.empty()) << "the page opens only once the alert is dismissed";
    ASSERT_TRUE(alerts.answer("OK"));
    EXPECT_EQ(pages.jumps, std::vector<int>{8});

    messages.DidReceiveRemoteNotification("no data", nullptr, false);
    messages.DidReceiveRemoteNotification("bad page", {{"gotosection", 20}}, false);
    ASSERT_TRUE(alerts.answer("OK"));
    ASSERT_TRUE(alerts.answer("OK"));
    EXPECT_EQ(pages.jumps, std::vector<int>{8});

    sim::SimPush android;
    messages.start(android, plt("Android"), "key", "100000000042");
    EXPECT_EQ(android.projectNumber(), "100000000042");
}

}  // namespace
}  // namespace lark
