// The Xûr record: read from its cache file at start-up, and taken as a fresh answer, at
// moments around the times it names; its status said for each.
#include "app/foundation/json_reader.h"
#include "app/livetiles/live_updates.h"
#include "fuzz/support/scratch.h"
#include "fuzz/support/target.h"

using namespace lark;
using livetiles::LiveUpdates;
using livetiles::XurStatus;
using nlohmann::json;

LARK_FUZZ_TARGET(xur) {
    // Taken off before the rest is decoded and stored, so the cache file and the decoded record
    // come from the same bytes. It later picks both the clock's shift and the kind of read.
    const std::uint8_t offset = fuzz::takeByte(input);
    const json decoded = readJson(input);
    auto& s = fuzz::Scratch::get();
    s.clear();
    const std::string cache = LiveUpdates::cacheFile().at(LiveUpdates::kXurCache).file;
    s.files.write(rt::Directory::Documents, cache, std::string(input));

    if (decoded.is_object()) {
        // The record's own times, a little either side, move the clock.
        for (const char* key : {"start", "end", "next"}) {
            const auto it = decoded.find(key);
            if (it == decoded.end() || !it->is_number()) continue;
            // The shift runs from -2 to +2 seconds: an offset of 4 turns a start of 1000 into
            // 1002, and 7 leaves it at 1000.
            const double t = it->get<double>() + (static_cast<int>(offset % 5) - 2);
            // The record counts in seconds, the clock in milliseconds. A time outside the range
            // leaves the clock where it was, and the last one accepted is the moment at which the
            // store below starts.
            if (t > 0 && t < 4e12) s.clock.set(t * 1000);
            const XurStatus status = LiveUpdates::getXurStatus(
                decoded.value("start", json()), decoded.value("end", json()),
                decoded.value("next", json()), s.clock.nowSeconds());
            fuzz::check(livetiles::xurStatusName(status) != nullptr, "a status without a name");
        }
    }

    LiveUpdates live({s.clock, s.scheduler, s.files, nullptr});
    live.setCallback([](const livetiles::Payload& p) {
        fuzz::check(p.source == livetiles::Payload::Source::Xur, "a live data payload from Xûr");
        if (!p.isError) fuzz::check(p.data && p.data->is_object(), "a status without its record");
    });
    live.getLatestXurData();
    // A file that decodes to something other than an object, such as an array, must be gone as
    // well; an object may stay even when no record was taken from it.
    if (!live.xurData())
        fuzz::check(!s.files.exists(rt::Directory::Documents, cache) || decoded.is_object(),
                    "an unreadable Xûr cache was kept");
    live.startXurTimerChecker();
    // The clock has to move first, or the watch would not yet be due when the scheduler runs.
    s.clock.advance(LiveUpdates::kXurWatchMs);
    s.scheduler.runDue();
    live.stopXurTimerChecker();
    const livetiles::XurRead reads[] = {livetiles::XurRead::Cached, livetiles::XurRead::Refresh,
                                        livetiles::XurRead::AfterSave};
    // Anything that decodes goes in here, arrays and plain numbers included. An offset of 7 picks
    // Refresh.
    if (!decoded.is_discarded()) live.processXurData(decoded, reads[offset % 3]);
}
