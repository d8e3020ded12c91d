#include "frame/agent.h"

#include "frame/function.h"
#include "frame/tables.h"

namespace frame {

AgentNames agent{};

int agent_names_ready() noexcept {
    static constexpr NameSlot<AgentNames> kNames[] = {
        {&AgentNames::LOCALES, "LOCALES"},   {&AgentNames::locale, "locale"},
        {&AgentNames::viewport, "viewport"}, {&AgentNames::ua, "ua"},
        {&AgentNames::mobile, "mobile"},
    };
    static_assert(names_complete(kNames));
    return intern_names(agent, kNames);
}

int AppDraws::constants_ready() noexcept {
    return agent_names_ready() < 0 ? -1 : ints_ready(kAppBuildNumbers, build_numbers_);
}

int AppDraws::locales_ready() noexcept { return prepare_locales(locales_, english_); }

PyObject *AppDraws::locale_table() noexcept { return make_list(locales_); }

Ref AppDraws::locale(PyObject *globals, PyObject *flag) noexcept {
    return draw_locale(globals, flag, english_list_, agent.LOCALES);
}

Ref profile_locale(PyObject *globals, PyObject *profile, PyObject *locale_fn,
                   PyObject *flag) noexcept {
    Ref locale = item(profile, agent.locale);
    if (!locale) {
        return {};
    }
    int fixed = PyObject_IsTrue(locale.get());
    if (fixed < 0) {
        return {};
    }
    if (fixed) {
        return locale;
    }
    PyObject *args[] = {nullptr, flag};
    return call_global(globals, locale_fn, args + 1, 1);
}

int app_fields(PyObject *globals, PyObject *version_fn, PyObject *stamp_fn, Ref &version,
               Ref &stamp) noexcept {
    PyObject *args[] = {nullptr};
    if (!(version = call_global(globals, version_fn, args + 1, 0))) {
        return -1;
    }
    return (stamp = call_global(globals, stamp_fn, args + 1, 0)) ? 0 : -1;
}

PyObject *random_device(PyObject *globals, PyObject *table, PyObject *select, PyObject *flag,
                        FlagPassing passing) noexcept {
    Ref catalogue = lookup(globals, table);
    Ref names = catalogue ? key_list(catalogue.get()) : Ref();
    Ref name = names ? choice(globals, names.get()) : Ref();
    if (!name) {
        return nullptr;
    }
    Ref record;
    if (passing == FlagPassing::KeywordAfterName) {
        // The flag goes on as the caller gave it.
        PyObject *args[] = {nullptr, name.get(), flag};
        record = call_global(globals, select, args + 1, 1, shared.kw_isEn);
    } else {
        PyObject *args[] = {nullptr, flag, name.get()};
        record = call_global(globals, select, args + 1, 2);
    }
    return record ? PyTuple_Pack(2, name.get(), record.get()) : nullptr;
}

PyObject *device_names(PyObject *globals, PyObject *table) noexcept {
    Ref catalogue = lookup(globals, table);
    return catalogue ? key_list(catalogue.get()).release() : nullptr;
}

PyObject *agent_record(PyObject *&shape, PyObject *profile, PyObject *ua, PyObject *locale,
                       std::initializer_list<Entry> extra) noexcept {
    Ref viewport = item(profile, agent.viewport);
    if (!viewport) {
        return nullptr;
    }
    if (!shape) {
        // The record's keys in their order, made once; a copy of it is already sized for them.
        // Why: saves 0.7 % of get_android_user_agent (a new dict resizes at its sixth key); one
        // of seven small speed-ups that together (over 1 %) keep it within 1.15x its floor.
        Ref made = Ref::steal(PyDict_New());
        if (!made || PyDict_SetItem(made.get(), agent.ua, Py_None) < 0 ||
            PyDict_SetItem(made.get(), agent.viewport, Py_None) < 0 ||
            PyDict_SetItem(made.get(), agent.mobile, Py_True) < 0 ||
            PyDict_SetItem(made.get(), agent.locale, Py_None) < 0) {
            return nullptr;
        }
        for (const Entry &e : extra) {
            if (PyDict_SetItem(made.get(), e.key, Py_None) < 0) {
                return nullptr;
            }
        }
        shape = made.release();
    }
    Ref record = Ref::steal(PyDict_Copy(shape));
    if (!record || PyDict_SetItem(record.get(), agent.ua, ua) < 0 ||
        PyDict_SetItem(record.get(), agent.viewport, viewport.get()) < 0 ||
        PyDict_SetItem(record.get(), agent.locale, locale) < 0) {
        return nullptr;
    }
    for (const Entry &e : extra) {
        if (PyDict_SetItem(record.get(), e.key, e.value) < 0) {
            return nullptr;
        }
    }
    return record.release();
}

} // namespace frame
