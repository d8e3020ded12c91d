#include "frame/messages.h"

#include "frame/names.h"
#include "frame/ref.h"

namespace frame::msg {

[[gnu::cold]] PyObject *arg_count(const char *func, const char *word, Py_ssize_t n,
                                  Py_ssize_t given) noexcept {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 func, word, n, (n == 1) ? "" : "s", given);
    return nullptr;
}

[[gnu::cold]] PyObject *multiple_values(const char *func, PyObject *key) noexcept {
    PyErr_Format(PyExc_TypeError, "%.200s() got multiple values for keyword argument '%U'", func,
                 key);
    return nullptr;
}

[[gnu::cold]] PyObject *unexpected_keyword(const char *func, PyObject *key) noexcept {
    PyErr_Format(PyExc_TypeError, "%.200s() got an unexpected keyword argument '%U'", func, key);
    return nullptr;
}

[[gnu::cold]] PyObject *keywords_not_strings(const char *func) noexcept {
    PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", func);
    return nullptr;
}

[[gnu::cold]] PyObject *no_keywords(const char *func) noexcept {
    PyErr_Format(PyExc_TypeError, "%.200s() %.200s", func, "takes no keyword arguments");
    return nullptr;
}

[[gnu::cold]] PyObject *no_arguments(const char *func, Py_ssize_t given) noexcept {
    PyErr_Format(PyExc_TypeError, "%.200s() %.200s (%zd given)", func, "takes no arguments",
                 given);
    return nullptr;
}

[[gnu::cold]] PyObject *type_name(PyTypeObject *type) noexcept {
    PyObject *as_obj = reinterpret_cast<PyObject *>(type);
    Ref name = Ref::steal(PyType_GetName(type));
    if (!name || (PyType_GetFlags(type) & Py_TPFLAGS_HEAPTYPE)) {
        return name.release();
    }
    // A static type: built-ins go by their bare name, others by module and name.
    Ref module = Ref::steal(get_attr_named(as_obj, "__module__"));
    if (!module) {
        return nullptr;
    }
    if (!PyUnicode_Check(module.get()) ||
        PyUnicode_CompareWithASCIIString(module.get(), "builtins") == 0) {
        return name.release();
    }
    return PyUnicode_FromFormat("%U.%U", module.get(), name.get());
}

[[gnu::cold]] PyObject *incorrect_type(const char *param, PyTypeObject *expected,
                                       PyObject *given) noexcept {
    Ref want = Ref::steal(PyType_GetName(expected));
    Ref got = want ? Ref::steal(type_name(Py_TYPE(given))) : Ref();
    if (!got) {
        return nullptr;
    }
    PyErr_Format(PyExc_TypeError,
                 "Argument '%.200s' has incorrect type (expected %.200U, got %.200U)", param,
                 want.get(), got.get());
    if (!PyObject_TypeCheck(given, expected)) {
        return nullptr;
    }
    // An instance of a subclass: say why it is refused.
    Ref exc = Ref::steal(PyErr_GetRaisedException());
    Ref note = Ref::steal(PyUnicode_FromFormat(
        "This check is stricter than PEP 484: instances of subclasses of built-in types are "
        "rejected, so pass an exact %U (for example %U(value)).",
        want.get(), want.get()));
    Ref method = note ? Ref::steal(PyUnicode_FromString("add_note")) : Ref();
    if (!method) {
        return nullptr;
    }
    PyObject *args[] = {exc.get(), note.get()};
    Ref done = Ref::steal(PyObject_VectorcallMethod(method.get(), args,
                                                    2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    if (!done) {
        return nullptr;
    }
    PyErr_SetRaisedException(exc.release());
    return nullptr;
}

[[gnu::cold]] PyObject *name_not_defined(PyObject *name) noexcept {
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return nullptr;
}

[[gnu::cold]] PyObject *expected_kind(const char *kind, PyObject *value) noexcept {
    Ref got = Ref::steal(type_name(Py_TYPE(value)));
    if (got) {
        PyErr_Format(PyExc_TypeError, "Expected %.200s, got %.200U", kind, got.get());
    }
    return nullptr;
}

[[gnu::cold]] PyObject *too_many_values(Py_ssize_t expected) noexcept {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", expected);
    return nullptr;
}

[[gnu::cold]] PyObject *need_more_values(Py_ssize_t found) noexcept {
    PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", found,
                 (found == 1) ? "" : "s");
    return nullptr;
}

[[gnu::cold]] PyObject *cannot_import_name(PyObject *name) noexcept {
    PyErr_Format(PyExc_ImportError, "cannot import name %S", name);
    return nullptr;
}

[[gnu::cold]] PyObject *interpreter_change() noexcept {
    PyErr_SetString(PyExc_ImportError, "Interpreter change detected - this module can only be "
                                       "loaded into one interpreter per process.");
    return nullptr;
}

[[gnu::cold]] int already_imported(const char *short_name) noexcept {
    PyErr_Format(PyExc_RuntimeError,
                 "Module '%.200s' has already been imported. Re-initialisation is not supported.",
                 short_name);
    return -1;
}

int version_mismatch(const char *full_name, long major, long minor) noexcept {
    return PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                            "compile time Python version %d.%d of module '%.100s' %.200s runtime "
                            "version %d.%d",
                            PY_MAJOR_VERSION, PY_MINOR_VERSION, full_name, "does not match",
                            static_cast<int>(major), static_cast<int>(minor));
}

// Names missing from a device catalogue.

[[gnu::cold]] PyObject *missing_iphone(PyObject *name, PyObject *joined_names) noexcept {
    Ref text = Ref::steal(PyUnicode_FromFormat("Appareil '%U' introuvable.\nDisponibles :\n  - %U",
                                               name, joined_names));
    if (text) {
        PyErr_SetObject(PyExc_ValueError, text.get());
    }
    return nullptr;
}

/// `name` may be any object: a drawn name comes from whatever `random.choice` returned, and
/// goes into the message as str() writes it.
[[gnu::cold]] PyObject *missing_android(PyObject *name, PyObject *names) noexcept {
    Ref shown = PyUnicode_Check(name) ? Ref::borrow(name) : Ref::steal(PyObject_Str(name));
    Ref text =
        shown ? Ref::steal(PyUnicode_FromFormat(
                    "Appareil Android '%U' introuvable.\nDisponibles : %S", shown.get(), names))
              : Ref();
    if (text) {
        PyErr_SetObject(PyExc_ValueError, text.get());
    }
    return nullptr;
}

} // namespace frame::msg
