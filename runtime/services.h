#pragma once
// The native services an app reaches, whichever host runs it.
#include "runtime/alerts.h"
#include "runtime/audio.h"
#include "runtime/clipboard.h"
#include "runtime/files.h"
#include "runtime/http.h"
#include "runtime/notifications.h"
#include "runtime/push.h"
#include "runtime/system.h"
#include "runtime/webview.h"

namespace lark::rt {

struct Services {
    Alerts& alerts;
    WebViews& webViews;
    Browser& browser;
    Http& http;
    Files& files;
    Audio& audio;
    System& system;
    Push& push;
    DesktopNotices& notices;
    Clipboard& clipboard;
};

}  // namespace lark::rt
