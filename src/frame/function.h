// The module-function type: a vectorcall object built from one FuncSpec.
#pragma once

#include "frame/python.h"
#include "frame/ref.h"
#include "frame/signature.h"

namespace frame {

struct FuncObject {
    PyObject_HEAD vectorcallfunc vectorcall;
    const FuncSpec *spec;
    PyObject *name;               // str, interned
    PyObject *qualname;           // str, the same object as name
    PyObject *module;             // the module's __name__
    PyObject *doc;                // str
    PyObject *annotations;        // dict, made on first request
    PyObject *defaults;           // tuple, or null for None
    PyObject *globals;            // the module namespace
    PyObject *params[kMaxParams]; // interned parameter names, for keyword matching
};

/// Creates the function type; called once per process at exec. Returns 0 or -1.
int function_type_ready() noexcept;

/// Creates the function described by `spec` for `module` and binds it in the module's
/// namespace under its name. Returns 0 or -1.
int define(PyObject *module, const FuncSpec &spec) noexcept;

/// `callable(*args)` (one free slot before `args`): a function of this module's type is
/// entered directly, anything else through the host's vectorcall.
PyObject *call_direct(PyObject *callable, PyObject **args, size_t nargs,
                      PyObject *kwnames) noexcept;

/// The module-level function `name` called with `args` (one free slot before them).
Ref call_global(PyObject *globals, PyObject *name, PyObject **args, size_t nargs,
                PyObject *kwnames = nullptr) noexcept;

/// Binds a call's arguments to `spec`'s parameters, with every conversion and type check
/// applied. Returns the bound arguments (borrowed): `args` itself when it holds them as they
/// are, else `out` filled with them; or null with the error set.
PyObject *const *bind(const FuncObject &f, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames, PyObject **out) noexcept;

/// The result test of `check` applied to `result` (stolen). New reference or null.
PyObject *check_result(Check check, PyObject *result) noexcept;

} // namespace frame
