"""Locale pairs as a browser shows them: language tags, ``navigator.languages``, the
Accept-Language header, and a time zone for the pair's region."""

import re
from collections.abc import Sequence

__all__ = ["bcp47", "navigator_languages", "accept_language", "time_zone", "TIME_ZONES"]

#: A language tag as :func:`bcp47` writes it: a language of two or three letters in lower
#: case, then an optional script (title case), region (two capitals or three digits) and
#: variants (five to eight letters or digits, or a digit and three more), in that order.
#: Each subtag is a run of letters or digits bounded by "-" or the end, so matching is linear.
LANGUAGE_TAG = re.compile(
    r"[a-z]{2,3}(?:-[A-Z][a-z]{3})?(?:-(?:[A-Z]{2}|[0-9]{3}))?"
    r"(?:-(?:[a-z0-9]{5,8}|[0-9][a-z0-9]{3}))*"
)


#: The longest language tag that :data:`LANGUAGE_TAG` is tried on.
MAX_TAG = 64


def is_language_tag(value: object) -> bool:
    """Whether ``value`` is a str (exactly) that :data:`LANGUAGE_TAG` matches in full."""
    return (type(value) is str and len(value) <= MAX_TAG
            and LANGUAGE_TAG.fullmatch(value) is not None)


def split_pair(pair):
    """Return (code, language) from a locale pair, or raise ValueError for anything else."""
    if isinstance(pair, (str, bytes)) or not isinstance(pair, Sequence) or len(pair) != 2:
        raise ValueError(f"expected a locale pair such as ('en_US', 'en'), got {pair!r}")
    code, lang = pair
    if not isinstance(code, str) or not isinstance(lang, str) or not (code or lang):
        raise ValueError(f"expected a locale pair such as ('en_US', 'en'), got {pair!r}")
    return code, lang


def language_tag(text):
    """Write a locale code ("en_US", "zh-hant-tw") as a BCP 47 tag with the usual letter case."""
    subtags = [s for s in re.split(r"[_-]", text) if s]
    if not subtags or not all(s.isascii() and s.isalnum() for s in subtags):
        raise ValueError(f"not a locale code: {text!r}")
    out = [subtags[0].lower()]
    for s in subtags[1:]:
        if len(s) == 2 and s.isalpha() or len(s) == 3 and s.isdigit():
            out.append(s.upper())  # region
        elif len(s) == 4 and s.isalpha():
            out.append(s.title())  # script
        else:
            out.append(s.lower())
    return "-".join(out)


def bcp47(pair: Sequence[str]) -> str:
    """Return the BCP 47 language tag of a locale pair: ``("en_US", "en")`` gives ``"en-US"``.

    The tag is made from the locale code (the first item), with "_" written as "-", the
    language in lower case and a region in upper case; a pair with an empty code gives the
    language alone.  Raises ValueError for anything that is not a pair of strings.
    """
    code, lang = split_pair(pair)
    return language_tag(code or lang)


def navigator_languages(pair: Sequence[str]) -> list[str]:
    """Return the ``navigator.languages`` list of a locale pair: ``["en-US", "en"]``.

    The full tag comes first, then the bare language; the language is left out when it is
    the tag itself (a pair such as ``("en", "en")`` gives ``["en"]``).
    """
    code, lang = split_pair(pair)
    tags = [language_tag(code or lang)]
    if lang and language_tag(lang) not in tags:
        tags.append(language_tag(lang))
    return tags


def accept_language(pair: Sequence[str]) -> str:
    """Return the ``Accept-Language`` header value of a locale pair: ``"en-US,en;q=0.9"``.

    The languages of :func:`navigator_languages`, the first without a weight and each later
    one with a weight 0.1 lower than the one before, as browsers write it.
    """
    return weighted(navigator_languages(pair))


def weighted(tags: Sequence[str]) -> str:
    """The Accept-Language value of a list of tags: the first without a weight, each later one
    0.1 lower than the one before."""
    return ",".join(tag if i == 0 else f"{tag};q={(10 - i) / 10:.1f}"
                    for i, tag in enumerate(tags))


#: One representative time zone for the region of each locale of the catalogues.
TIME_ZONES = {
    "US": "America/New_York",
    "GB": "Europe/London",
    "FR": "Europe/Paris",
    "DE": "Europe/Berlin",
    "ES": "Europe/Madrid",
    "BR": "America/Sao_Paulo",
    "IT": "Europe/Rome",
    "JP": "Asia/Tokyo",
    "KR": "Asia/Seoul",
    "CN": "Asia/Shanghai",
    "TW": "Asia/Taipei",
    "SA": "Asia/Riyadh",
    "RU": "Europe/Moscow",
    "TR": "Europe/Istanbul",
    "NL": "Europe/Amsterdam",
    "PL": "Europe/Warsaw",
    "SE": "Europe/Stockholm",
    "DK": "Europe/Copenhagen",
    "NO": "Europe/Oslo",
    "FI": "Europe/Helsinki",
    "ID": "Asia/Jakarta",
    "MY": "Asia/Kuala_Lumpur",
    "TH": "Asia/Bangkok",
    "VN": "Asia/Ho_Chi_Minh",
    "IN": "Asia/Kolkata",
    "UA": "Europe/Kyiv",
    "RO": "Europe/Bucharest",
    "CZ": "Europe/Prague",
    "HU": "Europe/Budapest",
    "GR": "Europe/Athens",
}


def time_zone(pair: Sequence[str]) -> str:
    """Return the time zone of a locale pair's region: ``("uk_UA", "uk")`` gives "Europe/Kyiv".

    One representative zone per region (``TIME_ZONES``): the capital's or the largest
    city's.  Raises ValueError for a pair without a region, or with a region not listed.
    """
    tag = bcp47(pair)
    region = next((s for s in tag.split("-")[1:] if len(s) == 2 and s.isupper()), None)
    if region not in TIME_ZONES:
        raise ValueError(f"no time zone for the locale {tag!r}: its region is not one of "
                         f"{', '.join(TIME_ZONES)}")
    return TIME_ZONES[region]
