#include "frame/names.h"

#include "frame/ref.h"

namespace frame {

PyObject *intern(std::string_view text) noexcept {
    PyObject *s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (s) {
        PyUnicode_InternInPlace(&s);
    }
    return s;
}

PyObject *get_attr_named(PyObject *obj, std::string_view name) noexcept {
    Ref key = Ref::steal(intern(name));
    return key ? PyObject_GetAttr(obj, key.get()) : nullptr;
}

PyObject *import_named(std::string_view name) noexcept {
    Ref key = Ref::steal(intern(name));
    return key ? PyImport_Import(key.get()) : nullptr;
}

} // namespace frame
