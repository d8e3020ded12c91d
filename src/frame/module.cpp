#include "frame/module.h"

#include "frame/calls.h"
#include "frame/function.h"
#include "frame/imports.h"
#include "frame/messages.h"

namespace frame {

namespace {

/// Copies `spec.<attr>` into the namespace as `key`; a spec without the attribute is skipped,
/// and so is a None value when `skip_none` is set.
int copy_spec_attr(PyObject *spec, const char *attr, PyObject *dict, const char *key,
                   bool skip_none) noexcept {
    Ref value = Ref::steal(PyObject_GetAttrString(spec, attr));
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            return -1;
        }
        PyErr_Clear();
        return 0;
    }
    if (skip_none && value.get() == Py_None) {
        return 0;
    }
    return PyDict_SetItemString(dict, key, value.get());
}

/// Exec steps 2 to 6; the caller forgets the module when this fails. `entered` tells whether
/// this step put the module into the registry.
int run_exec(ModuleInfo &info, PyObject *module, bool &entered) noexcept {
    PyObject *dict = PyModule_GetDict(module); // borrowed
    if (!dict || shared_ready() < 0 ||
        PyDict_SetItemString(dict, "__builtins__", shared.builtins) < 0) {
        return -1;
    }
    const char *full = PyModule_GetName(module);
    if (!full) {
        return -1;
    }
    const long major = static_cast<long>((Py_Version >> 24) & 0xFF);
    const long minor = static_cast<long>((Py_Version >> 16) & 0xFF);
    if ((major != PY_MAJOR_VERSION || minor != PY_MINOR_VERSION) &&
        msg::version_mismatch(full, major, minor) < 0) {
        return -1;
    }
    if (info.prepare_constants() < 0 || function_type_ready() < 0) {
        return -1;
    }
    Ref name = Ref::steal(PyModule_GetNameObject(module));
    if (!name) {
        return -1;
    }
    Ref present = registry_get(name.get());
    if (PyErr_Occurred()) {
        return -1;
    }
    if (!present) {
        if (PyObject_SetItem(PyImport_GetModuleDict(), name.get(), module) < 0) {
            return -1;
        }
        entered = true;
    }
    if (info.prepare_tuples() < 0) {
        return -1;
    }
    return info.body(module);
}

} // namespace

PyObject *module_create(ModuleInfo &info, PyObject *spec) noexcept {
    ProcessRecord &rec = info.record;
    // 1. One interpreter per process: the first one to get here owns the module.
    std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    if (!rec.have_interpreter) {
        rec.interpreter = id;
        rec.have_interpreter = true;
    } else if (rec.interpreter != id) {
        return msg::interpreter_change();
    }
    // 2. One module object per process.
    if (rec.module) {
        return Py_NewRef(rec.module);
    }
    // 3. A new module named after the spec, with the spec's facts copied in.
    Ref name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    if (!name) {
        return nullptr;
    }
    Ref module = Ref::steal(PyModule_NewObject(name.get()));
    if (!module) {
        return nullptr;
    }
    PyObject *dict = PyModule_GetDict(module.get()); // borrowed
    if (!dict || copy_spec_attr(spec, "loader", dict, "__loader__", false) < 0 ||
        copy_spec_attr(spec, "origin", dict, "__file__", false) < 0 ||
        copy_spec_attr(spec, "parent", dict, "__package__", false) < 0 ||
        copy_spec_attr(spec, "submodule_search_locations", dict, "__path__", true) < 0) {
        return nullptr;
    }
    return module.release();
}

int module_exec(ModuleInfo &info, PyObject *module) noexcept {
    ProcessRecord &rec = info.record;
    // 1. Importing again runs nothing; another module object is refused.
    if (rec.module) {
        return rec.module == module ? 0 : msg::already_imported(info.short_name);
    }
    rec.module = Py_NewRef(module);
    bool entered = false;
    if (run_exec(info, module, entered) == 0) {
        return 0;
    }
    // 7. Forget the half-filled module, and take back the registry entry made for it.
    Ref error = Ref::steal(PyErr_GetRaisedException());
    if (entered) {
        Ref name = Ref::steal(PyModule_GetNameObject(module));
        PyObject *modules = PyImport_GetModuleDict(); // borrowed
        Ref current = name ? Ref::steal(PyObject_GetItem(modules, name.get())) : Ref();
        if (current.get() == module) {
            PyObject_DelItem(modules, name.get());
        }
        PyErr_Clear(); // the body's error is the one to report
    }
    PyObject *old = rec.module;
    rec.module = nullptr;
    Py_DECREF(old);
    PyErr_SetRaisedException(error.release());
    return -1;
}

PyObject *make_str(std::string_view text) noexcept {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
}

/// A 2-tuple of `first` and `second` (both stolen, either may be null).
static PyObject *pack_pair(PyObject *first, PyObject *second) noexcept {
    Ref a = Ref::steal(first);
    Ref b = Ref::steal(second);
    return a && b ? PyTuple_Pack(2, a.get(), b.get()) : nullptr;
}

PyObject *make_str_pair(std::string_view a, std::string_view b) noexcept {
    PyObject *first = make_str(a);
    return pack_pair(first, first ? make_str(b) : nullptr);
}

PyObject *make_int_pair(long a, long b) noexcept {
    PyObject *first = PyLong_FromLong(a);
    return pack_pair(first, first ? PyLong_FromLong(b) : nullptr);
}

int set_new(PyObject *dict, PyObject *key, PyObject *value) noexcept {
    Ref owned = Ref::steal(value);
    return owned ? PyDict_SetItem(dict, key, owned.get()) : -1;
}

PyObject *make_str_list(std::span<const std::string_view> texts) noexcept {
    Ref list = Ref::steal(PyList_New(0));
    if (!list) {
        return nullptr;
    }
    for (std::string_view text : texts) {
        if (text.empty()) {
            break;
        }
        Ref s = Ref::steal(make_str(text));
        if (!s || PyList_Append(list.get(), s.get()) < 0) {
            return nullptr;
        }
    }
    return list.release();
}

PyObject *make_list(std::span<PyObject *const> items) noexcept { return new_list(items).release(); }

int prepare_locales(PyObject *(&slots)[std::size(kLocales)]) noexcept {
    for (std::size_t i = 0; i < std::size(kLocales); ++i) {
        if (!slots[i] && !(slots[i] = make_str_pair(kLocales[i].code, kLocales[i].lang))) {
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
