// Guise.OrchardMask: iPhone agents. The entry point, and the module body run at exec.
#include "frame/module.h"
#include "frame/function.h"
#include "frame/imports.h"
#include "frame/tables.h"
#include "orchard/devices.h"
#include "orchard/functions.h"
#include "orchard/tables.h"

namespace orchard {

namespace {

/// Every text and pair of the tables, in the order the body first uses them, after the
/// locale texts every pool starts with.
constexpr frame::PoolSet collect() {
    frame::PoolSet set;
    frame::collect_rows(set, kIosBuildFields, kIosBuilds);
    frame::collect_rows(set, kProfileFields, kDevices);
    return set;
}
constexpr frame::PoolSet kSet = collect();
constexpr frame::Pool<kSet.text_count, kSet.char_count, kSet.pair_count> kPool{kSet};
constexpr frame::PoolView kPoolView = kPool.view();

int body(PyObject *m) noexcept {
    if (frame::import_into(m, "random", 0) < 0 ||
        frame::bind_global(m, "IOS_BUILDS",
                           frame::build_map<kSet, kIosBuildFields, kIosBuilds>()) < 0 ||
        frame::bind_global(m, "LOCALES", draws.locale_table()) < 0 ||
        frame::define(m, kGetBuild) < 0 || frame::define(m, kGetLocale) < 0 ||
        frame::define(m, kGenerateBarcelonaVersion) < 0 ||
        frame::define(m, kGenerateTimestamp) < 0 || frame::define(m, kUa) < 0 ||
        frame::bind_global(m, "DEVICE_CONFIGS",
                           frame::build_catalogue<kSet, kProfileFields, kDevices>()) < 0 ||
        frame::define(m, kGetUserAgent) < 0 || frame::define(m, kGetRandomDevice) < 0 ||
        frame::define(m, kListDevices) < 0) {
        return -1;
    }
    return 0;
}

frame::ModuleInfo info = {"OrchardMask", prepare_constants, frame::locales_ready<draws>,
                          body,          &kPoolView,        {}};

} // namespace

} // namespace orchard

PyMODINIT_FUNC PyInit_OrchardMask() { return frame::Definition<orchard::info>::init(); }
