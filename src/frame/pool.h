// The string pool of a module's tables: every distinct text of the tables once, in one char
// array, and every distinct pair once, found at compile time. Table rows then refer to texts
// and pairs by index, so the tables hold no pointers: they need no relocation and stay on
// read-only pages shared between processes.
#pragma once

#include "frame/agent_data.h"
#include "frame/python.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace frame {

/// Not constexpr: a pool that overflows, a lookup that misses or a text that is not ASCII
/// stops compilation here.
void pool_entry_missing() noexcept;

/// Not constexpr: a pool whose locale texts stand anywhere but at kLocaleTexts stops
/// compilation here.
void pool_locales_misplaced() noexcept;

/// Marks the end of a list of text or pair indices.
inline constexpr std::uint16_t kNoText = 0xFFFF;

/// A pair of the pool: two text indices, or two integers.
struct PoolPair {
    std::int32_t a, b;
    bool ints;
};

/// The pool being collected: texts and pairs in the order of their first use. Used only in
/// constant expressions. Every pool starts with the locale table's texts, in table order,
/// added here before a module adds anything, so that kLocaleTexts holds in every module.
struct PoolSet {
    static constexpr std::size_t kTexts = 1024, kPairs = 256;
    std::string_view texts[kTexts]{};
    PoolPair pairs[kPairs]{};
    std::size_t text_count = 0, char_count = 0, pair_count = 0;

    constexpr PoolSet() {
        for (const LocalePair &p : kLocales) {
            text(p.code);
            text(p.lang);
        }
    }

    constexpr std::uint16_t text(std::string_view s) {
        for (std::size_t i = 0; i < text_count; ++i) {
            if (texts[i] == s) {
                return static_cast<std::uint16_t>(i);
            }
        }
        if (text_count == kTexts) {
            pool_entry_missing();
        }
        texts[text_count] = s;
        char_count += s.size();
        return static_cast<std::uint16_t>(text_count++);
    }
    constexpr std::uint16_t str_pair(std::string_view a, std::string_view b) {
        std::int32_t ia = text(a);
        return pair(ia, text(b), false);
    }
    constexpr std::uint16_t int_pair(long a, long b) {
        return pair(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), true);
    }

    /// Index of a text or pair already collected.
    constexpr std::uint16_t text_at(std::string_view s) const {
        for (std::size_t i = 0; i < text_count; ++i) {
            if (texts[i] == s) {
                return static_cast<std::uint16_t>(i);
            }
        }
        pool_entry_missing();
        return 0;
    }
    constexpr std::uint16_t str_pair_at(std::string_view a, std::string_view b) const {
        return pair_at(text_at(a), text_at(b), false);
    }
    constexpr std::uint16_t int_pair_at(long a, long b) const {
        return pair_at(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), true);
    }

    /// Adds the texts of a list, up to its first empty one.
    template <typename Range> constexpr void texts_of(const Range &list) {
        for (std::size_t i = 0; i < std::size(list) && !list[i].empty(); ++i) {
            text(list[i]);
        }
    }
    /// The indices of the texts of a list, up to its first empty one, then kNoText.
    template <std::size_t N>
    constexpr std::array<std::uint16_t, N>
    texts_at(const std::array<std::string_view, N> &list) const {
        return indices_at<N>(list.data());
    }
    template <std::size_t N>
    constexpr std::array<std::uint16_t, N> texts_at(const std::string_view (&list)[N]) const {
        return indices_at<N>(list);
    }

private:
    template <std::size_t N>
    constexpr std::array<std::uint16_t, N> indices_at(const std::string_view *list) const {
        std::array<std::uint16_t, N> out{};
        out.fill(kNoText);
        for (std::size_t i = 0; i < N && !list[i].empty(); ++i) {
            out[i] = text_at(list[i]);
        }
        return out;
    }
    constexpr std::uint16_t pair(std::int32_t a, std::int32_t b, bool ints) {
        for (std::size_t i = 0; i < pair_count; ++i) {
            if (pairs[i].a == a && pairs[i].b == b && pairs[i].ints == ints) {
                return static_cast<std::uint16_t>(i);
            }
        }
        if (pair_count == kPairs) {
            pool_entry_missing();
        }
        pairs[pair_count] = {a, b, ints};
        return static_cast<std::uint16_t>(pair_count++);
    }
    constexpr std::uint16_t pair_at(std::int32_t a, std::int32_t b, bool ints) const {
        for (std::size_t i = 0; i < pair_count; ++i) {
            if (pairs[i].a == a && pairs[i].b == b && pairs[i].ints == ints) {
                return static_cast<std::uint16_t>(i);
            }
        }
        pool_entry_missing();
        return 0;
    }
};

/// Text indices of the locale table's codes and languages in every module's pool, which
/// starts with them.
struct LocaleTexts {
    std::uint16_t code, lang;
};
inline constexpr auto kLocaleTexts = [] {
    const PoolSet set;
    struct {
        LocaleTexts rows[std::size(kLocales)];
    } out{};
    for (std::size_t i = 0; i < std::size(kLocales); ++i) {
        out.rows[i].code = set.text_at(kLocales[i].code);
        out.rows[i].lang = set.text_at(kLocales[i].lang);
    }
    return out;
}();

/// Objects made of a pool while exec runs sit in an array on exec's stack: one slot for each
/// text and each pair of the module's pool.
inline constexpr std::size_t kPoolSlots = 640;

/// What the table builders read at run time: the packed texts and pairs.
struct PoolView {
    const char *chars;
    const std::uint16_t *ends; // end of text i in chars; text i starts where text i-1 ends
    const PoolPair *pairs;
    std::size_t text_count, pair_count; // pair i has slot text_count + i
};

/// A collected pool packed into arrays without pointers.
template <std::size_t Texts, std::size_t Chars, std::size_t Pairs> struct Pool {
    static_assert(Texts > 0 && Chars < 65536);
    static_assert(Texts + Pairs <= kPoolSlots, "raise kPoolSlots for the larger pool");
    char chars[Chars + 1]{};
    std::uint16_t ends[Texts]{};
    PoolPair pairs[Pairs ? Pairs : 1]{};

    explicit constexpr Pool(const PoolSet &set) {
        // The table builders read the locale texts at kLocaleTexts in every pool.
        for (std::size_t i = 0; i < std::size(kLocales); ++i) {
            if (set.texts[kLocaleTexts.rows[i].code] != kLocales[i].code ||
                set.texts[kLocaleTexts.rows[i].lang] != kLocales[i].lang) {
                pool_locales_misplaced();
            }
        }
        std::size_t at = 0;
        for (std::size_t i = 0; i < Texts; ++i) {
            for (std::size_t j = 0; j < set.texts[i].size(); ++j) {
                if (static_cast<unsigned char>(set.texts[i][j]) >= 0x80) {
                    pool_entry_missing(); // texts are ASCII, so offsets are code points
                }
                chars[at++] = set.texts[i][j];
            }
            ends[i] = static_cast<std::uint16_t>(at);
        }
        for (std::size_t i = 0; i < Pairs; ++i) {
            pairs[i] = set.pairs[i];
        }
    }

    constexpr PoolView view() const { return {chars, ends, pairs, Texts, Pairs}; }
};

} // namespace frame
