// Builders for the table objects a module body binds: strings, pairs and lists made from
// constant rows, and catalogues grouped by name, built from a table's field list.
#pragma once

#include "frame/agent_data.h"
#include "frame/fields.h"
#include "frame/pool.h"
#include "frame/python.h"
#include "frame/ref.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>

namespace frame {

/// Sets the pool the table builders read while exec runs, with an array of kPoolSlots null
/// slots for the objects made of it; null drops those objects.
void use_pool(const PoolView *pool, PyObject **slots) noexcept;

/// Builders for table objects, from indices into the pool in use. New references or null.
/// While exec runs, each text and pair of the pool is made once and shared.
PyObject *make_str(std::uint16_t text) noexcept;
PyObject *make_pair(std::uint16_t pair) noexcept;

/// A new list of str made from `texts`, up to the first kNoText.
PyObject *make_str_list(std::span<const std::uint16_t> texts) noexcept;

/// A new list of the pairs `pairs`, up to the first kNoText.
PyObject *make_pair_list(std::span<const std::uint16_t> pairs) noexcept;

/// A new list holding the given objects (borrowed).
PyObject *make_list(std::span<PyObject *const> items) noexcept;

/// The locale pairs of the shared table as tuples, one per slot, and the English pairs among
/// them (borrowed from `slots`); filled slots are kept.
int prepare_locales(PyObject *(&slots)[std::size(kLocales)],
                    PyObject *(&english)[std::size(kEnglish)]) noexcept;

/// `dict[key] = value`, with `value` stolen (null after a failed build gives -1).
int set_new(PyObject *dict, PyObject *key, PyObject *value) noexcept;

/// Whether the rows of each key stand together, as `group_rows` needs: a key met again after
/// another one would silently replace its first group.
template <typename Rows, typename KeyOf>
consteval bool keys_stand_together(const Rows &rows, KeyOf key_of) {
    for (std::size_t i = 1; i < std::size(rows); ++i) {
        if (key_of(rows[i]) == key_of(rows[i - 1])) {
            continue;
        }
        for (std::size_t j = 0; j + 1 < i; ++j) {
            if (key_of(rows[j]) == key_of(rows[i])) {
                return false;
            }
        }
    }
    return true;
}

/// A dict from each key to the list of what `build` makes of its rows (new references or
/// null). Rows of one key stand together (check with `keys_stand_together`); keys come in
/// the order of their first rows.
template <typename Row, typename KeyOf, typename Build>
PyObject *group_rows(std::span<const Row> rows, KeyOf key_of, Build build) noexcept {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) {
        return nullptr;
    }
    for (std::size_t begin = 0, end; begin < rows.size(); begin = end) {
        const std::uint16_t key_text = key_of(rows[begin]);
        for (end = begin + 1; end < rows.size() && key_of(rows[end]) == key_text; ++end) {
        }
        Ref key = Ref::steal(make_str(key_text));
        Ref group = key ? Ref::steal(PyList_New(static_cast<Py_ssize_t>(end - begin))) : Ref();
        if (!group) {
            return nullptr;
        }
        for (std::size_t i = begin; i < end; ++i) {
            PyObject *value = build(rows[i]);
            // PyList_SetItem steals; the list is new.
            if (!value ||
                PyList_SetItem(group.get(), static_cast<Py_ssize_t>(i - begin), value) < 0) {
                return nullptr;
            }
        }
        if (PyDict_SetItem(dict.get(), key.get(), group.get()) < 0) {
            return nullptr;
        }
    }
    return dict.release();
}

/// The record key of each field but the catalogue key, interned (the catalogue key's stays
/// null). Returns 0 or -1.
int intern_keys(std::span<const FieldSlot> slots, Ref *keys) noexcept;

/// What a field becomes, from its pool indices `at`. New references or null.
template <typename Row>
PyObject *field_value(const TextField<Row> &, const std::uint16_t *at) noexcept {
    return make_str(at[0]);
}
template <typename Row, std::size_t N>
PyObject *field_value(const TextListField<Row, N> &, const std::uint16_t *at) noexcept {
    return make_str_list({at, N});
}
template <typename Row>
PyObject *field_value(const IntPairField<Row> &, const std::uint16_t *at) noexcept {
    return make_pair(at[0]);
}
template <typename Row, typename Two>
PyObject *field_value(const StrPairField<Row, Two> &, const std::uint16_t *at) noexcept {
    return at[0] != kNoText ? make_pair(at[0]) : Py_NewRef(Py_None);
}
template <typename Row, typename Two, std::size_t N>
PyObject *field_value(const StrPairListField<Row, Two, N> &, const std::uint16_t *at) noexcept {
    return make_pair_list({at, N});
}
template <typename Row>
PyObject *field_value(const NoneField<Row> &, const std::uint16_t *) noexcept {
    return Py_NewRef(Py_None);
}

/// A row of pool indices as a record: a dict from each field's key in `keys` to its value, in
/// field order, the catalogue key left out. New reference or null.
template <const auto &Fields>
PyObject *make_record(const Ref *keys, const std::uint16_t *row) noexcept {
    Ref record = Ref::steal(PyDict_New());
    if (!record) {
        return nullptr;
    }
    const bool done = Fields.all([&](const auto &field, auto index) {
        constexpr FieldSlot slot = Fields.slots()[index];
        if constexpr (slot.is_key) {
            return true;
        } else {
            return set_new(record.get(), keys[index].get(),
                           field_value(field, row + slot.offset)) == 0;
        }
    });
    return done ? record.release() : nullptr;
}

/// The constant rows `Rows` as rows of pool indices of `Set`, read through `Fields`.
template <const PoolSet &Set, const auto &Fields, const auto &Rows>
inline constexpr auto kIndexRows = index_rows(Set, Fields, Rows);

/// A catalogue: a dict from each catalogue key to the list of the records of its rows, keys in
/// the order of their first rows. The rows of one key stand together, and the catalogue key is
/// the first field; both are checked at compile time.
template <const PoolSet &Set, const auto &Fields, const auto &Rows>
PyObject *build_catalogue() noexcept {
    static_assert(Fields.keyed(), "a catalogue's fields start with its key, and only there");
    static constexpr const auto &rows = kIndexRows<Set, Fields, Rows>;
    using IndexRow = typename std::remove_cvref_t<decltype(Fields)>::IndexRow;
    constexpr auto key_of = [](const IndexRow &row) { return row[0]; };
    static_assert(keys_stand_together(rows, key_of), "the rows of one key stand together");
    Ref keys[std::size(Fields.slots())];
    if (intern_keys(Fields.slots(), keys) < 0) {
        return nullptr;
    }
    return group_rows(std::span<const IndexRow>(rows), key_of,
                      [&](const IndexRow &row) { return make_record<Fields>(keys, row.data()); });
}

/// A map: a dict from each row's catalogue key to the value of its one other field, in row
/// order.
template <const PoolSet &Set, const auto &Fields, const auto &Rows>
PyObject *build_map() noexcept {
    static_assert(Fields.keyed() && std::size(Fields.slots()) == 2,
                  "a map's fields are its key and one value");
    static constexpr const auto &rows = kIndexRows<Set, Fields, Rows>;
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) {
        return nullptr;
    }
    for (const auto &row : rows) {
        Ref key = Ref::steal(make_str(row[0]));
        Ref value = key ? Ref::steal(field_value(Fields.template field<1>(),
                                                 row.data() + Fields.slots()[1].offset))
                        : Ref();
        if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) {
            return nullptr;
        }
    }
    return dict.release();
}

/// Binds `value` (stolen, may be null after a failed build) under `name` in the namespace.
int bind_global(PyObject *module, const char *name, PyObject *value) noexcept;

} // namespace frame
