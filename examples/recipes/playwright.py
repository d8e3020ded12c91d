"""Recipe: a Guise browser profile in a Python Playwright browser context.

    pip install playwright          (then no `playwright install`: use your own Chromium)
    python -m Guise iphone --seed 7 --format profile > profile.json
    python playwright.py profile.json https://example.org/

The same recipe as playwright.js, in Python Playwright's spelling: the context options carry
what Playwright applies to every page, frame and worker itself (viewport, screen, scale
factor, mobile layout, touch, locale and time zone); each page's own DevTools session gets
what the options cannot say (navigator.platform, the whole language list, the profile's
client-hint metadata, the number of touch points) and only that.  The calls it makes -- and
so the DevTools traffic -- are the Node recipe's, call for call; what neither reaches
(popups before their session opens, frames from another site, workers) is in
docs/recipes.md.
"""

import json
import sys

# Python Playwright's name of each context option the recipe sets, and Node's.
OPTION_NAMES = {"viewport": "viewport", "screen": "screen",
                "device_scale_factor": "deviceScaleFactor", "is_mobile": "isMobile",
                "has_touch": "hasTouch", "locale": "locale", "timezone_id": "timezoneId",
                "extra_http_headers": "extraHTTPHeaders"}


def context_options(p):
    """The context options of a profile (the CLI's `--format profile` JSON).  No user_agent:
    with one, Playwright sends client hints of its own making (Chromium's brands, and hints
    for an iPhone, which sends none)."""
    return {
        "viewport": p["viewport"], "screen": p["screen"],
        "device_scale_factor": p["device_scale_factor"], "is_mobile": p["mobile"],
        "has_touch": p["touch"], "locale": p["locale"], "timezone_id": p["timezone"],
        # The locale option alone makes the Accept-Language of every request the bare locale.
        "extra_http_headers": {"Accept-Language": p["accept_language"]},
    }


def page_commands(p):
    """The commands a page's own session sends: what the options leave out."""
    agent = {"userAgent": p["user_agent"], "acceptLanguage": ",".join(p["languages"]),
             "platform": p["platform"]}
    # An iPhone profile has no metadata: leave the key out (null is refused).
    if p["user_agent_metadata"]:
        agent["userAgentMetadata"] = p["user_agent_metadata"]
    # Chromium takes 1 to 16 touch points only; with touch off (a desktop) the page reports
    # none.
    touch = ({"enabled": True, "maxTouchPoints": p["max_touch_points"]} if p["touch"]
             else {"enabled": False})
    return [("Emulation.setUserAgentOverride", agent),
            ("Emulation.setTouchEmulationEnabled", touch)]


def apply_to_page(context, page, profile):
    session = context.new_cdp_session(page)
    for method, params in page_commands(profile):
        session.send(method, params)


def apply_profile(browser, profile):
    """A new context of ``browser`` that holds the profile: every page it opens gets its own
    commands as it appears (context.new_page() returns once they are sent)."""
    context = browser.new_context(**context_options(profile))
    context.on("page", lambda page: apply_to_page(context, page, profile))
    return context


def main(argv):
    """python playwright.py PROFILE.json URL: opens URL with the profile and prints what the
    page sees."""
    from playwright.sync_api import sync_playwright

    if len(argv) != 3:
        raise SystemExit("usage: python playwright.py PROFILE.json URL")
    with open(argv[1], encoding="utf-8") as f:
        profile = json.load(f)
    with sync_playwright() as p:
        browser = p.chromium.launch(
            executable_path="/usr/bin/chromium", headless=True,
            args=["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run"])
        try:
            page = apply_profile(browser, profile).new_page()
            page.goto(argv[2])
            print(json.dumps(page.evaluate("""() => ({
              userAgent: navigator.userAgent, platform: navigator.platform,
              languages: navigator.languages,
              timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone})""")))
        finally:
            browser.close()


if __name__ == "__main__":
    main(sys.argv)
