// Benchmark helper: runs measured loops of module calls, and replays recorded draws from C
// through the path any implementation of a call has to take, to give each call its floor.
//
// Every measured loop runs inside guise_bench_measured(), so that callgrind can zero its
// counters when that function is entered and dump them when it returns
// (--zero-before=guise_bench_measured --dump-after=guise_bench_measured): each dump then
// holds the instructions of exactly one loop. Not part of the package.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030C0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <ctime>

namespace {

// Kinds of replay steps, as the Python side numbers them.
enum Kind : long {
    kDrawHeld = 0,   // random.<method>(*args): arguments are objects the call already holds
    kDrawFresh = 1,  // random.<method>([items]): a new list of the items
    kDrawKeys = 2,   // random.<method>(list(<table>.keys())), the table looked up by name
    kDrawItems = 3,  // random.<method>(list(<table>.items())), the table looked up by name
    kStamp = 4,      // track_usage(datetime.now(timezone.utc).isoformat())
    kKeysResult = 5, // list(<table>.keys()) as the call's result
    kDrawNamed = 6,  // random.<method>(<table>): the module-level table looked up by name
    kDrawPath = 7,   // random.<method>(<root>[k1][k2]...): the root is the table looked up by
                     // name, or when there is no name, the first argument (held by the call)
    kLookup = 8,     // <name>: a module function looked up in the namespace (not called)
};

struct Step {
    long kind;
    PyObject *globals; // the namespace of the module that makes the step
    PyObject *name;    // the method of `random`, or the table for kKeysResult
    PyObject *table;   // the table's name for kDrawKeys, kDrawItems and kDrawNamed
    PyObject **args;   // kDrawHeld: the arguments; kDrawFresh: the list's items
    Py_ssize_t nargs;
    PyObject *items;   // kDrawFresh: the tuple of the items; steps with the same tuple share
    struct Step *site; // kDrawFresh: the first step with this tuple, which holds `last`
    PyObject *last;    // kDrawFresh: the list of the site's last run (strong), or null
};

struct Script {
    Step *steps;
    Py_ssize_t nsteps;
    PyObject *owner; // the tuple the steps were read from: keeps every object alive
};

struct Names {
    PyObject *random, *datetime, *timezone, *now, *utc, *isoformat, *track_usage, *keys, *items;
};
Names names;

PyObject *intern(const char *s) {
    PyObject *o = PyUnicode_InternFromString(s);
    return o;
}

/// The module-level name: the namespace first, then builtins. New reference or null.
PyObject *lookup(PyObject *globals, PyObject *name) {
    PyObject *found = PyDict_GetItemWithError(globals, name);
    if (found) {
        return Py_NewRef(found);
    }
    if (PyErr_Occurred()) {
        return nullptr;
    }
    PyObject *builtins = PyEval_GetBuiltins(); // borrowed
    found = builtins ? PyDict_GetItemWithError(builtins, name) : nullptr;
    if (found) {
        return Py_NewRef(found);
    }
    if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    }
    return nullptr;
}

/// A list of the table's keys or items: the dict's own for a plain dict, else through its
/// `keys()` or `items()` method.
PyObject *view_list(PyObject *table, PyObject *(*plain)(PyObject *), PyObject *method) {
    if (PyDict_CheckExact(table)) {
        return plain(table);
    }
    PyObject *view = PyObject_CallMethodObjArgs(table, method, nullptr);
    PyObject *list = view ? PySequence_List(view) : nullptr;
    Py_XDECREF(view);
    return list;
}

PyObject *key_list(PyObject *table) { return view_list(table, PyDict_Keys, names.keys); }

PyObject *item_list(PyObject *table) { return view_list(table, PyDict_Items, names.items); }

/// `random.<method>(argument)` with `random` looked up in the namespace now.
PyObject *draw(const Step &s, PyObject *const *args, Py_ssize_t nargs) {
    PyObject *rnd = lookup(s.globals, names.random);
    if (!rnd) {
        return nullptr;
    }
    PyObject *method = PyObject_GetAttr(rnd, s.name);
    Py_DECREF(rnd);
    if (!method) {
        return nullptr;
    }
    PyObject *argv[4];
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        argv[i + 1] = args[i];
    }
    PyObject *r = PyObject_Vectorcall(
        method, argv + 1, static_cast<size_t>(nargs) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
    Py_DECREF(method);
    return r;
}

PyObject *draw_built(const Step &s, PyObject *seq) {
    if (!seq) {
        return nullptr;
    }
    PyObject *r = draw(s, &seq, 1);
    Py_DECREF(seq);
    return r;
}

/// A new list of the step's items. The list of the step's last run is handed out again when
/// nothing else holds it and its items are unchanged: no caller can tell it from a new one.
PyObject *fresh_list(Step &step) {
    Step &s = *step.site;
    PyObject *last = s.last;
    if (last && Py_REFCNT(last) == 1 && PyList_Size(last) == s.nargs) {
        bool same = true;
        for (Py_ssize_t i = 0; same && i < s.nargs; ++i) {
            same = PyList_GetItem(last, i) == s.args[i];
        }
        if (same) {
            return Py_NewRef(last);
        }
    }
    PyObject *list = PyList_New(s.nargs);
    if (!list) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < s.nargs; ++i) {
        PyList_SetItem(list, i, Py_NewRef(s.args[i]));
    }
    s.last = Py_NewRef(list);
    Py_XDECREF(last);
    return list;
}

PyObject *table_of(const Step &s) { return lookup(s.globals, s.table); }

/// One step; returns its result (a new reference) or null with an error set.
PyObject *run_step(Step &s) {
    switch (s.kind) {
    case kDrawHeld:
        return draw(s, s.args, s.nargs);
    case kDrawFresh:
        return draw_built(s, fresh_list(s));
    case kDrawKeys:
    case kDrawItems: {
        PyObject *table = table_of(s);
        if (!table) {
            return nullptr;
        }
        PyObject *list = s.kind == kDrawKeys ? key_list(table) : item_list(table);
        Py_DECREF(table);
        return draw_built(s, list);
    }
    case kStamp: {
        PyObject *dt = lookup(s.globals, names.datetime);
        PyObject *now = dt ? PyObject_GetAttr(dt, names.now) : nullptr;
        Py_XDECREF(dt);
        PyObject *tz = now ? lookup(s.globals, names.timezone) : nullptr;
        PyObject *utc = tz ? PyObject_GetAttr(tz, names.utc) : nullptr;
        Py_XDECREF(tz);
        PyObject *when = nullptr;
        if (utc) {
            PyObject *argv[] = {nullptr, utc};
            when = PyObject_Vectorcall(now, argv + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
        }
        Py_XDECREF(utc);
        Py_XDECREF(now);
        PyObject *stamp = nullptr;
        if (when) {
            PyObject *argv[] = {when};
            stamp = PyObject_VectorcallMethod(names.isoformat, argv,
                                              1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
            Py_DECREF(when);
        }
        PyObject *track = stamp ? lookup(s.globals, names.track_usage) : nullptr;
        PyObject *r = nullptr;
        if (track) {
            PyObject *argv[] = {nullptr, stamp};
            r = PyObject_Vectorcall(track, argv + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
            Py_DECREF(track);
        }
        Py_XDECREF(stamp);
        return r;
    }
    case kDrawNamed:
        return draw_built(s, table_of(s));
    case kDrawPath: {
        const bool named = s.table != Py_None;
        PyObject *obj = named ? table_of(s) : s.args[0]; // new reference when named
        for (Py_ssize_t i = named ? 0 : 1; obj && i < s.nargs; ++i) {
            PyObject *next = PyObject_GetItem(obj, s.args[i]);
            if (named || i > 1) {
                Py_DECREF(obj);
            }
            obj = next;
        }
        return draw_built(s, obj);
    }
    case kLookup:
        return lookup(s.globals, s.table);
    case kKeysResult: {
        PyObject *table = lookup(s.globals, s.name);
        PyObject *list = table ? key_list(table) : nullptr;
        Py_XDECREF(table);
        return list;
    }
    }
    PyErr_SetString(PyExc_ValueError, "unknown step kind");
    return nullptr;
}

// ---- scripts: recorded calls turned into C steps once, outside every measurement ----

const char kScriptName[] = "guise_bench.script";

void script_free(PyObject *capsule) {
    auto *script = static_cast<Script *>(PyCapsule_GetPointer(capsule, kScriptName));
    if (!script) {
        PyErr_Clear();
        return;
    }
    for (Py_ssize_t i = 0; i < script->nsteps; ++i) {
        PyMem_Free(script->steps[i].args);
        Py_XDECREF(script->steps[i].last);
    }
    PyMem_Free(script->steps);
    Py_XDECREF(script->owner);
    PyMem_Free(script);
}

Script *script_of(PyObject *capsule) {
    return static_cast<Script *>(PyCapsule_GetPointer(capsule, kScriptName));
}

/// prepare(steps): `steps` is a tuple of (kind, globals, name, table, args) tuples, where
/// `args` is a tuple. Returns an opaque script for replay().
PyObject *prepare(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 1 || !PyTuple_Check(args[0])) {
        PyErr_SetString(PyExc_TypeError, "prepare(steps: tuple)");
        return nullptr;
    }
    PyObject *steps = args[0];
    Py_ssize_t n = PyTuple_Size(steps);
    auto *script = static_cast<Script *>(PyMem_Calloc(1, sizeof(Script)));
    auto *all = static_cast<Step *>(PyMem_Calloc(n > 0 ? n : 1, sizeof(Step)));
    if (!script || !all) {
        PyMem_Free(script);
        PyMem_Free(all);
        return PyErr_NoMemory();
    }
    *script = Script{all, 0, Py_NewRef(steps)};
    PyObject *capsule = PyCapsule_New(script, kScriptName, script_free);
    if (!capsule) {
        Py_DECREF(steps);
        PyMem_Free(all);
        PyMem_Free(script);
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *t = PyTuple_GetItem(steps, i);
        if (!t || !PyTuple_Check(t) || PyTuple_Size(t) != 5) {
            PyErr_SetString(PyExc_TypeError, "a step is a tuple of five");
            Py_DECREF(capsule);
            return nullptr;
        }
        Step &s = script->steps[i];
        s.kind = PyLong_AsLong(PyTuple_GetItem(t, 0));
        s.globals = PyTuple_GetItem(t, 1);
        s.name = PyTuple_GetItem(t, 2);
        s.table = PyTuple_GetItem(t, 3);
        PyObject *a = PyTuple_GetItem(t, 4);
        if ((s.kind == -1 && PyErr_Occurred()) || !PyDict_Check(s.globals) || !PyTuple_Check(a) ||
            (s.kind == kDrawHeld && PyTuple_Size(a) > 3)) {
            if (!PyErr_Occurred()) {
                PyErr_SetString(PyExc_TypeError, "bad step");
            }
            Py_DECREF(capsule);
            return nullptr;
        }
        s.nargs = PyTuple_Size(a);
        s.args =
            static_cast<PyObject **>(PyMem_Calloc(s.nargs > 0 ? s.nargs : 1, sizeof(PyObject *)));
        if (!s.args) {
            Py_DECREF(capsule);
            return PyErr_NoMemory();
        }
        for (Py_ssize_t j = 0; j < s.nargs; ++j) {
            s.args[j] = PyTuple_GetItem(a, j);
        }
        s.items = a;
        s.site = &s;
        for (Py_ssize_t j = 0; s.kind == kDrawFresh && j < i; ++j) {
            if (script->steps[j].kind == kDrawFresh && script->steps[j].items == a) {
                s.site = script->steps[j].site;
                break;
            }
        }
        script->nsteps = i + 1;
    }
    return capsule;
}

/// check(script): runs the steps once and returns the list of what each one returned.
PyObject *check(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    Script *script = nargs == 1 ? script_of(args[0]) : nullptr;
    if (!script) {
        return nullptr;
    }
    PyObject *out = PyList_New(0);
    for (Py_ssize_t i = 0; out && i < script->nsteps; ++i) {
        PyObject *r = run_step(script->steps[i]);
        if (!r || PyList_Append(out, r) < 0) {
            Py_XDECREF(r);
            Py_CLEAR(out);
            break;
        }
        Py_DECREF(r);
    }
    return out;
}

// ---- measured loops ----

struct Job {
    enum { kCalls, kReplay, kImport } what;
    PyObject *callable; // kCalls
    PyObject **argv;    // kCalls: one free slot, then the arguments
    size_t nargs;       // kCalls
    PyObject *kwnames;  // kCalls
    Script *script;     // kReplay
    PyObject *module;   // kImport: the name
    long repeat;
    bool failed;
};

std::int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

/// The one function every measured loop runs in; callgrind's zero-before and dump-after
/// options name it.
extern "C" __attribute__((noinline, used, visibility("default"))) void
guise_bench_measured(Job *job) {
    switch (job->what) {
    case Job::kCalls:
        for (long i = 0; i < job->repeat; ++i) {
            PyObject *r =
                PyObject_Vectorcall(job->callable, job->argv + 1,
                                    job->nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, job->kwnames);
            if (!r) {
                job->failed = true;
                return;
            }
            Py_DECREF(r);
        }
        return;
    case Job::kReplay:
        for (long i = 0; i < job->repeat; ++i) {
            for (Py_ssize_t k = 0; k < job->script->nsteps; ++k) {
                PyObject *r = run_step(job->script->steps[k]);
                if (!r) {
                    job->failed = true;
                    return;
                }
                Py_DECREF(r);
            }
        }
        return;
    case Job::kImport: {
        PyObject *m = PyImport_Import(job->module);
        if (!m) {
            job->failed = true;
            return;
        }
        Py_DECREF(m);
        return;
    }
    }
}

namespace {

PyObject *timed(Job &job) {
    std::int64_t start = now_ns();
    guise_bench_measured(&job);
    std::int64_t ns = now_ns() - start;
    if (job.failed) {
        return nullptr;
    }
    return PyLong_FromLongLong(ns);
}

/// calls(func, args: tuple, repeat) -> ns: calls func(*args) `repeat` times.
PyObject *calls(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 3 || !PyTuple_Check(args[1])) {
        PyErr_SetString(PyExc_TypeError, "calls(func, args: tuple, repeat: int)");
        return nullptr;
    }
    Py_ssize_t n = PyTuple_Size(args[1]);
    if (n > 15) {
        PyErr_SetString(PyExc_ValueError, "at most 15 arguments");
        return nullptr;
    }
    PyObject *argv[16];
    for (Py_ssize_t i = 0; i < n; ++i) {
        argv[i + 1] = PyTuple_GetItem(args[1], i);
    }
    long repeat = PyLong_AsLong(args[2]);
    if (repeat == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    Job job{Job::kCalls, args[0], argv, static_cast<size_t>(n), nullptr, nullptr,
            nullptr,     repeat,  false};
    return timed(job);
}

/// replay(script, repeat) -> ns: runs the script's steps `repeat` times.
PyObject *replay(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    Script *script = nargs == 2 ? script_of(args[0]) : nullptr;
    if (!script) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_TypeError, "replay(script, repeat: int)");
        }
        return nullptr;
    }
    long repeat = PyLong_AsLong(args[1]);
    if (repeat == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    Job job{Job::kReplay, nullptr, nullptr, 0, nullptr, script, nullptr, repeat, false};
    return timed(job);
}

/// import_module(name) -> ns: imports the named module once.
PyObject *import_module(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 1 || !PyUnicode_Check(args[0])) {
        PyErr_SetString(PyExc_TypeError, "import_module(name: str)");
        return nullptr;
    }
    Job job{Job::kImport, nullptr, nullptr, 0, nullptr, nullptr, args[0], 1, false};
    return timed(job);
}

PyMethodDef methods[] = {
    {"prepare", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(prepare)),
     METH_FASTCALL, "Turn replay steps into a script."},
    {"check", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(check)), METH_FASTCALL,
     "Run a script once; return each step's result."},
    {"calls", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(calls)), METH_FASTCALL,
     "Measured loop of calls; returns nanoseconds."},
    {"replay", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(replay)), METH_FASTCALL,
     "Measured loop of a script; returns nanoseconds."},
    {"import_module", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(import_module)),
     METH_FASTCALL, "Measured import; returns nanoseconds."},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject *) {
    PyObject **slots[] = {&names.random,      &names.datetime, &names.timezone,
                          &names.now,         &names.utc,      &names.isoformat,
                          &names.track_usage, &names.keys,     &names.items};
    const char *texts[] = {"random",    "datetime",    "timezone", "now",  "utc",
                           "isoformat", "track_usage", "keys",     "items"};
    for (std::size_t i = 0; i < sizeof texts / sizeof *texts; ++i) {
        if (!*slots[i] && !(*slots[i] = intern(texts[i]))) {
            return -1;
        }
    }
    return 0;
}

PyModuleDef_Slot slots[] = {{Py_mod_exec, reinterpret_cast<void *>(exec_module)}, {0, nullptr}};

PyModuleDef definition = {PyModuleDef_HEAD_INIT,
                          "_guise_bench",
                          "Measured loops and draw replay for the benchmark.",
                          0,
                          methods,
                          slots,
                          nullptr,
                          nullptr,
                          nullptr};

} // namespace

extern "C" __attribute__((visibility("default"))) PyObject *PyInit__guise_bench() {
    return PyModuleDef_Init(&definition);
}
