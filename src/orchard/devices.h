// The iPhone device catalogue: one row per device profile, in catalogue order. A model with
// two profiles has two consecutive rows under the same name. Machine lists and OS version pools
// are draw lists, so their order is part of the data.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "frame/agent_data.h"
#include "orchard/tables.h"

namespace orchard {

// Fixed locales of the two "iPhone 12 Mini" profiles; the profiles hold copies of these pairs
// rather than pointing into the shared locale table.
inline constexpr frame::LocalePair kIdLocale{"id_ID", "id"};
inline constexpr frame::LocalePair kPtLocale{"pt_BR", "pt"};

// clang-format off
inline constexpr IphoneProfile kDevices[] = {
    {"iPhone 11 Pro Max", {"iPhone12,5"}, {"16_5", "16_6", "16_6_1", "16_7_15"}, "3.00", "1242x2688", 414, 896, {}},
    {"iPhone 11 Pro", {"iPhone12,3"}, {"16_4", "16_5", "16_6", "16_7_15"}, "3.00", "1125x2436", 375, 812, {}},
    {"iPhone 11", {"iPhone12,1"}, {"16_2", "16_4", "16_6", "16_6_1"}, "2.00", "828x1792", 414, 896, {}},
    {"iPhone 12 Pro Max", {"iPhone13,4", "iPhone14,3"}, {"17_2", "17_4", "17_6", "18_1", "18_3", "18_4"}, "3.00", "1284x2778", 428, 926, {}},
    {"iPhone 12 Pro", {"iPhone13,3", "iPhone13,2", "iPhone14,2", "iPhone14,5", "iPhone14,7"}, {"17_0", "17_4", "17_6", "18_0", "18_2", "18_4"}, "3.00", "1170x2532", 390, 844, {}},
    {"iPhone 12", {"iPhone13,2", "iPhone13,3", "iPhone14,5", "iPhone14,2", "iPhone14,7"}, {"17_0", "17_3", "17_5", "18_1", "18_3"}, "3.00", "1170x2532", 390, 844, {}},
    {"iPhone 12 Mini", {"iPhone13,1", "iPhone14,4"}, {"18_0", "18_1", "18_2", "18_3", "18_4"}, "3.00", "1080x2340", 360, 780, kIdLocale},
    {"iPhone 12 Mini", {"iPhone13,1", "iPhone14,4"}, {"17_1", "17_3", "17_4"}, "3.00", "1080x2340", 360, 780, kPtLocale},
    {"iPhone 13 Pro Max", {"iPhone14,3", "iPhone13,4"}, {"17_4", "17_6", "18_1", "18_3", "18_4", "18_5"}, "3.00", "1284x2778", 428, 926, {}},
    {"iPhone 13 Pro", {"iPhone14,2", "iPhone14,5", "iPhone13,3", "iPhone13,2", "iPhone14,7"}, {"17_5", "17_6", "18_0", "18_2", "18_4"}, "3.00", "1170x2532", 390, 844, {}},
    {"iPhone 13", {"iPhone14,5", "iPhone14,2", "iPhone13,2", "iPhone13,3", "iPhone14,7"}, {"17_5", "17_6", "18_1", "18_3", "18_4"}, "3.00", "1170x2532", 390, 844, {}},
    {"iPhone 13 Mini", {"iPhone14,4", "iPhone13,1"}, {"17_3", "17_5", "18_0", "18_1", "18_3"}, "3.00", "1080x2340", 360, 780, {}},
    {"iPhone 14 Pro Max", {"iPhone15,3", "iPhone16,2", "iPhone15,5"}, {"18_1", "18_2", "18_3", "18_4", "18_5"}, "3.00", "1290x2796", 430, 932, {}},
    {"iPhone 14 Pro", {"iPhone15,2", "iPhone16,1", "iPhone15,4", "iPhone17,3", "iPhone18,3"}, {"17_6_1", "18_0", "18_1", "18_3", "18_4"}, "3.00", "1179x2556", 393, 852, {}},
    {"iPhone 14", {"iPhone14,7", "iPhone14,5", "iPhone14,2", "iPhone13,2", "iPhone13,3"}, {"17_5", "17_6", "18_0", "18_2", "18_4"}, "3.00", "1170x2532", 390, 844, {}},
    {"iPhone 14 Plus", {"iPhone14,8", "iPhone13,4", "iPhone14,3"}, {"17_4", "17_6", "18_1", "18_3", "18_5"}, "3.00", "1284x2778", 428, 926, {}},
    {"iPhone 15 Pro Max", {"iPhone16,2", "iPhone15,3", "iPhone15,5"}, {"17_0", "17_4", "18_1", "18_3", "18_4", "18_5"}, "3.00", "1290x2796", 430, 932, {}},
    {"iPhone 15 Pro", {"iPhone16,1", "iPhone15,2", "iPhone15,4", "iPhone17,3", "iPhone18,3"}, {"17_0_3", "17_5", "18_0", "18_2", "18_4"}, "3.00", "1179x2556", 393, 852, {}},
    {"iPhone 15", {"iPhone15,4", "iPhone16,1", "iPhone15,2", "iPhone17,3", "iPhone18,3"}, {"17_6", "18_0", "18_1", "18_3", "18_5"}, "3.00", "1179x2556", 393, 852, {}},
    {"iPhone 15 Plus", {"iPhone15,5", "iPhone15,3", "iPhone16,2"}, {"17_4", "17_6", "18_1", "18_3", "18_4"}, "3.00", "1290x2796", 430, 932, {}},
    {"iPhone 16 Pro Max", {"iPhone17,2", "iPhone18,2"}, {"18_0", "18_1", "18_3", "26_0", "26_1", "26_2", "26_3"}, "3.00", "1320x2868", 440, 956, {}},
    {"iPhone 16 Pro", {"iPhone17,1", "iPhone18,1"}, {"18_0_1", "18_2", "18_4", "26_0", "26_2", "26_3"}, "3.00", "1206x2622", 402, 874, {}},
    {"iPhone 16", {"iPhone17,3", "iPhone18,3", "iPhone16,1", "iPhone15,4", "iPhone15,2"}, {"18_0", "18_1", "18_3", "26_0_1", "26_1", "26_2", "26_3"}, "3.00", "1179x2556", 393, 852, {}},
    {"iPhone 16 Plus", {"iPhone17,4", "iPhone16,2", "iPhone15,3", "iPhone15,5"}, {"18_0", "18_2", "18_4", "26_0", "26_1", "26_3"}, "3.00", "1290x2796", 430, 932, {}},
    {"iPhone 17 Pro Max", {"iPhone18,2", "iPhone17,2"}, {"26_0", "26_1", "26_2", "26_3", "26_3_1", "26_4"}, "3.00", "1320x2868", 440, 956, {}},
    {"iPhone 17 Pro", {"iPhone18,1", "iPhone17,1"}, {"26_0", "26_1", "26_2", "26_3", "26_4"}, "3.00", "1206x2622", 402, 874, {}},
    {"iPhone 17", {"iPhone18,3", "iPhone17,3", "iPhone16,1", "iPhone15,4", "iPhone15,2"}, {"26_0", "26_1", "26_2", "26_3", "26_3_1"}, "3.00", "1179x2556", 393, 852, {}},
    {"iPhone 17 Air", {"iPhone18,4"}, {"26_0", "26_1", "26_2", "26_3", "26_4"}, "3.00", "1260x2730", 420, 910, {}},
};
// clang-format on
static_assert(std::size(kDevices) == 28);

/// Number of distinct model names: a row counts unless an earlier row carries its name.
constexpr std::size_t distinct_device_names() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::size(kDevices); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j) {
            seen = seen || kDevices[j].name == kDevices[i].name;
        }
        n += seen ? 0 : 1;
    }
    return n;
}
static_assert(distinct_device_names() == 27);

/// Every row has at least one machine identifier and three version keys, and every version key
/// is a key of kIosBuilds, so a build lookup for a catalogue profile never falls back.
constexpr bool device_rows_consistent() {
    for (const auto &d : kDevices) {
        if (used(d.machine) < 1 || used(d.ios_pool) < 3) {
            return false;
        }
        for (std::size_t k = 0; k < used(d.ios_pool); ++k) {
            bool found = false;
            for (const auto &b : kIosBuilds) {
                found = found || b.key == d.ios_pool[k];
            }
            if (!found) {
                return false;
            }
        }
    }
    return true;
}
static_assert(device_rows_consistent());

} // namespace orchard
