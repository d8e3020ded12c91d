#include "frame/function.h"
#include "frame/messages.h"
#include "frame/ref.h"

namespace frame {

/// The flag conversions and exact-type checks of binding, on parameters already filled.
static int convert_and_check(const FuncSpec &spec, PyObject **out) noexcept;

/// True when every exact-type parameter has its type, or None where None is allowed: the usual
/// case, tested in one pass per type without reading the parameter records.
static bool all_exact(const FuncSpec &spec, PyObject *const *values) noexcept {
    unsigned wrong = 0; // one bit per parameter of another type
    for (unsigned m = spec.strs; m; m &= m - 1) {
        const int j = __builtin_ctz(m);
        wrong |= static_cast<unsigned>(!Py_IS_TYPE(values[j], &PyUnicode_Type)) << j;
    }
    for (unsigned m = spec.tuples; m; m &= m - 1) {
        const int j = __builtin_ctz(m);
        wrong |= static_cast<unsigned>(!Py_IS_TYPE(values[j], &PyTuple_Type)) << j;
    }
    for (unsigned m = wrong & spec.nones; m; m &= m - 1) {
        const int j = __builtin_ctz(m);
        wrong &= values[j] == Py_None ? ~(1u << j) : ~0u;
    }
    return wrong == 0;
}

/// True when every flag is already Py_True or Py_False.
static bool flags_plain(const FuncSpec &spec, PyObject *const *values) noexcept {
    bool ok = true;
    for (unsigned m = spec.flags; m; m &= m - 1) {
        PyObject *v = values[__builtin_ctz(m)];
        ok &= (v == Py_True) | (v == Py_False);
    }
    return ok;
}

/// Index of the parameter named `key`, -1 for none, -2 with an error set.
static Py_ssize_t find_param(const FuncObject &f, PyObject *key) noexcept {
    const Py_ssize_t n = static_cast<Py_ssize_t>(f.spec->params.size());
    // Interned names match by pointer; a name built at run time needs a comparison.
    for (Py_ssize_t j = 0; j < n; ++j) {
        if (f.params[j] == key) {
            return j;
        }
    }
    for (Py_ssize_t j = 0; j < n; ++j) {
        int c = PyUnicode_Compare(f.params[j], key);
        if (c == 0) {
            return j;
        }
        if (c == -1 && PyErr_Occurred()) {
            return -2;
        }
    }
    return -1;
}

PyObject *const *bind(const FuncObject &f, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames, PyObject **out) noexcept {
    const FuncSpec &spec = *f.spec;
    const char *fname = spec.name.c_str();
    const Py_ssize_t n = static_cast<Py_ssize_t>(spec.params.size());
    Py_ssize_t nkw = 0;
    if (kwnames) {
        nkw = PyTuple_Size(kwnames);
        if (nkw < 0) {
            return nullptr;
        }
    }

    if (n == 0) {
        // A function without parameters: keywords are reported first.
        if (nkw > 0) {
            msg::no_keywords(fname);
            return nullptr;
        }
        if (nargs > 0) {
            msg::no_arguments(fname, nargs);
            return nullptr;
        }
        return out; // the host may pass no array at all for no arguments
    }

    const Py_ssize_t r = spec.required;
    if (nkw == 0 && nargs == n) {
        // Every parameter given positionally: only the conversions and checks have anything to do.
        // Why: saves 0.3 % of _build_android_ua; one of seven small speed-ups that together
        // (over 1 %) keep get_android_user_agent within 1.15x its floor.
        // When no flag needs converting and every type is right, the caller's array is the
        // bound one as it is, and nothing is copied. Why: saves 0.16 % of get_android_user_agent.
        if (flags_plain(spec, args) && all_exact(spec, args)) {
            return args;
        }
        for (Py_ssize_t j = 0; j < n; ++j) {
            out[j] = args[j];
        }
        return convert_and_check(spec, out) < 0 ? nullptr : out;
    }

    // 1. Too many arguments, counting keyword arguments with the positional ones, before any
    //    keyword is looked at.
    if (nargs + nkw > n) {
        msg::arg_count(fname, r == n ? "exactly" : "at most", n, nargs + nkw);
        return nullptr;
    }

    // 2. Positional arguments fill the parameters from the first.
    for (Py_ssize_t j = 0; j < n; ++j) {
        out[j] = j < nargs ? args[j] : nullptr;
    }

    // 3. Keyword arguments, in the order the caller passed them.
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject *key = PyTuple_GetItem(kwnames, k); // borrowed
        if (!key) {
            return nullptr;
        }
        if (!PyUnicode_Check(key)) {
            msg::keywords_not_strings(fname);
            return nullptr;
        }
        Py_ssize_t j = find_param(f, key);
        if (j == -2) {
            return nullptr;
        }
        if (j == -1) {
            msg::unexpected_keyword(fname, key);
            return nullptr;
        }
        if (out[j]) {
            msg::multiple_values(fname, key);
            return nullptr;
        }
        out[j] = args[nargs + k];
    }

    // 4. Required parameters left unfilled; the count given is the first gap's position.
    for (Py_ssize_t j = 0; j < r; ++j) {
        if (!out[j]) {
            msg::arg_count(fname, r == n ? "exactly" : "at least", r, j);
            return nullptr;
        }
    }

    // 5. Optional parameters default to None.
    for (Py_ssize_t j = r; j < n; ++j) {
        if (!out[j]) {
            out[j] = Py_None;
        }
    }

    return convert_and_check(spec, out) < 0 ? nullptr : out;
}

static int convert_and_check(const FuncSpec &spec, PyObject **out) noexcept {
    if (!spec.converts) {
        return 0;
    }
    // 6. Flags become Py_True or Py_False, in parameter order.
    for (unsigned m = spec.flags; m; m &= m - 1) {
        const int j = __builtin_ctz(m);
        if (out[j] != Py_True && out[j] != Py_False) {
            int truth = PyObject_IsTrue(out[j]);
            if (truth < 0) {
                return -1;
            }
            out[j] = truth ? Py_True : Py_False;
        }
    }

    // 7. Exact-type checks, in parameter order.
    for (unsigned m = spec.strs | spec.tuples; m; m &= m - 1) {
        const int j = __builtin_ctz(m);
        PyObject *v = out[j];
        const bool is_str = (spec.strs >> j) & 1u;
        PyTypeObject *want = is_str ? &PyUnicode_Type : &PyTuple_Type;
        if (Py_IS_TYPE(v, want)) {
            continue;
        }
        const Param &p = spec.params[static_cast<std::size_t>(j)];
        if (p.none_ok && v == Py_None) {
            continue;
        }
        msg::incorrect_type(p.name.c_str(), want, v);
        return -1;
    }
    return 0;
}

PyObject *check_result(Check check, PyObject *result) noexcept {
    Ref r = Ref::steal(result);
    if (result == Py_None) {
        return r.release();
    }
    switch (check) {
    case Check::None:
        return r.release();
    case Check::Str:
        return PyUnicode_CheckExact(result) ? r.release() : msg::expected_kind("str", result);
    case Check::Tuple:
        return PyTuple_CheckExact(result) ? r.release() : msg::expected_kind("tuple", result);
    case Check::Int:
        if (PyLong_CheckExact(result)) {
            return r.release();
        }
        if (PyNumber_Check(result)) {
            return PyNumber_Long(result);
        }
        return msg::expected_kind("int", result);
    }
    return r.release();
}

} // namespace frame
