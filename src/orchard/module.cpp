// Guise.OrchardMask: iPhone agents. The entry point, and the module body run at exec.
#include "frame/module.h"
#include "frame/function.h"
#include "frame/imports.h"
#include "frame/ref.h"
#include "frame/tables.h"
#include "orchard/functions.h"
#include "orchard/tables.h"

#include <iterator>

namespace orchard {

namespace {

using frame::Ref;

PyObject *build_ios_builds() noexcept {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) {
        return nullptr;
    }
    for (const IosBuild &row : kIosBuilds) {
        Ref key = Ref::steal(frame::make_str(row.key));
        Ref builds = Ref::steal(frame::make_str_list(row.builds));
        if (!key || !builds || PyDict_SetItem(dict.get(), key.get(), builds.get()) < 0) {
            return nullptr;
        }
    }
    return dict.release();
}

/// One device profile: a dict of the six keys, in their order.
PyObject *build_profile(const IphoneProfile &row) noexcept {
    Ref profile = Ref::steal(PyDict_New());
    if (!profile ||
        frame::set_new(profile.get(), k.machine, frame::make_str_list(row.machine)) < 0 ||
        frame::set_new(profile.get(), k.ios_pool, frame::make_str_list(row.ios_pool)) < 0 ||
        frame::set_new(profile.get(), k.scale, frame::make_str(row.scale)) < 0 ||
        frame::set_new(profile.get(), k.resolution, frame::make_str(row.resolution)) < 0 ||
        frame::set_new(profile.get(), frame::agent.viewport,
                       frame::make_int_pair(row.viewport_width, row.viewport_height)) < 0 ||
        frame::set_new(profile.get(), frame::agent.locale,
                       row.locale ? frame::make_str_pair(row.locale->code, row.locale->lang)
                                  : Py_NewRef(Py_None)) < 0) {
        return nullptr;
    }
    return profile.release();
}

/// The catalogue: each name to the list of its profiles.
PyObject *build_device_configs() noexcept {
    return frame::group_rows(
        std::span<const IphoneProfile>(kDevices),
        [](const IphoneProfile &row) { return row.name; }, build_profile);
}

int body(PyObject *m) noexcept {
    if (frame::import_into(m, "random", 0) < 0 ||
        frame::bind_global(m, "IOS_BUILDS", build_ios_builds()) < 0 ||
        frame::bind_global(m, "LOCALES", draws.locale_table()) < 0 ||
        frame::define(m, kGetBuild) < 0 || frame::define(m, kGetLocale) < 0 ||
        frame::define(m, kGenerateBarcelonaVersion) < 0 ||
        frame::define(m, kGenerateTimestamp) < 0 || frame::define(m, kUa) < 0 ||
        frame::bind_global(m, "DEVICE_CONFIGS", build_device_configs()) < 0 ||
        frame::define(m, kGetUserAgent) < 0 || frame::define(m, kGetRandomDevice) < 0 ||
        frame::define(m, kListDevices) < 0) {
        return -1;
    }
    return 0;
}

frame::ModuleInfo info = {"OrchardMask", prepare_constants, frame::locales_ready<draws>, body, {}};

} // namespace

} // namespace orchard

PyMODINIT_FUNC PyInit_OrchardMask() { return frame::Definition<orchard::info>::init(); }
