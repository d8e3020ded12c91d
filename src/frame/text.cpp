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
/// Why: saves 16 % of generate_barcelona_version, 13 % of _build_android_ua.
struct Decimals {
    static constexpr long kSmall = 512;
    static constexpr std::size_t kLarge = 16;
    PyObject *small[kSmall];
    long large_value[kLarge];
    PyObject *large[kLarge];
};
// Placed after the other zero-filled data: no import touches this cache, so the data pages an
// import writes need not include it; its own are first touched when a call formats a number.
// Why: the import takes 40 page faults instead of 44 (the same instructions).
// The large-data section exists on x86-64 ELF only; elsewhere the cache is ordinary data.
#if defined(__x86_64__) && defined(__ELF__)
#define GUISE_AFTER_OTHER_DATA [[gnu::section(".lbss")]]
#else
#define GUISE_AFTER_OTHER_DATA
#endif
GUISE_AFTER_OTHER_DATA Decimals decimals{};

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

PyObject *text_of(PyObject *value, Ref &made) noexcept {
    if (PyUnicode_CheckExact(value)) {
        return value;
    }
    if (PyLong_CheckExact(value)) {
        PyObject *text = nullptr; // borrowed from the cache
        int found = cached_decimal(value, text);
        if (found != 0) {
            // The cache keeps its strings for the whole process: the caller need not own one.
            // Why: saves 0.2 % of get_android_user_agent (5 numbers), 0.6 % of
            // generate_barcelona_version (4).
            return found > 0 ? text : nullptr;
        }
    }
    made = Ref::steal(PyObject_Format(value, shared.empty));
    return made.get();
}

int layout_ready(std::span<const Slot> slots, PyObject **texts) noexcept {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].value < 0 && !texts[i]) {
            // Not interned: these objects never leave the module; a join reads them only when
            // a value has no UTF-8 form.
            const std::string_view text = slots[i].text;
            if (!(texts[i] = PyUnicode_DecodeUTF8(
                      text.data(), static_cast<Py_ssize_t>(text.size()), nullptr))) {
                return -1;
            }
        }
    }
    return 0;
}

int LayoutValues::prepare(std::span<const int> order, std::span<PyObject *const> values) noexcept {
    GUISE_ASSERT(order.size() <= kMaxLayoutValues && values.size() <= kMaxLayoutValues);
    for (int index : order) {
        const auto v = static_cast<std::size_t>(index);
        if (PyUnicode_CheckExact(values[v])) {
            text[v] = values[v];
        } else {
            Ref made;
            if (!(text[v] = text_of(values[v], made))) {
                return -1;
            }
            if (made) {
                owned[n_owned++] = made.release();
            }
        }
        if (!has_utf8) {
            continue;
        }
        if (!(utf8[v] = PyUnicode_AsUTF8AndSize(text[v], &size[v]))) {
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
                return -1;
            }
            PyErr_Clear();
            has_utf8 = false;
        }
    }
    return 0;
}

Ref layout_join_objects(std::span<const Slot> slots, PyObject *const *texts,
                        const LayoutValues &values) noexcept {
    GUISE_ASSERT(slots.size() <= kMaxLayoutSlots);
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(slots.size())));
    for (std::size_t i = 0; tuple && i < slots.size(); ++i) {
        const int v = slots[i].value;
        PyObject *piece = v < 0 ? texts[i] : values.text[static_cast<std::size_t>(v)];
        // PyTuple_SetItem steals; the tuple is new, so nothing is replaced.
        if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), Py_NewRef(piece)) < 0) {
            tuple = Ref();
        }
    }
    return tuple ? Ref::steal(PyUnicode_Join(shared.empty, tuple.get())) : Ref();
}

} // namespace frame
