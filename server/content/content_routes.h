#pragma once
// The routes of the server's content, taken by the Api before it answers "no such route":
//   GET /bungie/<path>            the image shelf (ETag, Last-Modified, 304)
//   GET /itemdb/, /itemdb/items/<hash>-<name>   the item database
//   GET /, /services/larkspan/hub/                the hub page
//   GET /pages/<site>/...          the community sites' stand-in pages
//   GET /store/larkspan            the app store stand-in page
// and on the admin listener POST /admin/image?path=<path> (the raw image as the body).
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "server/api.h"
#include "server/content/hub_page.h"
#include "server/content/image_shelf.h"

namespace lark::server {

class ContentRoutes {
  public:
    static constexpr std::size_t kNewsKept = 20;

    ContentRoutes(const Settings& settings, Store& store, NowFn now);

    // True when the path is one of the content routes; `reply` has then been or will be called.
    bool handle(const ApiRequest& request, const Reply& reply);
    bool handleAdmin(const std::string& route, const ApiRequest& request, const Reply& reply);
    // A breaking-news push went out; the hub lists the latest ones, across restarts.
    void newsSent(const std::string& alert, const nlohmann::json& data, std::int64_t time);

    ImageShelf& images() { return images_; }
    // The shelf's folder below a data folder.
    static std::filesystem::path imageFolder(const std::filesystem::path& dataFolder);

  private:
    void image(const std::string& relative, const ApiRequest& request, const Reply& reply);
    std::string hub();
    PlaceNames places();

    const int reportLifetimeSeconds_;
    Store& store_;
    NowFn now_;
    ImageShelf images_;

    std::mutex newsMutex_;
    std::deque<NewsItem> news_;  // newest first

    std::mutex placesMutex_;
    std::string placesTag_;
    PlaceNames places_;
};

}  // namespace lark::server
