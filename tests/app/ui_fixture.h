#pragma once
// The screen components on the simulator host with virtual time: the background and the top
// bar (with its notification strip) built on the host's runtime, the alert sound on the
// simulator's recorded audio, and lookups into the display tree.
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/platform.h"
#include "app/foundation/prefs_manager.h"
#include "app/foundation/style.h"
#include "app/ui/background.h"
#include "app/ui/notification_strip.h"
#include "app/ui/top_bar.h"
#include "runtime/sim/host.h"
#include "runtime/sim/services.h"

namespace lark::testing {

struct UiScene {
    Screen screen;
    Style style;
    std::unique_ptr<PrefManager> preferences;
    std::unique_ptr<ui::AlertSound> alert;
    std::optional<ui::UiContext> ctx;
    std::shared_ptr<rt::Rect> background;
    std::unique_ptr<ui::TopBar> bar;
};

struct UiHarness {
    sim::SimHost host;
    std::shared_ptr<UiScene> scene = std::make_shared<UiScene>();

    static host::HostOptions optionsFor(double w, double h, const std::string& out) {
        host::HostOptions o;
        o.width = w;
        o.height = h;
        o.out = out;
        return o;
    }

    explicit UiHarness(double w = 375, double h = 667, const std::string& out = ".",
                       double pixelAspectRatio = 0.5, double pixelDensity = 2)
        : host(optionsFor(w, h, out)) {
        host.start([this, pixelAspectRatio, pixelDensity](rt::Runtime& rt) {
            UiScene& s = *scene;
            setupScreen(s.screen, rt.stage.width(), rt.stage.height());
            s.style = makeStyle(pixelAspectRatio, pixelDensity);
            s.preferences = std::make_unique<PrefManager>(rt.services.files);
            s.alert = std::make_unique<ui::AlertSound>(rt.services.audio, *s.preferences);
            s.ctx.emplace(ui::UiContext{rt.transitions, rt.scheduler, s.style, s.screen,
                                        rt::Easing::spring, rt.services.system.statusBarHeight()});
            s.background = ui::createBackground(rt.stage.root(), s.screen, s.style);
            s.bar =
                ui::TopBar::createTopBar(rt.stage.root(), *s.ctx, [&s] { s.alert->playAlert(); });
            return scene;
        });
    }

    ui::TopBar& bar() { return *scene->bar; }
    ui::NotificationStrip& strip() { return scene->bar->notificationAlert(); }
    void advance(double ms) { host.advance(ms); }
    const std::vector<sim::SimAudio::Played>& played() { return host.services().audio().played(); }
    double nowMs() { return host.runtime().clock.nowMs(); }
    void mute(bool on) { scene->preferences->setPreferences(prefs::kMuteAudio, on); }

    const ui::TopBar::Dot* dot(int locationId) {
        for (const auto& d : bar().dots())
            if (d.locationId == locationId) return &d;
        return nullptr;
    }
};

}  // namespace lark::testing
