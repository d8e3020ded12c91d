#include "frame/calls.h"

#include "frame/messages.h"

#include <cstddef>
#include <cstring>

namespace frame {

Shared shared{};

PyObject *intern(std::string_view text) noexcept {
    PyObject *s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (s) {
        PyUnicode_InternInPlace(&s);
    }
    return s;
}

int ints_ready(std::span<const long> values, std::span<PyObject *> slots) noexcept {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!slots[i] && !(slots[i] = PyLong_FromLong(values[i]))) {
            return -1;
        }
    }
    return 0;
}

int shared_ready() noexcept {
    static constexpr NameSlot<SharedNames> kNames[] = {
        {&SharedNames::random, "random"},   {&SharedNames::choice, "choice"},
        {&SharedNames::randint, "randint"}, {&SharedNames::get, "get"},
        {&SharedNames::keys, "keys"},       {&SharedNames::items, "items"},
        {&SharedNames::empty, ""},
    };
    static_assert(names_complete(kNames));
    if (intern_names<SharedNames>(shared, kNames) < 0) {
        return -1;
    }
    if (!shared.builtins && !(shared.builtins = PyImport_ImportModule("builtins"))) {
        return -1;
    }
    if (!shared.kw_isEn) {
        Ref name = Ref::steal(intern("isEn"));
        if (!name || !(shared.kw_isEn = PyTuple_Pack(1, name.get()))) {
            return -1;
        }
    }
    return 0;
}

Ref lookup(PyObject *globals, PyObject *name) noexcept {
    PyObject *found = PyDict_GetItemWithError(globals, name); // borrowed
    if (found) {
        return Ref::borrow(found);
    }
    if (PyErr_Occurred()) {
        return {};
    }
    Ref value = Ref::steal(PyObject_GetAttr(shared.builtins, name));
    if (!value && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        msg::name_not_defined(name);
    }
    return value;
}

Ref call_global(PyObject *globals, PyObject *name, PyObject **args, size_t nargs,
                PyObject *kwnames) noexcept {
    Ref f = lookup(globals, name);
    if (!f) {
        return {};
    }
    return call(f.get(), args, nargs, kwnames);
}

Ref choice(PyObject *globals, PyObject *seq) noexcept {
    Ref rnd = lookup(globals, shared.random);
    if (!rnd) {
        return {};
    }
    PyObject *args[] = {rnd.get(), seq};
    return call_method(shared.choice, args, 2);
}

Ref randint(PyObject *globals, PyObject *a, PyObject *b) noexcept {
    Ref rnd = lookup(globals, shared.random);
    if (!rnd) {
        return {};
    }
    PyObject *args[] = {rnd.get(), a, b};
    return call_method(shared.randint, args, 3);
}

Ref new_list(std::span<PyObject *const> items) noexcept {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) {
        return {};
    }
    Py_ssize_t i = 0;
    for (PyObject *item : items) {
        // PyList_SetItem steals; the list is new, so nothing is replaced.
        if (PyList_SetItem(list.get(), i++, Py_NewRef(item)) < 0) {
            return {};
        }
    }
    return list;
}

Ref FreshList::get() noexcept {
    if (last_ && Py_REFCNT(last_) == 1 &&
        PyList_Size(last_) == static_cast<Py_ssize_t>(items_.size())) {
        bool same = true;
        for (std::size_t i = 0; same && i < items_.size(); ++i) {
            same = PyList_GetItem(last_, static_cast<Py_ssize_t>(i)) == items_[i];
        }
        if (same) {
            return Ref::borrow(last_);
        }
    }
    Ref list = new_list(items_);
    if (list) {
        PyObject *old = last_;
        last_ = Py_NewRef(list.get());
        Py_XDECREF(old);
    }
    return list;
}

Ref FreshList::draw(PyObject *globals) noexcept {
    Ref list = get();
    return list ? choice(globals, list.get()) : Ref();
}

Ref draw_locale(PyObject *globals, PyObject *flag, FreshList &english,
                PyObject *locales) noexcept {
    if (flag == Py_True) {
        return english.draw(globals);
    }
    Ref pool = lookup(globals, locales);
    return pool ? choice(globals, pool.get()) : Ref();
}

int split_locale(PyObject *globals, PyObject *locale, PyObject *fallback, Ref &code,
                 Ref &lang) noexcept {
    // The binder let through only None or an exact tuple.
    Ref pair = Ref::borrow(locale);
    if (locale == Py_None || PyTuple_Size(locale) == 0) {
        PyObject *args[] = {nullptr, Py_True};
        if (!(pair = call_global(globals, fallback, args + 1, 1))) {
            return -1;
        }
    }
    return unpack_pair(pair.get(), code, lang);
}

Ref item(PyObject *mapping, PyObject *key) noexcept {
    if (PyDict_CheckExact(mapping)) {
        if (PyObject *found = PyDict_GetItemWithError(mapping, key)) { // borrowed
            return Ref::borrow(found);
        }
        if (PyErr_Occurred()) {
            return {};
        }
        // Missing: the host's own subscription raises its KeyError.
    }
    return Ref::steal(PyObject_GetItem(mapping, key));
}

Ref key_list(PyObject *table) noexcept {
    if (PyDict_CheckExact(table)) {
        return Ref::steal(PyDict_Keys(table));
    }
    PyObject *args[] = {table};
    Ref keys = call_method(shared.keys, args, 1);
    return keys ? Ref::steal(PySequence_List(keys.get())) : Ref();
}

int entry_of(PyObject *table, PyObject *key, Ref &value) noexcept {
    if (PyDict_CheckExact(table)) {
        // One lookup answers both questions for a plain dict.
        value = Ref::borrow(PyDict_GetItemWithError(table, key));
        return value ? 1 : (PyErr_Occurred() ? -1 : 0);
    }
    int known = PySequence_Contains(table, key);
    if (known <= 0) {
        return known;
    }
    value = Ref::steal(PyObject_GetItem(table, key));
    return value ? 1 : -1;
}

int unpack_pair(PyObject *value, Ref &first, Ref &second) noexcept {
    Py_ssize_t n = -1;
    if (PyTuple_CheckExact(value)) {
        n = PyTuple_Size(value);
        if (n == 2) {
            first = Ref::borrow(PyTuple_GetItem(value, 0));
            second = Ref::borrow(PyTuple_GetItem(value, 1));
            return 0;
        }
    } else if (PyList_CheckExact(value)) {
        n = PyList_Size(value);
        if (n == 2) {
            first = Ref::borrow(PyList_GetItem(value, 0));
            second = Ref::borrow(PyList_GetItem(value, 1));
            return 0;
        }
    }
    if (n >= 0) {
        if (n > 2) {
            msg::too_many_values(2);
        } else {
            msg::need_more_values(n);
        }
        return -1;
    }
    // Any other iterable: take up to three items to tell the cases apart.
    Ref it = Ref::steal(PyObject_GetIter(value));
    if (!it) {
        return -1;
    }
    Ref items[2];
    for (Py_ssize_t i = 0; i < 2; ++i) {
        items[i] = Ref::steal(PyIter_Next(it.get()));
        if (!items[i]) {
            if (!PyErr_Occurred()) {
                msg::need_more_values(i);
            }
            return -1;
        }
    }
    Ref extra = Ref::steal(PyIter_Next(it.get()));
    if (extra) {
        msg::too_many_values(2);
        return -1;
    }
    if (PyErr_Occurred()) {
        return -1;
    }
    first = std::move(items[0]);
    second = std::move(items[1]);
    return 0;
}

PyObject *check_result(Check check, PyObject *result) noexcept {
    Ref r = Ref::steal(result);
    if (result == Py_None) {
        return r.release();
    }
    switch (check) {
    case Check::None:
        return r.release();
    case Check::Str:
        return PyUnicode_CheckExact(result) ? r.release() : msg::expected_kind("str", result);
    case Check::Tuple:
        return PyTuple_CheckExact(result) ? r.release() : msg::expected_kind("tuple", result);
    case Check::Int:
        if (PyLong_CheckExact(result)) {
            return r.release();
        }
        if (PyNumber_Check(result)) {
            return PyNumber_Long(result);
        }
        return msg::expected_kind("int", result);
    }
    return r.release();
}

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

/// The cached decimal string of the exact int `value`, or null (no error) when it has none.
PyObject *cached_decimal(PyObject *value) noexcept {
    int overflow = 0;
    long n = PyLong_AsLongAndOverflow(value, &overflow);
    if (overflow || (n == -1 && PyErr_Occurred())) {
        PyErr_Clear(); // cannot happen for an exact int; the slow path will tell
        return nullptr;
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
        return nullptr;
    }
    if (!*slot && !(*slot = PyObject_Str(value))) {
        PyErr_Clear(); // leave the slot empty; the slow path raises the same error
        return nullptr;
    }
    return *slot;
}

} // namespace

Ref text_of(PyObject *value) noexcept {
    if (PyUnicode_CheckExact(value)) {
        return Ref::borrow(value);
    }
    if (PyLong_CheckExact(value)) {
        if (PyObject *text = cached_decimal(value)) {
            return Ref::borrow(text);
        }
    }
    return Ref::steal(PyObject_Format(value, shared.empty));
}

int texts_of(std::initializer_list<PyObject *> values, Ref *out) noexcept {
    for (PyObject *v : values) {
        if (!(*out++ = text_of(v))) {
            return -1;
        }
    }
    return 0;
}

namespace {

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

Ref concat(std::span<const Piece> pieces) noexcept {
    return join_pieces(pieces.size(), [&](std::size_t i) noexcept { return pieces[i]; });
}

int layout_ready(std::span<const Slot> slots, Text *texts) noexcept {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].value < 0 && !texts[i].obj) {
            if (!(texts[i].obj = intern(slots[i].text))) {
                return -1;
            }
            texts[i].utf8 = slots[i].text;
        }
    }
    return 0;
}

Ref layout_join(std::span<const Slot> slots, const Text *texts, std::span<const int> order,
                std::span<PyObject *const> values) noexcept {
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
