// Guise.OrchardMask: iPhone agents. The entry point, and the module body run at exec.
#include "frame/module.h"
#include "frame/function.h"
#include "frame/imports.h"
#include "frame/ref.h"
#include "frame/tables.h"
#include "orchard/devices.h"
#include "orchard/functions.h"
#include "orchard/tables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace orchard {

namespace {

using frame::Ref;

/// Every text and pair of the tables, in the order the body first uses them, after the
/// locale texts every pool starts with.
constexpr frame::PoolSet collect() {
    frame::PoolSet set;
    for (const IosBuild &row : kIosBuilds) {
        set.text(row.key);
        set.texts_of(row.builds);
    }
    for (const IphoneProfile &row : kDevices) {
        set.text(row.name);
        set.texts_of(row.machine);
        set.texts_of(row.ios_pool);
        set.text(row.scale);
        set.text(row.resolution);
        set.int_pair(row.viewport_width, row.viewport_height);
        if (!row.locale.code.empty()) {
            set.str_pair(row.locale.code, row.locale.lang);
        }
    }
    return set;
}
constexpr frame::PoolSet kSet = collect();
constexpr frame::Pool<kSet.text_count, kSet.char_count, kSet.pair_count> kPool{kSet};
constexpr frame::PoolView kPoolView = kPool.view();

// The tables as pool indices.
struct IosBuildRow {
    std::uint16_t key;
    std::array<std::uint16_t, 2> builds;
};
constexpr auto kIosBuildRows = [] {
    std::array<IosBuildRow, std::size(kIosBuilds)> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = {kSet.text_at(kIosBuilds[i].key), kSet.texts_at(kIosBuilds[i].builds)};
    }
    return rows;
}();

struct ProfileRow {
    std::uint16_t name;
    std::array<std::uint16_t, 5> machine;
    std::array<std::uint16_t, 7> ios_pool;
    std::uint16_t scale, resolution, viewport, locale; // locale: kNoText when drawn
};
constexpr auto kProfileRows = [] {
    std::array<ProfileRow, std::size(kDevices)> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const IphoneProfile &d = kDevices[i];
        rows[i] = {kSet.text_at(d.name),
                   kSet.texts_at(d.machine),
                   kSet.texts_at(d.ios_pool),
                   kSet.text_at(d.scale),
                   kSet.text_at(d.resolution),
                   kSet.int_pair_at(d.viewport_width, d.viewport_height),
                   !d.locale.code.empty() ? kSet.str_pair_at(d.locale.code, d.locale.lang)
                                          : frame::kNoText};
    }
    return rows;
}();

PyObject *build_ios_builds() noexcept {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) {
        return nullptr;
    }
    for (const IosBuildRow &row : kIosBuildRows) {
        Ref key = Ref::steal(frame::make_str(row.key));
        Ref builds = Ref::steal(frame::make_str_list(row.builds));
        if (!key || !builds || PyDict_SetItem(dict.get(), key.get(), builds.get()) < 0) {
            return nullptr;
        }
    }
    return dict.release();
}

/// One device profile: a dict of the six keys, in their order.
PyObject *build_profile(const ProfileRow &row) noexcept {
    Ref profile = Ref::steal(PyDict_New());
    if (!profile ||
        frame::set_new(profile.get(), k.machine, frame::make_str_list(row.machine)) < 0 ||
        frame::set_new(profile.get(), k.ios_pool, frame::make_str_list(row.ios_pool)) < 0 ||
        frame::set_new(profile.get(), k.scale, frame::make_str(row.scale)) < 0 ||
        frame::set_new(profile.get(), k.resolution, frame::make_str(row.resolution)) < 0 ||
        frame::set_new(profile.get(), frame::agent.viewport, frame::make_pair(row.viewport)) < 0 ||
        frame::set_new(profile.get(), frame::agent.locale,
                       row.locale != frame::kNoText ? frame::make_pair(row.locale)
                                                    : Py_NewRef(Py_None)) < 0) {
        return nullptr;
    }
    return profile.release();
}

/// The catalogue: each name to the list of its profiles.
PyObject *build_device_configs() noexcept {
    constexpr auto key_of = [](const ProfileRow &row) { return row.name; };
    static_assert(frame::keys_stand_together(kProfileRows, key_of));
    return frame::group_rows(std::span<const ProfileRow>(kProfileRows), key_of, build_profile);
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

frame::ModuleInfo info = {"OrchardMask", prepare_constants, frame::locales_ready<draws>,
                          body,          &kPoolView,        {}};

} // namespace

} // namespace orchard

PyMODINIT_FUNC PyInit_OrchardMask() { return frame::Definition<orchard::info>::init(); }
