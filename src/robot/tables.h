// Constant data of the Android module. Plain structs only, each with the list of its fields:
// host objects are made from these rows in the module's exec slot, in the order the rows stand
// here, and each field becomes what its entry in the list says.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "frame/fields.h"

namespace robot {

struct ModelPair {
    std::string_view model, codename;
};

struct VersionPair {
    std::string_view version, api_level;
};

/// One build entry of a family; entries of one family stand together, families in table order.
struct BuildEntry {
    std::string_view family;
    std::string_view build;
    std::array<std::string_view, 3> models; // ends at the first empty entry
};
/// _ANDROID_BUILDS: each family to the list of its entries, an entry being a dict of these
/// fields in this order.
inline constexpr auto kBuildFields = frame::fields_of<BuildEntry>(
    frame::key_field(&BuildEntry::family), frame::str_field("build", &BuildEntry::build),
    frame::str_list_field("models", &BuildEntry::models));

/// One device name with its single profile. Pools end at the first empty entry.
struct DeviceRow {
    std::string_view name;
    std::array<ModelPair, 2> model_pool;
    std::string_view build_family;
    std::array<VersionPair, 5> android_pool;
    std::string_view dpi, resolution;
    int viewport_width, viewport_height;
    std::string_view manufacturer, chipset;
};
/// _ANDROID_DEVICE_CONFIGS: each name to a one-element list of its profile, a dict of these
/// fields in this order; no Android profile fixes a locale.
inline constexpr auto kProfileFields = frame::fields_of<DeviceRow>(
    frame::key_field(&DeviceRow::name),
    frame::str_pair_list_field("model_pool", &DeviceRow::model_pool, &ModelPair::model,
                               &ModelPair::codename),
    frame::str_field("build_family", &DeviceRow::build_family),
    frame::str_pair_list_field("android_pool", &DeviceRow::android_pool, &VersionPair::version,
                               &VersionPair::api_level),
    frame::str_field("dpi", &DeviceRow::dpi),
    frame::str_field("resolution", &DeviceRow::resolution),
    frame::int_pair_field("viewport", &DeviceRow::viewport_width, &DeviceRow::viewport_height),
    frame::str_field("manufacturer", &DeviceRow::manufacturer),
    frame::str_field("chipset", &DeviceRow::chipset), frame::none_field<DeviceRow>("locale"));

inline constexpr std::string_view kChromeVersions[] = {"145.0.7478.30", "146.0.7680.164"};

/// The mixed picker's odds of an iPhone, an Android and a desktop agent, in a hundred: one
/// uniform draw below the first threshold is an iPhone, below the second an Android. They are
/// the package's file picker_odds.inc (python/ is on this module's include path), which the
/// command line's help reads as installed.
inline constexpr int kPickerOdds[] = {
#include <Guise/picker_odds.inc>
};
static_assert(std::size(kPickerOdds) == 3 &&
                  kPickerOdds[0] + kPickerOdds[1] + kPickerOdds[2] == 100,
              "three odds, which add up to a hundred");
inline constexpr double kIphoneBelow = kPickerOdds[0] / 100.0;
inline constexpr double kAndroidBelow = (kPickerOdds[0] + kPickerOdds[1]) / 100.0;

} // namespace robot
