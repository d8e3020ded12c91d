"""Desktop browser agents, for the mixed picker's desktop branch."""

_CHROME = "131.0.0.0"

USER_AGENTS = {
    "Chrome Windows": {
        "ua": (
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
            f"(KHTML, like Gecko) Chrome/{_CHROME} Safari/537.36"
        ),
        "viewport": (1920, 1080),
        "mobile": False,
        "locale": ("en_US", "en"),
    },
    "Edge Windows": {
        "ua": (
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
            f"(KHTML, like Gecko) Chrome/{_CHROME} Safari/537.36 Edg/131.0.0.0"
        ),
        "viewport": (1536, 864),
        "mobile": False,
        "locale": ("en_US", "en"),
    },
    "Firefox Windows": {
        "ua": "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:133.0) Gecko/20100101 Firefox/133.0",
        "viewport": (1366, 768),
        "mobile": False,
        "locale": ("en_GB", "en"),
    },
    "Safari macOS": {
        "ua": (
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
            "(KHTML, like Gecko) Version/18.1 Safari/605.1.15"
        ),
        "viewport": (1440, 900),
        "mobile": False,
        "locale": ("en_US", "en"),
    },
    "Chrome macOS": {
        "ua": (
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
            f"(KHTML, like Gecko) Chrome/{_CHROME} Safari/537.36"
        ),
        "viewport": (1512, 982),
        "mobile": False,
        "locale": ("fr_FR", "fr"),
    },
    "Firefox Linux": {
        "ua": "Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0",
        "viewport": (1920, 1080),
        "mobile": False,
        "locale": ("de_DE", "de"),
    },
    "Chrome Linux": {
        "ua": (
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 "
            f"(KHTML, like Gecko) Chrome/{_CHROME} Safari/537.36"
        ),
        "viewport": (1600, 900),
        "mobile": False,
        "locale": ("en_US", "en"),
    },
}
