// Owning handle for one strong reference to a host object.
#pragma once

#include "frame/python.h"

#include <utility>

namespace frame {

/// Owns one strong reference, or nothing. Move-only, so every count change shows in the code:
/// `.get()` lends the pointer, `.release()` hands the reference over.
class Ref {
public:
    Ref() noexcept = default;
    /// Takes over `o`, a new reference or null.
    static Ref steal(PyObject *o) noexcept { return Ref(o); }
    /// Adds a reference to `o` (may be null).
    static Ref borrow(PyObject *o) noexcept { return Ref(Py_XNewRef(o)); }
    Ref(Ref &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref &operator=(Ref &&o) noexcept {
        if (this != &o) {
            PyObject *old = std::exchange(p_, std::exchange(o.p_, nullptr));
            Py_XDECREF(old); // last: a dealloc may run arbitrary code
        }
        return *this;
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    ~Ref() { Py_XDECREF(p_); }

    PyObject *get() const noexcept { return p_; }
    PyObject *release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject *p) noexcept : p_(p) {}
    PyObject *p_ = nullptr;
};

} // namespace frame
