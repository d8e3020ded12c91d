// The iPhone module's functions and the constants they use.
#pragma once

#include "frame/calls.h"
#include "frame/python.h"
#include "frame/signature.h"
#include "orchard/tables.h"

#include <cstddef>
#include <iterator>

namespace orchard {

/// Interned names, prepared once at exec.
struct Names {
    // Module-level names looked up at call time.
    PyObject *IOS_BUILDS, *LOCALES, *DEVICE_CONFIGS, *get_locale, *get_build,
        *generate_barcelona_version, *generate_timestamp, *_ua, *get_user_agent;
    // Keys of a device profile.
    PyObject *machine, *ios_pool, *scale, *resolution, *viewport, *locale;
    // Keys of an agent record.
    PyObject *ua, *mobile, *ios;
    PyObject *lines, *default_build; // "\n  - " and the default OS build
};

/// The names, and the numbers and pairs drawn from, prepared once at exec.
struct Constants : Names {
    PyObject *majors[std::size(kMajors)], *patch2s[std::size(kPatch2s)],
        *builds[std::size(kBuilds)], *build_numbers[std::size(frame::kAppBuildNumbers)];
    PyObject *patch1_bounds[std::size(kPatch1Bounds)];
    // The fixed locale pairs, in table order, and the English ones among them.
    PyObject *locales[std::size(frame::kLocales)], *english[std::size(frame::kEnglish)];
};
extern Constants k;

int prepare_constants() noexcept;
int prepare_tuples() noexcept;

extern const frame::FuncSpec kGetBuild, kGetLocale, kGenerateBarcelonaVersion, kGenerateTimestamp,
    kUa, kGetUserAgent, kGetRandomDevice, kListDevices;

} // namespace orchard
