#include "frame/text.h"

#include "frame/checks.h"
#include "frame/host.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace frame {

namespace {

/// Decimal strings of exact ints, made on first use and kept: every agent string holds
/// several small numbers and one of a few build numbers.
struct Decimals {
    static constexpr long kSmall = 512;
    static constexpr std::size_t kLarge = 16;
    PyObject *small[kSmall];
    long large_value[kLarge];
    PyObject *large[kLarge];
};
Decimals decimals{};

/// The cached decimal string of the exact int `value`, into `text` (borrowed). Returns 1 when
/// there is one, 0 when the value has no slot (no error set), -1 on error.
int cached_decimal(PyObject *value, PyObject *&text) noexcept {
    int overflow = 0;
    long n = PyLong_AsLongAndOverflow(value, &overflow);
    if (overflow) {
        return 0; // beyond a long, so beyond the cache; no error is set
    }
    if (n == -1 && PyErr_Occurred()) {
        return -1;
    }
    PyObject **slot = nullptr;
    if (n >= 0 && n < Decimals::kSmall) {
        slot = &decimals.small[n];
    } else {
        for (std::size_t i = 0; i < Decimals::kLarge; ++i) {
            if (!decimals.large[i] || decimals.large_value[i] == n) {
                decimals.large_value[i] = n;
                slot = &decimals.large[i];
                break;
            }
        }
    }
    if (!slot) {
        return 0;
    }
    // An exact int formats as its str(), so a failure here is the one formatting would raise.
    if (!*slot && !(*slot = PyObject_Str(value))) {
        return -1;
    }
    text = *slot;
    return 1;
}

} // namespace

Ref text_of(PyObject *value) noexcept {
    if (PyUnicode_CheckExact(value)) {
        return Ref::borrow(value);
    }
    if (PyLong_CheckExact(value)) {
        PyObject *text = nullptr; // borrowed from the cache
        int found = cached_decimal(value, text);
        if (found != 0) {
            return found > 0 ? Ref::borrow(text) : Ref();
        }
    }
    return Ref::steal(PyObject_Format(value, shared.empty));
}

namespace {

/// `n` bytes from `src` to `dst`; the short pieces most layouts are made of are copied inline.
inline void copy_bytes(char *dst, const char *src, std::size_t n) noexcept {
    if (n > 16) {
        std::memcpy(dst, src, n);
    } else if (n >= 8) {
        std::uint64_t head, tail; // overlapping words cover every length from 8 to 16
        std::memcpy(&head, src, 8);
        std::memcpy(&tail, src + n - 8, 8);
        std::memcpy(dst, &head, 8);
        std::memcpy(dst + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, src, 4);
        std::memcpy(&tail, src + n - 4, 4);
        std::memcpy(dst, &head, 4);
        std::memcpy(dst + n - 4, &tail, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            dst[i] = src[i];
        }
    }
}

} // namespace

int layout_ready(std::span<const Slot> slots, Text *texts) noexcept {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].value < 0 && !texts[i].obj) {
            // Not interned: these objects never leave the module; a join reads them only when
            // a value has no UTF-8 form.
            const std::string_view text = slots[i].text;
            if (!(texts[i].obj = PyUnicode_DecodeUTF8(text.data(),
                                                      static_cast<Py_ssize_t>(text.size()),
                                                      nullptr))) {
                return -1;
            }
            texts[i].utf8 = text;
        }
    }
    return 0;
}

Ref layout_join(std::span<const Slot> slots, const Text *texts, std::span<const int> order,
                std::span<PyObject *const> values) noexcept {
    GUISE_ASSERT(slots.size() <= kMaxLayoutSlots && order.size() <= kMaxLayoutValues);
    PyObject *text[kMaxLayoutValues];  // borrowed from `values`, or one of `owned`
    PyObject *owned[kMaxLayoutValues]; // strong
    const char *utf8[kMaxLayoutValues];
    Py_ssize_t size[kMaxLayoutValues];
    std::size_t n_owned = 0;
    auto release = [&]() noexcept {
        for (std::size_t i = 0; i < n_owned; ++i) {
            Py_DECREF(owned[i]);
        }
    };
    // 1. Each value's text and its UTF-8 form, in the value order.
    bool has_utf8 = true; // false once a value has no UTF-8 form (a lone surrogate)
    for (int index : order) {
        const auto v = static_cast<std::size_t>(index);
        if (PyUnicode_CheckExact(values[v])) {
            text[v] = values[v];
        } else {
            Ref made = text_of(values[v]);
            if (!made) {
                release();
                return {};
            }
            text[v] = owned[n_owned++] = made.release();
        }
        if (!has_utf8) {
            continue;
        }
        if (!(utf8[v] = PyUnicode_AsUTF8AndSize(text[v], &size[v]))) {
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
                release();
                return {};
            }
            PyErr_Clear();
            has_utf8 = false;
            continue;
        }
    }
    // 2. The common case: the UTF-8 forms copied into one buffer and decoded once, with no
    //    tuple in between.
    constexpr std::size_t kBuffer = 2048;
    char buffer[kBuffer];
    std::size_t used = 0;
    for (std::size_t i = 0; has_utf8 && i < slots.size(); ++i) {
        const int v = slots[i].value;
        const char *src;
        std::size_t n;
        if (v < 0) {
            src = texts[i].utf8.data();
            n = texts[i].utf8.size();
        } else {
            src = utf8[v];
            n = static_cast<std::size_t>(size[v]);
        }
        if (n > kBuffer - used) {
            has_utf8 = false; // too long for the buffer: join the str objects instead
            break;
        }
        copy_bytes(buffer + used, src, n);
        used += n;
    }
    Ref joined;
    if (has_utf8) {
        const auto length = static_cast<Py_ssize_t>(used);
        joined = Ref::steal(PyUnicode_DecodeUTF8(buffer, length, nullptr));
    } else {
        // 3. Otherwise the str objects themselves, joined by the host.
        Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(slots.size())));
        for (std::size_t i = 0; tuple && i < slots.size(); ++i) {
            const int v = slots[i].value;
            PyObject *piece = v < 0 ? texts[i].obj : text[static_cast<std::size_t>(v)];
            // PyTuple_SetItem steals; the tuple is new, so nothing is replaced.
            if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), Py_NewRef(piece)) < 0) {
                tuple = Ref();
            }
        }
        if (tuple) {
            joined = Ref::steal(PyUnicode_Join(shared.empty, tuple.get()));
        }
    }
    release();
    return joined;
}

} // namespace frame
