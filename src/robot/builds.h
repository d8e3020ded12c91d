// Android OS build identifiers, grouped by build family. Entries of one family stand
// together and the families follow one another in the order the module exposes them;
// a device row names its family in build_family.
#pragma once

#include "robot/tables.h"

namespace robot {

// clang-format off
inline constexpr BuildEntry kBuilds[] = {
    {"android_10", "QP1A.190711.019", {"Pixel 2", "Pixel 3", "Pixel 4"}},
    {"android_10", "QKQ1.190825.002", {"Xiaomi Mi 9", "Redmi Note 8 Pro"}},
    {"android_10", "G973FXXU3ASJG", {"Galaxy S10", "Galaxy Note 10"}},
    {"android_11", "RP1A.200720.009", {"Pixel 3", "Pixel 4", "Pixel 5"}},
    {"android_11", "RKQ1.200826.002", {"Xiaomi Mi 10", "POCO F2 Pro"}},
    {"android_11", "G980FXXU5CTKG", {"Galaxy S20", "Galaxy Note 20"}},
    {"android_11", "RP1A.201005.001", {"OnePlus 8", "OnePlus 8 Pro"}},
    {"google", "AP2A.240605.024", {"Pixel 6", "Pixel 7", "Pixel 8"}},
    {"google", "AP3A.240905.015", {"Pixel 9", "Pixel 9 Pro"}},
    {"google", "AP4A.250305.019", {"Pixel 9a", "Pixel 10 Series"}},
    {"google", "BP1A.250505.002", {"Pixel 10 Pro", "Pixel Fold 2"}},
    {"google", "BP2A.250605.012", {"Pixel 10 Series (Beta Android 16)"}},
    {"google", "CP1A.260305.018", {"Pixel 11 (Early Preview 2026)"}},
    {"samsung", "UP1A.231005.007.A1", {"Galaxy S23 Ultra", "Z Fold 5"}},
    {"samsung", "AP2A.240905.003.A1", {"Galaxy S24 Series", "Galaxy A55"}},
    {"samsung", "AP3A.240905.015.A1", {"Galaxy S25 Ultra", "Galaxy Z Flip 7"}},
    {"samsung", "BP1A.250505.002.A1", {"Galaxy S26 Series (2026)"}},
    {"samsung", "S948BXXU3CXH7", {"Galaxy S24"}},
    {"qcom", "SKQ1.211019.001", {"Xiaomi 12", "OnePlus 10 Pro"}},
    {"qcom", "UKQ1.230917.001", {"Nothing Phone 2", "OPPO Find X7"}},
    {"qcom", "UP1A.231005.007", {"OnePlus 12", "Xiaomi 14"}},
    {"qcom", "AP3A.240905.015", {"Xiaomi 15", "OnePlus 13"}},
    {"qcom", "BP1A.250505.002", {"Xiaomi 16", "OnePlus 14 (2026)"}},
    {"mtk", "SP1A.210812.016", {"Redmi Note 11 Pro", "Vivo V23"}},
    {"mtk", "TP1A.220624.014", {"Redmi Note 12", "OPPO Reno 10"}},
    {"mtk", "UP1A.231005.007", {"Xiaomi 13T Pro", "OPPO Find X6"}},
    {"mtk", "AP2A.240605.024", {"Redmi Note 14 Pro+", "Dimensity 9300 models"}},
    {"mtk", "BP1A.250505.005", {"Xiaomi 15T", "OPPO Find X8 (2026)"}},
    {"exynos", "UP1A.231005.007.A1", {"Galaxy A54", "Galaxy A34"}},
    {"exynos", "AP2A.240905.003.A1", {"Galaxy A55", "Galaxy A35"}},
    {"exynos", "BP1A.250505.002.A1", {"Galaxy A56 (2026)"}},
};
// clang-format on
static_assert(std::size(kBuilds) == 31);

} // namespace robot
