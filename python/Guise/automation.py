"""Companion helpers for driving a browser with the agents of ``Guise``.

Everything here is plain Python on top of the two extension modules; it adds no name to
them and never changes what or in which order they draw:

- :func:`seeded` runs a block of code with both modules drawing from a private generator
  in the current thread or asyncio task, so a reproducible run leaves the interpreter's
  shared ``random`` generator, and every other thread and task, alone;
- :func:`playwright_options` and :func:`puppeteer_options` turn an agent pair
  ``(name, record)`` of any kind (iPhone, Android or desktop) into the options a browser
  context or page wants;
- :func:`bcp47`, :func:`accept_language` and :func:`navigator_languages` turn a locale pair
  such as ``("en_US", "en")`` into the language values a browser sends;
- :func:`check_record` lists the disagreements between a record, its agent string and the
  catalogue entry it claims to come from;
- :func:`client_hints` gives the user-agent client hints that agree with an Android pair or
  a desktop Chrome or Edge pair;
- :func:`device_info` and :func:`find_devices` answer questions about the phone catalogues
  (what a name holds, which names fit some filters), so a caller can choose among names
  before asking the modules for a record;
- :func:`draw_device` does that choosing: it draws a phone among those that fit some filters
  and returns its agent pair;
- :func:`english_record` draws a pair with an English locale, of a kind or of one name, and
  :func:`can_be_english` tells whether a name can have one;
- :func:`browser_profile` gathers everything a browser must show for an agent pair of any
  kind (agent string, platform, languages, locale, time zone, screen, client hints, and
  what a Chromium cannot imitate of Safari or Firefox), and :func:`cdp_commands` (all of
  it, or what a Playwright or Puppeteer page's own options leave unset) and
  :func:`chromium_args` apply it to a Chromium, once :func:`check_profile` has found it to
  be one that browser_profile could have made.

Apart from :func:`seeded`, :func:`draw_device` and :func:`english_record`, none of these
functions draws a random number.
"""

# The public face of the browser helpers: each concern lives in a module of its own, and this
# module only gathers their public names.
from Guise._catalogue import (
    AndroidInfo,
    DeviceInfo,
    FormFactor,
    IPhoneInfo,
    can_be_english,
    device_info,
    draw_device,
    english_record,
    find_devices,
)
from Guise._checks import check_record
from Guise._hints import Brand, ClientHints, UserAgentMetadata, client_hints
from Guise._locales import TIME_ZONES, accept_language, bcp47, navigator_languages, time_zone
from Guise._profiles import (
    FLAG_LIMITS,
    BrowserProfile,
    CdpCommand,
    Client,
    NodePlaywrightOptions,
    PlaywrightOptions,
    ProfileLimit,
    PuppeteerMetadataOptions,
    PuppeteerOptions,
    PuppeteerViewport,
    Size,
    browser_profile,
    cdp_commands,
    check_profile,
    chromium_args,
    playwright_options,
    puppeteer_options,
)
from Guise._seeding import seeded

__all__ = [
    "seeded",
    "playwright_options",
    "puppeteer_options",
    "bcp47",
    "accept_language",
    "navigator_languages",
    "check_record",
    "client_hints",
    "device_info",
    "find_devices",
    "draw_device",
    "can_be_english",
    "english_record",
    "time_zone",
    "browser_profile",
    "check_profile",
    "cdp_commands",
    "chromium_args",
]
