#pragma once
// Network faults for the simulator: the app's HTTP service with answers cut short, late past
// their time-out, given twice or in the reverse order, switched on by the script's `http` step
// (docs/simulator.md). Every request still reaches the real network.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/http.h"
#include "runtime/lifetime.h"
#include "runtime/scheduler.h"

namespace lark::net {
class QtHttp;
}

namespace lark::sim {

enum class HttpFault {
    None,
    Truncate,   // the answer's body arrives cut to half (a download's file too)
    Timeout,    // the answer comes after the request's time-out: the app gets a time-out error
    Duplicate,  // the app is given the answer twice
    Reorder,    // answers are held while others are on their way, then given newest first
};
// "none", "truncate", "timeout", "duplicate", "reorder"; nullopt for any other word.
std::optional<HttpFault> httpFaultFor(std::string_view word);
const char* httpFaultName(HttpFault fault);

// Disk faults (runtime/files.h, Files::failWrites): "ok" is 0, "ENOSPC" and "EIO" their
// errors; nullopt for any other word.
std::optional<int> diskFaultFor(std::string_view word);

class FaultyHttp final : public rt::Http {
  public:
    FaultyHttp(net::QtHttp& inner, rt::Scheduler& scheduler, const rt::Files& files,
               int defaultTimeoutMs);

    // The fault for the next `count` requests (0: every request until the next call).
    void inject(HttpFault fault, int count = 0);
    HttpFault fault() const { return fault_; }
    nlohmann::json dump() const;

    RequestId request(rt::HttpRequest req,
                      std::function<void(const rt::HttpResponse&)> done) override;
    RequestId download(rt::HttpRequest req, rt::Directory dir, std::string filename,
                       std::function<void(const rt::DownloadResult&)> done) override;
    void cancel(RequestId id) override;

  private:
    // One request, with its fault and whichever answer it waits for.
    struct Pending {
        HttpFault fault = HttpFault::None;
        RequestId inner = 0;
        bool answered = false;          // the real answer is in (held, or dropped as too late)
        std::function<void()> deliver;  // gives the app the answer that came
    };
    HttpFault take();
    RequestId add(HttpFault fault);
    void arrived(RequestId id, std::function<void()> deliver);
    void timedOut(RequestId id, std::function<void()> deliverError);
    void flushHeld();
    int timeoutOf(const rt::HttpRequest& req) const;

    net::QtHttp& inner_;
    rt::Scheduler& scheduler_;
    const rt::Files& files_;
    int defaultTimeoutMs_;
    HttpFault fault_ = HttpFault::None;
    int left_ = 0;  // requests the fault still applies to; 0 for all
    std::map<RequestId, Pending> pending_;
    std::vector<RequestId> held_;  // answers held back for a reversed order, oldest first
    RequestId nextId_ = 0;
    int faulted_ = 0;    // requests given a fault so far
    rt::Lifetime life_;  // last: it ends first, before what the callbacks use
};

}  // namespace lark::sim
