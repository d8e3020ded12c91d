// Draws from the host's `random`: choice and randint looked up at each call, the recycled
// lists of constant items, and the locale draws.
#pragma once

#include "frame/host.h"
#include "frame/python.h"
#include "frame/ref.h"

#include <initializer_list>
#include <span>

namespace frame {

/// `random.choice(seq)`, with `random` looked up now.
Ref choice(PyObject *globals, PyObject *seq) noexcept;

/// `random.randint(a, b)`, with `random` looked up now.
Ref randint(PyObject *globals, PyObject *a, PyObject *b) noexcept;

/// A new list of the given borrowed items.
Ref new_list(std::span<PyObject *const> items) noexcept;
inline Ref new_list(std::initializer_list<PyObject *> items) noexcept {
    return new_list(std::span<PyObject *const>(items.begin(), items.size()));
}

/// A list of fixed items for one draw, recycled: the list of the last call, when nothing else
/// holds it (its reference count is 1) and it still has the same items, is handed out again
/// instead of a copy, and is then the same as a new one in every respect but its address.
/// Why: a draw lends the list only to `random.choice`, which as the host ships it keeps no
/// reference, so the last list is nearly always free again, and reusing it spares a list per
/// draw: 10 % of _timestamp, 7 % of generate_barcelona_version.
class RecycledList {
public:
    /// `items`: slots that exec fills, read at each call.
    explicit constexpr RecycledList(std::span<PyObject *const> items) noexcept : items_(items) {}
    Ref get() noexcept;
    /// `random.choice` over the list of the items, recycled or new.
    Ref draw(PyObject *globals) noexcept;

private:
    std::span<PyObject *const> items_;
    PyObject *last_ = nullptr; // strong
};

/// A locale pair: `random.choice` over `english` when `flag` is True, else over the module's
/// `LOCALES` (named by `locales`).
Ref draw_locale(PyObject *globals, PyObject *flag, RecycledList &english,
                PyObject *locales) noexcept;

/// The locale of an agent string split into its code and language (`parts.first`, `.second`):
/// `locale` itself, or when it is None or an empty tuple, what the module function named
/// `fallback` returns for True, which `drawn` then keeps. Returns 0 or -1.
int split_locale(PyObject *globals, PyObject *locale, PyObject *fallback, Ref &drawn,
                 PairItems &parts) noexcept;

} // namespace frame
