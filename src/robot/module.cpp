// Guise.RobotMask: Android agents and the mixed picker. The entry point, and the module body
// run at exec.
#include "frame/module.h"
#include "frame/function.h"
#include "frame/imports.h"
#include "frame/tables.h"
#include "robot/builds.h"
#include "robot/devices.h"
#include "robot/functions.h"
#include "robot/tables.h"

namespace robot {

namespace {

/// Every text and pair of the tables, in the order the body first uses them, after the
/// locale texts every pool starts with.
constexpr frame::PoolSet collect() {
    frame::PoolSet set;
    set.texts_of(kChromeVersions);
    frame::collect_rows(set, kBuildFields, kBuilds);
    frame::collect_rows(set, kProfileFields, kDevices);
    return set;
}
constexpr frame::PoolSet kSet = collect();
constexpr frame::Pool<kSet.text_count, kSet.char_count, kSet.pair_count> kPool{kSet};
constexpr frame::PoolView kPoolView = kPool.view();

constexpr auto kChromeVersionRow = kSet.texts_at(kChromeVersions);

int body(PyObject *m) noexcept {
    if (frame::import_into(m, "random", 0) < 0 ||
        frame::import_into(m, "datetime", 0, "datetime", "timezone") < 0 ||
        frame::import_into(m, "BureauMask", 1, "USER_AGENTS") < 0 ||
        frame::import_into(m, "OrchardMask", 1, "get_random_device",
                           "generate_barcelona_version") < 0 ||
        frame::import_into(m, "tracker", 1, "track_usage") < 0 ||
        frame::bind_global(m, "_ANDROID_CHROME_VERSIONS",
                           frame::make_str_list(kChromeVersionRow)) < 0 ||
        frame::bind_global(m, "LOCALES", draws.locale_table()) < 0 ||
        frame::define(m, kLocale) < 0 ||
        frame::bind_global(m, "_ANDROID_BUILDS",
                           frame::build_catalogue<kSet, kBuildFields, kBuilds>()) < 0 ||
        frame::define(m, kBarcelonaVersion) < 0 || frame::define(m, kTimestamp) < 0 ||
        frame::define(m, kBuildAndroidUa) < 0 ||
        frame::bind_global(m, "_ANDROID_DEVICE_CONFIGS",
                           frame::build_catalogue<kSet, kProfileFields, kDevices>()) < 0 ||
        frame::define(m, kGetAndroidUserAgent) < 0 ||
        frame::define(m, kGetRandomAndroidDevice) < 0 ||
        frame::define(m, kListAndroidDevices) < 0 || frame::define(m, kGetRandomAgent) < 0) {
        return -1;
    }
    return 0;
}

frame::ModuleInfo info = {"RobotMask", prepare_constants, frame::locales_ready<draws>,
                          body,        &kPoolView,        {}};

} // namespace

} // namespace robot

PyMODINIT_FUNC PyInit_RobotMask() { return frame::Definition<robot::info>::init(); }
