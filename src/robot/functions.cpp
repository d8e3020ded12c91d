#include "robot/functions.h"

#include "frame/agent.h"
#include "frame/draws.h"
#include "frame/function.h"
#include "frame/host.h"
#include "frame/messages.h"
#include "frame/text.h"
#include "robot/tables.h"

#include <cstddef>
#include <iterator>

namespace robot {

using frame::Ref;

Constants k{};
frame::AppDraws draws;

namespace {

using Row = frame::NameSlot<Names>;
constexpr Row kNames[] = {
    {&Names::datetime, "datetime"},
    {&Names::timezone, "timezone"},
    {&Names::USER_AGENTS, "USER_AGENTS"},
    {&Names::get_random_device, "get_random_device"},
    {&Names::generate_barcelona_version, "generate_barcelona_version"},
    {&Names::track_usage, "track_usage"},
    {&Names::_ANDROID_CHROME_VERSIONS, "_ANDROID_CHROME_VERSIONS"},
    {&Names::_locale, "_locale"},
    {&Names::_ANDROID_BUILDS, "_ANDROID_BUILDS"},
    {&Names::_barcelona_version, "_barcelona_version"},
    {&Names::_timestamp, "_timestamp"},
    {&Names::_build_android_ua, "_build_android_ua"},
    {&Names::_ANDROID_DEVICE_CONFIGS, "_ANDROID_DEVICE_CONFIGS"},
    {&Names::get_android_user_agent, "get_android_user_agent"},
    {&Names::get_random_android_device, "get_random_android_device"},
    {&Names::list_android_devices, "list_android_devices"},
    {&Names::model_pool, "model_pool"},
    {&Names::build_family, "build_family"},
    {&Names::android_pool, "android_pool"},
    {&Names::dpi, "dpi"},
    {&Names::resolution, "resolution"},
    {&Names::manufacturer, "manufacturer"},
    {&Names::chipset, "chipset"},
    {&Names::build, "build"},
    {&Names::models, "models"},
    {&Names::android, "android"},
    {&Names::model, "model"},
    {&Names::now, "now"},
    {&Names::utc, "utc"},
    {&Names::isoformat, "isoformat"},
};
static_assert(frame::names_complete(kNames));

// The values an Android agent string is made of, in the order `join` takes them.
enum UaValue : int {
    kVersion,
    kModel,
    kBuild,
    kChrome,
    kApp,
    kApi,
    kDpi,
    kRes,
    kMaker,
    kCodename,
    kChipset,
    kCode,
    kStamp,
    kUaValues
};

constexpr frame::Slot kUaSlots[] = {
    {"Mozilla/5.0 (Linux; Android "},
    frame::value_slot(kVersion),
    {"; "},
    frame::value_slot(kModel),
    {" Build/"},
    frame::value_slot(kBuild),
    {"; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/"},
    frame::value_slot(kChrome),
    {" Mobile Safari/537.36 Barcelona "},
    frame::value_slot(kApp),
    {" Android ("},
    frame::value_slot(kApi),
    {"/"},
    frame::value_slot(kVersion),
    {"; "},
    frame::value_slot(kDpi),
    {"dpi; "},
    frame::value_slot(kRes),
    {"; "},
    frame::value_slot(kMaker),
    {"; "},
    frame::value_slot(kModel),
    {"; "},
    frame::value_slot(kCodename),
    {"; "},
    frame::value_slot(kChipset),
    {"; "},
    frame::value_slot(kCode),
    {"; "},
    frame::value_slot(kStamp),
    {")"},
};
static_assert(std::size(kUaSlots) == 31 && frame::layout_complete(kUaSlots, kUaValues));
frame::Layout<kUaSlots, kUaValues> ua_layout;

} // namespace

int prepare_constants() noexcept {
    if (ua_layout.ready() < 0 || frame::intern_names<Names>(k, kNames) < 0 ||
        draws.constants_ready() < 0) {
        return -1;
    }
    if (!k.iphone_odds && !(k.iphone_odds = PyFloat_FromDouble(kIphoneBelow))) {
        return -1;
    }
    if (!k.android_odds && !(k.android_odds = PyFloat_FromDouble(kAndroidBelow))) {
        return -1;
    }
    return 0;
}

namespace {

using frame::Check;
using frame::Conv;
using frame::Flag;
using frame::item;
using frame::Param;
using frame::Str;

PyObject *barcelona_version(PyObject *g) noexcept {
    PyObject *call_args[] = {nullptr};
    return frame::call_global(g, k.generate_barcelona_version, call_args + 1, 0).release();
}

} // namespace

const frame::FuncSpec kLocale =
    frame::describe<frame::kFlagParamsUpperN, frame::locale_impl<draws>>({
        .name = "_locale",
        .doc = "_locale(bool isEN: bool) -> tuple[str, str]",
        .returns = "tuple[str, str]",
        .check = Check::Tuple,
    });
const frame::FuncSpec kBarcelonaVersion = frame::describe<barcelona_version>({
    .name = "_barcelona_version",
    .doc = "_barcelona_version() -> str",
    .returns = "str",
    .check = Check::Str,
});
const frame::FuncSpec kTimestamp = frame::describe<frame::timestamp_impl<draws>>({
    .name = "_timestamp",
    .doc = "_timestamp() -> int",
    .returns = "int",
    .check = Check::Int,
});

namespace {

constexpr Param kBuildAndroidUaParams[] = {
    {.name = "model", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "build", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "android_version", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "api_level", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "dpi", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "resolution", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "manufacturer", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "codename", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "chipset", .conv = Conv::ExactStr, .annotation = "str"},
    {.name = "locale", .conv = Conv::ExactTuple, .none_ok = true, .annotation = "tuple | None"},
};
PyObject *build_android_ua(PyObject *g, Str model, Str build, Str android_version, Str api_level,
                           Str dpi, Str resolution, Str manufacturer, Str codename, Str chipset,
                           frame::TupleOrNone locale) noexcept {
    // The locale, an English pair when missing or empty; only its code is written.
    Ref drawn_locale;
    frame::PairItems lang_region_lang;
    if (frame::split_locale(g, locale, k._locale, drawn_locale, lang_region_lang) < 0) {
        return nullptr;
    }
    // The engine version, the app version and the app build number.
    Ref versions = frame::lookup(g, k._ANDROID_CHROME_VERSIONS);
    Ref chrome = versions ? frame::choice(g, versions.get()) : Ref();
    if (!chrome) {
        return nullptr;
    }
    Ref bcn, ts;
    if (frame::app_fields(g, k._barcelona_version, k._timestamp, bcn, ts) < 0) {
        return nullptr;
    }
    // The agent string.
    return ua_layout
        .join(android_version, model, build, chrome.get(), bcn.get(), api_level, dpi, resolution,
              manufacturer, codename, chipset, lang_region_lang.first, ts.get())
        .release();
}

} // namespace

const frame::FuncSpec kBuildAndroidUa = frame::describe<kBuildAndroidUaParams, build_android_ua>({
    .name = "_build_android_ua",
    .doc = "_build_android_ua(str model: str, str build: str, str android_version: str, "
           "str api_level: str, str dpi: str, str resolution: str, str manufacturer: str, "
           "str codename: str, str chipset: str, tuple locale: tuple | None) -> str",
    .returns = "str",
});

namespace {

constexpr Param kGetAndroidUserAgentParams[] = {
    {.name = "isEN", .conv = Conv::Flag, .annotation = "bool"},
    {.name = "device_name",
     .conv = Conv::ExactStr,
     .none_ok = true,
     .default_none = true,
     .annotation = "str | None"},
};
/// The keys of this function's records, made on its first record.
PyObject *record_shape = nullptr;

PyObject *get_android_user_agent(PyObject *g, Flag is_en, frame::StrOrNone device_name) noexcept {
    Ref table = frame::lookup(g, k._ANDROID_DEVICE_CONFIGS);
    if (!table) {
        return nullptr;
    }
    // The name, drawn when none is given; a given one is the caller's, alive through the call.
    // Why not a reference to it: saves 0.04 % of get_android_user_agent.
    PyObject *name = device_name;
    Ref drawn_name;
    if (name == Py_None) {
        Ref names = frame::key_list(table.get());
        drawn_name = names ? frame::choice(g, names.get()) : Ref();
        if (!(name = drawn_name.get())) {
            return nullptr;
        }
    }
    // A name the catalogue lacks is refused before any draw of its own.
    Ref profiles;
    int known = frame::entry_of(table.get(), name, profiles);
    if (known < 0) {
        return nullptr;
    }
    if (!known) {
        PyObject *call_args[] = {nullptr};
        Ref names = frame::call_global(g, k.list_android_devices, call_args + 1, 0);
        return names ? frame::msg::missing_android(name, names.get()) : nullptr;
    }
    // The profile.
    Ref cfg = frame::choice(g, profiles.get());
    if (!cfg) {
        return nullptr;
    }
    // Model and codename, read from the drawn pair, which stays held.
    Ref pool = item(cfg.get(), k.model_pool);
    Ref model_pair = pool ? frame::choice(g, pool.get()) : Ref();
    frame::PairItems model_codename;
    if (!model_pair || frame::unpack_pair(model_pair.get(), model_codename) < 0) {
        return nullptr;
    }
    PyObject *model = model_codename.first, *codename = model_codename.second;
    // A build entry from the profile's whole family.
    Ref builds = frame::lookup(g, k._ANDROID_BUILDS);
    Ref family = builds ? item(cfg.get(), k.build_family) : Ref();
    Ref entries = family ? item(builds.get(), family.get()) : Ref();
    Ref entry = entries ? frame::choice(g, entries.get()) : Ref();
    Ref build = entry ? item(entry.get(), k.build) : Ref();
    if (!build) {
        return nullptr;
    }
    // Android version and API level, read from the drawn pair, which stays held.
    pool = item(cfg.get(), k.android_pool);
    Ref android_pair = pool ? frame::choice(g, pool.get()) : Ref();
    frame::PairItems version_api;
    if (!android_pair || frame::unpack_pair(android_pair.get(), version_api) < 0) {
        return nullptr;
    }
    PyObject *android_version = version_api.first, *api_level = version_api.second;
    // The profile's own locale, or a drawn one.
    Ref locale = frame::profile_locale(g, cfg.get(), k._locale, is_en);
    if (!locale) {
        return nullptr;
    }
    // The agent string, then the record.
    Ref dpi = item(cfg.get(), k.dpi);
    Ref resolution = dpi ? item(cfg.get(), k.resolution) : Ref();
    Ref manufacturer = resolution ? item(cfg.get(), k.manufacturer) : Ref();
    Ref chipset = manufacturer ? item(cfg.get(), k.chipset) : Ref();
    if (!chipset) {
        return nullptr;
    }
    PyObject *ua_args[] = {nullptr,   model,         build.get(),      android_version,
                           api_level, dpi.get(),     resolution.get(), manufacturer.get(),
                           codename,  chipset.get(), locale.get()};
    Ref ua = frame::call_global(g, k._build_android_ua, ua_args + 1, 10);
    if (!ua) {
        return nullptr;
    }
    return frame::agent_record(record_shape, cfg.get(), ua.get(), locale.get(),
                               {{k.android, android_version}, {k.model, model}});
}

} // namespace

const frame::FuncSpec kGetAndroidUserAgent =
    frame::describe<kGetAndroidUserAgentParams, get_android_user_agent>({
        .name = "get_android_user_agent",
        .doc = "get_android_user_agent(bool isEN: bool, str device_name: str | None = None) -> "
               "dict",
        .returns = "dict",
    });

namespace {

PyObject *get_random_android_device(PyObject *g, Flag is_en) noexcept {
    // get_android_user_agent(isEn, name)
    return frame::random_device(g, k._ANDROID_DEVICE_CONFIGS, k.get_android_user_agent, is_en,
                                frame::FlagPassing::FirstPositional);
}

PyObject *list_android_devices(PyObject *g) noexcept {
    return frame::device_names(g, k._ANDROID_DEVICE_CONFIGS);
}

} // namespace

const frame::FuncSpec kGetRandomAndroidDevice =
    frame::describe<frame::kFlagParamsLowerN, get_random_android_device>({
        .name = "get_random_android_device",
        .doc = "get_random_android_device(bool isEn: bool) -> tuple[str, dict]",
        .returns = "tuple[str, dict]",
    });
const frame::FuncSpec kListAndroidDevices = frame::describe<list_android_devices>({
    .name = "list_android_devices",
    .doc = "list_android_devices() -> list[str]",
    .returns = "list[str]",
});

namespace {

/// The desktop branch: `random.choice(list(USER_AGENTS.items()))`, `choice` fetched first.
Ref desktop_agent(PyObject *g) noexcept {
    Ref rnd = frame::lookup(g, frame::shared.random);
    Ref choose = rnd ? Ref::steal(PyObject_GetAttr(rnd.get(), frame::shared.choice)) : Ref();
    Ref agents = choose ? frame::lookup(g, k.USER_AGENTS) : Ref();
    if (!agents) {
        return {};
    }
    PyObject *call_args[] = {agents.get()};
    Ref items = frame::call_method(frame::shared.items, call_args, 1);
    Ref list = items ? Ref::steal(PySequence_List(items.get())) : Ref();
    if (!list) {
        return {};
    }
    PyObject *choice_args[] = {nullptr, list.get()};
    return frame::call(choose.get(), choice_args + 1, 1);
}

/// `datetime.now(timezone.utc).isoformat()`.
Ref utc_timestamp(PyObject *g) noexcept {
    Ref clock = frame::lookup(g, k.datetime);
    Ref zones = clock ? frame::lookup(g, k.timezone) : Ref();
    Ref utc = zones ? Ref::steal(PyObject_GetAttr(zones.get(), k.utc)) : Ref();
    if (!utc) {
        return {};
    }
    PyObject *now_args[] = {clock.get(), utc.get()};
    Ref now = frame::call_method(k.now, now_args, 2);
    if (!now) {
        return {};
    }
    PyObject *iso_args[] = {now.get()};
    return frame::call_method(k.isoformat, iso_args, 1);
}

PyObject *get_random_agent(PyObject *g, Flag is_en) noexcept {
    // One uniform draw decides the kind.
    Ref rnd = frame::lookup(g, frame::shared.random);
    if (!rnd) {
        return nullptr;
    }
    PyObject *random_args[] = {nullptr};
    Ref v = frame::call_attr(rnd.get(), frame::shared.random, random_args + 1, 0);
    if (!v) {
        return nullptr;
    }
    Ref result;
    int iphone = PyObject_RichCompareBool(v.get(), k.iphone_odds, Py_LT);
    if (iphone < 0) {
        return nullptr;
    }
    int android = iphone ? 0 : PyObject_RichCompareBool(v.get(), k.android_odds, Py_LT);
    if (android < 0) {
        return nullptr;
    }
    if (iphone || android) {
        // The branch function gets the flag as the keyword isEn.
        PyObject *call_args[] = {nullptr, is_en};
        result = frame::call_global(g, iphone ? k.get_random_device : k.get_random_android_device,
                                    call_args + 1, 0, frame::shared.kw_isEn);
    } else {
        result = desktop_agent(g);
    }
    if (!result) {
        return nullptr;
    }
    // Report the pick with its time; the result test follows in the caller.
    Ref stamp = utc_timestamp(g);
    if (!stamp) {
        return nullptr;
    }
    PyObject *track_args[] = {nullptr, stamp.get()};
    Ref tracked = frame::call_global(g, k.track_usage, track_args + 1, 1);
    return tracked ? result.release() : nullptr;
}

} // namespace

const frame::FuncSpec kGetRandomAgent =
    frame::describe<frame::kFlagParamsLowerN, get_random_agent>({
        .name = "get_random_agent",
        .doc = "get_random_agent(bool isEn: bool) -> tuple",
        .returns = "tuple",
        .check = Check::Tuple,
    });

} // namespace robot
