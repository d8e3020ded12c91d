"""Page helpers for the browser tests: one page opened, loaded and read at a time, over the
package's DevTools client, and the one rule for finding the browser."""

import os
import shutil
import signal
import unittest
from pathlib import Path
from typing import Any

from Guise._devtools import Browser, BrowserError
from Guise._probe_run import script_value


def unavailable(message: str) -> None:
    """Skip the tests that need what ``message`` says is missing, or fail them where CI
    (GUISE_REQUIRE_BROWSER=1) installed it and they must run."""
    if os.environ.get("GUISE_REQUIRE_BROWSER") == "1":
        raise AssertionError(message)
    raise unittest.SkipTest(message)


def skip_without_browsers() -> None:
    """Skip where browser tests must not run: the sanitized build, whose extension code a
    browser does not exercise, or GUISE_NO_BROWSER=1."""
    if os.environ.get("GUISE_SANITIZED") == "1":
        raise unittest.SkipTest("the sanitized build: a browser exercises no extension code")
    if os.environ.get("GUISE_NO_BROWSER") == "1":
        raise unittest.SkipTest("GUISE_NO_BROWSER=1")


def browser_path() -> str:
    """The Chromium the tests drive: GUISE_BROWSER, else `chromium` on the PATH; the tests are
    skipped (or failed, in CI) without one."""
    skip_without_browsers()
    path = os.environ.get("GUISE_BROWSER") or shutil.which("chromium")
    if path is None:
        unavailable("no chromium on the PATH: install it (apt-get install chromium) or name one "
                    "in GUISE_BROWSER")
    return path


#: The Node clients the recipes need, at the versions .ci/run installs.
NODE_PACKAGES = ("puppeteer-core", "playwright-core")


def node_clients() -> tuple[str, Path]:
    """Node and the node_modules folder that holds both clients (GUISE_NODE_MODULES, default
    /opt/guise-node/node_modules); the tests are skipped (or failed, in CI) without them."""
    node = shutil.which("node")
    modules = Path(os.environ.get("GUISE_NODE_MODULES", "/opt/guise-node/node_modules"))
    missing = [name for name in NODE_PACKAGES if not (modules / name / "package.json").is_file()]
    if node is None:
        unavailable("no node on the PATH (apt-get install nodejs)")
    if missing:
        unavailable(f"{', '.join(missing)} not in {modules}: install them (see docs/recipes.md) "
                    "or name their node_modules folder in GUISE_NODE_MODULES")
    return node, modules


def marked_processes(variable: str, mark: str) -> list[int]:
    """The live processes (zombies do not count) whose environment holds variable=mark: what
    a test started, with all that those started in turn."""
    wanted = f"{variable}={mark}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                if f.read().rsplit(b")", 1)[1].split()[0] in (b"Z", b"X"):
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(int(entry))
        except (OSError, IndexError):
            continue
    return found


def kill_marked(mark: str) -> None:
    """Kill every process whose environment carries GUISE_RECIPE_RUN=mark: what a Node client
    started, should it be cut short."""
    for pid in marked_processes("GUISE_RECIPE_RUN", mark):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def open_page(browser: Browser) -> tuple[str, str, str]:
    """Open a fresh browser context with one blank page; return (context, target, session)."""
    context = browser.send("Target.createBrowserContext", {"disposeOnDetach": True})
    context_id = context["browserContextId"]
    target = browser.send("Target.createTarget",
                          {"url": "about:blank", "browserContextId": context_id})
    target_id = target["targetId"]
    session = browser.send("Target.attachToTarget", {"targetId": target_id, "flatten": True})
    return context_id, target_id, session["sessionId"]


def close_page(browser: Browser, context_id: str, target_id: str, session_id: str) -> None:
    """Close a page and its browser context opened by :func:`open_page`."""
    try:
        browser.send("Target.closeTarget", {"targetId": target_id})
        browser.send("Target.disposeBrowserContext", {"browserContextId": context_id})
    finally:
        browser.drop_events(session_id)


def load(browser: Browser, session_id: str, url: str) -> None:
    """Navigate a page and wait for its load event."""
    browser.send("Page.enable", session_id=session_id)
    result = browser.send("Page.navigate", {"url": url}, session_id=session_id)
    if result.get("errorText"):
        raise BrowserError(f"cannot load {url}: {result['errorText']}")
    browser.wait_event("Page.loadEventFired", session_id)


def evaluate(browser: Browser, session_id: str, expression: str) -> Any:
    """Run a script in the page (awaiting a promise) and return its JSON value."""
    return script_value(browser.send("Runtime.evaluate",
                                      {"expression": expression, "awaitPromise": True,
                                       "returnByValue": True}, session_id=session_id))
