// The app as a user installs it: `cmake --install` into a scratch prefix, and the two Debian
// packages unpacked into a scratch root (dpkg -x), each run from there. The packages are built
// once for the whole suite.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "lark_version.h"
#include "support/loopback_server.h"

namespace fs = std::filesystem;

namespace lark::testing {
namespace {

struct Ran {
    int status = -1;
    std::string output;  // stdout and stderr
};

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Ran run(const std::string& command) {
    Ran r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool haveTool(const std::string& name) {
    return run("command -v " + name + " >/dev/null").status == 0;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Width and height from a PNG's header, or {0, 0}.
std::pair<int, int> pngSize(const fs::path& p) {
    const std::string bytes = readFile(p);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be32 = [&](std::size_t at) {
        int v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// Runs the program at `larkspan` on the simulator for a moment and returns whether the top
// bar's help icon could be loaded, read from the state dump.
std::optional<bool> helpIconLoaded(const fs::path& larkspan, const fs::path& work) {
    fs::create_directories(work);
    std::ofstream(work / "script.txt") << "wait 1500\ndump dump.json\n";
    Ran r =
        run(quoted(larkspan.string()) + " --sim " + quoted((work / "script.txt").string()) +
            " --out " + quoted(work.string()) + " --documents " + quoted((work / "docs").string()));
    EXPECT_EQ(r.status, 0) << r.output;
    auto dump = nlohmann::json::parse(readFile(work / "dump.json"), nullptr, false);
    if (dump.is_discarded()) return std::nullopt;
    std::optional<bool> loaded;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
        if (node.contains("image") && node["image"].value("file", "") == "imgs/help.png") {
            loaded = node.value("loaded", false);
        }
        for (const auto& child : node.value("children", nlohmann::json::array())) walk(child);
    };
    walk(dump["tree"]["root"]);
    return loaded;
}

const std::string kBuild = LARK_BINARY_DIR;
const std::string kVersion = lark::kVersion;
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

TEST(InstallLayout, InstalledPrefixRunsFromItsOwnResources) {
    TempDir prefix;
    const fs::path p = prefix.path();
    Ran install = run(quoted(LARK_CMAKE) + " --install " + quoted(kBuild) + " --prefix " +
                      quoted(p.string()));
    ASSERT_EQ(install.status, 0) << install.output;

    for (const char* file :
         {"bin/larkspan", "bin/larkspan-server", "share/larkspan/eventdb.txt",
          "share/larkspan/sounds/alert.wav", "share/larkspan/help/index.html",
          "share/larkspan/config/deployment.json", "share/larkspan/fonts/Lato-Bold.ttf",
          "share/larkspan/icons/hicolor/48x48/apps/larkspan.png",
          "share/applications/org.larkspan.Larkspan.desktop",
          "share/metainfo/org.larkspan.Larkspan.metainfo.xml",
          "share/icons/hicolor/scalable/apps/larkspan.svg", "share/man/man1/larkspan.1.gz",
          "share/man/man1/larkspan-server.1.gz",
          "share/doc/larkspan-server/examples/larkspan-server.conf.example"}) {
        EXPECT_TRUE(fs::exists(p / file)) << file;  // through links too: a dangling one fails
    }
    EXPECT_FALSE(fs::exists(p / "share/larkspan/contact-sheet.png"));
    for (int size : kIconSizes) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(pngSize(p / "share/icons/hicolor" / dir / "apps/larkspan.png"),
                  std::make_pair(size, size))
            << dir;
    }

    EXPECT_EQ(run(quoted((p / "bin/larkspan").string()) + " --version").output,
              "larkspan " + kVersion + "\n");
    Ran help = run(quoted((p / "bin/larkspan-server").string()) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--seed-eventdb"), std::string::npos) << help.output;

    // The prefix's own copy is what the app reads: take a picture away there and the app
    // misses it.
    EXPECT_EQ(helpIconLoaded(p / "bin/larkspan", p / "run1"), std::optional<bool>(true));
    for (const char* name : {"help.png", "help@2x.png"})
        fs::remove(p / "share/larkspan/imgs" / name);
    EXPECT_EQ(helpIconLoaded(p / "bin/larkspan", p / "run2"), std::optional<bool>(false));
}

TEST(InstallLayout, LauncherEntryAndMetainfoPassTheirValidators) {
    const fs::path gen = fs::path(kBuild) / "packaging";
    const std::string desktop = readFile(gen / "org.larkspan.Larkspan.desktop");
    for (const char* line : {"Categories=Game;Utility;\n", "Icon=larkspan\n", "Exec=larkspan\n",
                             "StartupWMClass=larkspan\n"}) {
        EXPECT_NE(desktop.find(line), std::string::npos) << line;
    }
    EXPECT_NE(readFile(gen / "org.larkspan.Larkspan.metainfo.xml")
                  .find("<release version=\"" + kVersion + "\""),
              std::string::npos);
    if (haveTool("desktop-file-validate")) {
        Ran r = run("desktop-file-validate " +
                    quoted((gen / "org.larkspan.Larkspan.desktop").string()));
        EXPECT_EQ(r.status, 0) << r.output;
        // Game and Utility are both main categories: a hint, which the launcher entry wants.
        EXPECT_EQ(r.output.find("error:"), std::string::npos) << r.output;
    }
    if (!haveTool("appstreamcli")) GTEST_SKIP() << "appstreamcli is not installed";
    Ran r = run("appstreamcli validate --no-net " +
                quoted((gen / "org.larkspan.Larkspan.metainfo.xml").string()));
    EXPECT_EQ(r.status, 0) << r.output;
}

class Packages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!haveTool("dpkg-deb") || !haveTool("dpkg-shlibdeps")) return;
        dir_ = new TempDir;
        cpack_ = new Ran(run(quoted(LARK_CPACK) + " -G DEB -B " + quoted(dir_->path()) +
                             " --config " + quoted(kBuild + "/CPackConfig.cmake")));
    }
    static void TearDownTestSuite() {
        delete cpack_;
        delete dir_;
        cpack_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is not installed";
        ASSERT_EQ(cpack_->status, 0) << cpack_->output;
    }
    static fs::path deb(const std::string& package) {
        return fs::path(dir_->path()) / (package + "_" + kVersion + "_amd64.deb");
    }
    static std::string field(const std::string& package, const std::string& name) {
        Ran r = run("dpkg-deb -f " + quoted(deb(package).string()) + " " + name);
        return r.output.empty() ? r.output : r.output.substr(0, r.output.size() - 1);
    }
    // A fresh root with the package's files, as dpkg -x leaves them.
    static fs::path unpack(const std::string& package, const TempDir& root) {
        Ran r = run("dpkg -x " + quoted(deb(package).string()) + " " + quoted(root.path()));
        EXPECT_EQ(r.status, 0) << r.output;
        return root.path();
    }

    static TempDir* dir_;
    static Ran* cpack_;
};
TempDir* Packages::dir_ = nullptr;
Ran* Packages::cpack_ = nullptr;

TEST_F(Packages, ControlFieldsCarryTheVersionAndTheLibrariesDependencies) {
    struct Case {
        std::string package, section;
        std::vector<std::string> depends;
    };
    const Case cases[] = {
        {"larkspan", "utils", {"libqt6core6", "libqt6webenginewidgets6", "fonts-lato"}},
        {"larkspan-server", "net", {"libsqlite3-0", "libssl3", "adduser", "libc6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        ASSERT_TRUE(fs::exists(deb(c.package)));
        EXPECT_EQ(field(c.package, "Package"), c.package);
        EXPECT_EQ(field(c.package, "Version"), kVersion);
        EXPECT_EQ(field(c.package, "Architecture"), "amd64");
        EXPECT_EQ(field(c.package, "Section"), c.section);
        const std::string depends = field(c.package, "Depends");
        for (const std::string& d : c.depends) EXPECT_NE(depends.find(d), std::string::npos) << d;
    }
}

TEST_F(Packages, AppPackageRunsFromAScratchRoot) {
    TempDir root;
    const fs::path r = unpack("larkspan", root);
    for (const char* file :
         {"usr/share/applications/org.larkspan.Larkspan.desktop",
          "usr/share/icons/hicolor/256x256/apps/larkspan.png", "usr/share/man/man1/larkspan.1.gz",
          "usr/share/doc/larkspan/copyright", "usr/share/larkspan/eventdb.txt"}) {
        EXPECT_TRUE(fs::exists(r / file)) << file;
    }
    EXPECT_FALSE(fs::exists(r / "usr/bin/larkspan-server"));
    // The fonts are Debian's, linked rather than copied.
    EXPECT_TRUE(fs::is_symlink(r / "usr/share/larkspan/fonts/Lato-Regular.ttf"));
    EXPECT_EQ(fs::read_symlink(r / "usr/share/larkspan/fonts/Lato-Regular.ttf"),
              "../../fonts/truetype/lato/Lato-Regular.ttf");

    EXPECT_EQ(run(quoted((r / "usr/bin/larkspan").string()) + " --version").output,
              "larkspan " + kVersion + "\n");
    EXPECT_EQ(helpIconLoaded(r / "usr/bin/larkspan", r / "run"), std::optional<bool>(true));
}

TEST_F(Packages, ServerPackageServesTheEventDatabaseItShips) {
    TempDir root;
    const fs::path r = unpack("larkspan-server", root);
    for (const char* file :
         {"usr/lib/systemd/system/larkspan-server.service",
          "usr/share/man/man1/larkspan-server.1.gz",
          "usr/share/doc/larkspan-server/examples/larkspan-server.conf.example"}) {
        EXPECT_TRUE(fs::exists(r / file)) << file;
    }
    EXPECT_EQ(run(quoted((r / "usr/bin/larkspan-server").string()) + " --version").output,
              "larkspan-server " + kVersion + "\n");

    // The settings the postinst writes: the shipped ones with a key of the machine's own.
    const std::string shipped = readFile(r / "usr/share/larkspan-server/larkspan-server.conf");
    ASSERT_NE(shipped.find("@ADMIN_KEY@"), std::string::npos);
    auto conf = nlohmann::json::parse(
        std::regex_replace(shipped, std::regex("@ADMIN_KEY@"), "scratch-admin-key"));
    EXPECT_EQ(conf["dataFolder"], "/var/lib/larkspan-server");
    EXPECT_EQ(
        conf["apiKey"],
        nlohmann::json::parse(readFile(std::string(LARK_SOURCE_DIR) +
                                       "/resources/config/deployment.json"))["backend"]["apiKey"]);
    std::ofstream(r / "server.conf") << conf.dump();

    // Started as the unit starts it, with the scratch root's paths and free ports.
    const std::string server = quoted((r / "usr/bin/larkspan-server").string());
    Ran served =
        run("set -e; " + server + " --config " + quoted((r / "server.conf").string()) + " --data " +
            quoted((r / "state").string()) + " --port 0 --admin-port 0 --seed-eventdb " +
            quoted((r / "usr/share/larkspan-server/eventdb.txt").string()) + " > " +
            quoted((r / "out.txt").string()) +
            " & pid=$!; "
            "for i in $(seq 100); do grep -q listening " +
            quoted((r / "out.txt").string()) +
            " && break; sleep 0.1; done; "
            "url=$(sed -n 's/.*listening on \\(http[^ ]*\\) .*/\\1/p' " +
            quoted((r / "out.txt").string()) +
            "); "
            "curl -fsS \"$url/files/eventdb.txt\" -o " +
            quoted((r / "served.txt").string()) + "; kill -TERM $pid; wait $pid");
    EXPECT_EQ(served.status, 0) << served.output << readFile(r / "out.txt");
    EXPECT_EQ(readFile(r / "served.txt"), readFile(r / "usr/share/larkspan-server/eventdb.txt"));
}

TEST_F(Packages, ServiceUnitVerifies) {
    if (!haveTool("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
    TempDir root;
    const fs::path r = unpack("larkspan-server", root);
    const std::string unit = readFile(r / "usr/lib/systemd/system/larkspan-server.service");
    for (const char* line :
         {"User=larkspan\n", "StateDirectory=larkspan-server\n", "ProtectSystem=strict\n",
          "NoNewPrivileges=yes\n", "Restart=on-failure\n", "KillSignal=SIGTERM\n",
          "--config /etc/larkspan/larkspan-server.conf"}) {
        EXPECT_NE(unit.find(line), std::string::npos) << line;
    }
    // The host has no larkspan-server where the unit runs it from: the copy checked names the
    // scratch root's. Its Documentation= must open the package's man page.
    const fs::path copy = r / "larkspan-server.service";
    std::ofstream(copy) << std::regex_replace(unit, std::regex("ExecStart=/usr/bin/"),
                                              "ExecStart=" + (r / "usr/bin/").string());
    Ran r2 = run("MANPATH=" + quoted((r / "usr/share/man").string()) + " systemd-analyze verify " +
                 quoted(copy.string()));
    EXPECT_EQ(r2.status, 0) << r2.output;
    EXPECT_EQ(r2.output.find("larkspan-server.service:"), std::string::npos) << r2.output;
}

TEST_F(Packages, LintianFindsNoErrors) {
    if (!haveTool("lintian")) GTEST_SKIP() << "lintian is not installed";
    for (const char* package : {"larkspan", "larkspan-server"}) {
        Ran r =
            run("lintian --fail-on error --no-tag-display-limit " + quoted(deb(package).string()));
        EXPECT_EQ(r.status, 0) << package << "\n" << r.output;
        EXPECT_FALSE(std::regex_search(r.output, std::regex("(^|\n)E: "))) << r.output;
    }
}

}  // namespace
}  // namespace lark::testing
