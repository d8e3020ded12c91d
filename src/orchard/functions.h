// The iPhone module's functions and the constants they use.
#pragma once

#include "frame/calls.h"
#include "frame/python.h"
#include "frame/signature.h"

#include <cstddef>

namespace orchard {

/// Interned names, text pieces and numbers, prepared once at exec.
struct Constants {
    // Module-level names looked up at call time.
    PyObject *IOS_BUILDS, *LOCALES, *DEVICE_CONFIGS, *get_locale, *get_build,
        *generate_barcelona_version, *generate_timestamp, *_ua, *get_user_agent;
    // Keys of a device profile.
    PyObject *machine, *ios_pool, *scale, *resolution, *viewport, *locale;
    // Keys of an agent record.
    PyObject *ua, *mobile, *ios;
    PyObject *lines, *default_build; // "\n  - " and the default OS build
    // Numbers drawn from.
    PyObject *majors[3], *patch2s[6], *builds[4], *build_numbers[3], *zero, *patch1_max;
    // Fixed pieces of the agent string and the app version.
    frame::Text head, after_key, barcelona, open, ios_label, sep, scale_label, tail_label, close,
        dot, minor;
    // The fixed locale pairs, in table order.
    PyObject *locales[30];
};
extern Constants k;

int prepare_constants() noexcept;
int prepare_tuples() noexcept;

extern const frame::FuncSpec kGetBuild, kGetLocale, kGenerateBarcelonaVersion, kGenerateTimestamp,
    kUa, kGetUserAgent, kGetRandomDevice, kListDevices;

} // namespace orchard
