// What both agent modules do alike: the locale and app build number draws, the profile's
// locale, the random device pick, the name list and the agent record.
#pragma once

#include "frame/agent_data.h"
#include "frame/draws.h"
#include "frame/host.h"
#include "frame/python.h"
#include "frame/ref.h"
#include "frame/signature.h"

#include <initializer_list>
#include <iterator>

namespace frame {

/// Names both modules use, interned once at exec.
struct AgentNames {
    PyObject *LOCALES; // the module's locale table
    PyObject *locale, *viewport, *ua, *mobile;
};
extern AgentNames agent;

/// Prepares `agent`; does nothing the second time. Returns 0 or -1.
int agent_names_ready() noexcept;

/// A module's locale and app build number draws, with the tuples and numbers they draw from.
/// Each module holds one, so that its tables hold tuples of their own.
class AppDraws {
public:
    /// Makes the shared names and the app build numbers; filled slots are kept. Returns 0 or -1.
    int constants_ready() noexcept;
    /// Makes the locale pairs as tuples, in table order; filled slots are kept. Returns 0 or -1.
    int locales_ready() noexcept;
    /// A new list of the locale pairs, for the module's LOCALES.
    PyObject *locale_table() noexcept;
    /// A locale pair: an English one when `flag` is True, else one of the module's LOCALES.
    Ref locale(PyObject *globals, PyObject *flag) noexcept;
    /// An app build number.
    Ref timestamp(PyObject *globals) noexcept { return build_numbers_list_.draw(globals); }

private:
    PyObject *locales_[std::size(kLocales)] = {};
    PyObject *english_[std::size(kEnglish)] = {}; // borrowed from locales_
    PyObject *build_numbers_[std::size(kAppBuildNumbers)] = {};
    RecycledList english_list_{english_};
    RecycledList build_numbers_list_{build_numbers_};
};

/// The English flag, the one parameter of the locale and selection functions, under each of
/// its spellings: "isEn" (lower-case n) for most, "isEN" (upper-case N) for RobotMask._locale.
inline constexpr Param kFlagParamsLowerN[] = {
    {.name = "isEn", .conv = Conv::Flag, .annotation = "bool"}};
inline constexpr Param kFlagParamsUpperN[] = {
    {.name = "isEN", .conv = Conv::Flag, .annotation = "bool"}};

/// `Draws.locales_ready()` as a module's tuple step.
template <AppDraws &Draws> int locales_ready() noexcept { return Draws.locales_ready(); }

/// Impl of a module's locale function.
template <AppDraws &Draws> PyObject *locale_impl(PyObject *globals, Flag flag) noexcept {
    return Draws.locale(globals, flag).release();
}

/// Impl of a module's app build number function.
template <AppDraws &Draws> PyObject *timestamp_impl(PyObject *globals) noexcept {
    return Draws.timestamp(globals).release();
}

/// The locale of a device profile, `profile["locale"]`, or when that is false what the
/// module function named `locale_fn` returns for `flag`.
Ref profile_locale(PyObject *globals, PyObject *profile, PyObject *locale_fn,
                   PyObject *flag) noexcept;

/// The app version and app build number of an agent string: what the module functions named
/// `version_fn` and `stamp_fn` return, called in that order. Returns 0 or -1.
int app_fields(PyObject *globals, PyObject *version_fn, PyObject *stamp_fn, Ref &version,
               Ref &stamp) noexcept;

/// How the random device pick hands the flag to the selection function.
enum class FlagPassing : bool {
    KeywordAfterName, // select(name, isEn=flag)
    FirstPositional,  // select(flag, name)
};

/// `(name, select(...))` for a name drawn from the catalogue named `table`.
PyObject *random_device(PyObject *globals, PyObject *table, PyObject *select, PyObject *flag,
                        FlagPassing passing) noexcept;

/// `list(table.keys())` of the catalogue named `table`.
PyObject *device_names(PyObject *globals, PyObject *table) noexcept;

/// One entry of an agent record beyond the four every record starts with.
struct Entry {
    PyObject *key, *value;
};

/// A new agent record: "ua", the profile's "viewport", "mobile" (True), "locale", then
/// `extra` in order. `shape` keeps, from the first call on, a dict of those keys that each
/// record is copied from; a call site passes the same extra keys every time.
PyObject *agent_record(PyObject *&shape, PyObject *profile, PyObject *ua, PyObject *locale,
                       std::initializer_list<Entry> extra) noexcept;

} // namespace frame
