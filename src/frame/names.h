// Interned names: made once from constant text, looked up by pointer. The bottom of the frame:
// it calls only the host.
#pragma once

#include "frame/python.h"

#include <cstddef>
#include <string_view>

namespace frame {

/// A new str from UTF-8 text, interned. New reference or null.
PyObject *intern(std::string_view text) noexcept;

/// `getattr(obj, name)` through the interned name: the host's type attribute cache keeps a
/// reference to each name it is asked for, which a fresh string per lookup would leave behind.
PyObject *get_attr_named(PyObject *obj, std::string_view name) noexcept;

/// The module `name`, imported through the interned name, for the same reason.
PyObject *import_named(std::string_view name) noexcept;

/// One interned name of a struct of names: the member it fills and its text.
template <typename Names> struct NameSlot {
    PyObject *Names::*member;
    std::string_view text;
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
        if (!slot && !(slot = intern(row.text))) {
            return -1;
        }
    }
    return 0;
}

} // namespace frame
