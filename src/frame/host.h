// Calling the host: the shared names, module-level lookups, calls through the host's protocol,
// subscription, catalogue keys and pair unpacking.
#pragma once

#include "frame/names.h"
#include "frame/python.h"
#include "frame/ref.h"

#include <cstddef>
#include <span>

namespace frame {

/// Interned names and constants both modules use, prepared once at exec.
struct SharedNames {
    PyObject *random;  // "random"
    PyObject *choice;  // "choice"
    PyObject *randint; // "randint"
    PyObject *get;     // "get"
    PyObject *keys;    // "keys"
    PyObject *items;   // "items"
    PyObject *empty;   // ""
};
struct Shared : SharedNames {
    PyObject *builtins; // the builtins module
    PyObject *kw_isEn;  // ("isEn",), the keyword names of a call passing the flag by name
};
extern Shared shared;

/// Prepares `shared`; does nothing the second time. Returns 0 or -1.
int shared_ready() noexcept;

/// Makes an int for each value into the slot of the same index; filled slots are kept.
int ints_ready(std::span<const long> values, std::span<PyObject *> slots) noexcept;
template <std::size_t N> int ints_ready(const long (&values)[N], PyObject *(&slots)[N]) noexcept {
    return ints_ready(std::span<const long>(values), std::span<PyObject *>(slots));
}

/// `lookup` once the namespace has not given `name`: the error of that lookup, or the builtins
/// module's attribute.
Ref lookup_missing(PyObject *name) noexcept;

/// The module-level name `name`: the namespace first, then the builtins module.
inline Ref lookup(PyObject *globals, PyObject *name) noexcept {
    if (PyObject *found = PyDict_GetItemWithError(globals, name)) { // borrowed
        return Ref::borrow(found);
    }
    return lookup_missing(name);
}

/// `callable(*args)` through vectorcall. `args` needs one free slot before it.
inline Ref call(PyObject *callable, PyObject **args, size_t nargs,
                PyObject *kwnames = nullptr) noexcept {
    return Ref::steal(
        PyObject_Vectorcall(callable, args, nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

/// `args[0].name(*args[1:])`, the way an attribute call in the host works.
inline Ref call_method(PyObject *name, PyObject **args, size_t nargs_with_self) noexcept {
    return Ref::steal(PyObject_VectorcallMethod(
        name, args, nargs_with_self | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

/// `obj.name(*args)`: the attribute, then a call of it (`args` needs one free slot before them).
/// The same as the host's attribute call for any object; cheaper than `call_method` on a
/// module, where the search for an unbound method never finds one: every draw goes through it,
/// which saves 1.4 % of generate_barcelona_version and 1.7 % of the locale calls.
inline Ref call_attr(PyObject *obj, PyObject *name, PyObject **args, size_t nargs) noexcept {
    Ref method = Ref::steal(PyObject_GetAttr(obj, name));
    return method ? call(method.get(), args, nargs) : Ref();
}

/// `mapping[key]`, the host's subscription.
Ref item(PyObject *mapping, PyObject *key) noexcept;

/// `list(table.keys())`: a new list of a catalogue's names.
Ref key_list(PyObject *table) noexcept;

/// `key in table`, then `table[key]` into `value` when it is. Returns 1 when found, 0 when
/// not (no error), -1 on error.
int entry_of(PyObject *table, PyObject *key, Ref &value) noexcept;

/// The two items of a pair: borrowed from a tuple, which never changes and so keeps them as long
/// as it lives; the items of any other iterable are held here.
struct PairItems {
    PyObject *first = nullptr, *second = nullptr; // borrowed
    Ref held[2];
};

/// `first, second = value` into `items`; the caller keeps `value` alive while it reads them.
/// Why not a reference to each item: saves 0.3 % of get_android_user_agent (three pairs).
/// Returns 0, or -1 with the error set.
int unpack_pair(PyObject *value, PairItems &items) noexcept;

} // namespace frame
