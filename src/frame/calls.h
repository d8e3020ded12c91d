// What module function bodies use: global lookup, calls through the host's protocol, draws
// from the host's `random`, pair unpacking, result tests and string assembly.
#pragma once

#include "frame/python.h"
#include "frame/ref.h"
#include "frame/signature.h"

#include <initializer_list>
#include <span>
#include <string_view>

namespace frame {

/// A constant piece of text: the str object and the UTF-8 it was made from.
struct Text {
    PyObject *obj = nullptr;
    std::string_view utf8;
};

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

/// A new str from UTF-8 text, interned. New reference or null.
PyObject *intern(std::string_view text) noexcept;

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

/// The module-level name `name`: the namespace first, then the builtins module.
Ref lookup(PyObject *globals, PyObject *name) noexcept;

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

/// The module-level function `name` called with `args` (one free slot before them).
Ref call_global(PyObject *globals, PyObject *name, PyObject **args, size_t nargs,
                PyObject *kwnames = nullptr) noexcept;

/// `random.choice(seq)`, with `random` looked up now.
Ref choice(PyObject *globals, PyObject *seq) noexcept;

/// `random.randint(a, b)`, with `random` looked up now.
Ref randint(PyObject *globals, PyObject *a, PyObject *b) noexcept;

/// A new list of the given borrowed items.
Ref new_list(std::span<PyObject *const> items) noexcept;
inline Ref new_list(std::initializer_list<PyObject *> items) noexcept {
    return new_list(std::span<PyObject *const>(items.begin(), items.size()));
}

/// A new list of fixed items for one draw. A list from an earlier call that came back with
/// the same items and that nothing else holds is handed out again instead of a copy: it is
/// then the same as a new one in every respect but its address.
class FreshList {
public:
    /// `items`: slots that exec fills, read at each call.
    explicit constexpr FreshList(std::span<PyObject *const> items) noexcept : items_(items) {}
    Ref get() noexcept;
    /// `random.choice` over a fresh list of the items.
    Ref draw(PyObject *globals) noexcept;

private:
    std::span<PyObject *const> items_;
    PyObject *last_ = nullptr; // strong
};

/// A locale pair: `random.choice` over `english` when `flag` is True, else over the module's
/// `LOCALES` (named by `locales`).
Ref draw_locale(PyObject *globals, PyObject *flag, FreshList &english, PyObject *locales) noexcept;

/// The locale of an agent string split into its code and language: `locale` itself, or when
/// it is None or an empty tuple, what the module function named `fallback` returns for True.
int split_locale(PyObject *globals, PyObject *locale, PyObject *fallback, Ref &code,
                 Ref &lang) noexcept;

/// `mapping[key]`, the host's subscription.
Ref item(PyObject *mapping, PyObject *key) noexcept;

/// `list(table.keys())`: a new list of a catalogue's names.
Ref key_list(PyObject *table) noexcept;

/// `key in table`, then `table[key]` into `value` when it is. Returns 1 when found, 0 when
/// not (no error), -1 on error.
int entry_of(PyObject *table, PyObject *key, Ref &value) noexcept;

/// `first, second = value`. Returns 0, or -1 with the error set.
int unpack_pair(PyObject *value, Ref &first, Ref &second) noexcept;

/// The result test of `check` applied to `result` (stolen). New reference or null.
PyObject *check_result(Check check, PyObject *result) noexcept;

/// The text form `format(value, "")` gives: an exact str is kept as it is.
Ref text_of(PyObject *value) noexcept;

/// `text_of` for each value, stopping at the first failure. Returns 0 or -1.
int texts_of(std::initializer_list<PyObject *> values, Ref *out) noexcept;

/// The pieces (borrowed, all str) joined with nothing between them.
Ref concat(std::span<const Piece> pieces) noexcept;
inline Ref concat(std::initializer_list<Piece> pieces) noexcept {
    return concat(std::span<const Piece>(pieces.begin(), pieces.size()));
}

/// One slot of a string layout: a fixed text, or the value at index `value` of a call's
/// values.
struct Slot {
    std::string_view text;
    int value = -1;
};
constexpr Slot value_slot(int index) { return {{}, index}; }

/// True when the slots name only values below `count`, and each of them at least once.
template <std::size_t N> constexpr bool layout_complete(const Slot (&slots)[N], int count) {
    for (int v = 0; v < count; ++v) {
        bool used = false;
        for (const Slot &s : slots) {
            used = used || s.value == v;
        }
        if (!used) {
            return false;
        }
    }
    for (const Slot &s : slots) {
        if (s.value >= count || (s.value < 0 && s.text.empty())) {
            return false;
        }
    }
    return true;
}

inline constexpr std::size_t kMaxLayoutSlots = 48;
inline constexpr int kMaxLayoutValues = 16;

/// Makes the str object of each fixed text; texts already made are kept. Returns 0 or -1.
int layout_ready(std::span<const Slot> slots, Text *texts) noexcept;

/// The slots joined: fixed texts from `texts`, values from `values` (borrowed) in the text form
/// `text_of` gives, made in the value order `order`.
Ref layout_join(std::span<const Slot> slots, const Text *texts, std::span<const int> order,
                std::span<PyObject *const> values) noexcept;

/// A string layout of `N` slots over `Values` values per call, whose fixed texts become str
/// objects once, at exec.
template <std::size_t N, int Values> class Layout {
    static_assert(N <= kMaxLayoutSlots && Values <= kMaxLayoutValues);

public:
    explicit constexpr Layout(const Slot (&slots)[N]) noexcept : slots_(slots) {
        // Values are made text in the order of their first slots.
        int n = 0;
        for (const Slot &s : slots) {
            bool seen = s.value < 0;
            for (int j = 0; j < n && !seen; ++j) {
                seen = order_[j] == s.value;
            }
            if (!seen && n < Values) {
                order_[n++] = s.value;
            }
        }
    }
    int ready() noexcept { return layout_ready(slots_, texts_); }
    /// The layout filled with one value for each index, in index order.
    template <typename... V> Ref join(V... values) const noexcept {
        static_assert(sizeof...(V) == Values, "one value for each index of the layout");
        PyObject *const args[] = {static_cast<PyObject *>(values)...};
        return layout_join(slots_, texts_, order_, args);
    }

private:
    const Slot (&slots_)[N];
    int order_[Values] = {};
    Text texts_[N]{};
};

} // namespace frame
