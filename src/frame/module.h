// Creation and execution of a module, and the builders its body uses for its tables.
#pragma once

#include "frame/common_data.h"
#include "frame/python.h"
#include "frame/ref.h"

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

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

/// Builders for table objects. New references or null. While exec runs, equal strings and
/// pairs are made once and shared.
PyObject *make_str(std::string_view text) noexcept;
PyObject *make_str_pair(std::string_view a, std::string_view b) noexcept;
PyObject *make_int_pair(long a, long b) noexcept;

/// A new list of str made from `texts`, up to the first empty one.
PyObject *make_str_list(std::span<const std::string_view> texts) noexcept;

/// A new list holding the given objects (borrowed).
PyObject *make_list(std::span<PyObject *const> items) noexcept;

/// The locale pairs of the shared table as tuples, one per slot, and the English pairs among
/// them (borrowed from `slots`); filled slots are kept.
int prepare_locales(PyObject *(&slots)[std::size(kLocales)],
                    PyObject *(&english)[std::size(kEnglish)]) noexcept;

/// `dict[key] = value`, with `value` stolen (null after a failed build gives -1).
int set_new(PyObject *dict, PyObject *key, PyObject *value) noexcept;

/// A dict from each key to the list of what `build` makes of its rows (new references or
/// null). Rows of one key stand together; keys come in the order of their first rows.
template <typename Row, typename KeyOf, typename Build>
PyObject *group_rows(std::span<const Row> rows, KeyOf key_of, Build build) noexcept {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) {
        return nullptr;
    }
    Ref key, group;
    std::string_view key_text;
    auto flush = [&]() noexcept {
        return !key || PyDict_SetItem(dict.get(), key.get(), group.get()) == 0;
    };
    for (const Row &row : rows) {
        if (!key || key_of(row) != key_text) {
            if (!flush()) {
                return nullptr;
            }
            key_text = key_of(row);
            key = Ref::steal(make_str(key_text));
            group = key ? Ref::steal(PyList_New(0)) : Ref();
            if (!group) {
                return nullptr;
            }
        }
        Ref value = Ref::steal(build(row));
        if (!value || PyList_Append(group.get(), value.get()) < 0) {
            return nullptr;
        }
    }
    return flush() ? dict.release() : nullptr;
}

/// Binds `value` (stolen, may be null after a failed build) under `name` in the namespace.
int bind_global(PyObject *module, const char *name, PyObject *value) noexcept;

} // namespace frame
