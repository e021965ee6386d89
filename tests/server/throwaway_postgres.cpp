#include "throwaway_postgres.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lark::server::testing {
namespace {

namespace fs = std::filesystem;

// The newest installed major version's programs, or those on the PATH.
std::string findBinDir() {
    if (const char* env = std::getenv("LARK_POSTGRES_BIN")) return env;
    std::string best;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        fs::path dir = entry.path() / "bin";
        if (fs::exists(dir / "initdb") && fs::exists(dir / "pg_ctl") &&
            (best.empty() || std::stoi(entry.path().filename().string()) >
                                 std::stoi(fs::path(best).parent_path().filename().string()))) {
            best = dir.string();
        }
    }
    if (!best.empty()) return best;
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        if (fs::exists(fs::path(dir) / "initdb") && fs::exists(fs::path(dir) / "pg_ctl"))
            return dir;
    }
    return {};
}

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

}  // namespace

std::string ThrowawayPostgres::missing() {
    if (findBinDir().empty()) {
        return "PostgreSQL's server programs (initdb, pg_ctl) are not installed; tools/deps.sh "
               "installs the postgresql package";
    }
    return {};
}

std::string ThrowawayPostgres::bin(const char* program) const {
    return (fs::path(binDir_) / program).string();
}

int ThrowawayPostgres::run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv;
    // PostgreSQL will not run as root: its programs run as nobody, who owns the folder.
    if (runningAsRoot()) argv = {"/usr/sbin/runuser", "-u", "nobody", "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        // The programs talk on the log file, not on the test's output.
        std::string log = folder_ + "/programs.log";
        FILE* out = std::fopen(log.c_str(), "a");
        if (out) {
            ::dup2(fileno(out), 1);
            ::dup2(fileno(out), 2);
        }
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ThrowawayPostgres::ThrowawayPostgres() : binDir_(findBinDir()) {
    if (binDir_.empty()) {
        error_ = missing();
        return;
    }
    char tmpl[] = "/tmp/lark-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        error_ = "cannot make a temporary folder";
        return;
    }
    folder_ = tmpl;
    if (runningAsRoot()) {
        passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            error_ = "cannot hand the temporary folder to nobody";
            return;
        }
    }
    {
        std::ofstream pw(folder_ + "/password");
        pw << kPassword << "\n";
    }
    if (runningAsRoot()) {
        passwd* nobody = ::getpwnam("nobody");
        if (::chown((folder_ + "/password").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            error_ = "cannot hand the password file to nobody";
            return;
        }
    }
    int rc = run({bin("initdb"), "-D", folder_ + "/data", "-U", "larkspan", "-E", "UTF8",
                  "--auth=scram-sha-256", "--pwfile=" + folder_ + "/password", "--no-sync",
                  "--no-instructions"});
    if (rc != 0) {
        error_ = "initdb failed (" + std::to_string(rc) + "); see " + folder_ + "/programs.log";
        return;
    }
    // A port that is free now may be taken before the server binds it: a few tries.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
        port_ = freePort();
        if (start()) break;
    }
    if (!running_) {
        error_ = "the PostgreSQL server did not start; see " + folder_ + "/programs.log";
        return;
    }
    std::string made = scalar("SELECT 1");
    if (made != "1") error_ = "cannot query the new cluster: " + made;
}

bool ThrowawayPostgres::start() {
    // No unix socket (its default folder belongs to the system's service); the test's data
    // is thrown away, so disk syncs are skipped.
    std::string options = "-p " + std::to_string(port_) +
                          " -c listen_addresses=127.0.0.1 -c unix_socket_directories='' "
                          "-c fsync=off -c full_page_writes=off -c max_connections=200";
    running_ = run({bin("pg_ctl"), "-D", folder_ + "/data", "-l", folder_ + "/server.log", "-w",
                    "-t", "60", "-o", options, "start"}) == 0;
    // The maintenance database answers before "larkspan" exists.
    if (running_ &&
        scalar("SELECT count(*) FROM pg_database WHERE datname = 'larkspan'", "postgres") == "0")
        scalar("CREATE DATABASE larkspan", "postgres");
    return running_;
}

bool ThrowawayPostgres::stop() {
    if (!running_) return true;
    running_ = !(run({bin("pg_ctl"), "-D", folder_ + "/data", "-m", "fast", "-w", "stop"}) == 0);
    return !running_;
}

ThrowawayPostgres::~ThrowawayPostgres() {
    stop();
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

std::string ThrowawayPostgres::connection() const {
    return "postgresql://larkspan:" + std::string(kPassword) +
           "@127.0.0.1:" + std::to_string(port_) + "/larkspan";
}

std::string ThrowawayPostgres::scalar(const std::string& sql, const std::string& database) const {
    std::string conninfo = "host=127.0.0.1 port=" + std::to_string(port_) +
                           " user=larkspan password=" + kPassword + " dbname=" + database;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    std::string out;
    if (PQstatus(conn) != CONNECTION_OK) {
        out = std::string("ERROR: ") + PQerrorMessage(conn);
    } else {
        PGresult* res = PQexec(conn, sql.c_str());
        auto status = PQresultStatus(res);
        if (status == PGRES_TUPLES_OK && PQntuples(res) > 0)
            out = PQgetvalue(res, 0, 0);
        else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            out = std::string("ERROR: ") + PQerrorMessage(conn);
        PQclear(res);
    }
    PQfinish(conn);
    return out;
}

}  // namespace lark::server::testing
