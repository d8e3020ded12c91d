// The iPhone module's functions and the constants they use.
#pragma once

#include "frame/agent.h"
#include "frame/python.h"
#include "frame/signature.h"
#include "orchard/tables.h"

#include <cstddef>
#include <iterator>

namespace orchard {

/// Interned names, prepared once at exec.
struct Names {
    // Module-level names looked up at call time.
    PyObject *IOS_BUILDS, *DEVICE_CONFIGS, *get_locale, *get_build, *generate_barcelona_version,
        *generate_timestamp, *_ua, *get_user_agent;
    // Keys of a device profile and an agent record.
    PyObject *machine, *ios_pool, *scale, *resolution, *ios;
    PyObject *lines, *default_build; // "\n  - " and the default OS build
};

/// The names, and the numbers of the app version, prepared once at exec.
struct Constants : Names {
    PyObject *majors[std::size(kMajors)], *patch2s[std::size(kPatch2s)],
        *builds[std::size(kBuilds)], *patch1_bounds[std::size(kPatch1Bounds)];
};
extern Constants k;
/// The locale and app build number draws, with the module's locale pairs.
extern frame::AppDraws draws;

int prepare_constants() noexcept;

extern const frame::FuncSpec kGetBuild, kGetLocale, kGenerateBarcelonaVersion, kGenerateTimestamp,
    kUa, kGetUserAgent, kGetRandomDevice, kListDevices;

} // namespace orchard
