// Constant descriptions of module functions: one record per function, read by one binder.
#pragma once

#include "frame/python.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace frame {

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
    std::string_view name;
    Conv conv = Conv::Object;
    bool none_ok = false;        // exact-type parameter that also accepts None
    bool default_none = false;   // trailing optional parameter, default None
    std::string_view annotation; // empty: no __annotations__ entry
};

inline constexpr std::size_t kMaxParams = 10;

/// Body of a module function: `globals` is the module namespace, `args` the bound arguments
/// (borrowed, one per parameter, flags already Py_True or Py_False). New reference or null.
using Impl = PyObject *(*)(PyObject *globals, PyObject *const *args) noexcept;

struct FuncSpec {
    std::string_view name;
    std::string_view doc;     // UTF-8
    std::string_view returns; // __annotations__["return"]
    std::span<const Param> params;
    Check check = Check::None;
    Impl impl = nullptr;

    constexpr std::size_t required() const {
        std::size_t r = 0;
        for (const Param &p : params) {
            r += p.default_none ? 0 : 1;
        }
        return r;
    }
    constexpr bool has_default() const { return required() != params.size(); }
};

} // namespace frame
