#include "frame/imports.h"

#include "frame/checks.h"
#include "frame/messages.h"
#include "frame/names.h"
#include "frame/ref.h"

#include <array>
#include <cstddef>

namespace frame {

Ref registry_get(PyObject *key) noexcept {
    PyObject *modules = PyImport_GetModuleDict(); // borrowed
    if (PyDict_CheckExact(modules)) {
        return Ref::borrow(PyDict_GetItemWithError(modules, key));
    }
    Ref found = Ref::steal(PyObject_GetItem(modules, key));
    if (!found && PyErr_ExceptionMatches(PyExc_KeyError)) {
        PyErr_Clear();
    }
    return found;
}

namespace {

/// The full name of the module wanted: `name` itself, or `<__package__>.name` for a sibling.
/// An empty Ref without an error when there is no package to be relative to; with the error set
/// when reading `__package__` failed.
Ref full_name(PyObject *globals, PyObject *name, int level) noexcept {
    if (level == 0) {
        return Ref::borrow(name);
    }
    Ref key = Ref::steal(intern("__package__"));
    if (!key) {
        return {};
    }
    PyObject *package = PyDict_GetItemWithError(globals, key.get()); // borrowed
    if (!package || !PyUnicode_Check(package) || PyUnicode_GetLength(package) == 0) {
        return {};
    }
    return Ref::steal(PyUnicode_FromFormat("%U.%U", package, name));
}

/// Reads every name off `source` into `values`. Returns 1 when all were there, 0 when one is
/// missing (no error set), -1 on another error.
int read_all(PyObject *source, std::span<PyObject *const> names, std::span<Ref> values) noexcept {
    for (std::size_t i = 0; i < names.size(); ++i) {
        values[i] = Ref::steal(PyObject_GetAttr(source, names[i]));
        if (!values[i]) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
                return -1;
            }
            PyErr_Clear();
            return 0;
        }
    }
    return 1;
}

} // namespace

int import_names(PyObject *module, std::string_view name_text, int level,
                 std::span<const std::string_view> name_texts) noexcept {
    PyObject *globals = PyModule_GetDict(module); // borrowed
    Ref name = Ref::steal(intern(name_text));
    if (!globals || !name) {
        return -1;
    }
    std::array<Ref, kMaxImportNames> names_owned;
    std::array<PyObject *, kMaxImportNames> names{};
    std::array<Ref, kMaxImportNames> values;
    const std::size_t count = name_texts.size();
    GUISE_ASSERT(count <= kMaxImportNames);
    std::size_t i = 0;
    for (std::string_view text : name_texts) {
        if (!(names_owned[i] = Ref::steal(intern(text)))) {
            return -1;
        }
        names[i] = names_owned[i].get();
        ++i;
    }
    const std::span<PyObject *const> wanted(names.data(), count);
    const std::span<Ref> got(values.data(), count);

    // The registry first: a loaded module that has every name is used as it is.
    Ref full = full_name(globals, name.get(), level);
    if (PyErr_Occurred()) {
        return -1;
    }
    Ref source;
    if (full) {
        Ref loaded = registry_get(full.get());
        if (PyErr_Occurred()) {
            return -1;
        }
        if (loaded && loaded.get() != Py_None) {
            int all = read_all(loaded.get(), wanted, got);
            if (all < 0) {
                return -1;
            }
            if (all) {
                source = std::move(loaded);
            }
        }
    }

    if (!source) {
        Ref locals = Ref::steal(PyDict_New());
        Ref fromlist = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(count)));
        if (!locals || !fromlist) {
            return -1;
        }
        for (std::size_t k = 0; k < count; ++k) {
            // PyTuple_SetItem steals; the tuple is new.
            PyTuple_SetItem(fromlist.get(), static_cast<Py_ssize_t>(k), Py_NewRef(names[k]));
        }
        source = Ref::steal(PyImport_ImportModuleLevelObject(name.get(), globals, locals.get(),
                                                             fromlist.get(), level));
        if (!source) {
            return -1;
        }
        // Each name is an attribute or, failing that, a submodule already in the registry.
        for (std::size_t k = 0; k < count; ++k) {
            values[k] = Ref::steal(PyObject_GetAttr(source.get(), names[k]));
            if (values[k]) {
                continue;
            }
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
                return -1;
            }
            PyErr_Clear();
            Ref sub_name;
            if (full) {
                sub_name = Ref::steal(PyUnicode_FromFormat("%U.%U", full.get(), names[k]));
                if (!sub_name) {
                    return -1;
                }
                values[k] = registry_get(sub_name.get());
                if (PyErr_Occurred()) {
                    return -1;
                }
            }
            if (!values[k]) {
                msg::cannot_import_name(names[k]);
                return -1;
            }
        }
    }

    if (count == 0) {
        return PyDict_SetItem(globals, name.get(), source.get());
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (PyDict_SetItem(globals, names[k], values[k].get()) < 0) {
            return -1;
        }
    }
    return 0;
}

} // namespace frame
