// Import statements of a module body.
#pragma once

#include "frame/python.h"
#include "frame/ref.h"

#include <initializer_list>
#include <string_view>

namespace frame {

/// `registry[key]` (the host's module dict), or an empty Ref without an error when the
/// registry lacks it.
Ref registry_get(PyObject *key) noexcept;

/// `import <name>` (level 0, no names; the module is bound under its own name) or
/// `from <name> import <names...>` (level 0 for host modules, 1 for a sibling of the
/// package), binding each name in `module`'s namespace. Returns 0 or -1.
int import_into(PyObject *module, std::string_view name, int level,
                std::initializer_list<std::string_view> names) noexcept;

} // namespace frame
