"""The module functions work with the standard tools as Python functions do: inspect.signature,
typing.get_type_hints, help() and pydoc, pickle and copy, and multiprocessing workers."""

import copy
import inspect
import multiprocessing
import operator
import pickle
import pydoc
import textwrap
import typing
import unittest

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot

from golden import FUNCTIONS as TABLE
from golden import signature_of

# Every function, with its signature as str(inspect.signature(f)) writes it. The string form
# shows names, defaults, string annotations (quoted) and, by '/' or '*', any parameter kind
# other than positional-or-keyword.
SIGNATURES = {
    ({"Guise.OrchardMask": orchard, "Guise.RobotMask": robot}[module], name):
        signature_of(parameters, defaults, returns)
    for module, name, _doc, parameters, defaults, returns in TABLE
}

FUNCTIONS = [getattr(module, name) for module, name in SIGNATURES]


class SignatureTest(unittest.TestCase):

    def test_signatures(self):
        for (module, name), expected in SIGNATURES.items():
            with self.subTest(function=f"{module.__name__}.{name}"):
                signature = inspect.signature(getattr(module, name))
                self.assertEqual(str(signature), expected)
                for parameter in signature.parameters.values():
                    self.assertIs(parameter.kind, inspect.Parameter.POSITIONAL_OR_KEYWORD)
                    # A default, where there is one, is None itself, not its text.
                    self.assertIn(parameter.default, (None, inspect.Parameter.empty))

    def test_type_hints_evaluate_in_the_module_namespace(self):
        # get_type_hints resolves the annotation strings through __globals__.
        cases = {
            robot.get_android_user_agent: {"isEN": bool, "device_name": str | None,
                                           "return": dict},
            robot._locale: {"isEN": bool, "return": tuple[str, str]},
            orchard._ua: {"ios_key": str, "scale": str, "resolution": str, "locale": tuple,
                          "return": str},
            orchard.list_devices: {"return": list[str]},
        }
        for function, hints in cases.items():
            with self.subTest(function=function.__name__):
                self.assertEqual(typing.get_type_hints(function), hints)


class HelpTest(unittest.TestCase):

    #: The public functions each module defines.
    PUBLIC = {module: [name for owner, name in SIGNATURES
                       if owner is module and not name.startswith("_")]
              for module in (orchard, robot)}

    def test_module_help_lists_public_functions_with_signature_and_docstring(self):
        for module, names in self.PUBLIC.items():
            text = pydoc.render_doc(module, renderer=pydoc.plaintext)
            for name in names:
                with self.subTest(module=module.__name__, function=name):
                    function = getattr(module, name)
                    entry = (f"    {name}{inspect.signature(function)}\n"
                             + textwrap.indent(function.__doc__, " " * 8))
                    self.assertIn(entry, text)

    def test_function_help(self):
        for function in (orchard.list_devices, robot.get_android_user_agent, orchard._ua):
            with self.subTest(function=function.__name__):
                text = pydoc.render_doc(function, renderer=pydoc.plaintext)
                self.assertIn(f"function in module {function.__module__}", text)
                self.assertIn(f"{function.__name__}{inspect.signature(function)}\n"
                              + textwrap.indent(function.__doc__, " " * 4), text)


class PickleTest(unittest.TestCase):

    def test_functions_pickle_and_copy_by_reference(self):
        for function in FUNCTIONS:
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                with self.subTest(function=function.__qualname__, protocol=protocol):
                    self.assertIs(pickle.loads(pickle.dumps(function, protocol)), function)
            with self.subTest(function=function.__qualname__, copy=True):
                self.assertIs(copy.copy(function), function)
                self.assertIs(copy.deepcopy(function), function)

    def test_imported_function_pickles_as_its_own_module(self):
        # RobotMask binds OrchardMask's function: both names give the one object back.
        self.assertIs(pickle.loads(pickle.dumps(robot.get_random_device)),
                      orchard.get_random_device)


class MultiprocessingTest(unittest.TestCase):

    def test_functions_as_spawned_worker_targets_and_arguments(self):
        context = multiprocessing.get_context("spawn")
        with context.Pool(2) as pool:
            # As the task itself ...
            self.assertEqual(pool.apply_async(orchard.list_devices).get(timeout=300),
                             orchard.list_devices())
            # ... and as a pickled argument of another task.
            results = pool.map_async(operator.call,
                                     [orchard.list_devices, robot.list_android_devices])
            self.assertEqual(results.get(timeout=300),
                             [orchard.list_devices(), robot.list_android_devices()])

    def test_function_as_process_target(self):
        process = multiprocessing.get_context("spawn").Process(target=robot.list_android_devices)
        process.start()
        process.join(timeout=300)
        if process.is_alive():
            process.kill()
            process.join()
            self.fail("the worker did not finish")
        self.assertEqual(process.exitcode, 0)


if __name__ == "__main__":
    unittest.main()
