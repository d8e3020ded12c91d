// Calling the host: interned names, module-level lookups, calls through the host's protocol,
// subscription, catalogue keys and pair unpacking.
#pragma once

#include "frame/python.h"
#include "frame/ref.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace frame {

/// A new str from UTF-8 text, interned. New reference or null.
PyObject *intern(std::string_view text) noexcept;

/// `getattr(obj, name)` through the interned name: the host's type attribute cache keeps a
/// reference to each name it is asked for, which a fresh string per lookup would leave behind.
PyObject *get_attr_named(PyObject *obj, std::string_view name) noexcept;

/// The module `name`, imported through the interned name, for the same reason.
PyObject *import_named(std::string_view name) noexcept;

/// Not constexpr: a NameSlot text longer than the slot stops compilation here.
void name_too_long() noexcept;

/// One interned name of a struct of names: the member it fills and its text. The text is held
/// in the row, so that a table of names holds no pointers and needs no relocation.
template <typename Names> struct NameSlot {
    static constexpr std::size_t kMaxText = 31;
    PyObject *Names::*member;
    char chars[kMaxText]{};
    unsigned char size = 0;

    constexpr NameSlot(PyObject *Names::*m, std::string_view s)
        : member(m), size(static_cast<unsigned char>(s.size())) {
        if (s.size() > kMaxText) {
            name_too_long();
        }
        for (std::size_t i = 0; i < s.size(); ++i) {
            chars[i] = s[i];
        }
    }
    constexpr std::string_view text() const { return {chars, size}; }
};

/// True when `rows` fill every member of `Names` (a struct of PyObject pointers only), each
/// member once.
template <typename Names, std::size_t N>
constexpr bool names_complete(const NameSlot<Names> (&rows)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (rows[i].member == rows[j].member) {
                return false;
            }
        }
    }
    return sizeof(Names) == N * sizeof(PyObject *);
}

/// Interns each row's text into its member of `names`; members already filled are kept.
/// Returns 0 or -1.
template <typename Names, std::size_t N>
int intern_names(Names &names, const NameSlot<Names> (&rows)[N]) noexcept {
    for (const NameSlot<Names> &row : rows) {
        PyObject *&slot = names.*row.member;
        if (!slot && !(slot = intern(row.text()))) {
            return -1;
        }
    }
    return 0;
}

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
/// module, where the search for an unbound method never finds one.
inline Ref call_attr(PyObject *obj, PyObject *name, PyObject **args, size_t nargs) noexcept {
    Ref method = Ref::steal(PyObject_GetAttr(obj, name));
    return method ? call(method.get(), args, nargs) : Ref();
}

/// The module-level function `name` called with `args` (one free slot before them).
Ref call_global(PyObject *globals, PyObject *name, PyObject **args, size_t nargs,
                PyObject *kwnames = nullptr) noexcept;

/// `mapping[key]`, the host's subscription.
Ref item(PyObject *mapping, PyObject *key) noexcept;

/// `list(table.keys())`: a new list of a catalogue's names.
Ref key_list(PyObject *table) noexcept;

/// `key in table`, then `table[key]` into `value` when it is. Returns 1 when found, 0 when
/// not (no error), -1 on error.
int entry_of(PyObject *table, PyObject *key, Ref &value) noexcept;

/// `first, second = value`. Returns 0, or -1 with the error set.
int unpack_pair(PyObject *value, Ref &first, Ref &second) noexcept;

} // namespace frame
