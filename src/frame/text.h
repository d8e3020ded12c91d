// Text: the text form of values, the decimal cache, and string layouts joined in one buffer.
#pragma once

#include "frame/python.h"
#include "frame/ref.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

namespace frame {

/// The text form `format(value, "")` gives, borrowed: an exact str is the value itself, an exact
/// int of the decimal cache its cached string (kept for the whole process); any other text is
/// made into `made`, which then owns it. Null with the error set on failure.
PyObject *text_of(PyObject *value, Ref &made) noexcept;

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

/// Makes the str object of each fixed text into the slot of the same index of `texts`; texts
/// already made are kept. Returns 0 or -1.
int layout_ready(std::span<const Slot> slots, PyObject **texts) noexcept;

/// The values of one join: each value's text (borrowed from the values, or one of `owned`)
/// and its UTF-8 form, made in the layout's value order.
struct LayoutValues {
    PyObject *text[kMaxLayoutValues];
    PyObject *owned[kMaxLayoutValues]; // strong
    const char *utf8[kMaxLayoutValues];
    Py_ssize_t size[kMaxLayoutValues];
    std::size_t n_owned = 0;
    bool has_utf8 = true; // false once a value has no UTF-8 form (a lone surrogate)

    LayoutValues() noexcept = default;
    LayoutValues(const LayoutValues &) = delete;
    LayoutValues &operator=(const LayoutValues &) = delete;
    ~LayoutValues() {
        for (std::size_t i = 0; i < n_owned; ++i) {
            Py_DECREF(owned[i]);
        }
    }
    /// Makes the text of each value of `values` in the order `order`. Returns 0 or -1.
    int prepare(std::span<const int> order, std::span<PyObject *const> values) noexcept;
};

/// The slots joined by the host from str objects: fixed texts from `texts`, values from
/// `values`. For values without a UTF-8 form, and joins too long for a layout's buffer.
Ref layout_join_objects(std::span<const Slot> slots, PyObject *const *texts,
                        const LayoutValues &values) noexcept;

/// `n` bytes from `src` to `dst`; the short pieces most values are are copied inline.
/// Why not std::memcpy: saves 0.3 % of _build_android_ua; one of seven small speed-ups that
/// together (over 1 %) keep get_android_user_agent within 1.15x its floor.
inline void copy_short_inline(char *dst, const char *src, std::size_t n) noexcept {
    if (n > 16) {
        std::memcpy(dst, src, n);
    } else if (n >= 8) {
        std::uint64_t head, tail; // overlapping words cover every length from 8 to 16
        std::memcpy(&head, src, 8);
        std::memcpy(&tail, src + n - 8, 8);
        std::memcpy(dst, &head, 8);
        std::memcpy(dst + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, src, 4);
        std::memcpy(&tail, src + n - 4, 4);
        std::memcpy(dst, &head, 4);
        std::memcpy(dst + n - 4, &tail, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            dst[i] = src[i];
        }
    }
}

/// A string layout: the slots `Slots` over `Values` values per call. Fixed texts become str
/// objects once, at exec; a join copies the fixed texts (of sizes known when compiling) and
/// the values' UTF-8 into one buffer and decodes it once.
/// Why not the host's join of the pieces: saves 15 % of _build_android_ua, 9 % of _ua.
template <const auto &Slots, int Values> class Layout {
    static constexpr std::size_t N = std::size(Slots);
    static_assert(N <= kMaxLayoutSlots && Values <= kMaxLayoutValues);
    // A join reads the text of every value index below Values: each must have a slot.
    static_assert(layout_complete(Slots, Values),
                  "every value index below Values fills a slot, and only those");
    static constexpr std::size_t kBuffer = 2048;

    // Values are made text in the order of their first slots.
    static constexpr auto kOrder = [] {
        std::array<int, Values> order{};
        int n = 0;
        for (const Slot &s : Slots) {
            bool seen = s.value < 0;
            for (int j = 0; j < n && !seen; ++j) {
                seen = order[static_cast<std::size_t>(j)] == s.value;
            }
            if (!seen && n < Values) {
                order[static_cast<std::size_t>(n++)] = s.value;
            }
        }
        return order;
    }();
    // The size of the fixed texts, and how many slots each value fills.
    static constexpr std::size_t kFixed = [] {
        std::size_t n = 0;
        for (const Slot &s : Slots) {
            n += s.value < 0 ? s.text.size() : 0;
        }
        return n;
    }();
    static constexpr auto kUses = [] {
        std::array<std::size_t, Values> uses{};
        for (const Slot &s : Slots) {
            if (s.value >= 0) {
                ++uses[static_cast<std::size_t>(s.value)];
            }
        }
        return uses;
    }();

public:
    int ready() noexcept { return layout_ready(Slots, texts_); }
    /// The layout filled with one value for each index, in index order.
    template <typename... V> Ref join(V... values) const noexcept {
        static_assert(sizeof...(V) == Values, "one value for each index of the layout");
        PyObject *const args[] = {static_cast<PyObject *>(values)...};
        LayoutValues vals;
        if (vals.prepare(kOrder, args) < 0) {
            return {};
        }
        if (vals.has_utf8) {
            std::size_t total = kFixed;
            for (std::size_t v = 0; v < static_cast<std::size_t>(Values); ++v) {
                total += kUses[v] * static_cast<std::size_t>(vals.size[v]);
            }
            if (total <= kBuffer) {
                char buffer[kBuffer];
                char *at = buffer;
                copy_slots(at, vals, std::make_index_sequence<N>{});
                return Ref::steal(PyUnicode_DecodeUTF8(buffer, at - buffer, nullptr));
            }
        }
        return layout_join_objects(Slots, texts_, vals);
    }

private:
    template <std::size_t... I>
    static void copy_slots(char *&at, const LayoutValues &vals,
                           std::index_sequence<I...>) noexcept {
        (copy_slot<I>(at, vals), ...);
    }
    template <std::size_t I> static void copy_slot(char *&at, const LayoutValues &vals) noexcept {
        if constexpr (Slots[I].value < 0) {
            constexpr std::string_view text = Slots[I].text;
            std::memcpy(at, text.data(), text.size());
            at += text.size();
        } else {
            constexpr auto v = static_cast<std::size_t>(Slots[I].value);
            const auto n = static_cast<std::size_t>(vals.size[v]);
            copy_short_inline(at, vals.utf8[v], n);
            at += n;
        }
    }

    PyObject *texts_[N]{}; // the str objects of the fixed texts, by slot
};

} // namespace frame
