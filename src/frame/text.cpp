#include "frame/text.h"

#include "frame/checks.h"
#include "frame/host.h"

#include <cstddef>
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

/// One piece of a string to assemble: a str object, with its UTF-8 form when known already.
struct Piece {
    Piece() noexcept = default;
    Piece(PyObject *o) noexcept : obj(o) {}
    Piece(const Text &t) noexcept
        : obj(t.obj), utf8(t.utf8.data()), size(static_cast<Py_ssize_t>(t.utf8.size())) {}
    PyObject *obj = nullptr;
    const char *utf8 = nullptr;
    Py_ssize_t size = 0;
};

/// The `n` pieces that `at(i)` gives, joined with nothing between them.
template <typename At> Ref join_pieces(std::size_t n, At at) noexcept {
    // The common case: UTF-8 forms that the str objects already hold (every ASCII str does),
    // copied into one buffer and decoded once, with no tuple in between.
    constexpr std::size_t kBuffer = 2048;
    char buffer[kBuffer];
    std::size_t used = 0;
    bool fits = true;
    for (std::size_t i = 0; i < n; ++i) {
        const Piece piece = at(i);
        Py_ssize_t size = piece.size;
        const char *utf8 = piece.utf8 ? piece.utf8 : PyUnicode_AsUTF8AndSize(piece.obj, &size);
        if (!utf8) {
            // Lone surrogates have no UTF-8 form: join the str objects themselves.
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
                return {};
            }
            PyErr_Clear();
            fits = false;
            break;
        }
        if (static_cast<std::size_t>(size) > kBuffer - used) {
            fits = false;
            break;
        }
        std::memcpy(buffer + used, utf8, static_cast<std::size_t>(size));
        used += static_cast<std::size_t>(size);
    }
    if (fits) {
        return Ref::steal(PyUnicode_DecodeUTF8(buffer, static_cast<Py_ssize_t>(used), nullptr));
    }
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(n)));
    if (!tuple) {
        return {};
    }
    for (std::size_t i = 0; i < n; ++i) {
        // PyTuple_SetItem steals; the tuple is new, so nothing is replaced.
        if (PyTuple_SetItem(tuple.get(), static_cast<Py_ssize_t>(i), Py_NewRef(at(i).obj)) < 0) {
            return {};
        }
    }
    return Ref::steal(PyUnicode_Join(shared.empty, tuple.get()));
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
            texts[i].utf8 = slots[i].text;
        }
    }
    return 0;
}

Ref layout_join(std::span<const Slot> slots, const Text *texts, std::span<const int> order,
                std::span<PyObject *const> values) noexcept {
    GUISE_ASSERT(slots.size() <= kMaxLayoutSlots && order.size() <= kMaxLayoutValues);
    PyObject *text[kMaxLayoutValues];  // borrowed from `values`, or one of `owned`
    PyObject *owned[kMaxLayoutValues]; // strong
    std::size_t n_owned = 0;
    auto release = [&]() noexcept {
        for (std::size_t i = 0; i < n_owned; ++i) {
            Py_DECREF(owned[i]);
        }
    };
    for (int index : order) {
        const auto v = static_cast<std::size_t>(index);
        if (PyUnicode_CheckExact(values[v])) {
            text[v] = values[v];
            continue;
        }
        Ref made = text_of(values[v]);
        if (!made) {
            release();
            return {};
        }
        text[v] = owned[n_owned++] = made.release();
    }
    Ref joined = join_pieces(slots.size(), [&](std::size_t i) noexcept {
        const int v = slots[i].value;
        return v < 0 ? Piece(texts[i]) : Piece(text[static_cast<std::size_t>(v)]);
    });
    release();
    return joined;
}

} // namespace frame
