// Guise.RobotMask: Android agents and the mixed picker. The entry point, and the module body
// run at exec.
#include "frame/module.h"
#include "frame/function.h"
#include "frame/imports.h"
#include "frame/ref.h"
#include "frame/tables.h"
#include "robot/builds.h"
#include "robot/devices.h"
#include "robot/functions.h"
#include "robot/tables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace robot {

namespace {

using frame::Ref;

/// Every text and pair of the tables, in the order the body first uses them, after the
/// locale texts every pool starts with.
constexpr frame::PoolSet collect() {
    frame::PoolSet set;
    set.texts_of(kChromeVersions);
    for (const BuildEntry &row : kBuilds) {
        set.text(row.family);
        set.text(row.build);
        set.texts_of(row.models);
    }
    for (const DeviceRow &row : kDevices) {
        set.text(row.name);
        for (std::size_t i = 0; i < row.model_pool.size() && !row.model_pool[i].model.empty();
             ++i) {
            set.str_pair(row.model_pool[i].model, row.model_pool[i].codename);
        }
        set.text(row.build_family);
        for (std::size_t i = 0;
             i < row.android_pool.size() && !row.android_pool[i].version.empty(); ++i) {
            set.str_pair(row.android_pool[i].version, row.android_pool[i].api_level);
        }
        set.text(row.dpi);
        set.text(row.resolution);
        set.int_pair(row.viewport_width, row.viewport_height);
        set.text(row.manufacturer);
        set.text(row.chipset);
    }
    return set;
}
constexpr frame::PoolSet kSet = collect();
constexpr frame::Pool<kSet.text_count, kSet.char_count, kSet.pair_count> kPool{kSet};
constexpr frame::PoolView kPoolView = kPool.view();

// The tables as pool indices.
constexpr auto kChromeVersionRow = kSet.texts_at(kChromeVersions);

struct BuildRow {
    std::uint16_t family, build;
    std::array<std::uint16_t, 3> models;
};
constexpr auto kBuildRows = [] {
    std::array<BuildRow, std::size(kBuilds)> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = {kSet.text_at(kBuilds[i].family), kSet.text_at(kBuilds[i].build),
                   kSet.texts_at(kBuilds[i].models)};
    }
    return rows;
}();

struct ProfileRow {
    std::uint16_t name;
    std::array<std::uint16_t, 2> model_pool; // pairs, up to the first kNoText
    std::uint16_t build_family;
    std::array<std::uint16_t, 5> android_pool; // pairs, up to the first kNoText
    std::uint16_t dpi, resolution, viewport, manufacturer, chipset;
};
template <typename Pair, std::size_t N, typename First, typename Second>
constexpr std::array<std::uint16_t, N> pairs_at(const std::array<Pair, N> &pairs, First first,
                                                Second second) {
    std::array<std::uint16_t, N> out{};
    out.fill(frame::kNoText);
    for (std::size_t i = 0; i < N && !(pairs[i].*first).empty(); ++i) {
        out[i] = kSet.str_pair_at(pairs[i].*first, pairs[i].*second);
    }
    return out;
}
constexpr auto kProfileRows = [] {
    std::array<ProfileRow, std::size(kDevices)> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DeviceRow &d = kDevices[i];
        rows[i] = {kSet.text_at(d.name),
                   pairs_at(d.model_pool, &ModelPair::model, &ModelPair::codename),
                   kSet.text_at(d.build_family),
                   pairs_at(d.android_pool, &VersionPair::version, &VersionPair::api_level),
                   kSet.text_at(d.dpi),
                   kSet.text_at(d.resolution),
                   kSet.int_pair_at(d.viewport_width, d.viewport_height),
                   kSet.text_at(d.manufacturer),
                   kSet.text_at(d.chipset)};
    }
    return rows;
}();

PyObject *build_chrome_versions() noexcept { return frame::make_str_list(kChromeVersionRow); }

/// One build entry: a dict of "build" and "models", in that order.
PyObject *build_entry(const BuildRow &row) noexcept {
    Ref entry = Ref::steal(PyDict_New());
    if (!entry || frame::set_new(entry.get(), k.build, frame::make_str(row.build)) < 0 ||
        frame::set_new(entry.get(), k.models, frame::make_str_list(row.models)) < 0) {
        return nullptr;
    }
    return entry.release();
}

/// The build families: each family name to the list of its entries, in table order.
PyObject *build_builds() noexcept {
    constexpr auto key_of = [](const BuildRow &row) { return row.family; };
    static_assert(frame::keys_stand_together(kBuildRows, key_of));
    return frame::group_rows(std::span<const BuildRow>(kBuildRows), key_of, build_entry);
}

/// A list of the pairs of a pool, up to the first kNoText.
template <std::size_t N> PyObject *pair_list(const std::array<std::uint16_t, N> &pairs) noexcept {
    const auto n = static_cast<std::size_t>(std::find(pairs.begin(), pairs.end(), frame::kNoText) -
                                            pairs.begin());
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) {
        return nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) {
        PyObject *tuple = frame::make_pair(pairs[i]);
        // PyList_SetItem steals; the list is new.
        if (!tuple || PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), tuple) < 0) {
            return nullptr;
        }
    }
    return list.release();
}

/// One device profile: a dict of the nine keys, in their order.
PyObject *build_profile(const ProfileRow &row) noexcept {
    Ref profile = Ref::steal(PyDict_New());
    PyObject *p = profile.get();
    if (!p || frame::set_new(p, k.model_pool, pair_list(row.model_pool)) < 0 ||
        frame::set_new(p, k.build_family, frame::make_str(row.build_family)) < 0 ||
        frame::set_new(p, k.android_pool, pair_list(row.android_pool)) < 0 ||
        frame::set_new(p, k.dpi, frame::make_str(row.dpi)) < 0 ||
        frame::set_new(p, k.resolution, frame::make_str(row.resolution)) < 0 ||
        frame::set_new(p, frame::agent.viewport, frame::make_pair(row.viewport)) < 0 ||
        frame::set_new(p, k.manufacturer, frame::make_str(row.manufacturer)) < 0 ||
        frame::set_new(p, k.chipset, frame::make_str(row.chipset)) < 0 ||
        frame::set_new(p, frame::agent.locale, Py_NewRef(Py_None)) < 0) {
        return nullptr;
    }
    return profile.release();
}

/// The device catalogue: each name to a one-element list of its profile.
PyObject *build_device_configs() noexcept {
    constexpr auto key_of = [](const ProfileRow &row) { return row.name; };
    static_assert(frame::keys_stand_together(kProfileRows, key_of));
    return frame::group_rows(std::span<const ProfileRow>(kProfileRows), key_of, build_profile);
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

frame::ModuleInfo info = {"RobotMask", prepare_constants, frame::locales_ready<draws>,
                          body,        &kPoolView,        {}};

} // namespace

} // namespace robot

PyMODINIT_FUNC PyInit_RobotMask() { return frame::Definition<robot::info>::init(); }
