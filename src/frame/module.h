// The module slots: creation and execution of a module, and its definition.
#pragma once

#include "frame/pool.h"
#include "frame/python.h"

#include <cstdint>

namespace frame {

/// What a module keeps for the whole process, written only inside its create and exec slots.
struct ProcessRecord {
    bool have_interpreter = false;
    std::int64_t interpreter = 0;
    PyObject *module = nullptr; // strong
};

struct ModuleInfo {
    const char *short_name;
    int (*prepare_constants)() noexcept; // strings and numbers; must be idempotent
    int (*prepare_tuples)() noexcept;    // the fixed tuples; must be idempotent
    int (*body)(PyObject *module) noexcept;
    const PoolView *pool; // the texts and pairs of the module's tables
    ProcessRecord record;
};

/// The create slot: the interpreter check, then the process's module or a new one.
PyObject *module_create(ModuleInfo &info, PyObject *spec) noexcept;

/// The exec slot: checks, constants, registry entry and the body, forgetting the module on
/// any failure.
int module_exec(ModuleInfo &info, PyObject *module) noexcept;

/// The module definition that `Info`'s entry point hands to the host: no methods, no state,
/// and exactly the create and exec slots.
template <ModuleInfo &Info> class Definition {
public:
    static PyObject *init() noexcept { return PyModuleDef_Init(&def_); }

private:
    static PyObject *create(PyObject *spec, PyModuleDef *) noexcept {
        return module_create(Info, spec);
    }
    static int exec(PyObject *module) noexcept { return module_exec(Info, module); }

    static inline PyModuleDef_Slot slots_[] = {
        {Py_mod_create, reinterpret_cast<void *>(create)},
        {Py_mod_exec, reinterpret_cast<void *>(exec)},
        {0, nullptr},
    };
    static inline PyModuleDef def_ = {
        PyModuleDef_HEAD_INIT,
        Info.short_name,
        nullptr,
        0,
        nullptr,
        slots_,
        nullptr,
        nullptr,
        nullptr,
    };
};

} // namespace frame
