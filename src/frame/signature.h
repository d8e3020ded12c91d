// Constant descriptions of module functions: one record per function, read by one binder.
#pragma once

#include "frame/python.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace frame {

/// Not constexpr: a CName made of an array that does not end in a NUL stops compilation here.
void name_not_terminated() noexcept;

/// A name taken from a string literal, so that it ends in a NUL: C formats (`%.200s`) read it
/// as it is, and the host gets it as a view of its characters.
class CName {
public:
    template <std::size_t N> consteval CName(const char (&text)[N]) : text_(text), size_(N - 1) {
        if (text[N - 1] != '\0') {
            name_not_terminated();
        }
    }
    constexpr const char *c_str() const { return text_; }
    constexpr std::string_view view() const { return {text_, size_}; }

private:
    const char *text_;
    std::size_t size_;
};

/// How the binder treats an argument before the body runs.
enum class Conv : std::uint8_t {
    Object,     // any object, passed as it is
    Flag,       // truth value, passed on as Py_True or Py_False
    ExactStr,   // exactly str
    ExactTuple, // exactly tuple
};

/// The test applied to what a function is about to return.
enum class Check : std::uint8_t { None, Str, Tuple, Int };

struct Param {
    CName name;
    Conv conv = Conv::Object;
    bool none_ok = false;        // exact-type parameter that also accepts None
    bool default_none = false;   // trailing optional parameter, default None
    std::string_view annotation; // empty: no __annotations__ entry
};

inline constexpr std::size_t kMaxParams = 10;
static_assert(kMaxParams <= 16, "FuncSpec keeps one bit per parameter in 16 bits");

/// Body of a module function as the binder calls it: `globals` is the module namespace, `args`
/// the bound arguments (borrowed, one per parameter, flags already Py_True or Py_False). New
/// reference or null.
using Impl = PyObject *(*)(PyObject *globals, PyObject *const *args) noexcept;

struct FuncSpec {
    CName name;
    std::string_view doc;     // UTF-8
    std::string_view returns; // __annotations__["return"]
    std::span<const Param> params;
    Check check = Check::None;
    Impl impl = nullptr;
    std::uint8_t required = 0; // leading parameters without a default
    bool converts = false;     // some parameter is a flag or of an exact type
    // One bit per parameter, in parameter order: the flags, the exact str and tuple ones, and
    // the exact-type ones that also take None.
    std::uint16_t flags = 0, strs = 0, tuples = 0, nones = 0;

    constexpr bool has_default() const { return required != params.size(); }
};

/// An argument as a typed impl parameter receives it: borrowed, already converted by the
/// binder (a flag is Py_True or Py_False; an exact type is that type, or None when allowed).
template <Conv C, bool NoneOk = false> struct Arg {
    PyObject *obj;
    operator PyObject *() const noexcept { return obj; }
};
using Flag = Arg<Conv::Flag>;
using Str = Arg<Conv::ExactStr>;
using StrOrNone = Arg<Conv::ExactStr, true>;
using TupleOrNone = Arg<Conv::ExactTuple, true>;

/// The conversion a parameter record needs for an impl parameter of type `T`: a plain
/// `PyObject *` takes any object.
template <typename T> struct ArgKind;
template <> struct ArgKind<PyObject *> {
    static constexpr Conv conv = Conv::Object;
    static constexpr bool none_ok = false;
};
template <Conv C, bool NoneOk> struct ArgKind<Arg<C, NoneOk>> {
    static constexpr Conv conv = C;
    static constexpr bool none_ok = NoneOk;
};

/// What the record of a function says besides its parameters.
struct FuncInfo {
    CName name;
    std::string_view doc, returns;
    Check check = Check::None;
};

/// The one adapter from the binder's argument array to an impl with named, typed parameters.
template <auto Fn> struct Adapter;
template <typename... A, PyObject *(*Fn)(PyObject *, A...) noexcept> struct Adapter<Fn> {
    static PyObject *call(PyObject *globals, PyObject *const *args) noexcept {
        return call_with(globals, args, std::index_sequence_for<A...>{});
    }
    /// True when `params` describe exactly the impl's parameters, in order.
    static constexpr bool matches(std::span<const Param> params) {
        constexpr Conv convs[] = {ArgKind<A>::conv..., Conv::Object};
        constexpr bool none_ok[] = {ArgKind<A>::none_ok..., false};
        if (params.size() != sizeof...(A)) {
            return false;
        }
        for (std::size_t j = 0; j < params.size(); ++j) {
            if (params[j].conv != convs[j] || params[j].none_ok != none_ok[j]) {
                return false;
            }
        }
        return true;
    }

private:
    template <std::size_t... I>
    static PyObject *call_with(PyObject *globals, PyObject *const *args,
                               std::index_sequence<I...>) noexcept {
        (void)args;
        return Fn(globals, A{args[I]}...);
    }
};

/// Parameters with a default stand last, and there are at most kMaxParams of them.
constexpr bool params_valid(std::span<const Param> params) {
    bool optional = false;
    for (const Param &p : params) {
        if (optional && !p.default_none) {
            return false;
        }
        optional = optional || p.default_none;
    }
    return params.size() <= kMaxParams;
}

constexpr FuncSpec make_spec(const FuncInfo &info, std::span<const Param> params, Impl impl) {
    std::uint8_t required = 0;
    bool converts = false;
    std::uint16_t masks[4] = {};
    for (std::size_t j = 0; j < params.size(); ++j) {
        const Param &p = params[j];
        required += p.default_none ? 0 : 1;
        converts = converts || p.conv != Conv::Object;
        const auto bit = static_cast<std::uint16_t>(1u << j);
        masks[0] |= p.conv == Conv::Flag ? bit : 0;
        masks[1] |= p.conv == Conv::ExactStr ? bit : 0;
        masks[2] |= p.conv == Conv::ExactTuple ? bit : 0;
        masks[3] |= p.none_ok ? bit : 0;
    }
    return {info.name, info.doc, info.returns, params,   info.check, impl,
            required,  converts, masks[0],     masks[1], masks[2],   masks[3]};
}

/// The record of a module function whose impl `Fn` takes the parameters `Params` describe.
template <const auto &Params, auto Fn> constexpr FuncSpec describe(const FuncInfo &info) {
    static_assert(params_valid(Params), "too many parameters, or a default before a required one");
    static_assert(Adapter<Fn>::matches(Params),
                  "the impl's parameter types differ from the record");
    return make_spec(info, Params, Adapter<Fn>::call);
}

/// The record of a module function without parameters.
template <auto Fn> constexpr FuncSpec describe(const FuncInfo &info) {
    static_assert(Adapter<Fn>::matches({}), "the impl takes parameters");
    return make_spec(info, {}, Adapter<Fn>::call);
}

} // namespace frame
