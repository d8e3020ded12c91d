// Guise.RobotMask: Android agents and the mixed picker. The entry point, and the module body
// run at exec.
#include "frame/module.h"
#include "frame/function.h"
#include "frame/imports.h"
#include "frame/ref.h"
#include "frame/tables.h"
#include "robot/functions.h"
#include "robot/tables.h"

#include <iterator>

namespace robot {

namespace {

using frame::Ref;

PyObject *build_chrome_versions() noexcept { return frame::make_str_list(kChromeVersions); }

/// One build entry: a dict of "build" and "models", in that order.
PyObject *build_entry(const BuildEntry &row) noexcept {
    Ref entry = Ref::steal(PyDict_New());
    if (!entry || frame::set_new(entry.get(), k.build, frame::make_str(row.build)) < 0 ||
        frame::set_new(entry.get(), k.models, frame::make_str_list(row.models)) < 0) {
        return nullptr;
    }
    return entry.release();
}

/// The build families: each family name to the list of its entries, in table order.
PyObject *build_builds() noexcept {
    return frame::group_rows(
        std::span<const BuildEntry>(kBuilds), [](const BuildEntry &row) { return row.family; },
        build_entry);
}

/// A list of string pairs, up to the first pair with an empty first item.
template <typename Pair, std::size_t N, typename First, typename Second>
PyObject *pair_list(const std::array<Pair, N> &pairs, First first, Second second) noexcept {
    Ref list = Ref::steal(PyList_New(0));
    if (!list) {
        return nullptr;
    }
    for (const Pair &p : pairs) {
        if ((p.*first).empty()) {
            break;
        }
        Ref tuple = Ref::steal(frame::make_str_pair(p.*first, p.*second));
        if (!tuple || PyList_Append(list.get(), tuple.get()) < 0) {
            return nullptr;
        }
    }
    return list.release();
}

/// One device profile: a dict of the nine keys, in their order.
PyObject *build_profile(const DeviceRow &row) noexcept {
    Ref profile = Ref::steal(PyDict_New());
    PyObject *p = profile.get();
    if (!p ||
        frame::set_new(p, k.model_pool,
                       pair_list(row.model_pool, &ModelPair::model, &ModelPair::codename)) < 0 ||
        frame::set_new(p, k.build_family, frame::make_str(row.build_family)) < 0 ||
        frame::set_new(
            p, k.android_pool,
            pair_list(row.android_pool, &VersionPair::version, &VersionPair::api_level)) < 0 ||
        frame::set_new(p, k.dpi, frame::make_str(row.dpi)) < 0 ||
        frame::set_new(p, k.resolution, frame::make_str(row.resolution)) < 0 ||
        frame::set_new(p, frame::agent.viewport,
                       frame::make_int_pair(row.viewport_width, row.viewport_height)) < 0 ||
        frame::set_new(p, k.manufacturer, frame::make_str(row.manufacturer)) < 0 ||
        frame::set_new(p, k.chipset, frame::make_str(row.chipset)) < 0 ||
        frame::set_new(p, frame::agent.locale, Py_NewRef(Py_None)) < 0) {
        return nullptr;
    }
    return profile.release();
}

/// The device catalogue: each name to a one-element list of its profile.
PyObject *build_device_configs() noexcept {
    return frame::group_rows(
        std::span<const DeviceRow>(kDevices), [](const DeviceRow &row) { return row.name; },
        build_profile);
}

int body(PyObject *m) noexcept {
    if (frame::import_into(m, "random", 0) < 0 ||
        frame::import_into(m, "datetime", 0, "datetime", "timezone") < 0 ||
        frame::import_into(m, "BureauMask", 1, "USER_AGENTS") < 0 ||
        frame::import_into(m, "OrchardMask", 1, "get_random_device",
                           "generate_barcelona_version") < 0 ||
        frame::import_into(m, "tracker", 1, "track_usage") < 0 ||
        frame::bind_global(m, "_ANDROID_CHROME_VERSIONS", build_chrome_versions()) < 0 ||
        frame::bind_global(m, "LOCALES", draws.locale_table()) < 0 ||
        frame::define(m, kLocale) < 0 ||
        frame::bind_global(m, "_ANDROID_BUILDS", build_builds()) < 0 ||
        frame::define(m, kBarcelonaVersion) < 0 || frame::define(m, kTimestamp) < 0 ||
        frame::define(m, kBuildAndroidUa) < 0 ||
        frame::bind_global(m, "_ANDROID_DEVICE_CONFIGS", build_device_configs()) < 0 ||
        frame::define(m, kGetAndroidUserAgent) < 0 ||
        frame::define(m, kGetRandomAndroidDevice) < 0 ||
        frame::define(m, kListAndroidDevices) < 0 || frame::define(m, kGetRandomAgent) < 0) {
        return -1;
    }
    return 0;
}

frame::ModuleInfo info = {"RobotMask", prepare_constants, frame::locales_ready<draws>, body, {}};

} // namespace

} // namespace robot

PyMODINIT_FUNC PyInit_RobotMask() { return frame::Definition<robot::info>::init(); }
