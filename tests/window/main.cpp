// The window tests' main: a QApplication on the display (Xvfb here), in a process set up as
// the app's (the web engine's sandbox off only for root, frames through the X socket), and a
// private session bus so that no test touches the user's.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/qt/window.h"
#include "tests/window/window_env.h"

namespace lark::testing {
namespace {

bool gl = false;
std::string busAddress;
pid_t busPid = 0;

// dbus-daemon prints its address and pid on the first two lines of its output.
void startPrivateBus() {
    FILE* out =
        popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!out) return;
    char line[512];
    if (fgets(line, sizeof line, out)) busAddress = line;
    if (fgets(line, sizeof line, out)) busPid = static_cast<pid_t>(std::atol(line));
    pclose(out);
    while (!busAddress.empty() && (busAddress.back() == '\n' || busAddress.back() == '\r')) {
        busAddress.pop_back();
    }
    if (busAddress.empty()) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
}

}  // namespace

bool glAvailable() {
    return gl;
}
const std::string& privateBusAddress() {
    return busAddress;
}

}  // namespace lark::testing

int main(int argc, char** argv) {
    lark::qt::prepareQtProcess();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    lark::testing::startPrivateBus();
    QApplication app(argc, argv);
    {
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.create();
        lark::testing::gl = context.create() && context.makeCurrent(&surface);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    if (lark::testing::busPid > 0) kill(lark::testing::busPid, SIGTERM);
    return rc;
}
