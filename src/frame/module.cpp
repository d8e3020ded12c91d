#include "frame/module.h"

#include "frame/checks.h"
#include "frame/function.h"
#include "frame/host.h"
#include "frame/imports.h"
#include "frame/messages.h"
#include "frame/tables.h"

#include <cstddef>
#include <cstdint>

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

/// The work of exec once the module is recorded: the shared names, the version check, the
/// constants, the registry entry, the tuples and the body. The caller forgets the module when
/// this fails. `entered` tells whether this call put the module into the registry.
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

/// The work of the create slot: the interpreter check, then the process's module or a new one.
static PyObject *create_module(ModuleInfo &info, PyObject *spec) noexcept;

PyObject *module_create(ModuleInfo &info, PyObject *spec) noexcept {
    PyObject *module = create_module(info, spec);
    GUISE_ASSERT_RESULT(module == nullptr);
    return module;
}

static PyObject *create_module(ModuleInfo &info, PyObject *spec) noexcept {
    ProcessRecord &rec = info.record;
    // One interpreter per process: the first one to get here owns the module.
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
    // One module object per process.
    if (rec.module) {
        return Py_NewRef(rec.module);
    }
    // A new module named after the spec, with the spec's facts copied in.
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
    // Importing again runs nothing; another module object is refused.
    if (rec.module) {
        return rec.module == module ? 0 : msg::already_imported(info.short_name);
    }
    rec.module = Py_NewRef(module);
    bool entered = false;
    // The objects made of the pool live only while exec runs, so their slots go on the stack.
    // Exec cannot nest for one library: the check above refuses a second module object first.
    PyObject *slots[kPoolSlots] = {};
    use_pool(info.pool, slots);
    int status = run_exec(info, module, entered);
    GUISE_ASSERT_RESULT(status < 0);
    use_pool(nullptr, nullptr);
    if (status == 0) {
        return 0;
    }
    // Forget the half-filled module, and take back the registry entry made for it.
    Ref error = Ref::steal(PyErr_GetRaisedException());
    if (entered) {
        Ref name = Ref::steal(PyModule_GetNameObject(module));
        PyObject *modules = PyImport_GetModuleDict(); // borrowed
        Ref current = name ? Ref::steal(PyObject_GetItem(modules, name.get())) : Ref();
        if (current.get() == module) {
            PyObject_DelItem(modules, name.get());
        }
        // Whatever the clean-up raised gives way to the body's error, the one to report.
        PyErr_Clear();
    }
    PyObject *old = rec.module;
    rec.module = nullptr;
    Py_DECREF(old);
    PyErr_SetRaisedException(error.release());
    GUISE_ASSERT_RESULT(true);
    return -1;
}

} // namespace frame
