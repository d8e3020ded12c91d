#include "frame/host.h"

#include "frame/messages.h"

#include <cstddef>

namespace frame {

Shared shared{};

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

Ref lookup_missing(PyObject *name) noexcept {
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

Ref item(PyObject *mapping, PyObject *key) noexcept {
    if (PyDict_CheckExact(mapping)) {
        if (PyObject *found = PyDict_GetItemWithError(mapping, key)) { // borrowed
            return Ref::borrow(found);
        }
        if (PyErr_Occurred()) {
            return {};
        }
        // Missing: the host's own subscription raises its KeyError.
        // Why the dict's own lookup first: saves 0.3 % of get_android_user_agent; one of seven
        // small speed-ups that together (over 1 %) keep it within 1.15x its floor.
    }
    return Ref::steal(PyObject_GetItem(mapping, key));
}

Ref key_list(PyObject *table) noexcept {
    // Why the dict's own key list: saves 37 % of OrchardMask.list_devices.
    if (PyDict_CheckExact(table)) {
        return Ref::steal(PyDict_Keys(table));
    }
    PyObject *args[] = {table};
    Ref keys = call_method(shared.keys, args, 1);
    return keys ? Ref::steal(PySequence_List(keys.get())) : Ref();
}

int entry_of(PyObject *table, PyObject *key, Ref &value) noexcept {
    if (PyDict_CheckExact(table)) {
        // One lookup answers both questions for a plain dict. Why: saves 0.4 % of
        // get_user_agent; one of seven small speed-ups that together (over 1 %) keep
        // get_android_user_agent within 1.15x its floor.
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

int unpack_pair(PyObject *value, PairItems &items) noexcept {
    Py_ssize_t n = -1;
    if (PyTuple_CheckExact(value)) {
        n = PyTuple_Size(value);
        if (n == 2) {
            items.first = PyTuple_GetItem(value, 0);
            items.second = PyTuple_GetItem(value, 1);
            return 0;
        }
    } else if (PyList_CheckExact(value)) {
        n = PyList_Size(value);
        if (n == 2) {
            // A list can change once the caller's code runs: its items are held.
            items.held[0] = Ref::borrow(PyList_GetItem(value, 0));
            items.held[1] = Ref::borrow(PyList_GetItem(value, 1));
            items.first = items.held[0].get();
            items.second = items.held[1].get();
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
    Ref got[2];
    for (Py_ssize_t i = 0; i < 2; ++i) {
        got[i] = Ref::steal(PyIter_Next(it.get()));
        if (!got[i]) {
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
    items.first = got[0].get();
    items.second = got[1].get();
    items.held[0] = std::move(got[0]);
    items.held[1] = std::move(got[1]);
    return 0;
}

} // namespace frame
