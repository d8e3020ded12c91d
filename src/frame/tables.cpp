#include "frame/tables.h"

#include "frame/checks.h"
#include "frame/draws.h"

#include <cstddef>
#include <cstdint>

namespace frame {

namespace {

/// Objects already made for the tables being built, so that equal strings and pairs are made
/// once and shared, as equal constants of one module are. Emptied when exec ends.
/// Sized to what the tables need (the larger module makes 478 distinct strings and 131
/// distinct pairs) with room to grow: every slot is touched when exec ends, so a larger cache
/// only costs the import more fresh pages. Checked builds stop when a cache fills up, since
/// from then on equal objects would no longer be shared.
struct BuildCache {
    static constexpr std::size_t kTextSlots = 1024; // powers of two; filled to 3/4 at most
    static constexpr std::size_t kPairSlots = 256;
    struct Text {
        std::string_view text;
        PyObject *obj;
    };
    struct Pair {
        std::uintptr_t a, b;
        bool ints;
        PyObject *obj;
    };
    Text texts[kTextSlots];
    Pair pairs[kPairSlots];
    std::size_t text_count, pair_count;
};
BuildCache cache{};

std::size_t hash_text(std::string_view text) noexcept {
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : text) {
        h = (h ^ c) * 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

std::size_t hash_pair(std::uintptr_t a, std::uintptr_t b) noexcept {
    return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull));
}

/// A 2-tuple of `first` and `second` (both stolen, either may be null).
PyObject *pack_pair(PyObject *first, PyObject *second) noexcept {
    Ref a = Ref::steal(first);
    Ref b = Ref::steal(second);
    return a && b ? PyTuple_Pack(2, a.get(), b.get()) : nullptr;
}

/// The cached pair for (a, b), made by `make` (a new reference or null) when missing.
template <typename Make>
PyObject *cached_pair(std::uintptr_t a, std::uintptr_t b, bool ints, Make make) noexcept {
    const std::size_t mask = BuildCache::kPairSlots - 1;
    for (std::size_t i = hash_pair(a, b) & mask;; i = (i + 1) & mask) {
        BuildCache::Pair &slot = cache.pairs[i];
        if (!slot.obj) {
            PyObject *obj = make();
            GUISE_ASSERT(!obj || cache.pair_count < BuildCache::kPairSlots / 4 * 3);
            if (obj && cache.pair_count < BuildCache::kPairSlots / 4 * 3) {
                slot = {a, b, ints, Py_NewRef(obj)};
                ++cache.pair_count;
            }
            return obj;
        }
        if (slot.a == a && slot.b == b && slot.ints == ints) {
            return Py_NewRef(slot.obj);
        }
    }
}

} // namespace

void build_cache_clear() noexcept {
    for (BuildCache::Text &slot : cache.texts) {
        Py_CLEAR(slot.obj);
    }
    for (BuildCache::Pair &slot : cache.pairs) {
        Py_CLEAR(slot.obj);
    }
    cache.text_count = cache.pair_count = 0;
}

PyObject *make_str(std::string_view text) noexcept {
    const std::size_t mask = BuildCache::kTextSlots - 1;
    for (std::size_t i = hash_text(text) & mask;; i = (i + 1) & mask) {
        BuildCache::Text &slot = cache.texts[i];
        if (!slot.obj) {
            PyObject *obj =
                PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
            GUISE_ASSERT(!obj || cache.text_count < BuildCache::kTextSlots / 4 * 3);
            if (obj && cache.text_count < BuildCache::kTextSlots / 4 * 3) {
                slot = {text, Py_NewRef(obj)};
                ++cache.text_count;
            }
            return obj;
        }
        if (slot.text == text) {
            return Py_NewRef(slot.obj);
        }
    }
}

PyObject *make_str_pair(std::string_view a, std::string_view b) noexcept {
    Ref first = Ref::steal(make_str(a));
    Ref second = first ? Ref::steal(make_str(b)) : Ref();
    if (!second) {
        return nullptr;
    }
    return cached_pair(reinterpret_cast<std::uintptr_t>(first.get()),
                       reinterpret_cast<std::uintptr_t>(second.get()), false,
                       [&] { return PyTuple_Pack(2, first.get(), second.get()); });
}

PyObject *make_int_pair(long a, long b) noexcept {
    return cached_pair(static_cast<std::uintptr_t>(a), static_cast<std::uintptr_t>(b), true, [&] {
        PyObject *first = PyLong_FromLong(a);
        return pack_pair(first, first ? PyLong_FromLong(b) : nullptr);
    });
}

int set_new(PyObject *dict, PyObject *key, PyObject *value) noexcept {
    Ref owned = Ref::steal(value);
    return owned ? PyDict_SetItem(dict, key, owned.get()) : -1;
}

PyObject *make_str_list(std::span<const std::string_view> texts) noexcept {
    std::size_t n = 0;
    while (n < texts.size() && !texts[n].empty()) {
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

PyObject *make_list(std::span<PyObject *const> items) noexcept {
    return new_list(items).release();
}

int prepare_locales(PyObject *(&slots)[std::size(kLocales)],
                    PyObject *(&english)[std::size(kEnglish)]) noexcept {
    // Tuples of their own: a table row holding an equal pair keeps a tuple of its own too.
    for (std::size_t i = 0; i < std::size(kLocales); ++i) {
        if (!slots[i]) {
            PyObject *code = make_str(kLocales[i].code);
            if (!(slots[i] = pack_pair(code, code ? make_str(kLocales[i].lang) : nullptr))) {
                return -1;
            }
        }
    }
    for (std::size_t i = 0; i < std::size(kEnglish); ++i) {
        english[i] = slots[kEnglish[i]];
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
