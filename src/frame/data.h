// Data both modules hold: the locale table and the app build numbers.
#pragma once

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

// App build numbers, in draw order (not sorted).
inline constexpr long kAppBuildNumbers[] = {922050745, 918016277, 925944384};

} // namespace frame
