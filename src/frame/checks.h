// Consistency checks compiled into checked builds (GUISE_CHECKS: the sanitizer and debug
// builds) and to nothing otherwise.
#pragma once

#include "frame/python.h"

#ifdef GUISE_CHECKS
#include <cstdio>
#include <cstdlib>

namespace frame {
[[noreturn, gnu::cold]] inline void check_failed(const char *what, const char *file,
                                                 int line) noexcept {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}
} // namespace frame

#define GUISE_ASSERT(cond) ((cond) ? (void)0 : ::frame::check_failed(#cond, __FILE__, __LINE__))
#else
#define GUISE_ASSERT(cond) ((void)0)
#endif

/// The error invariant at a boundary: a failed result (null, or a negative status) if and only
/// if an exception is set.
#define GUISE_ASSERT_RESULT(failed) GUISE_ASSERT((failed) == (PyErr_Occurred() != nullptr))
