// The Android module's functions and the constants they use.
#pragma once

#include "frame/agent.h"
#include "frame/agent_data.h"
#include "frame/python.h"
#include "frame/signature.h"

#include <iterator>

namespace robot {

/// Interned names, prepared once at exec.
struct Names {
    // Module-level names looked up at call time.
    PyObject *datetime, *timezone, *USER_AGENTS, *get_random_device, *generate_barcelona_version,
        *track_usage, *_ANDROID_CHROME_VERSIONS, *_locale, *_ANDROID_BUILDS, *_barcelona_version,
        *_timestamp, *_build_android_ua, *_ANDROID_DEVICE_CONFIGS, *get_android_user_agent,
        *get_random_android_device, *list_android_devices;
    // Keys of a device profile, a build entry and an agent record.
    PyObject *model_pool, *build_family, *android_pool, *dpi, *resolution, *manufacturer, *chipset,
        *build, *models, *android, *model;
    // Attributes of the host's clock.
    PyObject *now, *utc, *isoformat;
};

/// The names, and the odds of the mixed picker, prepared once at exec.
struct Constants : Names {
    PyObject *iphone_odds, *android_odds;
};
extern Constants k;
/// The locale and app build number draws, with the module's locale pairs.
extern frame::AppDraws draws;

int prepare_constants() noexcept;

extern const frame::FuncSpec kLocale, kBarcelonaVersion, kTimestamp, kBuildAndroidUa,
    kGetAndroidUserAgent, kGetRandomAndroidDevice, kListAndroidDevices, kGetRandomAgent;

} // namespace robot
