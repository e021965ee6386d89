// The server's own content: the image host, the hub page, the item database and the pages
// that stand in for community sites.
#include <fstream>

#include "server/content/content_routes.h"
#include "server/content/published.h"
#include "server/content/seed_images.h"
#include "server_fixture.h"

namespace lark::server::testing {
namespace {

using nlohmann::json;

// Enough of a PNG for the signature check; the server never decodes images.
std::string png(const std::string& tail) {
    // The eight bytes are the complete PNG signature. The tail tells one picture from another when
    // a test compares bodies.
    return std::string("\x89PNG\r\n\x1a\n", 8) + tail;
}

class Content : public ServerTest {
  protected:
    ClientResponse get(const std::string& target, std::map<std::string, std::string> headers = {}) {
        return send({"GET", target, std::move(headers), ""});
    }
    // The path goes into the query as written, without escaping, so a percent sign in a test path
    // is decoded by the server like that of any client. The last argument sends the request to the
    // admin listener, while get() leaves it out.
    ClientResponse publishImage(const std::string& path, const std::string& bytes) {
        return send({"POST", "/admin/image?path=" + path, {{"X-Admin-Key", kAdminKey}}, bytes},
                    true);
    }
    // Lets a test put files into the folder directly, past the checks of the publish call.
    std::filesystem::path shelf() const { return ContentRoutes::imageFolder(settings.dataFolder); }
};

TEST_F(Content, PublishedImageIsServedWithValidatorsAndAnswers304ToThem) {
    ASSERT_EQ(publishImage("/img/icons/strike.png", png("one")).status, 200);
    auto first = get("/bungie/img/icons/strike.png");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body, png("one"));
    EXPECT_EQ(first.headers["content-type"], "image/png");
    // Both validators are kept from this first answer, because the requests below send them back
    // unchanged.
    const std::string etag = first.headers["etag"];
    const std::string modified = first.headers["last-modified"];
    ASSERT_FALSE(etag.empty());
    ASSERT_FALSE(modified.empty());

    auto byTag = get("/bungie/img/icons/strike.png", {{"If-None-Match", etag}});
    EXPECT_EQ(byTag.status, 304);
    EXPECT_TRUE(byTag.body.empty());
    // The date alone is enough for a 304, and the query after the path plays no part in finding
    // the file.
    EXPECT_EQ(get("/bungie/img/icons/strike.png?v=2", {{"If-Modified-Since", modified}}).status,
              304);

    // A new picture at the same path is served at once, under a new tag.
    ASSERT_EQ(publishImage("/img/icons/strike.png", png("two, a longer one")).status, 200);
    // The old tag goes along on purpose: if the tag did not follow the picture, this would be a
    // 304 and a client would keep the old one. Last-Modified counts whole seconds, so two quick
    // publishes may share a date.
    auto second = get("/bungie/img/icons/strike.png", {{"If-None-Match", etag}});
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, png("two, a longer one"));
    EXPECT_NE(second.headers["etag"], etag);

    // A file dropped into the folder by hand is served too, with its own type.
    std::ofstream(shelf() / "img" / "pgcr.jpg", std::ios::binary) << "\xff\xd8\xff\xe0 jpeg";
    // The unnamed stream above is closed at the end of its statement, so the bytes are in the file
    // before this request. A stream creates no folders; the img folder has to be there from the
    // publish.
    auto jpeg = get("/bungie/img/pgcr.jpg");
    EXPECT_EQ(jpeg.status, 200);
    EXPECT_EQ(jpeg.headers["content-type"], "image/jpeg");
}

TEST_F(Content, ImagePathsThatCouldLeaveTheFolderAreNotFound) {
    // One good image first, so that the refusals below are about the path and not about an empty
    // shelf.
    ASSERT_EQ(publishImage("/img/a.png", png("a")).status, 200);
    // It carries a valid signature, so a content check would let it through; the path has to be
    // what stops it.
    std::ofstream(settings.dataFolder / "secret.png", std::ios::binary) << png("secret");
    // The name of the link is harmless and lies inside the folder. Just its target is outside,
    // which the text of the path cannot show.
    std::filesystem::create_symlink(settings.dataFolder / "secret.png", shelf() / "link.png");
    for (const char* target :
         {"/bungie/../secret.png", "/bungie/%2e%2e/secret.png", "/bungie/img/../../secret.png",
          "/bungie/img/%2E%2E/%2E%2E/secret.png", "/bungie/..%2fsecret.png",
          "/bungie/img/..%5c..%5csecret.png", "/bungie/.seeded", "/bungie/img/.hidden.png",
          "/bungie/link.png", "/bungie/", "/bungie//img/a.png", "/bungie/img/a.png%00.txt",
          "/bungie/img/a%zz.png", "/bungie/img", "/bungie/img/missing.png"}) {
        // The list has dots plain and escaped in both cases, escaped slashes and backslashes,
        // hidden names, an empty path, a doubled slash, a zero byte, a broken escape, a folder and
        // a missing file. They share one answer, 404.
        auto r = get(target);
        EXPECT_EQ(r.status, 404) << target;
        // Several targets contain this word themselves, so the check also fails if the error page
        // repeats the path it was asked for.
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << target;
    }
    // The image published at the start is still served, so the 404s did not come from a shelf that
    // refuses everything.
    EXPECT_EQ(get("/bungie/img/a.png").status, 200);
    // The path exists but is read-only here: the method is refused with 405, not the path with
    // 404.
    EXPECT_EQ(send({"POST", "/bungie/img/a.png", {}, ""}).status, 405);
}

TEST_F(Content, ImagePublishRefusesWhatCannotBeServedAsThatImage) {
    struct Case {
        const char* path;
        // A std::string and not a char pointer, because the WebP case holds zero bytes. Its length
        // of 16 is given outright (4 for RIFF, 4 zeros, 4 for WEBP, 4 for the chunk name); without
        // it the text would end after RIFF.
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"/img/ok.webp", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), 200},
        {"/img/x.svg", "<svg/>", 400},                   // not an image kind served here
        {"/img/x.png", "\xff\xd8\xff jpeg bytes", 400},  // content and extension disagree
        {"/img/x.png", "", 400},                         // empty
        {"/img/../x.png", png("x"), 400},                // leaves the folder
        {"/img/%252e%252e/x.png", png("x"), 400},        // decoded twice would leave it
        {"/.seeded.png", png("x"), 400},                 // hidden
        {"", png("x"), 400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(publishImage(c.path, c.bytes).status, c.status) << c.path;
    }
    EXPECT_FALSE(std::filesystem::exists(settings.dataFolder / "x.png"));
    // Path and bytes are good and the listener is the right one; the missing key alone gives the
    // 401.
    EXPECT_EQ(send({"POST", "/admin/image?path=/img/y.png", {}, png("y")}, true).status, 401);
}

TEST_F(Content, SeedingImagesWritesMissingOnesUpdatesItsOwnAndKeepsPublishedOnes) {
    TempDir seed;
    std::filesystem::create_directories(seed.path / "img");
    // Opening the stream empties an existing file, so a second put under the same name replaces
    // the picture. This writes to the seed folder, and nothing reaches the shelf until seedImages
    // runs.
    auto put = [&](const char* name, const std::string& bytes) {
        std::ofstream(seed.path / "img" / name, std::ios::binary) << bytes;
    };
    put("a.png", png("a1"));
    put("b.png", png("b1"));
    put("notes.txt", "not an image");
    // The running server's own shelf, so what is seeded here can be fetched at once. The reference
    // belongs to this server, and the test does not restart it.
    ImageShelf& images = server->content().images();
    auto first = seedImages(seed.path, images);
    // The result is either the counts or an error text. The text is read only when the assertion
    // fails, so std::get does not throw on success.
    ASSERT_TRUE(std::holds_alternative<SeededImages>(first)) << std::get<std::string>(first);
    // Three files lie in the seed folder, and notes.txt is not counted among those written.
    EXPECT_EQ(std::get<SeededImages>(first).written, 2);
    EXPECT_EQ(get("/bungie/notes.txt").status, 404);

    // From here on b.png is a published picture and no longer the one that seeding wrote.
    ASSERT_EQ(publishImage("/img/b.png", png("published by hand")).status, 200);
    put("a.png", png("a2, redrawn"));
    put("b.png", png("b2, redrawn"));
    auto second = std::get<SeededImages>(seedImages(seed.path, images));
    // Both seed files changed, but just a.png is replaced; b.png is counted as kept, because the
    // published picture wins over the seed.
    EXPECT_EQ(second.written, 1);
    EXPECT_EQ(second.keptPublished, 1);
    EXPECT_EQ(get("/bungie/img/a.png").body, png("a2, redrawn"));
    EXPECT_EQ(get("/bungie/img/b.png").body, png("published by hand"));
    // Nothing changed since the last run, so seeding again writes nothing: a.png already matches
    // its seed and b.png stays published.
    EXPECT_EQ(std::get<SeededImages>(seedImages(seed.path, images)).written, 0);
}

TEST_F(Content, HubListsAReportMadeAMomentBeforeWithNewsAndEscapedData) {
    publishEventDb();
    auto empty = get("/services/larkspan/hub/?ref=17");
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(empty.headers["cache-control"], "no-store");
    EXPECT_NE(empty.body.find("No reports right now."), std::string::npos);

    // Two devices report the same place, which the page must join into one entry with a count of
    // 2.
    ASSERT_EQ(call("submitReport", report(10, 1, device(1))).status, 200);
    ASSERT_EQ(call("submitReport", report(10, 1, device(2))).status, 200);
    json live = {{"dailyExpiration", kStart + 3600},
                 {"missions",
                  {{"nightfall",
                    {{"activityName", "The <script>alert(1)</script> Vault"},
                     {"destinationName", "Moon"},
                     {"expirationTime", kStart + 7200}}}}}};
    // The record expires at kStart + 3600, so it is still current when the page is read 30 seconds
    // from the start.
    ASSERT_EQ(
        adminPost("liveupdates", json{{"data", live}, {"expirationDate", kStart + 3600}}.dump())
            .status,
        200);
    ASSERT_EQ(adminPost("push", json{{"alert", "Iron Banner & friends are live"}}.dump()).status,
              200);
    advance(30);

    auto hub = get("/services/larkspan/hub/?ref=18");
    ASSERT_EQ(hub.status, 200);
    const std::string& b = hub.body;
    // The report gives location 10 and planet 1 as numbers, so the page has to look up both names.
    EXPECT_NE(b.find("STEPPES"), std::string::npos);
    EXPECT_NE(b.find("EARTH"), std::string::npos);
    EXPECT_NE(b.find("2 players reported"), std::string::npos);
    EXPECT_NE(b.find("30s ago"), std::string::npos);
    EXPECT_NE(b.find("The &lt;script&gt;alert(1)&lt;/script&gt; Vault"), std::string::npos);
    // This holds for the whole page, so the hub's own markup may not contain a bare script tag
    // either.
    EXPECT_EQ(b.find("<script>"), std::string::npos);
    EXPECT_NE(b.find("Iron Banner &amp; friends are live"), std::string::npos);
    // The mission ends at 7200 and the clock stands at 30, which leaves 7170 seconds: 1 hour, 59
    // minutes and 30 seconds, with the seconds dropped.
    EXPECT_NE(b.find("1h 59m left"), std::string::npos);

    // The news outlives a restart; the reports leave the page with their lifetime.
    restartServer();
    // The reports are now 30 seconds older than their lifetime. The root path gives the same hub
    // page.
    advance(settings.reportLifetimeSeconds);
    auto later = get("/");
    EXPECT_NE(later.body.find("Iron Banner &amp; friends are live"), std::string::npos);
    EXPECT_EQ(later.body.find("STEPPES"), std::string::npos);
}

TEST_F(Content, ItemDatabaseAnswersTheLinksTheAppBuilds) {
    json xur = {{"start", kStart - 60},
                {"end", kStart + 3600},
                {"next", kStart + 7200},
                {"items",
                 {{"Exotic Gear",
                   {{{"name", "Red Moon"},
                     {"hash", 77},
                     {"tiertype", 6},
                     {"type", "Hand Cannon"},
                     {"icon", "/img/items/red_moon.png"},
                     {"desc", "Sings <softly>."},
                     {"pr_stats", {{"name", "Attack"}, {"value", 290}}},
                     {"stats",
                      {{{"name", "Impact"}, {"value", 50}}, {{"name", "Magazine"}, {"value", 12}}}},
                     {"perks",
                      {{{"name", "Tidal Pull"},
                        {"desc", "Reloads itself."},
                        {"icon", "/img/perks/tide.png"}}}}},
                    {{"name", "Hawk Moon"}, {"hash", "7/A b"}, {"type", "Hand Cannon"}}}}}}};
    // This record is the one thing published here, so the item pages below are made from it.
    ASSERT_EQ(adminPost("xur", xur.dump()).status, 200);

    // The hash before the dash finds the item. The name after it may differ in case or be
    // outdated, and a query is ignored.
    for (const char* link : {"/itemdb/items/77-red%20moon", "/itemdb/items/77-red%20Moon",
                             "/itemdb/items/77-RED%20MOON?x=1", "/itemdb/items/77-old%20name"}) {
        auto page = get(link);
        ASSERT_EQ(page.status, 200) << link;
        EXPECT_NE(page.body.find("<title>Red Moon</title>"), std::string::npos);
        EXPECT_NE(page.body.find("src=\"/bungie/img/items/red_moon.png\""), std::string::npos);
        EXPECT_NE(page.body.find("Sings &lt;softly&gt;."), std::string::npos);
        // The bar's width is the stat's value in percent, here Impact with 50.
        EXPECT_NE(page.body.find("width:50%"), std::string::npos);
        EXPECT_NE(page.body.find("Tidal Pull"), std::string::npos);
    }
    EXPECT_EQ(get("/itemdb/items/78-red%20moon").status, 404);
    EXPECT_EQ(get("/itemdb/items/7-red%20moon").status, 404);
    // A hash that holds a slash or a space stays one path segment of the link.
    auto hawk = get("/itemdb/items/7%2fa%20b-hawk%20moon");
    // The link is in lower case while the hash was published with a capital A, so hashes are
    // compared without regard to case.
    ASSERT_EQ(hawk.status, 200);
    EXPECT_NE(hawk.body.find("<title>Hawk Moon</title>"), std::string::npos);
    auto index = get("/itemdb/");
    EXPECT_NE(index.body.find("href=\"/itemdb/items/77-red%20moon\""), std::string::npos);
    EXPECT_NE(index.body.find("href=\"/itemdb/items/7%2fa%20b-hawk%20moon\""), std::string::npos);
}

TEST(ItemLink, EscapesEveryByteButLettersDigitsAndUnderscoreInLowerCaseHex) {
    struct Case {
        json item;
        std::optional<std::string> link;
    };
    // The dash in Hawk-Eye_2 is escaped, so the one bare dash in a link divides hash from name.
    // The hash 1.0 is written as 1. Ã keeps its bytes c3 83, so lower-casing touches ASCII letters
    // alone. Without a name or a hash there is no link.
    const Case cases[] = {
        {{{"name", "Red Moon"}, {"hash", 77}}, "77-red%20moon"},
        {{{"name", "Hawk-Eye_2"}, {"hash", "h9"}}, "h9-hawk%2deye_2"},
        {{{"name", "Xûr's Ã"}, {"hash", 1.0}}, "1-x%c3%bbr%27s%20%c3%83"},
        {{{"name", "Red Moon"}, {"hash", "7/A b"}}, "7%2fa%20b-red%20moon"},
        {{{"name", "No Hash"}}, std::nullopt},
        {{{"hash", 5}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(itemLinkSegment(c.item), c.link) << c.item.dump();
}

TEST_F(Content, EveryWebRowOfTheDeploymentOpensAPageThatGivesTheSitesAddress) {
    std::ifstream in(std::string(LARK_SOURCE_DIR) + "/resources/config/deployment.json");
    json deployment = json::parse(in);
    // Each row has its own path after the host, so a new row in the deployment file needs an entry
    // here to be opened. The hub row is checked below.
    const std::map<std::string, std::string> paths = {
        {"bungie", "/en/news"}, {"the100", "/community"}, {"lfg", "/"},
        {"exotics", "/"},       {"checklist", "/"},       {"ghosts", "/ghosts/"}};
    for (const auto& [row, path] : paths) {
        // A row missing from the file reads as null, and turning null into a string throws, which
        // fails the test.
        std::string host = deployment["web"][row];
        ASSERT_EQ(host.rfind("{backend}", 0), 0u) << row;
        // The check above makes this cut valid: {backend} is 9 characters long, and what follows
        // is the path on this server.
        auto page = get(host.substr(9) + path + "?ref=42");
        EXPECT_EQ(page.status, 200) << row;
        EXPECT_NE(page.body.find("href=\"https://"), std::string::npos) << row;
    }
    std::string hub = deployment["web"]["hub"];
    EXPECT_EQ(get(hub.substr(9) + "/services/larkspan/hub/").status, 200);
    // An unknown name under /pages/ is a 404, so the pages above do not come from a catch-all.
    EXPECT_EQ(get("/pages/nowhere/").status, 404);
    EXPECT_EQ(get("/store/larkspan").status, 200);
}

}  // namespace
}  // namespace lark::server::testing
