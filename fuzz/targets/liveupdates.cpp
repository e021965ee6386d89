// The live data record: its check on its own (what it keeps must be whole, what it drops must
// have been broken), then the store reading it from its cache file at start-up and saving it
// as a fresh answer.
#include "app/foundation/json_reader.h"
#include "app/livetiles/live_updates.h"
#include "fuzz/support/scratch.h"
#include "fuzz/support/target.h"

using namespace lark;
using livetiles::LiveUpdates;
using nlohmann::json;

namespace {

void checkPruned(json record) {
    const json before = record;
    const auto result = LiveUpdates::checkIntegrity(&record);
    // A stale time needs a number, tiles an object of missions; without both nothing is kept.
    if (!before.is_object() || !before.contains("dailyExpiration") ||
        !before["dailyExpiration"].is_number() || !before.contains("missions") ||
        !before["missions"].is_object()) {
        fuzz::check(result.failed && record == before, "a record that cannot pass was changed");
        return;
    }
    const json& missions = record["missions"];
    fuzz::check(result.failed == missions.empty(), "failed does not mean no mission was kept");
    for (const auto& [kind, entry] : missions.items()) {
        fuzz::check(result.missionValidity.at(kind), "a kept mission marked invalid");
        for (const auto& field : LiveUpdates::missionFields())
            fuzz::check(entry.contains(field) && !entry[field].is_null(),
                        "a kept mission lacks a member");
    }
    for (const auto& [kind, valid] : result.missionValidity)
        fuzz::check(valid == missions.contains(kind), "a valid mission was dropped");
}

}  // namespace

LARK_FUZZ_TARGET(liveupdates) {
    const json decoded = readJson(input);
    if (!decoded.is_discarded()) checkPruned(decoded);

    auto& s = fuzz::Scratch::get();
    s.clear();
    const std::string cache = LiveUpdates::cacheFile().at(LiveUpdates::kMainCache).file;
    s.files.write(rt::Directory::Documents, cache, std::string(input));
    LiveUpdates live({s.clock, s.scheduler, s.files, nullptr});
    int deliveries = 0;
    live.setCallback([&](const livetiles::Payload& p) {
        ++deliveries;
        if (p.ended()) fuzz::check(p.data && p.data->is_object(), "ended without a record");
    });
    live.getLatestLiveData();
    if (!live.dataDB())
        fuzz::check(!s.files.exists(rt::Directory::Documents, cache) || !decoded.is_discarded(),
                    "an unreadable cache file was kept");
    live.startTimerChecker();
    s.clock.advance(LiveUpdates::kExpiryWatchMs);
    s.scheduler.runDue();
    live.stopTimerChecker();
    if (!decoded.is_discarded()) live.saveLiveData(decoded);
    fuzz::check(deliveries > 0, "the page was never told anything");
}
