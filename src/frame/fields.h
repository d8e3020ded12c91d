// The fields of a table row, each declared once beside its row type: which member holds it,
// under which key a record holds it and what kind of value it becomes. The string pool's
// collection, the rows of pool indices and the record builders all walk the same list.
#pragma once

#include "frame/pool.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace frame {

/// A field's place in a row of pool indices, and the key of the record entry it fills.
struct FieldSlot {
    bool is_key;                 // the catalogue key, which no record holds
    std::uint16_t offset, width; // indices [offset, offset + width) of the index row
    std::string_view key;
};

/// The descriptors. Each knows how many pool indices it takes (`kWidth`), how to add its
/// texts and pairs to a pool (`collect`) and how to find their indices once the pool is
/// complete (`index`).

/// A text, as a str.
template <typename Row> struct TextField {
    static constexpr std::size_t kWidth = 1;
    static constexpr bool kIsKey = false;
    std::string_view key;
    std::string_view Row::*member;

    constexpr void collect(PoolSet &set, const Row &row) const { set.text(row.*member); }
    constexpr void index(const PoolSet &set, const Row &row, std::uint16_t *out) const {
        out[0] = set.text_at(row.*member);
    }
};

/// The text the rows are grouped by: the key of the catalogue, not part of any record.
template <typename Row> struct KeyField : TextField<Row> { static constexpr bool kIsKey = true; };

/// A list of texts, up to its first empty one.
template <typename Row, std::size_t N> struct TextListField {
    static constexpr std::size_t kWidth = N;
    static constexpr bool kIsKey = false;
    std::string_view key;
    std::array<std::string_view, N> Row::*member;

    constexpr void collect(PoolSet &set, const Row &row) const { set.texts_of(row.*member); }
    constexpr void index(const PoolSet &set, const Row &row, std::uint16_t *out) const {
        const std::array<std::uint16_t, N> at = set.texts_at(row.*member);
        for (std::size_t i = 0; i < N; ++i) {
            out[i] = at[i];
        }
    }
};

/// Two int members as one pair.
template <typename Row> struct IntPairField {
    static constexpr std::size_t kWidth = 1;
    static constexpr bool kIsKey = false;
    std::string_view key;
    int Row::*first;
    int Row::*second;

    constexpr void collect(PoolSet &set, const Row &row) const {
        set.int_pair(row.*first, row.*second);
    }
    constexpr void index(const PoolSet &set, const Row &row, std::uint16_t *out) const {
        out[0] = set.int_pair_at(row.*first, row.*second);
    }
};

/// A struct of two texts as one pair; a row whose first text is empty holds None instead.
template <typename Row, typename Two> struct StrPairField {
    static constexpr std::size_t kWidth = 1;
    static constexpr bool kIsKey = false;
    std::string_view key;
    Two Row::*member;
    std::string_view Two::*first;
    std::string_view Two::*second;

    constexpr void collect(PoolSet &set, const Row &row) const {
        const Two &two = row.*member;
        if (!(two.*first).empty()) {
            set.str_pair(two.*first, two.*second);
        }
    }
    constexpr void index(const PoolSet &set, const Row &row, std::uint16_t *out) const {
        const Two &two = row.*member;
        out[0] = (two.*first).empty() ? kNoText : set.str_pair_at(two.*first, two.*second);
    }
};

/// A list of structs of two texts as a list of pairs, up to the first with an empty first text.
template <typename Row, typename Two, std::size_t N> struct StrPairListField {
    static constexpr std::size_t kWidth = N;
    static constexpr bool kIsKey = false;
    std::string_view key;
    std::array<Two, N> Row::*member;
    std::string_view Two::*first;
    std::string_view Two::*second;

    constexpr void collect(PoolSet &set, const Row &row) const {
        for (const Two &two : row.*member) {
            if ((two.*first).empty()) {
                break;
            }
            set.str_pair(two.*first, two.*second);
        }
    }
    constexpr void index(const PoolSet &set, const Row &row, std::uint16_t *out) const {
        const std::array<Two, N> &list = row.*member;
        bool ended = false;
        for (std::size_t i = 0; i < N; ++i) {
            ended = ended || (list[i].*first).empty();
            out[i] = ended ? kNoText : set.str_pair_at(list[i].*first, list[i].*second);
        }
    }
};

/// None in every row: a record entry the rows hold no data for.
template <typename Row> struct NoneField {
    static constexpr std::size_t kWidth = 0;
    static constexpr bool kIsKey = false;
    std::string_view key;

    constexpr void collect(PoolSet &, const Row &) const {}
    constexpr void index(const PoolSet &, const Row &, std::uint16_t *) const {}
};

// Descriptors by what the member holds; `key` is the record's key for the field.
template <typename Row> constexpr KeyField<Row> key_field(std::string_view Row::*member) {
    return {{{}, member}};
}
template <typename Row>
constexpr TextField<Row> str_field(std::string_view key, std::string_view Row::*member) {
    return {key, member};
}
template <typename Row, std::size_t N>
constexpr TextListField<Row, N> str_list_field(std::string_view key,
                                               std::array<std::string_view, N> Row::*member) {
    return {key, member};
}
template <typename Row>
constexpr IntPairField<Row> int_pair_field(std::string_view key, int Row::*first,
                                           int Row::*second) {
    return {key, first, second};
}
template <typename Row, typename Two>
constexpr StrPairField<Row, Two> str_pair_field(std::string_view key, Two Row::*member,
                                                std::string_view Two::*first,
                                                std::string_view Two::*second) {
    return {key, member, first, second};
}
template <typename Row, typename Two, std::size_t N>
constexpr StrPairListField<Row, Two, N>
str_pair_list_field(std::string_view key, std::array<Two, N> Row::*member,
                    std::string_view Two::*first, std::string_view Two::*second) {
    return {key, member, first, second};
}
template <typename Row> constexpr NoneField<Row> none_field(std::string_view key) { return {key}; }

/// The fields of one row type, in the order a record holds them; the catalogue key, when there
/// is one, comes first.
template <typename Row, typename... Field> class Fields {
public:
    static constexpr std::size_t kCount = sizeof...(Field);
    /// Pool indices per row: the sum of the fields' widths.
    static constexpr std::size_t kWidth = (Field::kWidth + ... + 0);
    using IndexRow = std::array<std::uint16_t, kWidth>;

    explicit constexpr Fields(Field... fields) : list_(fields...) {
        std::size_t at = 0, i = 0;
        std::apply(
            [&](const Field &...f) {
                ((slots_[i++] = {Field::kIsKey, static_cast<std::uint16_t>(at),
                                 static_cast<std::uint16_t>(Field::kWidth), f.key},
                  at += Field::kWidth),
                 ...);
            },
            list_);
    }

    /// Adds the texts and pairs of `row` to the pool, field by field.
    constexpr void collect(PoolSet &set, const Row &row) const {
        std::apply([&](const Field &...f) { (f.collect(set, row), ...); }, list_);
    }

    /// `row` as pool indices, field by field.
    constexpr IndexRow index(const PoolSet &set, const Row &row) const {
        IndexRow out{};
        std::size_t at = 0;
        std::apply(
            [&](const Field &...f) {
                ((f.index(set, row, out.data() + at), at += Field::kWidth), ...);
            },
            list_);
        return out;
    }

    constexpr const std::array<FieldSlot, kCount> &slots() const { return slots_; }
    /// The descriptor of field `I`.
    template <std::size_t I> constexpr const auto &field() const { return std::get<I>(list_); }

    /// Calls `f(field, index)` for each field in order, the index as a std::integral_constant,
    /// while it returns true; returns whether every call did.
    template <typename F> constexpr bool all(F f) const {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (f(std::get<I>(list_), std::integral_constant<std::size_t, I>{}) && ...);
        }
        (std::index_sequence_for<Field...>{});
    }
    /// Whether the first field, and no other, is the catalogue key, as the catalogue builders
    /// need.
    constexpr bool keyed() const {
        for (std::size_t i = 0; i < kCount; ++i) {
            if (slots_[i].is_key != (i == 0)) {
                return false;
            }
        }
        return kCount > 0;
    }

private:
    std::tuple<Field...> list_;
    std::array<FieldSlot, kCount> slots_{};
};

template <typename Row, typename... Field>
constexpr Fields<Row, Field...> fields_of(Field... fields) {
    return Fields<Row, Field...>(fields...);
}

/// Every text and pair of `rows` added to the pool, row by row.
template <typename F, typename Rows>
constexpr void collect_rows(PoolSet &set, const F &fields, const Rows &rows) {
    for (const auto &row : rows) {
        fields.collect(set, row);
    }
}

/// `rows` as rows of pool indices, once the pool is complete.
template <typename F, typename Row, std::size_t N>
constexpr std::array<typename F::IndexRow, N> index_rows(const PoolSet &set, const F &fields,
                                                         const Row (&rows)[N]) {
    std::array<typename F::IndexRow, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = fields.index(set, rows[i]);
    }
    return out;
}

} // namespace frame
