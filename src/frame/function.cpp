#include "frame/function.h"

#include "frame/checks.h"
#include "frame/host.h"
#include "frame/names.h"
#include "frame/ref.h"

#include <cstddef>
#include <string_view>

namespace frame {

static PyTypeObject *function_type = nullptr;

// Module functions call each other through rebindable names, so a caller can make them recurse
// without end: beyond the first few nested calls on a thread, every call enters the host's
// recursion guard. The first few skip it (a chain that short cannot exhaust the C stack).
// Why: saves 1.3 % of OrchardMask.list_devices, 0.9 % of the locale and build-number calls.
static constexpr unsigned kUnguardedDepth = 8;
static thread_local unsigned unguarded_depth = 0;

static PyObject *function_vectorcall(PyObject *self, PyObject *const *args, size_t nargsf,
                                     PyObject *kwnames) noexcept {
    auto *f = reinterpret_cast<FuncObject *>(self);
    PyObject *out[kMaxParams]; // borrowed from the caller's arguments
    // The argument count without the offset flag, as PyVectorcall_NARGS gives it, whose call
    // the limited API does not inline. Why: saves 0.06 % of get_android_user_agent.
    const auto nargs = static_cast<Py_ssize_t>(nargsf & ~PY_VECTORCALL_ARGUMENTS_OFFSET);
    PyObject *const *bound = bind(*f, args, nargs, kwnames, out);
    GUISE_ASSERT_RESULT(bound == nullptr);
    if (!bound) {
        return nullptr;
    }
    const bool guarded = unguarded_depth >= kUnguardedDepth;
    if (!guarded) {
        ++unguarded_depth;
    } else if (Py_EnterRecursiveCall(" while calling a module function")) {
        return nullptr;
    }
    PyObject *result = f->spec->impl(f->globals, bound);
    if (guarded) {
        Py_LeaveRecursiveCall();
    } else {
        --unguarded_depth;
    }
    GUISE_ASSERT_RESULT(result == nullptr);
    if (result) {
        result = check_result(f->spec->check, result);
        GUISE_ASSERT_RESULT(result == nullptr);
    }
    return result;
}

PyObject *call_direct(PyObject *callable, PyObject **args, size_t nargs,
                      PyObject *kwnames) noexcept {
    const size_t nargsf = nargs | PY_VECTORCALL_ARGUMENTS_OFFSET;
    // The host's vectorcall would reach the same slot; its result checks hold here already.
    // Why: saves 0.6 % of _ua; one of seven small speed-ups that together (over 1 %) keep
    // get_android_user_agent within 1.15x its floor.
    if (Py_TYPE(callable) == function_type) {
        return function_vectorcall(callable, args, nargsf, kwnames);
    }
    return PyObject_Vectorcall(callable, args, nargsf, kwnames);
}

static int function_traverse(PyObject *self, visitproc visit, void *arg) noexcept {
    auto *f = reinterpret_cast<FuncObject *>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->annotations);
    Py_VISIT(f->defaults);
    Py_VISIT(f->globals);
    return 0;
}

static void function_dealloc(PyObject *self) noexcept {
    auto *f = reinterpret_cast<FuncObject *>(self);
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->module);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->annotations);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->globals);
    for (PyObject *&p : f->params) {
        Py_CLEAR(p);
    }
    auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_slot(self);
    Py_DECREF(type);
}

static PyObject *function_repr(PyObject *self) noexcept {
    auto *f = reinterpret_cast<FuncObject *>(self);
    return PyUnicode_FromFormat("<function %U.%U>", f->module, f->qualname);
}

static PyObject *function_get_defaults(PyObject *self, void *) noexcept {
    auto *f = reinterpret_cast<FuncObject *>(self);
    return Py_NewRef(f->defaults ? f->defaults : Py_None);
}

static PyObject *function_get_kwdefaults(PyObject *, void *) noexcept {
    return Py_NewRef(Py_None);
}

/// The function's `__annotations__`, made on first request and kept: the same dict from then
/// on, so that what a caller changes in it stays. Borrowed, or null with an error set.
static PyObject *annotations_of(FuncObject *f) noexcept {
    if (f->annotations) {
        return f->annotations;
    }
    Ref annotations = Ref::steal(PyDict_New());
    if (!annotations) {
        return nullptr;
    }
    for (std::size_t j = 0; j < f->spec->params.size(); ++j) {
        const std::string_view text = f->spec->params[j].annotation;
        if (text.empty()) {
            continue;
        }
        Ref value = Ref::steal(intern(text));
        if (!value || PyDict_SetItem(annotations.get(), f->params[j], value.get()) < 0) {
            return nullptr;
        }
    }
    Ref returns = Ref::steal(intern(f->spec->returns));
    Ref return_key = returns ? Ref::steal(intern("return")) : Ref();
    if (!return_key || PyDict_SetItem(annotations.get(), return_key.get(), returns.get()) < 0) {
        return nullptr;
    }
    // Nothing above runs a caller's code; were that to change, a dict given out first stands.
    if (!f->annotations) {
        f->annotations = annotations.release();
    }
    return f->annotations;
}

static PyObject *function_get_annotations(PyObject *self, void *) noexcept {
    PyObject *annotations = annotations_of(reinterpret_cast<FuncObject *>(self));
    return annotations ? Py_NewRef(annotations) : nullptr;
}

/// Refused as the host refuses writing a read-only member.
static int function_set_annotations(PyObject *, PyObject *, void *) noexcept {
    PyErr_SetString(PyExc_AttributeError, "readonly attribute");
    return -1;
}

/// `inspect.Signature` of the function, built from its description on each request.
static PyObject *function_get_signature(PyObject *self, void *) noexcept {
    auto *f = reinterpret_cast<FuncObject *>(self);
    PyObject *annotations = annotations_of(f); // borrowed
    if (!annotations) {
        return nullptr;
    }
    // Names are looked up as interned strings: the host's type attribute cache keeps a
    // reference to the name of each lookup, so a fresh string per request would stay alive.
    Ref inspect = Ref::steal(import_named("inspect"));
    Ref parameter = inspect ? Ref::steal(get_attr_named(inspect.get(), "Parameter")) : Ref();
    Ref kind =
        parameter ? Ref::steal(get_attr_named(parameter.get(), "POSITIONAL_OR_KEYWORD")) : Ref();
    Ref params = kind ? Ref::steal(PyList_New(0)) : Ref();
    if (!params) {
        return nullptr;
    }
    for (std::size_t j = 0; j < f->spec->params.size(); ++j) {
        const Param &p = f->spec->params[j];
        Ref kwargs = Ref::steal(PyDict_New());
        if (!kwargs) {
            return nullptr;
        }
        if (p.default_none && PyDict_SetItemString(kwargs.get(), "default", Py_None) < 0) {
            return nullptr;
        }
        if (!p.annotation.empty()) {
            PyObject *text = PyDict_GetItemWithError(annotations, f->params[j]); // borrowed
            if (!text && PyErr_Occurred()) {
                return nullptr;
            }
            if (text && PyDict_SetItemString(kwargs.get(), "annotation", text) < 0) {
                return nullptr;
            }
        }
        Ref args = Ref::steal(PyTuple_Pack(2, f->params[j], kind.get()));
        Ref param =
            args ? Ref::steal(PyObject_Call(parameter.get(), args.get(), kwargs.get())) : Ref();
        if (!param || PyList_Append(params.get(), param.get()) < 0) {
            return nullptr;
        }
    }
    Ref signature = Ref::steal(get_attr_named(inspect.get(), "Signature"));
    Ref args = signature ? Ref::steal(PyTuple_Pack(1, params.get())) : Ref();
    Ref kwargs = args ? Ref::steal(PyDict_New()) : Ref();
    if (!kwargs) {
        return nullptr;
    }
    Ref return_key = Ref::steal(intern("return"));
    if (!return_key) {
        return nullptr;
    }
    PyObject *returns = PyDict_GetItemWithError(annotations, return_key.get()); // borrowed
    if (!returns && PyErr_Occurred()) {
        return nullptr;
    }
    if (returns && PyDict_SetItemString(kwargs.get(), "return_annotation", returns) < 0) {
        return nullptr;
    }
    return PyObject_Call(signature.get(), args.get(), kwargs.get());
}

/// Pickles by reference: the name under which the function's module holds it.
static PyObject *function_reduce(PyObject *self, PyObject *) noexcept {
    return Py_NewRef(reinterpret_cast<FuncObject *>(self)->qualname);
}

/// Like a built-in function, a module function does not bind to instances; having `__get__`
/// also makes the host's introspection treat it as a routine.
static PyObject *function_descr_get(PyObject *self, PyObject *, PyObject *) noexcept {
    return Py_NewRef(self);
}

static PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

static PyMemberDef function_members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(FuncObject, vectorcall), Py_READONLY,
     nullptr},
    {"__name__", Py_T_OBJECT_EX, offsetof(FuncObject, name), Py_READONLY, nullptr},
    {"__qualname__", Py_T_OBJECT_EX, offsetof(FuncObject, qualname), Py_READONLY, nullptr},
    {"__module__", Py_T_OBJECT_EX, offsetof(FuncObject, module), Py_READONLY, nullptr},
    {"__doc__", Py_T_OBJECT_EX, offsetof(FuncObject, doc), Py_READONLY, nullptr},
    {"__globals__", Py_T_OBJECT_EX, offsetof(FuncObject, globals), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

static PyGetSetDef function_getset[] = {
    {"__defaults__", function_get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", function_get_kwdefaults, nullptr, nullptr, nullptr},
    {"__annotations__", function_get_annotations, function_set_annotations, nullptr, nullptr},
    {"__signature__", function_get_signature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

static PyType_Slot function_slots[] = {
    {Py_tp_call, reinterpret_cast<void *>(PyVectorcall_Call)},
    {Py_tp_traverse, reinterpret_cast<void *>(function_traverse)},
    {Py_tp_dealloc, reinterpret_cast<void *>(function_dealloc)},
    {Py_tp_repr, reinterpret_cast<void *>(function_repr)},
    {Py_tp_members, function_members},
    {Py_tp_getset, function_getset},
    {Py_tp_methods, function_methods},
    {Py_tp_descr_get, reinterpret_cast<void *>(function_descr_get)},
    {0, nullptr},
};

static PyType_Spec function_spec = {
    "Guise.function",
    sizeof(FuncObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_HAVE_GC |
        Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    function_slots,
};

int function_type_ready() noexcept {
    if (!function_type) {
        function_type = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&function_spec));
        if (!function_type && !PyErr_Occurred()) {
            // Out of memory, the host can fail here without raising: say what happened.
            PyErr_NoMemory();
        }
    }
    return function_type ? 0 : -1;
}

int define(PyObject *module, const FuncSpec &spec) noexcept {
    PyObject *globals = PyModule_GetDict(module); // borrowed
    if (!globals) {
        return -1;
    }
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    Ref name = module_name ? Ref::steal(intern(spec.name.view())) : Ref();
    Ref doc = name ? Ref::steal(PyUnicode_DecodeUTF8(
                         spec.doc.data(), static_cast<Py_ssize_t>(spec.doc.size()), nullptr))
                   : Ref();
    if (!doc) {
        return -1;
    }
    Ref self = Ref::steal(PyType_GenericAlloc(function_type, 0));
    if (!self) {
        return -1;
    }
    auto *f = reinterpret_cast<FuncObject *>(self.get());
    f->vectorcall = function_vectorcall;
    f->spec = &spec;
    for (std::size_t j = 0; j < spec.params.size(); ++j) {
        const Param &p = spec.params[j];
        if (!(f->params[j] = intern(p.name.view()))) {
            return -1;
        }
    }
    if (spec.has_default() && !(f->defaults = PyTuple_Pack(1, Py_None))) {
        return -1;
    }
    f->qualname = Py_NewRef(name.get());
    f->name = name.release();
    f->module = module_name.release();
    f->doc = doc.release();
    f->globals = Py_NewRef(globals);
    return PyDict_SetItem(globals, f->name, self.get());
}

Ref call_global(PyObject *globals, PyObject *name, PyObject **args, size_t nargs,
                PyObject *kwnames) noexcept {
    Ref f = lookup(globals, name);
    if (!f) {
        return {};
    }
    return Ref::steal(call_direct(f.get(), args, nargs, kwnames));
}

} // namespace frame
