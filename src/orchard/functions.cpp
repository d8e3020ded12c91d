#include "orchard/functions.h"

#include "frame/agent.h"
#include "frame/draws.h"
#include "frame/function.h"
#include "frame/host.h"
#include "frame/messages.h"
#include "frame/text.h"
#include "orchard/tables.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace orchard {

using frame::Ref;

Constants k{};
frame::AppDraws draws;

namespace {

using Row = frame::NameSlot<Names>;
constexpr Row kNames[] = {
    {&Names::IOS_BUILDS, "IOS_BUILDS"},
    {&Names::DEVICE_CONFIGS, "DEVICE_CONFIGS"},
    {&Names::get_locale, "get_locale"},
    {&Names::get_build, "get_build"},
    {&Names::generate_barcelona_version, "generate_barcelona_version"},
    {&Names::generate_timestamp, "generate_timestamp"},
    {&Names::_ua, "_ua"},
    {&Names::get_user_agent, "get_user_agent"},
    {&Names::machine, "machine"},
    {&Names::ios_pool, "ios_pool"},
    {&Names::scale, "scale"},
    {&Names::resolution, "resolution"},
    {&Names::ios, "ios"},
    {&Names::lines, "\n  - "},
    {&Names::default_build, kDefaultBuild},
};
static_assert(frame::names_complete(kNames));

// The values an iPhone agent string is made of, in the order `join` takes them.
enum UaValue : int {
    kIosKey,
    kBuild,
    kApp,
    kMachine,
    kCode,
    kLang,
    kScale,
    kRes,
    kStamp,
    kUaValues
};

constexpr frame::Slot kUaSlots[] = {
    {"Mozilla/5.0 (iPhone; CPU iPhone OS "},
    frame::value_slot(kIosKey),
    {" like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/"},
    frame::value_slot(kBuild),
    {" Barcelona "},
    frame::value_slot(kApp),
    {" ("},
    frame::value_slot(kMachine),
    {"; iOS "},
    frame::value_slot(kIosKey),
    {"; "},
    frame::value_slot(kCode),
    {"; "},
    frame::value_slot(kLang),
    {"; scale="},
    frame::value_slot(kScale),
    {"; "},
    frame::value_slot(kRes),
    {"; IABMV/1; "},
    frame::value_slot(kStamp),
    {")"},
};
static_assert(std::size(kUaSlots) == 21 && frame::layout_complete(kUaSlots, kUaValues));
frame::Layout<kUaSlots, kUaValues> ua_layout;

// The app version: major.0.patch1.patch2.build.
enum AppValue : int { kMajor, kPatch1, kPatch2, kAppBuild, kAppValues };
constexpr frame::Slot kAppSlots[] = {
    frame::value_slot(kMajor),  {".0."}, frame::value_slot(kPatch1),   {"."},
    frame::value_slot(kPatch2), {"."},   frame::value_slot(kAppBuild),
};
static_assert(frame::layout_complete(kAppSlots, kAppValues));
frame::Layout<kAppSlots, kAppValues> app_layout;

} // namespace

int prepare_constants() noexcept {
    if (ua_layout.ready() < 0 || app_layout.ready() < 0 ||
        frame::intern_names<Names>(k, kNames) < 0 || draws.constants_ready() < 0) {
        return -1;
    }
    if (frame::ints_ready(kMajors, k.majors) < 0 || frame::ints_ready(kPatch2s, k.patch2s) < 0 ||
        frame::ints_ready(kBuilds, k.builds) < 0 ||
        frame::ints_ready(kPatch1Bounds, k.patch1_bounds) < 0) {
        return -1;
    }
    return 0;
}

namespace {

using frame::Check;
using frame::Conv;
using frame::Param;
using frame::Str;

constexpr Param kGetBuildParams[] = {
    {.name = "ios_key", .conv = Conv::ExactStr, .annotation = "str"},
};
PyObject *get_build(PyObject *g, Str ios_key) noexcept {
    Ref table = frame::lookup(g, k.IOS_BUILDS);
    if (!table) {
        return nullptr;
    }
    // IOS_BUILDS.get(ios_key, [default build])
    Ref pool;
    if (PyDict_CheckExact(table.get())) {
        pool = Ref::borrow(PyDict_GetItemWithError(table.get(), ios_key));
        if (!pool) {
            if (PyErr_Occurred()) {
                return nullptr;
            }
            pool = frame::new_list({k.default_build});
        }
    } else {
        Ref fallback = frame::new_list({k.default_build});
        if (!fallback) {
            return nullptr;
        }
        PyObject *call_args[] = {table.get(), ios_key, fallback.get()};
        pool = frame::call_method(frame::shared.get, call_args, 3);
    }
    if (!pool) {
        return nullptr;
    }
    return frame::choice(g, pool.get()).release();
}

} // namespace

const frame::FuncSpec kGetBuild = frame::describe<kGetBuildParams, get_build>({
    .name = "get_build",
    .doc = "get_build(str ios_key: str) -> str",
    .returns = "str",
    .check = Check::Str,
});

namespace {

// The lists drawn from, made anew for each draw.
frame::RecycledList majors_list{k.majors};
frame::RecycledList patch2s_list{k.patch2s};
frame::RecycledList builds_list{k.builds};

PyObject *generate_barcelona_version(PyObject *g) noexcept {
    Ref major = majors_list.draw(g);
    if (!major) {
        return nullptr;
    }
    Ref patch1 = frame::randint(g, k.patch1_bounds[0], k.patch1_bounds[1]);
    if (!patch1) {
        return nullptr;
    }
    Ref patch2 = patch2s_list.draw(g);
    if (!patch2) {
        return nullptr;
    }
    Ref build = builds_list.draw(g);
    if (!build) {
        return nullptr;
    }
    return app_layout.join(major.get(), patch1.get(), patch2.get(), build.get()).release();
}

} // namespace

const frame::FuncSpec kGetLocale =
    frame::describe<frame::kFlagParamsLowerN, frame::locale_impl<draws>>({
        .name = "get_locale",
        .doc = "get_locale(bool isEn: bool) -> tuple",
        .returns = "tuple",
        .check = Check::Tuple,
    });
const frame::FuncSpec kGenerateBarcelonaVersion = frame::describe<generate_barcelona_version>({
    .name = "generate_barcelona_version",
    .doc = "generate_barcelona_version() -> str",
    .returns = "str",
});
const frame::FuncSpec kGenerateTimestamp = frame::describe<frame::timestamp_impl<draws>>({
    .name = "generate_timestamp",
    .doc = "generate_timestamp() -> int",
    .returns = "int",
    .check = Check::Int,
});

namespace {

constexpr Param kUaParams[] = {
    {.name = "machine_id", .annotation = {}},
    {.name = "ios_key", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "scale", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "resolution", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "locale",
     .conv = Conv::ExactTuple,
     .none_ok = true,
     .default_none = true,
     .annotation = "tuple"},
};
PyObject *ua(PyObject *g, PyObject *machine_id, Str ios_key, Str scale, Str resolution,
             frame::TupleOrNone locale) noexcept {
    // The locale: drawn as an English pair when missing or empty, then split.
    Ref drawn_locale;
    frame::PairItems lang_region_lang;
    if (frame::split_locale(g, locale, k.get_locale, drawn_locale, lang_region_lang) < 0) {
        return nullptr;
    }
    // The machine: drawn from a list, anything else used as it is.
    Ref mid = PyList_Check(machine_id) ? frame::choice(g, machine_id) : Ref::borrow(machine_id);
    if (!mid) {
        return nullptr;
    }
    // The OS build, the app version and the app build number.
    PyObject *call_args[] = {nullptr, ios_key};
    Ref build = frame::call_global(g, k.get_build, call_args + 1, 1);
    if (!build) {
        return nullptr;
    }
    Ref bcn, ts;
    if (frame::app_fields(g, k.generate_barcelona_version, k.generate_timestamp, bcn, ts) < 0) {
        return nullptr;
    }
    // The agent string.
    return ua_layout
        .join(ios_key, build.get(), bcn.get(), mid.get(), lang_region_lang.first,
              lang_region_lang.second, scale, resolution, ts.get())
        .release();
}

} // namespace

const frame::FuncSpec kUa = frame::describe<kUaParams, ua>({
    .name = "_ua",
    .doc = "_ua(machine_id, str ios_key: str, str scale: str, str resolution: str, "
           "tuple locale: tuple = None) -> str",
    .returns = "str",
});

namespace {

constexpr Param kGetUserAgentParams[] = {
    {.name = "device_name", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "isEn", .conv = Conv::Flag, .annotation = "bool"},
};
/// The keys of this function's records, made on its first record.
PyObject *record_shape = nullptr;

PyObject *get_user_agent(PyObject *g, Str device_name, frame::Flag is_en) noexcept {
    Ref table = frame::lookup(g, k.DEVICE_CONFIGS);
    if (!table) {
        return nullptr;
    }
    // A name the catalogue lacks is refused before any draw.
    Ref configs;
    int known = frame::entry_of(table.get(), device_name, configs);
    if (known < 0) {
        return nullptr;
    }
    if (!known) {
        Ref joined = Ref::steal(PyUnicode_Join(k.lines, table.get()));
        return joined ? frame::msg::missing_iphone(device_name, joined.get()) : nullptr;
    }
    // The profile.
    Ref cfg = frame::choice(g, configs.get());
    if (!cfg) {
        return nullptr;
    }
    // The OS version key.
    Ref pool = frame::item(cfg.get(), k.ios_pool);
    Ref ios_key = pool ? frame::choice(g, pool.get()) : Ref();
    if (!ios_key) {
        return nullptr;
    }
    // The profile's own locale, or a drawn one.
    Ref locale = frame::profile_locale(g, cfg.get(), k.get_locale, is_en);
    if (!locale) {
        return nullptr;
    }
    // The agent string.
    Ref machine = frame::item(cfg.get(), k.machine);
    if (!machine) {
        return nullptr;
    }
    Ref scale = frame::item(cfg.get(), k.scale);
    if (!scale) {
        return nullptr;
    }
    Ref resolution = frame::item(cfg.get(), k.resolution);
    if (!resolution) {
        return nullptr;
    }
    PyObject *ua_args[] = {nullptr,     machine.get(),    ios_key.get(),
                           scale.get(), resolution.get(), locale.get()};
    Ref ua = frame::call_global(g, k._ua, ua_args + 1, 5);
    if (!ua) {
        return nullptr;
    }
    // The record.
    return frame::agent_record(record_shape, cfg.get(), ua.get(), locale.get(),
                               {{k.ios, ios_key.get()}});
}

} // namespace

const frame::FuncSpec kGetUserAgent = frame::describe<kGetUserAgentParams, get_user_agent>({
    .name = "get_user_agent",
    .doc = "get_user_agent(str device_name: str, bool isEn: bool) -> dict",
    .returns = "dict",
});

namespace {

constexpr Param kGetRandomDeviceParams[] = {{.name = "isEn", .annotation = {}}};
PyObject *get_random_device(PyObject *g, PyObject *is_en) noexcept {
    // get_user_agent(name, isEn=isEn), the flag handed on as the caller gave it.
    return frame::random_device(g, k.DEVICE_CONFIGS, k.get_user_agent, is_en,
                                frame::FlagPassing::KeywordAfterName);
}

PyObject *list_devices(PyObject *g) noexcept { return frame::device_names(g, k.DEVICE_CONFIGS); }

} // namespace

const frame::FuncSpec kGetRandomDevice =
    frame::describe<kGetRandomDeviceParams, get_random_device>({
        .name = "get_random_device",
        // "aléatoire"
        .doc = "get_random_device(isEn) -> tuple\n\n"
               "Retourne un (nom, config) al\xc3\xa9"
               "atoire parmi tous les appareils.",
        .returns = "tuple",
    });
const frame::FuncSpec kListDevices = frame::describe<list_devices>({
    .name = "list_devices",
    .doc = "list_devices() -> list[str]\n\nRetourne la liste de tous les appareils disponibles.",
    .returns = "list[str]",
});

} // namespace orchard
