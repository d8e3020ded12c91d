// The Android module's functions and the constants they use.
#pragma once

#include "frame/calls.h"
#include "frame/data.h"
#include "frame/python.h"
#include "frame/signature.h"

#include <iterator>

namespace robot {

/// Interned names, prepared once at exec.
struct Names {
    // Module-level names looked up at call time.
    PyObject *datetime, *timezone, *USER_AGENTS, *get_random_device, *generate_barcelona_version,
        *track_usage, *_ANDROID_CHROME_VERSIONS, *LOCALES, *_locale, *_ANDROID_BUILDS,
        *_barcelona_version, *_timestamp, *_build_android_ua, *_ANDROID_DEVICE_CONFIGS,
        *get_android_user_agent, *get_random_android_device, *list_android_devices;
    // Keys of a device profile, a build entry and an agent record.
    PyObject *model_pool, *build_family, *android_pool, *dpi, *resolution, *viewport,
        *manufacturer, *chipset, *locale, *build, *models, *ua, *mobile, *android, *model;
    // Attributes of the host's clock.
    PyObject *now, *utc, *isoformat;
};

/// The names, and the numbers and pairs drawn from, prepared once at exec.
struct Constants : Names {
    PyObject *build_numbers[std::size(frame::kAppBuildNumbers)];
    PyObject *iphone_odds, *android_odds;
    // The fixed locale pairs, in table order, and the English ones among them.
    PyObject *locales[std::size(frame::kLocales)], *english[std::size(frame::kEnglish)];
};
extern Constants k;

int prepare_constants() noexcept;
int prepare_tuples() noexcept;

extern const frame::FuncSpec kLocale, kBarcelonaVersion, kTimestamp, kBuildAndroidUa,
    kGetAndroidUserAgent, kGetRandomAndroidDevice, kListAndroidDevices, kGetRandomAgent;

} // namespace robot
