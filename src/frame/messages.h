// Every error and warning text the modules raise, binding and loading messages first, then
// the catalogue messages of the two modules. Each function sets its error and returns null or
// -1; version_mismatch issues a warning and returns -1 only when that warning is raised as an
// error, and type_name sets nothing unless it fails.
#pragma once

#include "frame/python.h"

#include <cstddef>

namespace frame::msg {

// Binding a call.
PyObject *arg_count(const char *func, const char *word, Py_ssize_t n, Py_ssize_t given) noexcept;
PyObject *multiple_values(const char *func, PyObject *key) noexcept;
PyObject *unexpected_keyword(const char *func, PyObject *key) noexcept;
PyObject *keywords_not_strings(const char *func) noexcept;
PyObject *no_keywords(const char *func) noexcept;
PyObject *no_arguments(const char *func, Py_ssize_t given) noexcept;
PyObject *incorrect_type(const char *param, PyTypeObject *expected, PyObject *given) noexcept;

// Inside a call.
PyObject *name_not_defined(PyObject *name) noexcept;
PyObject *expected_kind(const char *kind, PyObject *value) noexcept;
PyObject *too_many_values(Py_ssize_t expected) noexcept;
PyObject *need_more_values(Py_ssize_t found) noexcept;

// Loading.
PyObject *cannot_import_name(PyObject *name) noexcept;
PyObject *interpreter_change() noexcept;
int already_imported(const char *short_name) noexcept;
int version_mismatch(const char *full_name, long major, long minor) noexcept;

/// The name of `type` as the host's own messages write it: `__name__` for classes and
/// built-ins, `module.name` for static types of other extension modules. New reference.
PyObject *type_name(PyTypeObject *type) noexcept;

// Names missing from a device catalogue: the iPhone module's, then the Android module's.
PyObject *missing_iphone(PyObject *name, PyObject *joined_names) noexcept;
PyObject *missing_android(PyObject *name, PyObject *names) noexcept;

} // namespace frame::msg
