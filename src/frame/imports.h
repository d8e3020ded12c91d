// Import statements of a module body.
#pragma once

#include "frame/python.h"
#include "frame/ref.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace frame {

/// `registry[key]` (the host's module dict), or an empty Ref without an error when the
/// registry lacks it.
Ref registry_get(PyObject *key) noexcept;

/// The most names one import statement binds.
inline constexpr std::size_t kMaxImportNames = 4;

/// `import <name>` (level 0, no names; the module is bound under its own name) or
/// `from <name> import <names...>` (level 0 for host modules, 1 for a sibling of the
/// package), binding each name in `module`'s namespace. Returns 0 or -1.
int import_names(PyObject *module, std::string_view name, int level,
                 std::span<const std::string_view> names) noexcept;

template <typename... Names>
int import_into(PyObject *module, std::string_view name, int level, Names... names) noexcept {
    static_assert(sizeof...(Names) <= kMaxImportNames, "too many names for one import");
    const std::string_view texts[sizeof...(Names) + 1] = {names..., {}};
    return import_names(module, name, level, std::span(texts, sizeof...(Names)));
}

} // namespace frame
