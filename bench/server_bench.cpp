// Load driver for larkspan-server: many keep-alive clients on loopback against a server started
// in this process (its own I/O threads, its own SQLite file on disk), in three runs:
//   polls    getRecentEvents as fast as the clients can ask: requests per second per core;
//   reports  submitReport with a new device each time, sustained; the rows are counted after
//            the server has shut down and must equal the reports it confirmed;
//   mixed    polls and reports at fixed rates, latency measured from each request's planned
//            send time (so a stalled server cannot hide its queue), p50/p99/max;
//   objects  the app's LiveUpdates query as fast as the clients can ask: requests per second
//            per core, p99 and max (run it with --server-threads 1, 2 and 4);
//   stalls   a flood of reports from new devices beside a probe that reports every 20 ms:
//            the probe's worst wait shows any stall of the request path, and the process's
//            resident memory after the flood what the per-device state costs;
//   images   the image host as the app's file cache revalidates it: GET /bungie/<path> of a
//            published picture with its ETag, answered 304: requests per second per core.
// bench_server_bench [--seconds N] [--server-threads N] [--client-threads N] [--run NAME]...
//                    [--poll-rate R] [--report-rate R] [--connections N]
//                    [--sync-every-commit true|false] [--data PARENT_DIR] [--store URL]
// Build Release for figures that mean anything.
#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/api.h"
#include "server/content/content_routes.h"
#include "server/server.h"
#include "server/store.h"
#include "server/timings.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kApiKey = "11111111-2222-4333-8444-555555555555";
constexpr const char* kAppId = "bench";

struct Options {
    int seconds = 10;
    int serverThreads = 1;
    int clientThreads = 4;
    int connections = 64;
    double pollRate = 12500;
    double reportRate = 5600;
    bool syncEveryCommit = false;
    std::int64_t walLimitMiB = 16;
    std::string dataParent = "/tmp";  // where each run's data folder is made
    // stalls: the flood ends after this many reports (0: when the seconds are up).
    std::uint64_t maxReports = 0;
    // stalls: the flood's reports per second over all its connections (0: as fast as answered).
    double floodRate = 0;
    int ioBusyLimitMs = lark::server::Settings{}.ioBusyLimitMs;
    // CPUs for the server's threads and for the load driver's (empty: wherever the kernel
    // likes); disjoint sets keep the two from taking each other's time.
    std::string serverCpus, clientCpus;
    // The server's store setting: "sqlite" (a file in the run's data folder) or a
    // postgresql:// connection string.
    std::string store = "sqlite";
    std::vector<std::string> runs;
};

// Ten planets of ten locations: ids 100..1099, location l on planet l / 100.
std::string eventDb() {
    json db = {{"check", "QRZ"}, {"s", "20260101"}, {"l", json::array()}};
    for (int p = 1; p <= 10; ++p) {
        for (int k = 0; k < 10; ++k) db["l"].push_back({{"i", p * 100 + k}, {"p", p}});
    }
    return db.dump();
}

std::string deviceId(std::uint64_t n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012llx", static_cast<unsigned>(n >> 48),
                  static_cast<unsigned long long>(n & 0xffffffffffffULL));
    return buf;
}

enum class Kind { Poll, Report, Objects, Image };

// The picture the images run asks for, and the tag its requests carry.
const std::string kImagePath = "img/destiny/pgcr/bench.jpg";
std::string imageTag;

struct Totals {
    std::atomic<std::uint64_t> ok{0};
    std::atomic<std::uint64_t> failed{0};
    // 503 with Retry-After: the server said it could not keep up, at once.
    std::atomic<std::uint64_t> refused{0};
    bool countsToLimit = false;  // its devices count towards --reports
    // Scheduled requests not sent because a 503's Retry-After was still running.
    std::atomic<std::uint64_t> heldBack{0};
    std::mutex latencyMutex;
    std::vector<double> latenciesMs;
    // Waits longer than kLongWait, with their planned send times (kept when asked).
    bool keepLongWaits = false;
    std::vector<std::pair<Clock::time_point, double>> longWaits;
};

constexpr double kLongWaitMs = 10;

// Devices new to the store: a PostgreSQL store outlives the run, so the numbers start from the
// clock's microseconds rather than from 1.
std::atomic<std::uint64_t> nextDevice{
    static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count())};
// The flood's last device (0: none), and the signal that ends every client early.
std::uint64_t lastDevice = 0;
std::atomic<bool> stopAll{false};
// mixed: whether a client waits out a 503's Retry-After before its next request.
bool honourRetryAfter = false;

// Pins the calling thread (and the threads it starts later) to the CPUs of "0,2-3".
bool pinTo(const std::string& list) {
    if (list.empty()) return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t comma = list.find(',', at);
        std::string part = list.substr(at, comma == std::string::npos ? comma : comma - at);
        int from = std::atoi(part.c_str());
        auto dash = part.find('-');
        int to = dash == std::string::npos ? from : std::atoi(part.c_str() + dash + 1);
        for (int c = from; c <= to; ++c) CPU_SET(c, &set);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// One keep-alive connection. With a rate it sends on a fixed schedule; without, it sends the
// next request as soon as the answer to the last one is in.
class Client : public std::enable_shared_from_this<Client> {
  public:
    Client(net::io_context& ioc, std::uint16_t port, Kind kind, double rate, Totals& totals,
           Clock::time_point start, Clock::time_point end)
        : stream_(ioc),
          timer_(ioc),
          port_(port),
          kind_(kind),
          rate_(rate),
          totals_(totals),
          start_(start),
          end_(end) {
        // Room for the whole run's schedule at once: lists that grow by doubling would grow
        // on every connection of a load in the same moment (they keep the same pace), a burst
        // of copying and page faults on the driver's thread.
        if (rate > 0) {
            latencies.reserve(static_cast<std::size_t>(
                rate * std::chrono::duration<double>(end - start).count() + 1));
        }
    }

    void run() {
        // Each connection from an address of its own, as devices on different networks: the
        // server keeps per-address state.
        static std::atomic<unsigned> connections{0};
        unsigned k = connections++;
        beast::error_code e;
        stream_.socket().open(tcp::v4(), e);
        stream_.socket().bind(
            tcp::endpoint(net::ip::address_v4(0x7f010000u + ((k / 250) << 8) + k % 250 + 1), 0), e);
        stream_.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_),
                              [self = shared_from_this()](beast::error_code ec) {
                                  if (ec) return self->fail();
                                  beast::error_code e;
                                  self->stream_.socket().set_option(tcp::no_delay(true), e);
                                  self->schedule();
                              });
    }

    std::vector<double> latencies;

  private:
    void schedule() {
        if (stopAll) return finish();
        if (rate_ <= 0) {
            planned_ = Clock::now();
            if (planned_ >= end_) return finish();
            return send();
        }
        planned_ = start_ + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                (static_cast<double>(sent_) + phase()) * 1e9 / rate_));
        // As the app does after a 503 with Retry-After: the requests it would have sent
        // meanwhile are not sent (counted apart), the next one goes after the wait.
        while (planned_ < backOffUntil_ && planned_ < end_) {
            ++sent_;
            totals_.heldBack++;
            planned_ = start_ + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                    (static_cast<double>(sent_) + phase()) * 1e9 / rate_));
        }
        if (planned_ >= end_) return finish();
        timer_.expires_at(planned_);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->finish();
            self->send();
        });
    }

    // Spreads the connections' schedules over the period instead of all at its start.
    double phase() const {
        return static_cast<double>(reinterpret_cast<std::uintptr_t>(this) % 1000) / 1000.0;
    }

    // The request's bytes are written out by hand: the driver has to stay much cheaper than
    // the server it drives, or its own lag shows as the server's latency.
    void send() {
        ++sent_;
        out_.clear();
        const bool get = kind_ == Kind::Image || kind_ == Kind::Objects;
        std::string body;
        out_ += get ? "GET " : "POST ";
        if (kind_ == Kind::Poll) {
            out_ += "/1/code/larkspan_getRecentEvents";
            body = R"({"cd":"QRZ"})";
        } else if (kind_ == Kind::Image) {
            out_ += "/bungie/" + kImagePath;
        } else if (kind_ == Kind::Objects) {
            // As the app asks: records not yet expired, its clock in the query.
            out_ +=
                "/1/objects/larkspan_LiveUpdates?where=%7b%22expirationDate%22%3a%7b%22%24gt%22%"
                "3a1451649600%7d%7d&sortField=createdAt&sortOrder=DESC&limit=1";
        } else {
            std::uint64_t n = nextDevice++;
            if (lastDevice && n >= lastDevice && totals_.countsToLimit) stopAll = true;
            int location = static_cast<int>(100 + (n % 10) * 100 + (n / 10) % 10);
            out_ += "/1/code/larkspan_submitReport";
            char buf[200];
            std::snprintf(
                buf, sizeof buf,
                R"({"locationId":%d,"planetId":%d,"cd":"QRZ","userId":"%s","userType":"pro"})",
                location, location / 100, deviceId(n).c_str());
            body = buf;
        }
        out_ += " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Halvinet-APP-ID: ";
        out_ += kAppId;
        out_ += "\r\nX-Halvinet-API-KEY: ";
        out_ += kApiKey;
        out_ += "\r\nX-Halvinet-APP-NAME: larkspan\r\n";
        if (kind_ == Kind::Image) out_ += "If-None-Match: " + imageTag + "\r\n";
        if (!get) {
            out_ += "Content-Type: application/json\r\nContent-Length: ";
            out_ += std::to_string(body.size());
            out_ += "\r\n";
        }
        out_ += "\r\n";
        out_ += body;
        net::async_write(stream_, net::buffer(out_),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->fail();
                             self->read();
                         });
    }

    void read() {
        res_ = {};
        http::async_read(stream_, buffer_, res_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->fail();
                             self->received();
                         });
    }

    void received() {
        auto now = Clock::now();
        if (res_.result_int() == (kind_ == Kind::Image ? 304 : 200)) {
            totals_.ok++;
        } else if (res_.result_int() == 503 && res_.count(http::field::retry_after)) {
            totals_.refused++;
            if (honourRetryAfter) {
                backOffUntil_ = now + std::chrono::seconds(std::atoi(
                                          std::string(res_[http::field::retry_after]).c_str()));
            }
        } else {
            totals_.failed++;
        }
        double waited = std::chrono::duration<double, std::milli>(now - planned_).count();
        latencies.push_back(waited);
        if (totals_.keepLongWaits && waited > kLongWaitMs)
            longWaits_.emplace_back(planned_, waited);
        schedule();
    }

    void fail() {
        totals_.failed++;
        finish();
    }

    void finish() {
        if (finished_) return;
        finished_ = true;
        std::lock_guard lock(totals_.latencyMutex);
        totals_.latenciesMs.insert(totals_.latenciesMs.end(), latencies.begin(), latencies.end());
        totals_.longWaits.insert(totals_.longWaits.end(), longWaits_.begin(), longWaits_.end());
        beast::error_code e;
        stream_.socket().shutdown(tcp::socket::shutdown_both, e);
    }

    beast::tcp_stream stream_;
    net::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::string out_;
    http::response<http::string_body> res_;
    std::uint16_t port_;
    Kind kind_;
    double rate_;
    Totals& totals_;
    Clock::time_point start_, end_, planned_;
    std::uint64_t sent_ = 0;
    Clock::time_point backOffUntil_{};
    bool finished_ = false;
    std::vector<std::pair<Clock::time_point, double>> longWaits_;
};

// CPU seconds the load driver's own threads used in the last drive().
std::mutex clientCpuMutex;
double clientCpuSeconds = 0;

struct Load {
    Kind kind;
    int connections;
    double totalRate;  // 0: closed loop
    // Its long waits are kept, and its connections run on a thread of their own, so that the
    // other loads' client work (their latencies' vectors growing, their connections closing)
    // cannot delay its answers' reading.
    bool probe = false;
};

// Runs the loads together for `seconds`; one Totals per load.
std::vector<std::unique_ptr<Totals>> drive(std::uint16_t port, const std::vector<Load>& loads,
                                           int seconds, int clientThreads,
                                           const std::string& cpus) {
    net::io_context ioc;
    net::io_context probes;
    stopAll = false;
    clientCpuSeconds = 0;
    auto start = Clock::now() + std::chrono::milliseconds(200);
    auto end = start + std::chrono::seconds(seconds);
    std::vector<std::unique_ptr<Totals>> totals;
    for (const Load& load : loads) {
        totals.push_back(std::make_unique<Totals>());
        totals.back()->countsToLimit = totals.size() == 1;
        totals.back()->keepLongWaits = load.probe;
        for (int c = 0; c < load.connections; ++c) {
            std::make_shared<Client>(load.probe ? probes : ioc, port, load.kind,
                                     load.totalRate / load.connections, *totals.back(), start, end)
                ->run();
        }
    }
    std::vector<std::thread> threads;
    for (int t = 0; t <= clientThreads; ++t) {
        net::io_context* runs = t < clientThreads ? &ioc : &probes;
        threads.emplace_back([&, runs] {
            pthread_setname_np(pthread_self(), "bench-client");
            pinTo(cpus);
            runs->run();
            timespec cpu{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            std::lock_guard lock(clientCpuMutex);
            clientCpuSeconds += static_cast<double>(cpu.tv_sec) + cpu.tv_nsec / 1e9;
        });
    }
    for (auto& t : threads) t.join();
    return totals;
}

// CPU seconds used so far by this process's threads of that name (the server names its own),
// from /proc: a figure per core that other load on the machine does not distort.
double threadCpuSeconds(const std::string& name) {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName != name) continue;
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the parenthesised name: state is 3rd, utime 14th, stime 15th.
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atof(field.c_str());
            if (i == 15) stime = std::atof(field.c_str());
        }
        total += (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return total;
}

// The process's resident and peak resident memory in MiB, from /proc.
std::pair<double, double> residentMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    double rss = 0, peak = 0;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024;
    }
    return {rss, peak};
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::size_t k =
        std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

struct Bench {
    Options options;
    std::filesystem::path folder;
    std::unique_ptr<lark::server::Server> server;

    bool start() {
        lark::server::Settings s;
        s.listenPort = 0;
        s.adminPort = 0;
        s.dataFolder = folder;
        s.appId = kAppId;
        s.apiKey = kApiKey;
        s.appName = "larkspan";
        s.pushKey = "bench-push";
        s.adminKey = "bench-admin";
        s.store = options.store;
        s.threads = options.serverThreads;
        s.syncEveryCommit = options.syncEveryCommit;
        s.walLimitBytes = options.walLimitMiB << 20;
        s.ioBusyLimitMs = options.ioBusyLimitMs;
        // Every bench client comes from loopback; the per-address cap would stop them all (0:
        // no cap, so no address keeps any times either, and PostgreSQL counts none).
        s.addressCapReports = 0;
        auto started = lark::server::Server::start(s);
        if (auto* e = std::get_if<std::string>(&started)) {
            std::cerr << "server: " << *e << "\n";
            return false;
        }
        server = std::move(std::get<std::unique_ptr<lark::server::Server>>(started));
        if (auto why = server->api().publishEventDb(eventDb())) {
            std::cerr << "event database: " << *why << "\n";
            return false;
        }
        // The seed's live data record (about 5 KB, like the real ones).
        std::ifstream seed(std::string(LARK_SOURCE_DIR) + "/server/seed/liveupdates.json");
        json live = json::parse(seed, nullptr, false);
        if (live.is_discarded() || !live.contains("data") ||
            !server->store().addLiveUpdate(live["data"], 2000000000, 1451649600)) {
            std::cerr << "cannot store the seed's live data\n";
            return false;
        }
        return true;
    }

    // Rows in the store now, read after the server has committed what it confirmed.
    std::size_t storedReports() {
        return server->store().recentReports(0, std::numeric_limits<int>::max()).size();
    }

    // One kind of request on every connection, each sent as its answer comes: `what` per
    // second, per second of the server's I/O threads' CPU time, and the waits.
    int closedLoop(const char* name, Kind kind, const char* what) {
        double cpuBefore = threadCpuSeconds("lark-io");
        auto totals = drive(server->port(), {{kind, options.connections, 0}}, options.seconds,
                            options.clientThreads, options.clientCpus);
        double cpu = threadCpuSeconds("lark-io") - cpuBefore;
        auto& t = *totals[0];
        std::printf(
            "%s: %d connections, %d server thread(s): %.0f %s/s, server I/O threads busy "
            "%.2f s of %d s: %.0f per server core-second; %llu failed, p50 %.2f ms, p99 %.2f ms, "
            "max %.2f ms\n",
            name, options.connections, options.serverThreads,
            static_cast<double>(t.ok) / options.seconds, what, cpu, options.seconds,
            cpu > 0 ? static_cast<double>(t.ok) / cpu : 0.0,
            static_cast<unsigned long long>(t.failed.load()), percentile(t.latenciesMs, 0.5),
            percentile(t.latenciesMs, 0.99), percentile(t.latenciesMs, 1.0));
        return t.failed == 0 ? 0 : 1;
    }

    int polls() { return closedLoop("polls", Kind::Poll, "getRecentEvents"); }

    int images() {
        // As large as a seeded background picture.
        std::string bytes = std::string("\xff\xd8\xff\xe0", 4) + std::string(80 * 1024, 'x');
        auto& shelf = server->content().images();
        if (auto why = shelf.publish(kImagePath, bytes)) {
            std::cerr << "image: " << *why << "\n";
            return 1;
        }
        imageTag = shelf.find(kImagePath)->etag;
        return closedLoop("images", Kind::Image, "304s of GET /bungie");
    }

    int objects() { return closedLoop("objects", Kind::Objects, "LiveUpdates queries"); }

    // The process's page faults and resident pages now, from /proc.
    struct ProcessSample {
        Clock::time_point at;
        long minorFaults = 0, majorFaults = 0, residentPages = 0;
    };
    static ProcessSample sampleProcess() {
        ProcessSample p{Clock::now()};
        std::ifstream stat("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the parenthesised name: state is 3rd, minflt 10th, majflt 12th, rss 24th.
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 24 && rest >> field; ++i) {
            if (i == 10) p.minorFaults = std::atol(field.c_str());
            if (i == 12) p.majorFaults = std::atol(field.c_str());
            if (i == 24) p.residentPages = std::atol(field.c_str());
        }
        return p;
    }

    int stalls() {
        auto before = residentMiB();
        // The write-ahead log's largest size over the flood, and the process's faults and
        // memory every 5 ms, to set beside each long wait of the probe.
        std::atomic<bool> flooding{true};
        std::uintmax_t largestLog = 0;
        std::vector<ProcessSample> samples;
        samples.reserve(200000);
        std::thread sampler([&] {
            pthread_setname_np(pthread_self(), "bench-sampler");
            pinTo(options.clientCpus);
            while (flooding) {
                std::error_code ec;
                auto size = std::filesystem::file_size(folder / "larkspan.sqlite-wal", ec);
                if (!ec) largestLog = std::max(largestLog, size);
                if (samples.size() < samples.capacity()) samples.push_back(sampleProcess());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        lastDevice = options.maxReports ? nextDevice + options.maxReports : 0;
        auto started = Clock::now();
        auto totals = drive(server->port(),
                            {{Kind::Report, options.connections, options.floodRate},
                             {Kind::Report, 1, 50, /*probe=*/true}},
                            options.seconds, options.clientThreads, options.clientCpus);
        double took = std::chrono::duration<double>(Clock::now() - started).count();
        flooding = false;
        sampler.join();
        auto after = residentMiB();
        auto& flood = *totals[0];
        auto& probe = *totals[1];
        std::printf(
            "stalls: %llu reports from distinct devices in %.0f s (%.0f/s), %llu failed, %llu "
            "refused; probe every 20 ms: p50 %.2f ms, p99 %.2f ms, max %.2f ms, %zu waits over "
            "%.0f ms; resident memory %.0f MiB before, %.0f MiB after (peak %.0f MiB); "
            "write-ahead log at most %.1f MiB (load average %.1f)\n",
            static_cast<unsigned long long>(flood.ok.load()), took,
            static_cast<double>(flood.ok) / took,
            static_cast<unsigned long long>(flood.failed.load()),
            static_cast<unsigned long long>(flood.refused.load()),
            percentile(probe.latenciesMs, 0.5), percentile(probe.latenciesMs, 0.99),
            percentile(probe.latenciesMs, 1.0), probe.longWaits.size(), kLongWaitMs, before.first,
            after.first, after.second, static_cast<double>(largestLog) / (1 << 20), loadAverage());
        printTimings();
        printLongWaits(probe.longWaits, samples, started);
        return flood.failed == 0 && probe.failed == 0 ? 0 : 1;
    }

    // Each long wait of the probe with what the process and the server's steps did meanwhile.
    void printLongWaits(std::vector<std::pair<Clock::time_point, double>> waits,
                        const std::vector<ProcessSample>& samples, Clock::time_point origin) {
        auto slow = server->timings().slow.steps();
        auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        std::map<std::string, std::pair<int, int>> byName;  // steps of 5 ms or more, 10 or more
        for (const auto& step : slow) {
            auto& [five, ten] = byName[step.name];
            ++five;
            if (ms(step.took) >= 10) ++ten;
        }
        std::printf("  server steps of 5 ms or more (10 ms or more):");
        for (const auto& [name, n] : byName) {
            std::printf(" %s %d (%d);", name.c_str(), n.first, n.second);
        }
        std::printf("\n");
        // When they happened: per second of the run, each kind's number and longest.
        std::map<std::pair<long, std::string>, std::pair<int, double>> perSecond;
        for (const auto& step : slow) {
            auto& [n, longest] =
                perSecond[{static_cast<long>(ms(step.end - origin) / 1e3), step.name}];
            ++n;
            longest = std::max(longest, ms(step.took));
        }
        long second = -1;
        for (const auto& [key, value] : perSecond) {
            if (key.first != second) {
                second = key.first;
                std::printf("\n    second %ld:", second);
            }
            std::printf(" %s %d (max %.1f ms);", key.second.c_str(), value.first, value.second);
        }
        std::printf("\n");
        std::sort(waits.begin(), waits.end());
        const long pageKiB = sysconf(_SC_PAGESIZE) / 1024;
        for (const auto& [planned, waited] : waits) {
            auto until =
                planned + std::chrono::microseconds(static_cast<std::int64_t>(waited * 1e3));
            std::printf("  probe waited %.1f ms at %.3f s", waited, ms(planned - origin) / 1e3);
            // The samples around the wait: faults taken and memory gained while it lasted.
            auto first = std::lower_bound(
                samples.begin(), samples.end(), planned,
                [](const ProcessSample& p, Clock::time_point t) { return p.at < t; });
            auto last = std::lower_bound(
                samples.begin(), samples.end(), until,
                [](const ProcessSample& p, Clock::time_point t) { return p.at < t; });
            if (first != samples.begin()) --first;
            if (last == samples.end() && last != samples.begin()) --last;
            if (first < last) {
                std::printf(
                    "; process: %ld minor / %ld major faults, resident %+.1f MiB",
                    last->minorFaults - first->minorFaults, last->majorFaults - first->majorFaults,
                    static_cast<double>((last->residentPages - first->residentPages) * pageKiB) /
                        1024);
            }
            std::printf("\n");
            for (const auto& step : slow) {
                if (step.end < planned || step.end - step.took > until) continue;
                std::printf("    %-18s %6.1f ms, ended %+6.1f ms", step.name, ms(step.took),
                            ms(step.end - planned));
                if (step.hasUsage) {
                    std::printf(" (CPU %.1f ms, %ld minor / %ld major faults, preempted %ld)",
                                ms(step.usage.cpu), step.usage.minorFaults, step.usage.majorFaults,
                                step.usage.preempted);
                }
                std::printf("\n");
            }
        }
    }

    // What the server measured of its own steps: stalls that do not depend on scheduling.
    void printTimings() {
        const auto& t = server->timings();
        const std::pair<const char*, const lark::server::DurationHistogram*> rows[] = {
            {"device lock wait", &t.deviceLockWait},
            {"device lock held", &t.deviceLockHeld},
            {"  its CPU time", &t.deviceLockHeldCpu},
            {"device prune CPU", &t.devicePruneCpu},
            {"batch commit", &t.commit},
            {"checkpoint hold", &t.checkpointHold},
            {"checkpoint sync", &t.checkpointSync},
            {"window add CPU", &t.windowAddCpu},
            {"recent build CPU", &t.recentBuildCpu},
            {"I/O backlog", &t.ioLag},
            {"I/O pass", &t.ioPass},
            {"batch turn", &t.batchTurn},
        };
        for (const auto& [name, h] : rows) std::printf("  %-17s %s\n", name, h->summary().c_str());
        std::printf("  %-17s %llu\n", "shed with 503",
                    static_cast<unsigned long long>(t.shed.load()));
    }

    int reports() {
        std::size_t before = storedReports();
        auto totals = drive(server->port(), {{Kind::Report, options.connections, 0}},
                            options.seconds, options.clientThreads, options.clientCpus);
        server->shutdown();
        std::size_t rows = storedReports() - before;
        double rate = static_cast<double>(totals[0]->ok) / options.seconds;
        bool intact = rows == totals[0]->ok;
        std::printf(
            "reports: %d connections: %.0f submitReport/s sustained over %d s, %llu "
            "confirmed, %zu rows stored (%s), %llu failed, p99 %.2f ms\n",
            options.connections, rate, options.seconds,
            static_cast<unsigned long long>(totals[0]->ok.load()), rows,
            intact ? "none lost" : "MISMATCH",
            static_cast<unsigned long long>(totals[0]->failed.load()),
            percentile(totals[0]->latenciesMs, 0.99));
        return intact && totals[0]->failed == 0 ? 0 : 1;
    }

    int mixed() {
        double cpuBefore = threadCpuSeconds("lark-io");
        int pollConnections = std::max(1, static_cast<int>(options.pollRate / 50));
        int reportConnections = std::max(1, static_cast<int>(options.reportRate / 50));
        const std::size_t rowsBefore = storedReports();
        const auto began = std::chrono::steady_clock::now();
        auto totals = drive(server->port(),
                            {{Kind::Poll, pollConnections, options.pollRate},
                             {Kind::Report, reportConnections, options.reportRate}},
                            options.seconds, options.clientThreads, options.clientCpus);
        // drive() sends for `seconds` after a 200 ms start and returns with the last answer:
        // what is left is the time the server took to work off what it had taken in.
        const double drainS =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() - 0.2 -
            options.seconds;
        int rc = 0;
        const char* names[] = {"polls", "reports"};
        std::vector<double> all;
        for (int i = 0; i < 2; ++i) {
            auto& t = *totals[static_cast<std::size_t>(i)];
            all.insert(all.end(), t.latenciesMs.begin(), t.latenciesMs.end());
            std::printf(
                "mixed %s: %.0f/s, %llu refused with 503 and Retry-After, %llu held back by "
                "it, %llu failed, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                names[i], static_cast<double>(t.ok) / options.seconds,
                static_cast<unsigned long long>(t.refused.load()),
                static_cast<unsigned long long>(t.heldBack.load()),
                static_cast<unsigned long long>(t.failed.load()), percentile(t.latenciesMs, 0.5),
                percentile(t.latenciesMs, 0.99), percentile(t.latenciesMs, 1.0));
            if (t.failed) rc = 1;
        }
        double cpu = threadCpuSeconds("lark-io") - cpuBefore;
        std::printf(
            "mixed: %d + %d connections, %d server thread(s) busy %.2f s of %d s, "
            "reports thread %.2f s, load driver %.2f s: p99 %.2f ms overall (machine "
            "load average %.1f)\n",
            pollConnections, reportConnections, options.serverThreads, cpu, options.seconds,
            threadCpuSeconds("lark-reports"), clientCpuSeconds, percentile(all, 0.99),
            loadAverage());
        // Reports the server confirmed are committed before their answer.
        const std::size_t rows = storedReports() - rowsBefore;
        const bool intact = rows >= totals[1]->ok;
        std::printf(
            "mixed: last answer %.2f s after the load ended; %llu reports confirmed, %zu rows "
            "stored (%s)\n",
            drainS, static_cast<unsigned long long>(totals[1]->ok.load()), rows,
            intact ? "none lost" : "MISSING");
        if (!intact) rc = 1;
        printTimings();
        return rc;
    }
};

int usage() {
    std::cerr << "bench_server_bench [--seconds N] [--server-threads N] [--client-threads N]\n"
                 "                   [--connections N] [--poll-rate R] [--report-rate R]\n"
                 "                   [--sync-every-commit true|false] [--wal-limit-mib N]\n"
                 "                   [--data PARENT_DIR] [--reports N] [--flood-rate R]\n"
                 "                   [--server-cpus LIST] [--client-cpus LIST] [--store URL]\n"
                 "                   [--io-busy-limit-ms N] [--honour-retry-after true|false]\n"
                 "                   [--run polls|reports|mixed|objects|stalls|images]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--seconds")
            o.seconds = std::max(1, std::atoi(v.c_str()));
        else if (a == "--server-threads")
            o.serverThreads = std::max(1, std::atoi(v.c_str()));
        else if (a == "--client-threads")
            o.clientThreads = std::max(1, std::atoi(v.c_str()));
        else if (a == "--connections")
            o.connections = std::max(1, std::atoi(v.c_str()));
        else if (a == "--poll-rate")
            o.pollRate = std::atof(v.c_str());
        else if (a == "--report-rate")
            o.reportRate = std::atof(v.c_str());
        else if (a == "--data")
            o.dataParent = v;
        else if (a == "--wal-limit-mib")
            o.walLimitMiB = std::max(1, std::atoi(v.c_str()));
        else if (a == "--reports")
            o.maxReports = std::strtoull(v.c_str(), nullptr, 10);
        else if (a == "--io-busy-limit-ms")
            o.ioBusyLimitMs = std::max(0, std::atoi(v.c_str()));
        else if (a == "--honour-retry-after")
            honourRetryAfter = v == "true";
        else if (a == "--flood-rate")
            o.floodRate = std::atof(v.c_str());
        else if (a == "--server-cpus")
            o.serverCpus = v;
        else if (a == "--client-cpus")
            o.clientCpus = v;
        else if (a == "--store")
            o.store = v;
        else if (a == "--sync-every-commit")
            o.syncEveryCommit = v == "true";
        else if (a == "--run" && (v == "polls" || v == "reports" || v == "mixed" ||
                                  v == "objects" || v == "stalls" || v == "images"))
            o.runs.push_back(v);
        else
            return usage();
    }
    if (o.runs.empty()) o.runs = {"polls", "objects", "mixed", "reports", "stalls", "images"};
    std::signal(SIGPIPE, SIG_IGN);
    lark::server::configureProcessMemory();  // as larkspan-server does
    // The server's threads are started from this one and inherit its CPUs.
    if (!pinTo(o.serverCpus)) {
        std::cerr << "cannot pin to CPUs " << o.serverCpus << "\n";
        return 1;
    }
    std::printf("machine: %u hardware threads; commits %s\n", std::thread::hardware_concurrency(),
                o.syncEveryCommit ? "synced one by one" : "synced by the checkpoint");

    int rc = 0;
    for (const std::string& run : o.runs) {
        std::string tmpl = o.dataParent + "/lark-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            std::cerr << "cannot make a data folder in " << o.dataParent << "\n";
            return 1;
        }
        Bench bench{o, tmpl, nullptr};
        if (!bench.start()) return 1;
        if (run == "polls") rc |= bench.polls();
        if (run == "reports") rc |= bench.reports();
        if (run == "mixed") rc |= bench.mixed();
        if (run == "objects") rc |= bench.objects();
        if (run == "stalls") rc |= bench.stalls();
        if (run == "images") rc |= bench.images();
        bench.server.reset();
        std::filesystem::remove_all(bench.folder);
    }
    return rc;
}
