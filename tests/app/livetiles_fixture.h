/*
 * Tests either build a LiveDevice on a host of their own through startLiveDevice, or derive from
 * LiveTest, which runs the server and starts devices against it. The device wires the app's live
 * updates, file cache and tile pages to one runtime, while BoxTiles and Notes take the place of
 * the drawn tiles and the status strip, so that results can be compared as names, heights and
 * strings. In LiveTest, records may be published before or after startDevice, but the clock
 * helpers need a started host.
 */
#pragma once
// Live tiles on the simulator host: liveupdates, the file cache and the tile pages of one
// device on virtual time, talking to a real larkspan-server on loopback (or to the loopback
// fixture when a test needs a server that misbehaves).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/backend/file_manager.h"
#include "app/backend/networklib.h"
#include "app/foundation/style.h"
#include "app/livetiles/live_updates.h"
#include "app/livetiles/livetiles.h"
#include "reports_fixture.h"

namespace lark::testing {

using livetiles::LiveUpdates;
using livetiles::Payload;

// A short name for each payload, so a test compares whole sequences.
inline std::string describe(const Payload& p) {
    // The flags are tested in a fixed order and the first match wins. A Xur payload with both
    // noNewDataAvailable and isError reads "xur:nonew", and active counts only when none of the
    // three flags before it is set. Live data without a phase reads "?".
    if (p.source == Payload::Source::LiveData) {
        if (p.isError) return "error";
        return p.phase.value_or("?");
    }
    if (p.noNewDataAvailable) return "xur:nonew";
    if (p.isError) return "xur:error";
    if (p.torefresh) return "xur:torefresh";
    return p.active ? "xur:active" : "xur:inactive";
}

// Tiles as plain boxes: a mission entry's "h" (default 100) is its height, so stacking shows.
class BoxTiles final : public livetiles::TileFactory {
  public:
    // While this is unset, mission tiles ask for no icons. The host is put directly before the
    // entry's path, such as "/img/nightfall.png", so it should not end in a slash.
    struct Images {
        FileManager& fileManager;
        std::string host;
    };
    std::optional<Images> images;

    std::optional<livetiles::Tile> createNewMissionTile(const nlohmann::json& entry,
                                                        const std::string& kind) override {
        // The number becomes the second field of the Tile and gives the kind's fixed place. A kind
        // not listed here yields no tile at all.
        static const std::map<std::string, int> order{{"nightfall", 0},
                                                      {"heroicStrike", 1},
                                                      {"dailyChapter", 2},
                                                      {"weeklyCrucible", 3},
                                                      {"dailyCrucible", 4}};
        auto it = order.find(kind);
        if (it == order.end()) return std::nullopt;
        // The height falls back to 100 only when "h" is absent; an "h" that is not a number makes
        // nlohmann throw. The box's single child is its rectangle, which is the shape that the
        // icon below fills.
        auto g = box(kind, entry.value("h", 100.0));
        // The icon comes through the file cache, as a real tile's would.
        if (images && entry.contains("icon") && entry["icon"].is_string())
            images->fileManager.simpleFill(
                images->host + entry["icon"].get<std::string>(),
                std::static_pointer_cast<rt::DisplayObject>(g->childPtr(0)));
        return livetiles::Tile{g, it->second};
    }
    std::optional<livetiles::Tile> createNewArenaTile(const nlohmann::json& entry, int n) override {
        // Adding 5 puts arenas after the mission numbers 0 to 4: ARENA 1 gets 6.
        return livetiles::Tile{box("ARENA " + std::to_string(n), entry.value("h", 100.0)), n + 5};
    }
    std::shared_ptr<rt::Group> createArmsDayView(const nlohmann::json* armsDay) override {
        // A null record gives a box with another name, so a test can tell an empty view from a
        // filled one. The Xur view does the same.
        return box(armsDay ? "armsDay" : "noArmsDay", 50);
    }
    std::shared_ptr<rt::Group> createXurView(const Payload* payload) override {
        return box(payload ? "xur" : "noXur", 50);
    }

  private:
    // With anchor and position both at zero, the rectangle starts at the group's own origin. A box
    // of height 100 then covers 0 to 100, and its place in the stack can be read from its bounds.
    static std::shared_ptr<rt::Group> box(const std::string& name, double h) {
        auto g = std::make_shared<rt::Group>();
        g->setName(name);
        auto r = rt::newRect(*g, 0, 0, 320, h);
        r->setAnchor(0, 0);
        r->setPosition(0, 0);
        return g;
    }
};

// The strip's status lines, in order.
struct Notes final : ui::Notices {
    std::vector<std::string> lines;
    // Both overloads feed the same list and the notification type is dropped, so tests see the
    // wording and the order only.
    void showNotificationMessage(const std::string& text) override { lines.push_back(text); }
    void showNotificationMessage(const std::string& text, ui::NotificationType) override {
        lines.push_back(text);
    }
};

// Members are built in the order declared, and later ones are given earlier ones: live takes the
// address of net, and ctx takes style. Reordering them would hand over something not built yet.
struct LiveDevice {
    rt::Runtime& rt;
    NetworkLib net;
    Notes strip;
    // Another name for strip.lines, not a copy, so emptying one empties the other.
    std::vector<std::string>& notes = strip.lines;
    LiveUpdates live;
    FileManager fileManager;
    Style style = makeStyle(0.5, 2);
    BoxTiles tiles;
    livetiles::DrawContext ctx;
    std::vector<std::string> payloads;
    // Full payloads for tests that need more than the short name. takePayloads() does not empty
    // this list, so it keeps growing over the whole test.
    std::vector<Payload> received;
    std::unique_ptr<livetiles::TilePage> page;
    std::vector<std::unique_ptr<livetiles::TilePage>> left;  // kept for the test to look at

    LiveDevice(rt::Runtime& runtime, const std::string& backend,
               LiveUpdates::Settings settings = {})
        : rt(runtime),
          net(NetworkLib::Settings{backend, srvt::kApiKey, "larkspan"}, rt.services.http,
              rt.scheduler),
          live(LiveUpdates::Deps{rt.clock, rt.scheduler, rt.services.files, &net},
               std::move(settings)),
          fileManager(rt.services.http, rt.services.files, rt.transitions, rt.scheduler),
          ctx{style, rt.stage.width(), rt.stage.height(), rt.scheduler, rt.transitions} {
        live.link(strip);
    }
    ~LiveDevice() {
        // Runs before any member is torn down, so the page leaves while live, tiles and ctx still
        // exist. Pages in left were already destroyed by show().
        if (page) page->destroy();
    }

    // Registers a recorder in the callback slot, as a page would.
    void listen() {
        live.setCallback([this](const Payload& p) {
            payloads.push_back(describe(p));
            received.push_back(p);
        });
    }
    // Shows a tile page (1 to 4), leaving the one shown before.
    livetiles::TilePage& show(int tileId) {
        // The old page is destroyed before the next one is made, so two pages are not active
        // together. It is then moved into left, which keeps the object itself alive: after show(1)
        // and show(2), left holds page 1.
        if (page) {
            page->destroy();
            left.push_back(std::move(page));
        }
        page = livetiles::newTilePage(tileId, ctx, live, tiles);
        rt.stage.root().insert(page->group());
        return *page;
    }
    int count(const std::string& note) const {
        return static_cast<int>(std::count(notes.begin(), notes.end(), note));
    }
    // Returns what has gathered and leaves the list empty, so the next call gives only what came
    // since. takeNotes() works the same way.
    std::vector<std::string> takePayloads() { return std::exchange(payloads, {}); }
    std::vector<std::string> takeNotes() { return std::exchange(notes, {}); }
};

// Starts one device's live tiles on the host, against the backend at that address.
inline LiveDevice& startLiveDevice(sim::SimHost& host, const std::string& backend) {
    // Filled in while host.start runs the function below, which has to happen before start
    // returns. The host is handed the shared pointer, so the returned reference is good only as
    // long as the host keeps the device.
    LiveDevice* d = nullptr;
    host.start([&](rt::Runtime& runtime) -> std::shared_ptr<void> {
        auto dev = std::make_shared<LiveDevice>(runtime, backend);
        d = dev.get();
        return dev;
    });
    return *d;
}

// A live data record with the given mission kinds, each complete, expiring at `expires`.
inline nlohmann::json liveRecord(std::int64_t expires,
                                 const std::vector<std::string>& kinds = {"nightfall"}) {
    // Starts as an object so that an empty list of kinds gives {} and not null. The one expiry
    // time serves both the day and each mission.
    nlohmann::json missions = nlohmann::json::object();
    for (const auto& k : kinds)
        missions[k] = {{"pgcrImage", "/img/" + k + ".jpg"}, {"activityName", "Name of " + k},
                       {"activityTypeName", "Type"},        {"activityDescription", "Description"},
                       {"icon", "/img/" + k + ".png"},      {"levelTiers", nlohmann::json::array()},
                       {"expirationTime", expires},         {"destinationName", "Moon"}};
    return {{"dailyExpiration", expires}, {"missions", missions}};
}

// Times go in as given, so the test decides whether the present falls before, inside or after the
// visit. The stock is one category with a single item.
inline nlohmann::json xurRecord(std::int64_t start, std::int64_t end, std::int64_t next) {
    return {{"start", start},
            {"end", end},
            {"next", next},
            {"items", {{"Exotic Gear", nlohmann::json::array({{{"name", "Helm"}, {"hash", 1}}})}}}};
}

// Documents and caches lie under the server's folder, not the host's, so a second startDevice() in
// the same test finds the files of the first, as an app does after a restart.
class LiveTest : public ::testing::Test, protected LoopbackBackend {
  protected:
    std::unique_ptr<sim::SimHost> host;
    LiveDevice* device = nullptr;
    std::filesystem::path documents;

    void SetUp() override {
        startServer();
        documents = serverDir.path / "docs";
        std::filesystem::create_directories(documents);
    }
    void TearDown() override {
        // The host goes first, so the device is gone before the server it talks to.
        host.reset();
        server.reset();
    }

    // Each call replaces the host, and references to an earlier device are no longer valid
    // afterwards. An override points the device at another address while the fixture's own server
    // keeps running.
    LiveDevice& startDevice(std::int64_t start = kStart,
                            std::optional<std::string> backendOverride = std::nullopt,
                            LiveUpdates::Settings settings = {}) {
        host::HostOptions o = deviceHost(start);
        o.documents = documents.string();
        o.caches = (serverDir.path / "caches").string();
        host = std::make_unique<sim::SimHost>(o);
        *serverClock = start;
        const std::string address = backendOverride.value_or(backend);
        // The address and settings are captured by value, so the function does not depend on this
        // call's locals.
        host->start([this, address, settings](rt::Runtime& runtime) -> std::shared_ptr<void> {
            auto d = std::make_shared<LiveDevice>(runtime, address, settings);
            device = d.get();
            followDeviceClock(runtime);
            return d;
        });
        return *device;
    }

    std::int64_t now() const { return host->clock().nowSeconds(); }
    // Takes a point in time, not a span. With the clock at 5000 ms, advanceTo(7, 500) advances
    // 7000 + 500 - 5000 = 2500 ms. The target should not lie behind the clock.
    void advanceTo(std::int64_t epoch, double extraMs = 0) {
        host->advance(static_cast<double>(epoch) * 1000 + extraMs - host->clock().nowMs());
    }
    void settle() { host->settle(); }

    void publishLive(const nlohmann::json& record, std::int64_t expirationDate) {
        *serverClock = host ? now() : kStart;
        // expirationDate is sent beside the record and is separate from the dailyExpiration inside
        // it, so a test can set the two apart.
        auto r = admin("POST", "/admin/liveupdates",
                       nlohmann::json{{"data", record}, {"expirationDate", expirationDate}}.dump());
        // A failed ASSERT here leaves only this helper; the calling test is marked failed but runs
        // on.
        ASSERT_EQ(r.status, 200) << r.body;
    }
    void publishXur(const nlohmann::json& record) {
        *serverClock = host ? now() : kStart;
        auto r = admin("POST", "/admin/xur", record.dump());
        ASSERT_EQ(r.status, 200) << r.body;
    }
    // Leaves the server's clock as it stands, unlike the two helpers above.
    void publishLocation(const std::string& date, const std::string& text) {
        auto r = admin("POST", "/admin/xurlocation",
                       nlohmann::json{{"date", date}, {"locationText", text}}.dump());
        ASSERT_EQ(r.status, 200) << r.body;
    }

    void writeDocument(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete on
        // return. Binary mode keeps the text byte for byte.
        std::ofstream(documents / name, std::ios::binary) << text;
    }
    std::optional<nlohmann::json> readDocument(const std::string& name) const {
        std::ifstream in(documents / name, std::ios::binary);
        if (!in) return std::nullopt;
        std::stringstream ss;
        ss << in.rdbuf();
        // With exceptions turned off, broken text gives a discarded value. It is returned as the
        // string "not json", which keeps a damaged file apart from an absent one.
        auto v = nlohmann::json::parse(ss.str(), nullptr, false);
        if (v.is_discarded()) return nlohmann::json("not json");
        return v;
    }
    bool hasDocument(const std::string& name) const {
        return std::filesystem::exists(documents / name);
    }
};

}  // namespace lark::testing
