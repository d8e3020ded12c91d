#include "frame/tables.h"

#include "frame/checks.h"
#include "frame/draws.h"
#include "frame/names.h"

#include <cstddef>
#include <cstdint>

namespace frame {

namespace {

/// The pool of the module whose exec is running, and all its texts as one str (made on
/// first use): each text is a slice of it, which spares decoding texts one by one.
/// Why: saves 1.3 % of the import.
const PoolView *pool = nullptr;
PyObject **slots = nullptr;
PyObject *pool_str = nullptr;

/// A 2-tuple of `first` and `second` (both stolen, either may be null): str or int only.
/// Such a tuple can hold no cycle, so it leaves the collector's watch at once, as the host's
/// collector would take it out at its next pass after looking through it.
/// Why: saves 2.5 % of the import.
PyObject *pack_pair(PyObject *first, PyObject *second) noexcept {
    Ref a = Ref::steal(first);
    Ref b = Ref::steal(second);
    PyObject *pair = a && b ? PyTuple_Pack(2, a.get(), b.get()) : nullptr;
    if (pair) {
        PyObject_GC_UnTrack(pair);
    }
    return pair;
}

} // namespace

void pool_entry_missing() noexcept {}
void pool_locales_misplaced() noexcept {}

void use_pool(const PoolView *next, PyObject **next_slots) noexcept {
    Py_CLEAR(pool_str);
    if (pool) {
        for (std::size_t i = 0; i < pool->text_count + pool->pair_count; ++i) {
            Py_CLEAR(slots[i]);
        }
    }
    pool = next;
    slots = next_slots;
}

PyObject *make_str(std::uint16_t text) noexcept {
    GUISE_ASSERT(pool && text < pool->text_count);
    PyObject *&slot = slots[text];
    if (!slot) {
        if (!pool_str) {
            pool_str = PyUnicode_DecodeASCII(
                pool->chars, static_cast<Py_ssize_t>(pool->ends[pool->text_count - 1]), nullptr);
            if (!pool_str) {
                return nullptr;
            }
        }
        std::uint16_t begin = text ? pool->ends[text - 1] : 0;
        if (!(slot = PyUnicode_Substring(pool_str, begin, pool->ends[text]))) {
            return nullptr;
        }
    }
    return Py_NewRef(slot);
}

PyObject *make_pair(std::uint16_t pair) noexcept {
    GUISE_ASSERT(pool && pair < pool->pair_count);
    PyObject *&slot = slots[pool->text_count + pair];
    if (!slot) {
        const PoolPair &p = pool->pairs[pair];
        if (p.ints) {
            PyObject *first = PyLong_FromLong(p.a);
            slot = pack_pair(first, first ? PyLong_FromLong(p.b) : nullptr);
        } else {
            PyObject *first = make_str(static_cast<std::uint16_t>(p.a));
            slot = pack_pair(first, first ? make_str(static_cast<std::uint16_t>(p.b)) : nullptr);
        }
        if (!slot) {
            return nullptr;
        }
    }
    return Py_NewRef(slot);
}

int set_new(PyObject *dict, PyObject *key, PyObject *value) noexcept {
    Ref owned = Ref::steal(value);
    return owned ? PyDict_SetItem(dict, key, owned.get()) : -1;
}

PyObject *make_str_list(std::span<const std::uint16_t> texts) noexcept {
    std::size_t n = 0;
    while (n < texts.size() && texts[n] != kNoText) {
        ++n;
    }
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) {
        return nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) {
        PyObject *s = make_str(texts[i]);
        // PyList_SetItem steals; the list is new.
        if (!s || PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), s) < 0) {
            return nullptr;
        }
    }
    return list.release();
}

PyObject *make_pair_list(std::span<const std::uint16_t> pairs) noexcept {
    std::size_t n = 0;
    while (n < pairs.size() && pairs[n] != kNoText) {
        ++n;
    }
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) {
        return nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) {
        PyObject *tuple = make_pair(pairs[i]);
        // PyList_SetItem steals; the list is new.
        if (!tuple || PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), tuple) < 0) {
            return nullptr;
        }
    }
    return list.release();
}

PyObject *make_list(std::span<PyObject *const> items) noexcept {
    return new_list(items).release();
}

int prepare_locales(PyObject *(&slots)[std::size(kLocales)],
                    PyObject *(&english)[std::size(kEnglish)]) noexcept {
    // Tuples of their own: a table row holding an equal pair keeps a tuple of its own too.
    for (std::size_t i = 0; i < std::size(kLocales); ++i) {
        if (!slots[i]) {
            PyObject *code = make_str(kLocaleTexts.rows[i].code);
            if (!(slots[i] =
                      pack_pair(code, code ? make_str(kLocaleTexts.rows[i].lang) : nullptr))) {
                return -1;
            }
        }
    }
    for (std::size_t i = 0; i < std::size(kEnglish); ++i) {
        english[i] = slots[kEnglish[i]];
    }
    return 0;
}

int intern_keys(std::span<const FieldSlot> slots, Ref *keys) noexcept {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Interned, a key is the very object the functions look it up by.
        if (!slots[i].is_key && !(keys[i] = Ref::steal(intern(slots[i].key)))) {
            return -1;
        }
    }
    return 0;
}

int bind_global(PyObject *module, const char *name, PyObject *value) noexcept {
    Ref owned = Ref::steal(value);
    if (!owned) {
        return -1;
    }
    return PyModule_AddObjectRef(module, name, owned.get());
}

} // namespace frame
