// A TLS handshake load client for bench/tls_rate.sh: each of C threads opens connections one
// after another for S seconds; every connection does one handshake, one HTTP request and its
// answer, and a close. With --resume a thread offers the session of its previous connection
// (TLS 1.2 ticket or TLS 1.3 PSK, read after the answer so that TLS 1.3's tickets, which come
// after the handshake, have arrived), as a returning client would.
//
//   tls_handshakes --port P --ca CERT.pem [--tls 1.2|1.3] [--resume] [--seconds S]
//                  [--connections C] [--groups LIST]
//
// Prints one line: "handshakes N reused R errors E seconds T". The server must answer
// "GET /health" with 200 and "Connection: close" and close the connection itself; any other
// answer counts as an error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Options {
    int port = 0;
    std::string ca;
    int version = TLS1_2_VERSION;
    bool resume = false;
    double seconds = 10;
    int connections = 4;
    std::string groups;
};

struct Counts {
    std::atomic<long> handshakes{0};
    std::atomic<long> reused{0};
    std::atomic<long> errors{0};
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "tls_handshakes: %s\nusage: tls_handshakes --port P --ca CERT.pem [--tls 1.2|1.3] "
                 "[--resume] [--seconds S] [--connections C] [--groups LIST]\n",
                 why);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage("a value is missing");
            return argv[++i];
        };
        if (a == "--port") {
            o.port = std::atoi(value());
        } else if (a == "--ca") {
            o.ca = value();
        } else if (a == "--tls") {
            std::string_view v = value();
            if (v == "1.2") {
                o.version = TLS1_2_VERSION;
            } else if (v == "1.3") {
                o.version = TLS1_3_VERSION;
            } else {
                usage("--tls takes 1.2 or 1.3");
            }
        } else if (a == "--resume") {
            o.resume = true;
        } else if (a == "--seconds") {
            o.seconds = std::atof(value());
        } else if (a == "--connections") {
            o.connections = std::atoi(value());
        } else if (a == "--groups") {
            o.groups = value();
        } else {
            usage("unknown argument");
        }
    }
    if (o.port <= 0 || o.port > 65535) usage("--port is missing or out of range");
    if (o.ca.empty()) usage("--ca is missing");
    if (o.seconds <= 0 || o.connections <= 0) usage("--seconds and --connections must be > 0");
    return o;
}

SSL_CTX* make_context(const Options& o) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) return nullptr;
    // Exactly one version, so that each run measures the one it names.
    SSL_CTX_set_min_proto_version(ctx, o.version);
    SSL_CTX_set_max_proto_version(ctx, o.version);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // The client keeps its sessions itself (one per thread), not in OpenSSL's cache.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_load_verify_locations(ctx, o.ca.c_str(), nullptr) != 1 ||
        (!o.groups.empty() && SSL_CTX_set1_groups_list(ctx, o.groups.c_str()) != 1)) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

int connect_loopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One connection: handshake, request, the whole answer. Returns the session to offer next
// time (owned by the caller) or nullptr on failure.
SSL_SESSION* one_connection(SSL_CTX* ctx, int port, SSL_SESSION* offer, bool& reused) {
    int fd = connect_loopback(port);
    if (fd < 0) return nullptr;
    SSL* ssl = SSL_new(ctx);
    SSL_SESSION* next = nullptr;
    static constexpr std::string_view request =
        "GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_set_tlsext_host_name(ssl, "localhost") &&
        SSL_set1_host(ssl, "localhost") == 1 &&
        (offer == nullptr || SSL_set_session(ssl, offer) == 1) && SSL_connect(ssl) == 1 &&
        SSL_write(ssl, request.data(), static_cast<int>(request.size())) ==
            static_cast<int>(request.size())) {
        char buffer[4096];
        std::string head;
        int n = 0;
        while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
            if (head.size() < 12) head.append(buffer, std::min<size_t>(n, 12 - head.size()));
        }
        // A clean end is the server's close_notify or its TCP close after a 200 answer.
        int why = SSL_get_error(ssl, n);
        if (head == "HTTP/1.1 200" && (why == SSL_ERROR_ZERO_RETURN || why == SSL_ERROR_SYSCALL)) {
            reused = SSL_session_reused(ssl) == 1;
            next = SSL_get1_session(ssl);
        }
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
    // The first failure says why; the rest are only counted.
    static std::atomic<bool> told{false};
    if (next == nullptr && ERR_peek_last_error() != 0 && !told.exchange(true)) {
        char why[256];
        ERR_error_string_n(ERR_peek_last_error(), why, sizeof why);
        std::fprintf(stderr, "tls_handshakes: a connection failed: %s\n", why);
    }
    ERR_clear_error();
    return next;
}

void run_thread(SSL_CTX* ctx, const Options& o, std::chrono::steady_clock::time_point end,
                Counts& counts) {
    SSL_SESSION* session = nullptr;
    while (std::chrono::steady_clock::now() < end) {
        bool reused = false;
        SSL_SESSION* next = one_connection(ctx, o.port, o.resume ? session : nullptr, reused);
        if (next == nullptr) {
            counts.errors.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        counts.handshakes.fetch_add(1, std::memory_order_relaxed);
        if (reused) counts.reused.fetch_add(1, std::memory_order_relaxed);
        SSL_SESSION_free(session);
        session = next;
    }
    SSL_SESSION_free(session);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    SSL_CTX* ctx = make_context(o);
    if (ctx == nullptr) {
        std::fprintf(stderr, "tls_handshakes: cannot set up TLS (CA file %s, groups '%s')\n",
                     o.ca.c_str(), o.groups.c_str());
        ERR_print_errors_fp(stderr);
        return 1;
    }
    Counts counts;
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(o.seconds));
    std::vector<std::thread> threads;
    for (int i = 0; i < o.connections; ++i)
        threads.emplace_back(run_thread, ctx, std::cref(o), end, std::ref(counts));
    for (auto& t : threads) t.join();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("handshakes %ld reused %ld errors %ld seconds %.3f\n", counts.handshakes.load(),
                counts.reused.load(), counts.errors.load(), took);
    SSL_CTX_free(ctx);
    return counts.handshakes.load() > 0 ? 0 : 1;
}
