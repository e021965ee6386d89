// The preferences file as the app finds it at start-up: loaded, read through every key's
// reader, saved and loaded again. What was accepted must come back the same.
#include "app/foundation/prefs_manager.h"
#include "fuzz/support/scratch.h"
#include "fuzz/support/target.h"

using namespace lark;

LARK_FUZZ_TARGET(prefs) {
    auto& scratch = fuzz::Scratch::get();
    scratch.clear();
    if (!scratch.files.write(rt::Directory::Documents, PrefManager::kFileName, std::string(input)))
        fuzz::fail("the scratch folder could not be written");
    PrefManager prefs(scratch.files);
    prefs.loadPreferences();
    fuzz::check(prefs.table().is_object(), "the table is not an object");
    (void)prefs::currentPage(prefs);
    (void)prefs::dateCheck(prefs);
    (void)prefs::storedDeviceId(prefs);
    (void)prefs::disableSleep(prefs);
    (void)prefs::muteAudio(prefs);
    (void)prefs::desktopNotifications(prefs);
    const int filter = prefs::ganFilter(prefs);
    fuzz::check(filter >= 1 && filter <= 3, "a G.A.N. filter out of range");

    fuzz::check(prefs.savePreferences(), "the table could not be saved");
    PrefManager again(scratch.files);
    again.loadPreferences();
    fuzz::check(again.table() == prefs.table(), "the saved table reads back different");
}
