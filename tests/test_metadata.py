"""What the two modules and their function objects carry: names, docstrings, annotations,
defaults and globals."""

import builtins
import importlib
import inspect
import os
import random
import unittest

import Guise.OrchardMask as m
import Guise.RobotMask as robot

from golden import FUNCTIONS, annotations_of

MODULES = (m, robot)


def functions_of(module):
    """The names the module binds to functions of either module, in namespace order."""
    owners = {module.__name__ for module in MODULES}
    return [name for name, value in vars(module).items()
            if callable(value) and not isinstance(value, type)
            and getattr(value, "__module__", None) in owners]


class FunctionMetadataTest(unittest.TestCase):

    def test_function_attributes(self):
        for module_name, name, doc, parameters, defaults, returns in FUNCTIONS:
            with self.subTest(function=f"{module_name}.{name}"):
                module = importlib.import_module(module_name)
                f = getattr(module, name)
                self.assertEqual(f.__name__, name)
                self.assertEqual(f.__qualname__, name)
                self.assertEqual(f.__module__, module_name)
                self.assertEqual(f.__doc__, doc)
                self.assertEqual(list(f.__annotations__.items()),
                                 annotations_of(parameters, returns))
                self.assertEqual(f.__defaults__, (None,) * defaults or None)
                self.assertIsNone(f.__kwdefaults__)
                self.assertIs(f.__globals__, vars(module))

    def test_every_function_is_in_the_table(self):
        # A function added to a module needs its row in FUNCTIONS; the table lists each
        # function under the module that defines it, in the order that module binds them.
        for module in MODULES:
            with self.subTest(module=module.__name__):
                listed = [name for module_name, name, *_ in FUNCTIONS
                          if module_name == module.__name__]
                own = [name for name in functions_of(module)
                       if getattr(module, name).__module__ == module.__name__]
                self.assertEqual(own, listed,
                                 "update FUNCTIONS in tests/golden.py (and the stub "
                                 f"python/Guise/{module.__name__.split('.')[1]}.pyi)")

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
        for module in MODULES:
            with self.subTest(module=module.__name__):
                self.assertIsNone(module.__doc__)
                self.assertEqual(module.__package__, "Guise")
                self.assertIs(vars(module)["__builtins__"], builtins)
                self.assertEqual(module.__file__, module.__spec__.origin)
                self.assertTrue(os.path.isfile(module.__file__))
                self.assertIs(module.__loader__, module.__spec__.loader)
                # An extension module is not a package: no search path is copied from the
                # import spec.
                self.assertNotIn("__path__", vars(module))
                self.assertIs(module.random, random)
        self.assertEqual(m.__name__, "Guise.OrchardMask")
        self.assertEqual(robot.__name__, "Guise.RobotMask")


if __name__ == "__main__":
    unittest.main()
