#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/foundation/debug.h"
#include "app/foundation/values.h"

namespace lark {
namespace {

using nlohmann::json;

TEST(Split, KeepsInnerEmptyFieldsAndDropsOuterOnes) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    } cases[] = {
        {"a/b", {"a", "b"}}, {"/a//b/", {"a", "", "b"}},
        {"abc", {"abc"}},    {"", {}},
        {"/", {}},           {"//", {""}},
        {"a/", {"a"}},       {"/a", {"a"}},
        {"a//", {"a", ""}},  {"/imgs/x.png", {"imgs", "x.png"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utils::split(c.text, "/"), c.fields) << '"' << c.text << '"';
    }
    EXPECT_EQ(utils::split("a::b", "::"), (std::vector<std::string>{"a", "b"}));
}

TEST(Round, NearestGoesToTheEvenNeighbourAsFormattedOutputDoes) {
    struct Case {
        double in;
        int places;
        const char* mode;
        double out;
    } cases[] = {
        {0.5, 0, "", 0},         {1.5, 0, "", 2},
        {2.5, 0, "", 2},         {3.5, 0, "", 4},
        {-2.5, 0, "", -2},       {2.5, 0, "floor", 2},
        {1.21, 1, "ceil", 1.3},  {-1.21, 1, "floor", -1.3},
        {2.675, 2, "", 2.67},    {1234.5678, 2, "", 1234.57},
        {7.2, 0, "sideways", 7}, {15, -1, "floor", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " " + c.mode);
        EXPECT_DOUBLE_EQ(math::round(c.in, c.places, c.mode), c.out);
    }
    EXPECT_DOUBLE_EQ(math::round(2.5), 2);
    EXPECT_DOUBLE_EQ(math::round(1e300, 2), 1e300);
}

TEST(Upper, KnowsTheAccentedLettersOfLocationNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"Xûr", "XÛR"},
        {"the Mothyards", "THE MOTHYARDS"},
        {"éàçñö", "ÉÀÇÑÖ"},
        {"ÿ ÷ × ß", "ÿ ÷ × ß"},      // no capital in the same block, or none at all
        {"日本 42", "日本 42"},      // other scripts and digits are kept
        {"tail \xC3", "TAIL \xC3"},  // a cut-off sequence at the end is left alone
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(utils::upper(in), out) << in;
}

TEST(Uuid, HasTheVersionFourShapeAndDiffersEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = utils::uuid();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4') << id;  // the 15th character
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[at], '-') << id;
        for (char c : id) EXPECT_NE(std::string("0123456789abcdef-").find(c), std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(CopyTable, GivesAnIndependentDeepCopy) {
    json source = {{"rows", {{{"a", 1}}, {{"b", {1, 2}}}}}, {"n", 3}};
    json copy = utils::copyTable(source);
    EXPECT_EQ(copy, source);
    copy["rows"][1]["b"][0] = 99;
    copy["n"] = 4;
    EXPECT_EQ(source["rows"][1]["b"][0], 1);
    EXPECT_EQ(source["n"], 3);
    EXPECT_EQ(utils::copyTable(json(5)), json(5));
}

TEST(CountOccurrence, CountsTruthyMembersOfEveryEntry) {
    json list = json::array({{{"x", true}},
                             {{"x", false}},
                             {{"x", 0}},
                             {{"y", true}},
                             {{"x", nullptr}},
                             5,
                             {{"x", ""}}});
    EXPECT_EQ(utils::countOccurrence(list, "x"), 3u);  // true, 0 and "" count
    json map = {{"a", {{"x", true}}}, {"b", {{"x", true}}}, {"c", {{"x", false}}}};
    EXPECT_EQ(utils::countOccurrence(map, "x"), 2u);
    EXPECT_EQ(utils::countOccurrence(json("text"), "x"), 0u);
}

TEST(TypeTests, TellNumbersAndTablesApart) {
    EXPECT_TRUE(utils::isNumber(json(1.5)));
    EXPECT_FALSE(utils::isNumber(json("1.5")));
    EXPECT_TRUE(utils::isTable(json::array()));
    EXPECT_TRUE(utils::isTable(json::object()));
    EXPECT_FALSE(utils::isTable(json(nullptr)));
}

TEST(Tracer, SilentUntilSwitchedOnAndStopsAtTheFirstAbsentArgument) {
    std::ostringstream out;
    Tracer off({"networkLib", false}, &out);
    off.trace({"getObjects", 3});
    EXPECT_EQ(out.str(), "");

    Tracer on({"fileManager", true}, &out);
    on.trace({"getFile", 2.5, true, json({{"k", 1}}), std::nullopt, "after"});
    EXPECT_EQ(out.str(), "*** fileManager -> getFile -> 2.5 -> true -> {\"k\":1}\n");

    std::ostringstream out2;
    Tracer unnamed({}, &out2);
    unnamed.setStatus(true);
    unnamed.trace({});
    EXPECT_EQ(out2.str(), "*** UNKNOWN\n");
}

}  // namespace
}  // namespace lark
