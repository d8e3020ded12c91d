"""Android agents: device profiles, build families, selection, and the mixed picker."""

import random as random
from datetime import datetime as datetime, timezone as timezone
from typing import Any

from .OrchardMask import (
    generate_barcelona_version as generate_barcelona_version,
    get_random_device as get_random_device,
)
from .tracker import track_usage as track_usage
from .records import AndroidRecord, DesktopRecord, IPhoneRecord

#: The desktop profiles of Guise.BureauMask: name -> record ("ua", "viewport", "mobile", "locale").
USER_AGENTS: dict[str, DesktopRecord]
#: The browser engine versions an Android agent string can carry.
_ANDROID_CHROME_VERSIONS: list[str]
#: The 30 (locale code, language) pairs, ("en_US", "en") first.
LOCALES: list[tuple[str, str]]
#: Build family -> its build entries ("build", "models").
_ANDROID_BUILDS: dict[str, list[dict[str, Any]]]
#: Device name -> its profiles ("model_pool", "build_family", "android_pool", "dpi", ...).
_ANDROID_DEVICE_CONFIGS: dict[str, list[dict[str, Any]]]

def _locale(isEN: bool) -> tuple[str, str]: ...
def _barcelona_version() -> str: ...
def _timestamp() -> int: ...
def _build_android_ua(
    model: str,
    build: str,
    android_version: str,
    api_level: str,
    dpi: str,
    resolution: str,
    manufacturer: str,
    codename: str,
    chipset: str,
    locale: tuple | None,
) -> str: ...
def get_android_user_agent(isEN: bool, device_name: str | None = None) -> AndroidRecord: ...
def get_random_android_device(isEn: bool) -> tuple[str, AndroidRecord]: ...
def list_android_devices() -> list[str]: ...
def get_random_agent(isEn: bool) -> tuple[str, IPhoneRecord | AndroidRecord | DesktopRecord]: ...
