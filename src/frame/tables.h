// Builders for the table objects a module body binds: strings, pairs and lists made from
// constant rows, and catalogues grouped by name.
#pragma once

#include "frame/common_data.h"
#include "frame/python.h"
#include "frame/ref.h"

#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

namespace frame {

/// Drops what the table builders kept to share equal objects; called when exec ends.
void build_cache_clear() noexcept;

/// Builders for table objects. New references or null. While exec runs, equal strings and
/// pairs are made once and shared.
PyObject *make_str(std::string_view text) noexcept;
PyObject *make_str_pair(std::string_view a, std::string_view b) noexcept;
PyObject *make_int_pair(long a, long b) noexcept;

/// A new list of str made from `texts`, up to the first empty one.
PyObject *make_str_list(std::span<const std::string_view> texts) noexcept;

/// A new list holding the given objects (borrowed).
PyObject *make_list(std::span<PyObject *const> items) noexcept;

/// The locale pairs of the shared table as tuples, one per slot, and the English pairs among
/// them (borrowed from `slots`); filled slots are kept.
int prepare_locales(PyObject *(&slots)[std::size(kLocales)],
                    PyObject *(&english)[std::size(kEnglish)]) noexcept;

/// `dict[key] = value`, with `value` stolen (null after a failed build gives -1).
int set_new(PyObject *dict, PyObject *key, PyObject *value) noexcept;

/// A dict from each key to the list of what `build` makes of its rows (new references or
/// null). Rows of one key stand together; keys come in the order of their first rows.
template <typename Row, typename KeyOf, typename Build>
PyObject *group_rows(std::span<const Row> rows, KeyOf key_of, Build build) noexcept {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) {
        return nullptr;
    }
    Ref key, group;
    std::string_view key_text;
    auto flush = [&]() noexcept {
        return !key || PyDict_SetItem(dict.get(), key.get(), group.get()) == 0;
    };
    for (const Row &row : rows) {
        if (!key || key_of(row) != key_text) {
            if (!flush()) {
                return nullptr;
            }
            key_text = key_of(row);
            key = Ref::steal(make_str(key_text));
            group = key ? Ref::steal(PyList_New(0)) : Ref();
            if (!group) {
                return nullptr;
            }
        }
        Ref value = Ref::steal(build(row));
        if (!value || PyList_Append(group.get(), value.get()) < 0) {
            return nullptr;
        }
    }
    return flush() ? dict.release() : nullptr;
}

/// Binds `value` (stolen, may be null after a failed build) under `name` in the namespace.
int bind_global(PyObject *module, const char *name, PyObject *value) noexcept;

} // namespace frame
