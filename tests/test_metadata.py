"""What the OrchardMask module and its function objects carry: names, docstrings, annotations,
defaults and globals."""

import builtins
import inspect
import os
import random
import unittest

import Guise.OrchardMask as m


# name -> (docstring, annotations in order, defaults)
FUNCTIONS = {
    "get_build": (
        "get_build(str ios_key: str) -> str",
        [("ios_key", "str"), ("return", "str")],
        None,
    ),
    "get_locale": (
        "get_locale(bool isEn: bool) -> tuple",
        [("isEn", "bool"), ("return", "tuple")],
        None,
    ),
    "generate_barcelona_version": (
        "generate_barcelona_version() -> str",
        [("return", "str")],
        None,
    ),
    "generate_timestamp": (
        "generate_timestamp() -> int",
        [("return", "int")],
        None,
    ),
    "_ua": (
        "_ua(machine_id, str ios_key: str, str scale: str, str resolution: str,"
        " tuple locale: tuple = None) -> str",
        [("ios_key", "str"), ("scale", "str"), ("resolution", "str"), ("locale", "tuple"),
         ("return", "str")],
        (None,),
    ),
    "get_user_agent": (
        "get_user_agent(str device_name: str, bool isEn: bool) -> dict",
        [("device_name", "str"), ("isEn", "bool"), ("return", "dict")],
        None,
    ),
    "get_random_device": (
        "get_random_device(isEn) -> tuple\n\n"
        "Retourne un (nom, config) al\u00e9atoire parmi tous les appareils.",
        [("return", "tuple")],
        None,
    ),
    "list_devices": (
        "list_devices() -> list[str]\n\n"
        "Retourne la liste de tous les appareils disponibles.",
        [("return", "list[str]")],
        None,
    ),
}

class FunctionMetadataTest(unittest.TestCase):

    def test_function_attributes(self):
        for name, (doc, annotations, defaults) in FUNCTIONS.items():
            with self.subTest(function=name):
                f = getattr(m, name)
                self.assertEqual(f.__name__, name)
                self.assertEqual(f.__qualname__, name)
                self.assertEqual(f.__module__, "Guise.OrchardMask")
                self.assertEqual(f.__doc__, doc)
                self.assertEqual(list(f.__annotations__.items()), annotations)
                self.assertEqual(f.__defaults__, defaults)
                self.assertIsNone(f.__kwdefaults__)
                self.assertIs(f.__globals__, vars(m))

    def test_annotations_are_one_dict_that_keeps_edits(self):
        f = m.get_build
        annotations = f.__annotations__
        self.assertIs(f.__annotations__, annotations)
        saved = dict(annotations)
        self.addCleanup(lambda: (annotations.clear(), annotations.update(saved)))
        annotations["ios_key"] = "bytes"
        self.assertEqual(str(inspect.signature(f)), "(ios_key: 'bytes') -> 'str'")
        for statement in ("f.__annotations__ = {}", "del f.__annotations__"):
            with self.subTest(statement), \
                    self.assertRaisesRegex(AttributeError, "^readonly attribute$"):
                exec(statement, {"f": f})
        self.assertIs(f.__annotations__, annotations)


class ModuleNamespaceTest(unittest.TestCase):

    def test_module_attributes(self):
        self.assertIsNone(m.__doc__)
        self.assertEqual(m.__name__, "Guise.OrchardMask")
        self.assertEqual(m.__package__, "Guise")
        self.assertIs(vars(m)["__builtins__"], builtins)
        self.assertEqual(m.__file__, m.__spec__.origin)
        self.assertTrue(os.path.isfile(m.__file__))
        self.assertIs(m.__loader__, m.__spec__.loader)
        # An extension module is not a package: no search path is copied from the import spec.
        self.assertNotIn("__path__", vars(m))
        self.assertIs(m.random, random)


if __name__ == "__main__":
    unittest.main()
