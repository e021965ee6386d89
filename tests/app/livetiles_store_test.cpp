/*
 * Tests how LiveUpdates chooses between the cached record, a download and an error, watching the
 * payloads its receiver gets, the notes it posts and the cache file it leaves behind. A receiver
 * has to be registered with listen() before a read, or the read does nothing. A record counts as
 * fresh up to 180 seconds past its dailyExpiration; after that a read asks the server, and limits
 * of 60 and 600 seconds keep pulls and failed refreshes from asking too often. The integrity
 * checks are also called directly, and odd server answers are run with and without a cached
 * record.
 */
#include <gtest/gtest.h>

#include "livetiles_fixture.h"

namespace lark::testing {
namespace {

using nlohmann::json;

constexpr const char* kLiveFile = "liveupdates.db";
const std::int64_t kLater = kStart + 3600;

// Works on its own copy, so a shared record such as kFive stays whole and calls can be nested. The
// kind must be in the record: operator[] would add a null entry for a missing one, and erasing a
// key from null throws.
json withoutMember(json record, const std::string& kind, const std::string& member) {
    record["missions"][kind].erase(member);
    return record;
}

// What the first read of a page sees, by what lies in the cache and on the server.
struct FirstRead {
    // Also becomes the test's name once other characters are replaced, so names must still differ
    // after that.
    const char* name;
    // No value means no file, which is not the same as an empty string: an empty file is treated
    // as damaged and posts "Cleaning Cache".
    std::optional<std::string> cache;  // liveupdates.db before the start
    std::optional<json> published;     // on the server, expiring at kLater
    bool offline;
    // Compared whole and in order, as are the notes, so an extra or swapped delivery fails the
    // case.
    std::vector<std::string> payloads;
    std::vector<std::string> notes;
    int cachedMissions;  // after the read; -1: no cache file
};

// Must stand before the table that uses it, since objects in one file are initialised in the order
// they are written. Two of the five missions lose their levelTiers in the pruning case, which
// leaves the 3 expected there.
const json kFive = liveRecord(
    kLater, {"nightfall", "heroicStrike", "dailyChapter", "weeklyCrucible", "dailyCrucible"});

// The edge of freshness is traced by two rows: expiring at kStart - 180 the record is good until
// exactly kStart and is delivered at once, while at kStart - 181 it is one second too old and a
// download starts. A stale record is still delivered if nothing newer comes, so "error" is left
// for when there is no usable record. A downloaded record with no valid mission delivers nothing
// after "downloading". The binary row passes its length, 27, because the text starts with a zero
// byte that would otherwise end it.
const FirstRead kFirstReads[] = {
    {"first start offline",
     {},
     {},
     true,
     {"downloading", "error"},
     {"Data Received", "Downloading updates...", "Data Received", "ERROR LU-12-B"},
     -1},
    {"first start online",
     {},
     liveRecord(kLater),
     false,
     {"downloading", "ended"},
     {"Data Received", "Downloading updates...", "Data Received"},
     1},
    {"fresh at dailyExpiration + 180",
     liveRecord(kStart - 180).dump(),
     liveRecord(kLater, {"nightfall", "heroicStrike"}),
     false,
     {"ended"},
     {"Data Received"},
     1},
    {"stale at + 181, newer on the server",
     liveRecord(kStart - 181).dump(),
     liveRecord(kLater, {"nightfall", "heroicStrike"}),
     false,
     {"downloading", "ended"},
     {"Data Received", "Downloading updates...", "Data Received"},
     2},
    {"stale, nothing newer: the stale record is shown",
     liveRecord(kStart - 181).dump(),
     {},
     false,
     {"downloading", "ended"},
     {"Data Received", "Downloading updates...", "Data Received"},
     1},
    {"stale, offline: the stale record is shown",
     liveRecord(kStart - 181).dump(),
     {},
     true,
     {"downloading", "ended"},
     {"Data Received", "Downloading updates...", "Data Received"},
     1},
    {"truncated cache",
     liveRecord(kLater).dump().substr(0, 40),
     liveRecord(kLater),
     false,
     {"downloading", "ended"},
     {"Data Received", "Cleaning Cache", "Downloading updates...", "Data Received"},
     1},
    {"empty cache file, offline",
     std::string(),
     {},
     true,
     {"downloading", "error"},
     {"Data Received", "Cleaning Cache", "Downloading updates...", "Data Received",
      "ERROR LU-12-B"},
     -1},
    {"cache of wrong types",
     json{{"dailyExpiration", "tomorrow"}, {"missions", json::array({1, 2})}}.dump(),
     {},
     true,
     {"downloading", "error"},
     {"Data Received", "Cleaning Cache", "Downloading updates...", "Data Received",
      "ERROR LU-12-B"},
     -1},
    {"hostile cache: binary bytes and a huge number",
     std::string("\x00\xff{\"dailyExpiration\":1e400}", 27),
     liveRecord(kLater),
     false,
     {"downloading", "ended"},
     {"Data Received", "Cleaning Cache", "Downloading updates...", "Data Received"},
     1},
    {"hostile cache nested 100,000 deep",
     std::string(100000, '[') + std::string(100000, ']'),
     liveRecord(kLater),
     false,
     {"downloading", "ended"},
     {"Data Received", "Cleaning Cache", "Downloading updates...", "Data Received"},
     1},
    {"cached entries all lacking a member",
     withoutMember(liveRecord(kLater), "nightfall", "icon").dump(),
     liveRecord(kLater),
     false,
     {"downloading", "ended"},
     {"Data Received", "Cleaning Cache", "Downloading updates...", "Data Received"},
     1},
    {"downloaded entries without levelTiers are pruned",
     {},
     withoutMember(withoutMember(kFive, "heroicStrike", "levelTiers"), "dailyCrucible",
                   "levelTiers"),
     false,
     {"downloading", "ended"},
     {"Data Received", "Downloading updates...", "Data Received"},
     3},
    {"downloaded entries all invalid: nothing delivered",
     {},
     json{{"dailyExpiration", kLater}, {"missions", {{"nightfall", {{"icon", nullptr}}}}}},
     false,
     {"downloading"},
     {"Data Received", "Downloading updates...", "Cleaning Cache", "ERROR CD-12-B"},
     -1},
    {"downloaded record with empty missions",
     {},
     json{{"dailyExpiration", kLater}, {"missions", json::object()}},
     false,
     {"downloading"},
     {"Data Received", "Downloading updates...", "Cleaning Cache", "ERROR CD-12-B"},
     -1},
};

// Adds just the parameter interface, because LiveTest already brings the test base class and
// TestWithParam would bring a second one.
class FirstReadTest : public LiveTest, public ::testing::WithParamInterface<FirstRead> {};

TEST_P(FirstReadTest, DeliversAndPostsAsTheCacheAndServerAllow) {
    const FirstRead& c = GetParam();
    if (c.cache) writeDocument(kLiveFile, *c.cache);
    if (c.published) publishLive(*c.published, kLater);
    // Offline means a loopback port with no listener; no value leaves the device on the fixture's
    // own server.
    LiveDevice& d = startDevice(
        kStart, c.offline ? std::optional<std::string>("http://127.0.0.1:" +
                                                       std::to_string(closedLoopbackPort()))
                          : std::nullopt);
    // Has to come before the read, which does no work without a receiver.
    d.listen();
    d.live.getLatestLiveData();
    settle();
    EXPECT_EQ(d.payloads, c.payloads);
    EXPECT_EQ(d.notes, c.notes);
    auto cached = readDocument(kLiveFile);
    if (c.cachedMissions < 0) {
        // The message is evaluated only when the check fails, so the dereference happens only if a
        // file is there.
        EXPECT_FALSE(cached) << cached->dump();
    } else {
        ASSERT_TRUE(cached);
        ASSERT_TRUE((*cached)["missions"].is_object()) << cached->dump();
        // Counts what is left after pruning, as invalid missions are taken out before the record
        // is saved.
        EXPECT_EQ(static_cast<int>((*cached)["missions"].size()), c.cachedMissions);
        ASSERT_TRUE(d.live.dataDB());
        // The record in memory and the one on disk must be the same, or a restart would show
        // something else.
        EXPECT_EQ(*d.live.dataDB(), *cached);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstReadTest, ::testing::ValuesIn(kFirstReads),
                         [](const auto& info) {
                             std::string n;
                             // Test names may hold only letters, digits and underscores. "stale at
                             // + 181, newer on the server" becomes
                             // "stale_at___181__newer_on_the_server". The cast matters because
                             // isalnum is undefined for negative char values.
                             for (char ch : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// Pulls at 0, 59 and 60 seconds: the first and third send a query, so the limit ends at exactly
// 60.
TEST_F(LiveTest, TwoPullsWithinSixtySecondsSendOneQuery) {
    writeDocument(kLiveFile, liveRecord(kLater).dump());
    publishLive(liveRecord(kLater, {"nightfall", "heroicStrike"}), kLater);
    LiveDevice& d = startDevice();
    d.listen();
    // Unlike a plain read, a refresh asks the server even though the cached record is still fresh.
    d.live.getLatestLiveData(livetiles::LiveRead::Refresh);
    settle();
    EXPECT_EQ(d.takePayloads(), (std::vector<std::string>{"downloading", "ended"}));
    EXPECT_EQ(d.live.dataDB()->at("missions").size(), 2u);

    advanceTo(kStart + 59);
    d.live.getLatestLiveData(livetiles::LiveRead::Refresh);
    settle();
    // The receiver is told "downloading" but gets no "ended", as no query goes out; a page must
    // not wait for an end here.
    EXPECT_EQ(d.takePayloads(), std::vector<std::string>{"downloading"});
    EXPECT_EQ(d.count("Downloading updates..."), 1);

    advanceTo(kStart + 60);
    d.live.getLatestLiveData(livetiles::LiveRead::Refresh);
    settle();
    EXPECT_EQ(d.takePayloads(), (std::vector<std::string>{"downloading", "ended"}));
    EXPECT_EQ(d.count("Downloading updates..."), 2);
}

// With nothing newer on the server the time of the check is kept. Until 600 seconds have passed,
// reads hand out the stale record straight away and send no query.
TEST_F(LiveTest, AfterAFailedDownloadTheStaleRecordIsHeldSixHundredSeconds) {
    writeDocument(kLiveFile, liveRecord(kStart - 181).dump());
    LiveDevice& d = startDevice();
    d.listen();
    d.live.getLatestLiveData();
    settle();
    ASSERT_EQ(d.takePayloads(), (std::vector<std::string>{"downloading", "ended"}));
    ASSERT_EQ(d.live.lastTimeCheck(), kStart);

    // One time well inside the hold and its last second.
    for (std::int64_t t : {kStart + 100, kStart + 599}) {
        advanceTo(t);
        d.live.getLatestLiveData();
        settle();
        EXPECT_EQ(d.takePayloads(), std::vector<std::string>{"ended"}) << t - kStart;
    }
    EXPECT_EQ(d.count("Downloading updates..."), 1);

    // Once the hold is over a read asks again, and a newer record ends it.
    publishLive(liveRecord(kLater, {"nightfall", "dailyChapter"}), kLater);
    advanceTo(kStart + 600);
    d.live.getLatestLiveData();
    settle();
    EXPECT_EQ(d.takePayloads(), (std::vector<std::string>{"downloading", "ended"}));
    EXPECT_EQ(d.count("Downloading updates..."), 2);
    // A fresh record clears the check time, so the next stale period begins without a hold.
    EXPECT_FALSE(d.live.lastTimeCheck());
    EXPECT_TRUE(d.live.dataDB()->at("missions").contains("dailyChapter"));
}

// The record's own dailyExpiration counts, not the later expiry it is published with: kStart - 500
// + 180 lies 320 seconds in the past. The hold starts on arrival and the count stays at one, so a
// stale download does not set off another.
TEST_F(LiveTest, ARecordAlreadyStaleOnArrivalIsShownAndHeld) {
    publishLive(liveRecord(kStart - 500), kLater);
    LiveDevice& d = startDevice();
    d.listen();
    d.live.getLatestLiveData();
    settle();
    EXPECT_EQ(d.payloads, (std::vector<std::string>{"downloading", "ended"}));
    EXPECT_EQ(d.live.lastTimeCheck(), kStart);
    EXPECT_EQ(d.count("Downloading updates..."), 1);
}

TEST_F(LiveTest, ExpiryWatchReadsOnceWhenTheRecordGoesStaleThenStops) {
    // Stale from kStart + 81 on: the watch's tick at + 90 notices.
    writeDocument(kLiveFile, liveRecord(kStart - 100).dump());
    publishLive(liveRecord(kLater, {"nightfall", "heroicStrike"}), kLater);
    LiveDevice& d = startDevice();
    d.listen();
    d.live.getLatestLiveData();
    // The first read found the record fresh and sent nothing, so from here on it is the watch that
    // has to notice the expiry.
    d.live.startTimerChecker();
    settle();
    ASSERT_EQ(d.takePayloads(), std::vector<std::string>{"ended"});
    advanceTo(kStart + 89);
    // The record is already stale from + 81, but nothing happens between ticks.
    EXPECT_TRUE(d.takePayloads().empty());
    advanceTo(kStart + 90);
    EXPECT_EQ(d.takePayloads(), (std::vector<std::string>{"downloading", "ended"}));
    EXPECT_FALSE(d.live.timerCheckerRunning());
    EXPECT_EQ(d.live.dataDB()->at("missions").size(), 2u);
}

TEST_F(LiveTest, ForceUpdateDeletesBothCachesAndPostsCleaningCacheTwice) {
    writeDocument(kLiveFile, liveRecord(kLater).dump());
    writeDocument("xurupdates.db", xurRecord(kStart, kStart + 10, kStart + 20).dump());
    LiveDevice& d = startDevice();
    // Needs no receiver: listen() has not been called, yet both files go and both notes are
    // posted.
    d.live.resetLocalFiles();
    EXPECT_EQ(d.notes, (std::vector<std::string>{"Cleaning Cache", "Cleaning Cache"}));
    EXPECT_FALSE(hasDocument(kLiveFile));
    EXPECT_FALSE(hasDocument("xurupdates.db"));
    d.live.resetLocalFile("Main");  // a missing file is no error
    d.live.resetLocalFile("Other");
    // Two from the reset of both files and one for each single reset; the note is posted for a
    // file already gone and for an unknown name too.
    EXPECT_EQ(d.count("Cleaning Cache"), 4);
}

TEST_F(LiveTest, NoReceiverNoWorkAndALateAnswerIsDroppedUnsaved) {
    publishLive(liveRecord(kLater), kLater);
    LiveDevice& d = startDevice();
    d.live.getLatestLiveData();
    d.live.getNewLiveData();
    EXPECT_TRUE(d.notes.empty());

    d.listen();
    d.live.getLatestLiveData();
    // With no receiver the answer is thrown away and not cached. When another page registers
    // instead, the same answer is delivered and saved.
    d.live.setCallback({});  // the page is left before the answer comes
    settle();
    EXPECT_FALSE(hasDocument(kLiveFile));
    EXPECT_EQ(d.payloads, std::vector<std::string>{"downloading"});
}

TEST(LiveIntegrity, ChecksMembersPrunesInPlaceAndTellsEachKind) {
    json record = liveRecord(kLater, {"nightfall", "heroicStrike", "dailyChapter"});
    // In a mission a null member counts as missing, so this entry is pruned, as is the one that is
    // no object.
    record["missions"]["heroicStrike"]["icon"] = nullptr;
    record["missions"]["dailyChapter"] = "not an entry";
    record["extra"] = {{"carried", true}};
    auto r = LiveUpdates::checkIntegrity(&record);
    // One valid mission is enough for the record to pass.
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.missionValidity,
              (std::map<std::string, bool>{
                  {"dailyChapter", false}, {"heroicStrike", false}, {"nightfall", true}}));
    EXPECT_EQ(record["missions"].size(), 1u);
    // Members the check does not know must survive pruning.
    EXPECT_TRUE(record["extra"]["carried"]);

    // Each value is copied because the check takes a pointer it may write through. In the last one
    // the missions are valid, so the null expiration alone makes it fail.
    for (json bad : {json(), json("text"), json{{"missions", json::object()}},
                     json{{"dailyExpiration", 1}}, json{{"dailyExpiration", 1}, {"missions", 3}},
                     json{{"dailyExpiration", nullptr}, {"missions", record["missions"]}}})
        EXPECT_TRUE(LiveUpdates::checkIntegrity(&bad).failed) << bad.dump();
    EXPECT_TRUE(LiveUpdates::checkIntegrity(nullptr).failed);

    const std::vector<std::string> fields{"a", "b"};
    const json source{{"a", nullptr}, {"b", 0}};
    // Looks for the key and not its value, so null and 0 both pass here.
    EXPECT_TRUE(LiveUpdates::checkIntegrityOnFields(&source, &fields));
    const json partial{{"a", 1}};
    EXPECT_FALSE(LiveUpdates::checkIntegrityOnFields(&partial, &fields));
    // A null pointer for either argument gives false and is not followed.
    EXPECT_FALSE(LiveUpdates::checkIntegrityOnFields(nullptr, &fields));
    EXPECT_FALSE(LiveUpdates::checkIntegrityOnFields(&source, nullptr));
}

// Odd answers of a backend, with a stale record in the cache and without one.
struct OddAnswer {
    const char* name;
    int status;
    std::string body;
};

// Builds its own server, folder and host for each of the 6 * 2 = 12 runs, so no cache, hold or
// request count carries over from one answer to the next.
TEST(LiveOddServer, EveryOddAnswerEndsInTheCachedRecordOrTheError) {
    const OddAnswer answers[] = {
        {"500", 500, R"({"error":"boom","errorCode":1})"},
        {"garbage", 200, "<html>not json"},
        {"empty list", 200, R"({"result":[]})"},
        {"data is a text", 200, R"({"result":[{"data":"x","expirationDate":1}]})"},
        {"data without missions", 200, R"({"result":[{"data":{"dailyExpiration":1}}]})"},
        {"result not a list", 200, R"({"result":{"data":{}}})"},
    };
    for (const OddAnswer& a : answers) {
        for (bool cached : {true, false}) {
            SCOPED_TRACE(std::string(a.name) + (cached ? ", cached" : ", no cache"));
            LoopbackServer fixture;
            fixture.route("/1/objects/larkspan_LiveUpdates", FixtureResponse{a.status, {}, a.body});
            TempDir dir;
            std::filesystem::create_directories(std::filesystem::path(dir.path()) / "docs");
            // The cached record is one second past its freshness, which forces the request the
            // test is about. The stream is a temporary and closes at the end of the statement, so
            // the file is complete before the host starts.
            if (cached)
                std::ofstream(std::filesystem::path(dir.path()) / "docs" / kLiveFile)
                    << liveRecord(kStart - 181).dump();
            host::HostOptions o;
            // The host counts in milliseconds, kStart in seconds.
            o.startMs = static_cast<double>(kStart) * 1000;
            o.documents = dir.path() + "/docs";
            o.resources = std::string(LARK_BINARY_DIR) + "/resources";
            // Declared after the server and the folder it uses, so it is torn down before them.
            sim::SimHost host(o);
            LiveDevice* d = &startLiveDevice(host, fixture.url(""));
            d->listen();
            d->live.getLatestLiveData();
            host.settle();
            // An answer that cannot be used is not asked for again.
            EXPECT_EQ(fixture.requests().size(), 1u);
            if (cached) {
                EXPECT_EQ(d->payloads, (std::vector<std::string>{"downloading", "ended"}));
            } else {
                EXPECT_EQ(d->payloads, (std::vector<std::string>{"downloading", "error"}));
                EXPECT_EQ(d->notes.back(), "ERROR LU-12-B");
            }
        }
    }
}

}  // namespace
}  // namespace lark::testing
