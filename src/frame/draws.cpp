#include "frame/draws.h"

#include "frame/function.h"
#include "frame/host.h"

#include <cstddef>

namespace frame {

Ref choice(PyObject *globals, PyObject *seq) noexcept {
    Ref rnd = lookup(globals, shared.random);
    if (!rnd) {
        return {};
    }
    PyObject *args[] = {nullptr, seq};
    return call_attr(rnd.get(), shared.choice, args + 1, 1);
}

Ref randint(PyObject *globals, PyObject *a, PyObject *b) noexcept {
    Ref rnd = lookup(globals, shared.random);
    if (!rnd) {
        return {};
    }
    PyObject *args[] = {nullptr, a, b};
    return call_attr(rnd.get(), shared.randint, args + 1, 2);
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

Ref RecycledList::get() noexcept {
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

Ref RecycledList::draw(PyObject *globals) noexcept {
    Ref list = get();
    return list ? choice(globals, list.get()) : Ref();
}

Ref draw_locale(PyObject *globals, PyObject *flag, RecycledList &english,
                PyObject *locales) noexcept {
    if (flag == Py_True) {
        return english.draw(globals);
    }
    Ref pool = lookup(globals, locales);
    return pool ? choice(globals, pool.get()) : Ref();
}

int split_locale(PyObject *globals, PyObject *locale, PyObject *fallback, Ref &drawn,
                 PairItems &parts) noexcept {
    // The binder let through only None or an exact tuple, which the caller holds.
    PyObject *pair = locale;
    if (locale == Py_None || PyTuple_Size(locale) == 0) {
        PyObject *args[] = {nullptr, Py_True};
        if (!(drawn = call_global(globals, fallback, args + 1, 1))) {
            return -1;
        }
        pair = drawn.get();
    }
    return unpack_pair(pair, parts);
}

} // namespace frame
