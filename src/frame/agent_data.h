// Data both agent modules hold: the locale table, its English pairs and the app build numbers.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace frame {

struct LocalePair {
    std::string_view code, lang;
};

// clang-format off
inline constexpr LocalePair kLocales[] = {
    {"en_US", "en"}, {"en_GB", "en"}, {"fr_FR", "fr"}, {"de_DE", "de"}, {"es_ES", "es"},
    {"pt_BR", "pt"}, {"it_IT", "it"}, {"ja_JP", "ja"}, {"ko_KR", "ko"}, {"zh_CN", "zh"},
    {"zh_TW", "zh"}, {"ar_SA", "ar"}, {"ru_RU", "ru"}, {"tr_TR", "tr"}, {"nl_NL", "nl"},
    {"pl_PL", "pl"}, {"sv_SE", "sv"}, {"da_DK", "da"}, {"nb_NO", "nb"}, {"fi_FI", "fi"},
    {"id_ID", "id"}, {"ms_MY", "ms"}, {"th_TH", "th"}, {"vi_VN", "vi"}, {"hi_IN", "hi"},
    {"uk_UA", "uk"}, {"ro_RO", "ro"}, {"cs_CZ", "cs"}, {"hu_HU", "hu"}, {"el_GR", "el"},
};
// clang-format on
static_assert(std::size(kLocales) == 30);

/// Index of the row of kLocales with locale code `code`, or the table's size for none.
constexpr std::size_t locale_index(std::string_view code) {
    std::size_t i = 0;
    while (i < std::size(kLocales) && kLocales[i].code != code) {
        ++i;
    }
    return i;
}

// The English pairs the locale draws use when asked for English, in draw order.
inline constexpr std::size_t kEnglish[] = {locale_index("en_US"), locale_index("en_GB")};
constexpr bool english_rows_valid() {
    for (std::size_t i : kEnglish) {
        if (i >= std::size(kLocales) || kLocales[i].lang != "en") {
            return false;
        }
    }
    return true;
}
static_assert(english_rows_valid());

// App build numbers, in draw order (not sorted).
inline constexpr long kAppBuildNumbers[] = {922050745, 918016277, 925944384};

} // namespace frame
