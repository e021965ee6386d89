#include "server/content/content_routes.h"

#include "server/conditional_get.h"
#include "server/content/html.h"
#include "server/content/item_pages.h"
#include "server/content/published.h"
#include "server/content/site_pages.h"
#include "server/log.h"
#include "server/query.h"

namespace lark::server {
namespace {

using nlohmann::json;

const std::string kNewsFile = "news.json";
constexpr int kReportsListed = 2000;

ApiResponse htmlResponse(std::string body, int status = 200) {
    ApiResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = std::make_shared<const std::string>(std::move(body));
    // Pages show live data: a reload must reach the server.
    r.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    return r;
}

ApiResponse notFoundPage(const std::string& what) {
    return htmlResponse(
        html::page("Not found", "", "<p class=\"empty\">" + html::escape(what) + "</p>"), 404);
}

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

std::filesystem::path ContentRoutes::imageFolder(const std::filesystem::path& dataFolder) {
    return dataFolder / "bungie";
}

ContentRoutes::ContentRoutes(const Settings& settings, Store& store, NowFn now)
    : reportLifetimeSeconds_(settings.reportLifetimeSeconds),
      store_(store),
      now_(std::move(now)),
      images_(imageFolder(settings.dataFolder)) {
    if (auto file = store_.file(kNewsFile)) {
        json list = json::parse(file->content, nullptr, false);
        if (list.is_array()) {
            for (const json& n : list) {
                if (n.is_object() && n.value("alert", json()).is_string() &&
                    n.value("sentAt", json()).is_number_integer()) {
                    news_.push_back({n["alert"], n["sentAt"]});
                }
            }
        } else {
            log::warn("the stored news list is not usable; the hub starts without it");
        }
    }
}

bool ContentRoutes::handle(const ApiRequest& r, const Reply& reply) {
    std::string path = r.target.substr(0, r.target.find('?'));
    bool ours = startsWith(path, "/bungie/") || path == "/itemdb" || startsWith(path, "/itemdb/") ||
                path == "/" || startsWith(path, "/services/larkspan/hub") ||
                startsWith(path, "/pages/") || path == "/store/larkspan";
    if (!ours) return false;
    if (r.method != "GET") {
        reply(ApiResponse::error({405, errc::kBadRequest, "use GET"}));
        return true;
    }
    if (startsWith(path, "/bungie/")) {
        auto relative = shelfPath(std::string_view(path).substr(8));
        if (!relative) {
            reply(notFoundPage("No such image."));
        } else {
            image(*relative, r, reply);
        }
        return true;
    }
    if (path == "/" || path == "/services/larkspan/hub" || path == "/services/larkspan/hub/") {
        reply(htmlResponse(hub()));
        return true;
    }
    if (path == "/itemdb" || path == "/itemdb/" || startsWith(path, "/itemdb/items/")) {
        auto xur = store_.latestXurRecord();
        auto live = currentLiveData(store_, now_());
        const json* x = xur ? &*xur : nullptr;
        const json* l = live ? &*live : nullptr;
        if (!startsWith(path, "/itemdb/items/")) {
            reply(htmlResponse(itemIndexPage(x, l)));
            return true;
        }
        std::string segment = path.substr(std::string("/itemdb/items/").size());
        if (auto page = itemPage(segment, x, l)) {
            reply(htmlResponse(std::move(*page)));
        } else {
            reply(htmlResponse(noItemPage(segment), 404));
        }
        return true;
    }
    if (startsWith(path, "/pages/")) {
        if (auto page = sitePage(std::string_view(path).substr(7))) {
            reply(htmlResponse(std::move(*page)));
        } else {
            reply(notFoundPage("No such page."));
        }
        return true;
    }
    if (path == "/store/larkspan") {
        reply(htmlResponse(storePage()));
        return true;
    }
    reply(notFoundPage("No such page."));
    return true;
}

void ContentRoutes::image(const std::string& relative, const ApiRequest& r, const Reply& reply) {
    auto file = images_.find(relative);
    if (!file) return reply(notFoundPage("No such image."));
    ApiResponse res;
    res.contentType = file->contentType;
    res.headers = {{"ETag", file->etag},
                   {"Last-Modified", httpDate(file->modified)},
                   {"Cache-Control", "public, max-age=3600"},
                   {"X-Content-Type-Options", "nosniff"}};
    if (clientHasVersion(r.headers, file->etag, file->modified)) {
        res.status = 304;
    } else {
        res.body = std::move(file->bytes);
    }
    reply(std::move(res));
}

bool ContentRoutes::handleAdmin(const std::string& route, const ApiRequest& r, const Reply& reply) {
    if (route != "image") return false;
    auto fail = [&](std::string why) {
        reply(ApiResponse::error({400, errc::kInvalidParameter, std::move(why)}));
    };
    if (r.method != "POST") {
        reply(ApiResponse::error({405, errc::kBadRequest, "use POST"}));
        return true;
    }
    std::size_t q = r.target.find('?');
    auto params = parseQueryString(q == std::string::npos ? "" : r.target.substr(q + 1));
    if (auto* e = std::get_if<ApiError>(&params)) {
        reply(ApiResponse::error(*e));
        return true;
    }
    auto& p = std::get<0>(params);
    if (!p.count("path")) {
        fail("give the image's path: /admin/image?path=/img/example.png");
        return true;
    }
    std::string wanted = p.at("path");
    // The path is already decoded once as a query value; the shelf's own decoding must not
    // turn a literal "%2e%2e" into "..".
    if (wanted.find('%') != std::string::npos) {
        fail("the image path may not contain \"%\"");
        return true;
    }
    auto relative = shelfPath(wanted.substr(wanted.rfind('/', 0) == 0 ? 1 : 0));
    if (!relative) {
        fail("the image path must be relative segments without \".\" at their start");
        return true;
    }
    if (auto why = images_.publish(*relative, r.body)) {
        fail(*why);
        return true;
    }
    reply(
        ApiResponse::result(json{{"published", "/bungie/" + *relative}, {"bytes", r.body.size()}}));
    return true;
}

void ContentRoutes::newsSent(const std::string& alert, const json&, std::int64_t time) {
    json list = json::array();
    {
        std::lock_guard lock(newsMutex_);
        news_.push_front({alert, time});
        while (news_.size() > kNewsKept) news_.pop_back();
        for (const NewsItem& n : news_) list.push_back({{"alert", n.alert}, {"sentAt", n.sentAt}});
    }
    if (!store_.putFile(kNewsFile, list.dump(-1, ' ', false, json::error_handler_t::replace),
                        time)) {
        log::warn("the news list could not be stored; the hub shows it until a restart");
    }
}

PlaceNames ContentRoutes::places() {
    auto file = store_.file("eventdb.txt");
    std::lock_guard lock(placesMutex_);
    if (!file) return {};
    if (file->etag != placesTag_) {
        places_ = placeNames(file->content);
        placesTag_ = file->etag;
    }
    return places_;
}

std::string ContentRoutes::hub() {
    HubInputs in;
    in.now = now_();
    in.reportWindowSeconds = reportLifetimeSeconds_;
    in.reports = store_.recentReports(in.now - reportLifetimeSeconds_, kReportsListed);
    in.places = places();
    in.live = currentLiveData(store_, in.now);
    in.xur = store_.latestXurRecord();
    if (in.xur && in.xur->contains("start") && (*in.xur)["start"].is_number()) {
        in.xurLocation =
            xurLocationText(store_, static_cast<std::int64_t>((*in.xur)["start"].get<double>()));
    }
    {
        std::lock_guard lock(newsMutex_);
        in.news.assign(news_.begin(), news_.end());
    }
    return hubPage(in);
}

}  // namespace lark::server
