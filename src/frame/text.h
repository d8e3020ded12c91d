// Text: the text form of values, the decimal cache, and string layouts joined in one buffer.
#pragma once

#include "frame/python.h"
#include "frame/ref.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace frame {

/// A constant piece of text: the str object and the UTF-8 it was made from.
struct Text {
    PyObject *obj = nullptr;
    std::string_view utf8;
};

/// The text form `format(value, "")` gives: an exact str is kept as it is.
Ref text_of(PyObject *value) noexcept;

/// One slot of a string layout: a fixed text, or the value at index `value` of a call's
/// values.
struct Slot {
    std::string_view text;
    int value = -1;
};
constexpr Slot value_slot(int index) { return {{}, index}; }

/// True when the slots name only values below `count`, and each of them at least once.
template <std::size_t N> constexpr bool layout_complete(const Slot (&slots)[N], int count) {
    for (int v = 0; v < count; ++v) {
        bool used = false;
        for (const Slot &s : slots) {
            used = used || s.value == v;
        }
        if (!used) {
            return false;
        }
    }
    for (const Slot &s : slots) {
        if (s.value >= count || (s.value < 0 && s.text.empty())) {
            return false;
        }
    }
    return true;
}

inline constexpr std::size_t kMaxLayoutSlots = 48;
inline constexpr int kMaxLayoutValues = 16;

/// Makes the str object of each fixed text; texts already made are kept. Returns 0 or -1.
int layout_ready(std::span<const Slot> slots, Text *texts) noexcept;

/// The slots joined: fixed texts from `texts`, values from `values` (borrowed) in the text form
/// `text_of` gives, made in the value order `order`.
Ref layout_join(std::span<const Slot> slots, const Text *texts, std::span<const int> order,
                std::span<PyObject *const> values) noexcept;

/// A string layout of `N` slots over `Values` values per call, whose fixed texts become str
/// objects once, at exec.
template <std::size_t N, int Values> class Layout {
    static_assert(N <= kMaxLayoutSlots && Values <= kMaxLayoutValues);

public:
    explicit constexpr Layout(const Slot (&slots)[N]) noexcept : slots_(slots) {
        // Values are made text in the order of their first slots.
        int n = 0;
        for (const Slot &s : slots) {
            bool seen = s.value < 0;
            for (int j = 0; j < n && !seen; ++j) {
                seen = order_[j] == s.value;
            }
            if (!seen && n < Values) {
                order_[n++] = s.value;
            }
        }
    }
    int ready() noexcept { return layout_ready(slots_, texts_); }
    /// The layout filled with one value for each index, in index order.
    template <typename... V> Ref join(V... values) const noexcept {
        static_assert(sizeof...(V) == Values, "one value for each index of the layout");
        PyObject *const args[] = {static_cast<PyObject *>(values)...};
        return layout_join(slots_, texts_, order_, args);
    }

private:
    const Slot (&slots_)[N];
    int order_[Values] = {};
    Text texts_[N]{};
};

} // namespace frame
