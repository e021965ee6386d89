#include "runtime/sim/faults.h"

#include <cerrno>

#include "runtime/net/http_client.h"

namespace lark::sim {

namespace {

constexpr std::pair<HttpFault, const char*> kFaultNames[] = {
    {HttpFault::None, "none"},       {HttpFault::Truncate, "truncate"},
    {HttpFault::Timeout, "timeout"}, {HttpFault::Duplicate, "duplicate"},
    {HttpFault::Reorder, "reorder"},
};

}  // namespace

std::optional<HttpFault> httpFaultFor(std::string_view word) {
    for (const auto& [fault, name] : kFaultNames)
        if (word == name) return fault;
    return std::nullopt;
}

std::optional<int> diskFaultFor(std::string_view word) {
    if (word == "ok") return 0;
    if (word == "ENOSPC") return ENOSPC;
    if (word == "EIO") return EIO;
    return std::nullopt;
}

const char* httpFaultName(HttpFault fault) {
    for (const auto& [f, name] : kFaultNames)
        if (f == fault) return name;
    return "none";
}

FaultyHttp::FaultyHttp(net::QtHttp& inner, rt::Scheduler& scheduler, const rt::Files& files,
                       int defaultTimeoutMs)
    : inner_(inner), scheduler_(scheduler), files_(files), defaultTimeoutMs_(defaultTimeoutMs) {}

void FaultyHttp::inject(HttpFault fault, int count) {
    fault_ = fault;
    left_ = fault == HttpFault::None ? 0 : count;
}

nlohmann::json FaultyHttp::dump() const {
    return {{"fault", httpFaultName(fault_)},
            {"left", left_},
            {"faulted", faulted_},
            {"held", held_.size()}};
}

HttpFault FaultyHttp::take() {
    const HttpFault f = fault_;
    if (f != HttpFault::None) {
        ++faulted_;
        if (left_ > 0 && --left_ == 0) fault_ = HttpFault::None;
    }
    return f;
}

FaultyHttp::RequestId FaultyHttp::add(HttpFault fault) {
    const RequestId id = ++nextId_;
    pending_[id].fault = fault;
    return id;
}

int FaultyHttp::timeoutOf(const rt::HttpRequest& req) const {
    return req.timeoutMs > 0 ? req.timeoutMs : defaultTimeoutMs_;
}

void FaultyHttp::arrived(RequestId id, std::function<void()> deliver) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    Pending& p = it->second;
    p.answered = true;
    switch (p.fault) {
        case HttpFault::Timeout:
            // Too late: the time-out (already scheduled) answers instead.
            return;
        case HttpFault::Reorder:
            p.deliver = std::move(deliver);
            held_.push_back(id);
            flushHeld();
            return;
        case HttpFault::Duplicate:
            pending_.erase(it);
            deliver();
            scheduler_.after(0, deliver, life_.guard());
            return;
        case HttpFault::None:
        case HttpFault::Truncate:
            pending_.erase(it);
            deliver();
            return;
    }
}

void FaultyHttp::timedOut(RequestId id, std::function<void()> deliverError) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    if (it->second.inner && !it->second.answered) inner_.cancel(it->second.inner);
    pending_.erase(it);
    deliverError();
}

// Once nothing else is on its way, the held answers go out, the last to come first.
void FaultyHttp::flushHeld() {
    if (inner_.inFlight() > 0) return;
    std::vector<RequestId> held;
    held.swap(held_);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        auto p = pending_.find(*it);
        if (p == pending_.end()) continue;
        auto deliver = std::move(p->second.deliver);
        pending_.erase(p);
        deliver();
    }
}

FaultyHttp::RequestId FaultyHttp::request(rt::HttpRequest req,
                                          std::function<void(const rt::HttpResponse&)> done) {
    const HttpFault fault = take();
    const RequestId id = add(fault);
    if (fault == HttpFault::Timeout) {
        scheduler_.after(
            timeoutOf(req),
            [this, id, done] {
                timedOut(id, [done] {
                    rt::HttpResponse r;
                    r.isError = true;
                    r.errorMessage = "the request timed out";
                    done(r);
                });
            },
            life_.guard());
    }
    const RequestId inner = static_cast<rt::Http&>(inner_).request(
        std::move(req),
        [this, id, fault, done](const rt::HttpResponse& response) {
            rt::HttpResponse r = response;
            if (fault == HttpFault::Truncate) r.body.resize(r.body.size() / 2);
            arrived(id, [done, r] { done(r); });
        },
        life_.guard());
    // An answer given at once (a bad address) has already been dealt with.
    if (auto it = pending_.find(id); it != pending_.end()) it->second.inner = inner;
    return id;
}

FaultyHttp::RequestId FaultyHttp::download(rt::HttpRequest req, rt::Directory dir,
                                           std::string filename,
                                           std::function<void(const rt::DownloadResult&)> done) {
    const HttpFault fault = take();
    const RequestId id = add(fault);
    // A late answer must not replace the file the app keeps: it lands beside it, and goes.
    std::string target = filename;
    if (fault == HttpFault::Timeout) {
        target += ".late-" + std::to_string(id);
        scheduler_.after(
            timeoutOf(req),
            [this, id, dir, done] {
                timedOut(id, [dir, done] {
                    rt::DownloadResult r;
                    r.isError = true;
                    r.errorMessage = "the request timed out";
                    r.directory = dir;
                    done(r);
                });
            },
            life_.guard());
    }
    const RequestId inner = static_cast<rt::Http&>(inner_).download(
        std::move(req), dir, target,
        [this, id, fault, dir, target, done](const rt::DownloadResult& result) {
            if (fault == HttpFault::Timeout) {
                if (!result.filename.empty()) files_.remove(dir, result.filename);
                arrived(id, {});
                return;
            }
            if (fault == HttpFault::Truncate && !result.filename.empty()) {
                if (auto bytes = files_.read(dir, result.filename)) {
                    bytes->resize(bytes->size() / 2);
                    files_.write(dir, result.filename, *bytes);
                }
            }
            arrived(id, [done, result] { done(result); });
        },
        life_.guard());
    // An answer given at once (a bad address) has already been dealt with.
    if (auto it = pending_.find(id); it != pending_.end()) it->second.inner = inner;
    return id;
}

void FaultyHttp::cancel(RequestId id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    if (!it->second.answered) inner_.cancel(it->second.inner);
    pending_.erase(it);
    std::erase(held_, id);
}

}  // namespace lark::sim
