#include "frame/function.h"

#include "frame/calls.h"
#include "frame/ref.h"

#include <cstddef>

namespace frame {

static PyTypeObject *function_type = nullptr;

static PyObject *function_vectorcall(PyObject *self, PyObject *const *args, size_t nargsf,
                                     PyObject *kwnames) noexcept {
    auto *f = reinterpret_cast<FuncObject *>(self);
    PyObject *bound[kMaxParams]; // borrowed from the caller's arguments
    if (bind(*f, args, PyVectorcall_NARGS(nargsf), kwnames, bound) < 0) {
        return nullptr;
    }
    // Module functions call each other through rebindable names: guard the C stack.
    if (Py_EnterRecursiveCall(" while calling a module function")) {
        return nullptr;
    }
    PyObject *result = f->spec->impl(f->globals, bound);
    Py_LeaveRecursiveCall();
    return result ? check_result(f->spec->check, result) : nullptr;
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

static PyMemberDef function_members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(FuncObject, vectorcall), Py_READONLY,
     nullptr},
    {"__name__", Py_T_OBJECT_EX, offsetof(FuncObject, name), Py_READONLY, nullptr},
    {"__qualname__", Py_T_OBJECT_EX, offsetof(FuncObject, qualname), Py_READONLY, nullptr},
    {"__module__", Py_T_OBJECT_EX, offsetof(FuncObject, module), Py_READONLY, nullptr},
    {"__doc__", Py_T_OBJECT_EX, offsetof(FuncObject, doc), Py_READONLY, nullptr},
    {"__annotations__", Py_T_OBJECT_EX, offsetof(FuncObject, annotations), Py_READONLY,
     nullptr},
    {"__globals__", Py_T_OBJECT_EX, offsetof(FuncObject, globals), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

static PyGetSetDef function_getset[] = {
    {"__defaults__", function_get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", function_get_kwdefaults, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

static PyType_Slot function_slots[] = {
    {Py_tp_call, reinterpret_cast<void *>(PyVectorcall_Call)},
    {Py_tp_traverse, reinterpret_cast<void *>(function_traverse)},
    {Py_tp_dealloc, reinterpret_cast<void *>(function_dealloc)},
    {Py_tp_repr, reinterpret_cast<void *>(function_repr)},
    {Py_tp_members, function_members},
    {Py_tp_getset, function_getset},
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
    }
    return function_type ? 0 : -1;
}

int define(PyObject *module, const FuncSpec &spec) noexcept {
    PyObject *globals = PyModule_GetDict(module); // borrowed
    if (!globals) {
        return -1;
    }
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    Ref name = module_name ? Ref::steal(intern(spec.name)) : Ref();
    Ref doc = name ? Ref::steal(PyUnicode_DecodeUTF8(
                         spec.doc.data(), static_cast<Py_ssize_t>(spec.doc.size()), nullptr))
                   : Ref();
    Ref annotations = doc ? Ref::steal(PyDict_New()) : Ref();
    if (!annotations) {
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
        if (!(f->params[j] = intern(p.name))) {
            return -1;
        }
        if (p.annotation.empty()) {
            continue;
        }
        Ref text = Ref::steal(intern(p.annotation));
        if (!text || PyDict_SetItem(annotations.get(), f->params[j], text.get()) < 0) {
            return -1;
        }
    }
    Ref returns = Ref::steal(intern(spec.returns));
    Ref return_key = returns ? Ref::steal(intern("return")) : Ref();
    if (!return_key ||
        PyDict_SetItem(annotations.get(), return_key.get(), returns.get()) < 0) {
        return -1;
    }
    if (spec.has_default() && !(f->defaults = PyTuple_Pack(1, Py_None))) {
        return -1;
    }
    f->qualname = Py_NewRef(name.get());
    f->name = name.release();
    f->module = module_name.release();
    f->doc = doc.release();
    f->annotations = annotations.release();
    f->globals = Py_NewRef(globals);
    return PyDict_SetItem(globals, f->name, self.get());
}

} // namespace frame
