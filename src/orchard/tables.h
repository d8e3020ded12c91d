// Constant data of the iPhone module. Plain structs only, each with the list of its fields:
// host objects are made from these rows in the module's exec slot, in the order the rows stand
// here, and each field becomes what its entry in the list says.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "frame/agent_data.h"
#include "frame/fields.h"

namespace orchard {

/// Number of leading non-empty entries: the fixed-capacity lists below end at the first gap.
template <std::size_t N> constexpr std::size_t used(const std::array<std::string_view, N> &a) {
    std::size_t n = 0;
    while (n < N && !a[n].empty()) {
        ++n;
    }
    return n;
}

struct IosBuild {
    std::string_view key;                   // OS version key, numbers joined by "_"
    std::array<std::string_view, 2> builds; // build identifiers, in draw order
};
/// IOS_BUILDS: each version key to the list of its builds.
inline constexpr auto kIosBuildFields = frame::fields_of<IosBuild>(
    frame::key_field(&IosBuild::key), frame::str_list_field("builds", &IosBuild::builds));

struct IphoneProfile {
    std::string_view name; // catalogue key; a second profile repeats the name
    std::array<std::string_view, 5> machine;
    std::array<std::string_view, 7> ios_pool;
    std::string_view scale, resolution;
    int viewport_width, viewport_height;
    frame::LocalePair locale; // an empty pair: the profile draws its locale
};
/// DEVICE_CONFIGS: each name to the list of its profiles, a profile being a dict of these
/// fields in this order.
inline constexpr auto kProfileFields = frame::fields_of<IphoneProfile>(
    frame::key_field(&IphoneProfile::name),
    frame::str_list_field("machine", &IphoneProfile::machine),
    frame::str_list_field("ios_pool", &IphoneProfile::ios_pool),
    frame::str_field("scale", &IphoneProfile::scale),
    frame::str_field("resolution", &IphoneProfile::resolution),
    frame::int_pair_field("viewport", &IphoneProfile::viewport_width,
                          &IphoneProfile::viewport_height),
    frame::str_pair_field("locale", &IphoneProfile::locale, &frame::LocalePair::code,
                          &frame::LocalePair::lang));

// Keys of the app version and build number draws.
inline constexpr long kMajors[] = {421, 423, 424};
inline constexpr long kPatch2s[] = {48, 57, 72, 80, 99, 109};
inline constexpr long kBuilds[] = {66, 77, 85, 109};
inline constexpr long kPatch1Bounds[] = {0, 57}; // randint's bounds
inline constexpr std::string_view kDefaultBuild = "22B83";

// clang-format off
inline constexpr IosBuild kIosBuilds[] = {
    {"13_0", {"17A577"}}, {"13_1", {"17A844"}}, {"13_2", {"17B84"}}, {"13_3", {"17C54"}},
    {"13_4", {"17E255"}}, {"13_5", {"17F75"}}, {"13_5_1", {"17F80"}}, {"13_6", {"17G68"}},
    {"13_7", {"17H35"}},
    {"14_0", {"18A373"}}, {"14_1", {"18A8395"}}, {"14_2", {"18B92"}}, {"14_3", {"18C66"}},
    {"14_4", {"18D52"}}, {"14_4_2", {"18D70"}}, {"14_5", {"18E199"}}, {"14_6", {"18F72"}},
    {"14_7", {"18G69"}}, {"14_8", {"18H17"}}, {"14_8_1", {"18H107"}},
    {"15_0", {"19A346"}}, {"15_1", {"19B74"}}, {"15_2", {"19C56"}}, {"15_3", {"19D50"}},
    {"15_4", {"19E241"}}, {"15_5", {"19F77"}}, {"15_6", {"19G71"}}, {"15_7", {"19H12"}},
    {"15_7_1", {"19H117"}}, {"15_8_7", {"19H390"}},
    {"16_0", {"20A362"}}, {"16_1", {"20B82"}}, {"16_1_1", {"20B101"}}, {"16_2", {"20C65"}},
    {"16_3", {"20D47"}}, {"16_4", {"20E247"}}, {"16_5", {"20F66"}}, {"16_6", {"20G75"}},
    {"16_6_1", {"20G81"}}, {"16_7_15", {"20H345"}},
    {"17_0", {"21A329", "21A331"}}, {"17_0_3", {"21A360"}}, {"17_1", {"21B74"}},
    {"17_2", {"21C62"}}, {"17_3", {"21D50"}}, {"17_4", {"21E219"}},
    {"17_4_1", {"21E236", "21E237"}}, {"17_5", {"21F79"}}, {"17_5_1", {"21F90"}},
    {"17_6", {"21G80"}}, {"17_6_1", {"21G101"}}, {"17_7_2", {"21H221"}},
    {"18_0", {"22A3354"}}, {"18_0_1", {"22A3370"}}, {"18_1", {"22B83"}}, {"18_2", {"22C152"}},
    {"18_3", {"22D63"}}, {"18_3_1", {"22D72"}}, {"18_3_2", {"22D82"}},
    {"18_4", {"22E230", "22E240"}}, {"18_5", {"22F76"}}, {"18_7_6", {"22H320"}},
    {"18_7_7", {"22H340"}},
    {"26_0", {"23A341", "23A345"}}, {"26_0_1", {"23A355"}}, {"26_1", {"23B85"}},
    {"26_2", {"23C55"}}, {"26_2_1", {"23C71"}}, {"26_3", {"23D77", "23D127"}},
    {"26_3_1", {"23D8133"}}, {"26_4", {"23E246"}},
};
// clang-format on
static_assert(std::size(kIosBuilds) == 71);

} // namespace orchard
