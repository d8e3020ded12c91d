"""The type stubs shipped beside the extension modules say what the modules hold: the same
names, functions with the same parameters, defaults and annotations (a record type where the
module says dict), tables and records whose contents fit their declared types, and re-exported
names bound to the very objects they name."""

import ast
import copy
import importlib
import inspect
import random
import types
import typing
import unittest
from pathlib import Path
from typing import Any

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot
import Guise.records as records
from Guise import _catalogue

MODULES = (orchard, robot)

#: The names a stub annotation may use, for evaluating it.
NAMESPACE = {"Any": Any, **{name: getattr(records, name) for name in records.__all__}}


def stub_path(module):
    return Path(module.__file__).with_name(module.__name__.rpartition(".")[2] + ".pyi")


def read_stub(module):
    path = stub_path(module)
    return ast.parse(path.read_text(encoding="utf-8"), filename=str(path))


def stub_names(tree):
    """name -> node for every name the stub gives the module. Imports count only in the
    re-export form `import x as x` / `from m import x as x`; others are the stub's own."""
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = node
        elif isinstance(node, ast.Assign):
            names.update((target.id, node) for target in node.targets)
        elif isinstance(node, (ast.Import, ast.ImportFrom)):
            names.update((alias.asname, node) for alias in node.names
                         if alias.asname == alias.name)
    return names


def fits(value, hint):
    """Whether value is of the type the hint names; builtin types must match exactly."""
    if hint is Any:
        return True
    if hint is None or hint is type(None):
        return value is None
    if typing.is_typeddict(hint):
        fields = typing.get_type_hints(hint)
        return (type(value) is dict and set(value) == set(fields)
                and all(fits(value[key], fields[key]) for key in fields))
    origin, args = typing.get_origin(hint), typing.get_args(hint)
    if origin is typing.Literal:
        return any(type(value) is type(arg) and value == arg for arg in args)
    if origin in (types.UnionType, typing.Union):
        return any(fits(value, arg) for arg in args)
    if origin is None:
        return type(value) is hint
    if type(value) is not origin:
        return False
    if origin is dict:
        return all(fits(k, args[0]) and fits(v, args[1]) for k, v in value.items())
    if origin is list:
        return all(fits(item, args[0]) for item in value)
    if origin is tuple:
        if len(args) == 2 and args[1] is Ellipsis:
            return all(fits(item, args[0]) for item in value)
        return len(value) == len(args) and all(map(fits, value, args))
    raise TypeError(f"no check for {hint!r}")


class RuntimeSpelling(ast.NodeTransformer):
    """Rewrites a stub annotation as the runtime annotation would write it: a record type is
    a `dict`, and so is a union of record types."""

    def visit_Name(self, node):
        if typing.is_typeddict(getattr(records, node.id, None)):
            return ast.Name("dict")
        return node

    def visit_BinOp(self, node):
        self.generic_visit(node)
        if isinstance(node.op, ast.BitOr) and ast.unparse(node.left) == ast.unparse(node.right):
            return node.left
        return node


def runtime_spelling(annotation):
    return ast.unparse(RuntimeSpelling().visit(copy.deepcopy(annotation)))


#: Calls whose results the stubs type with records: (module, function, arguments).
RECORD_CALLS = [
    (orchard, "get_user_agent", ("iPhone 15 Pro", False)),
    (orchard, "get_random_device", (True,)),
    (robot, "get_android_user_agent", (True, "Samsung Galaxy Tab S8")),
    (robot, "get_android_user_agent", (False,)),
    (robot, "get_random_android_device", (False,)),
    (robot, "get_random_agent", (False,)),
]


class StubTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.stubs = {module: read_stub(module) for module in MODULES}

    def test_package_is_marked_typed(self):
        for module in MODULES:
            with self.subTest(module=module.__name__):
                self.assertTrue(stub_path(module).is_file())
                self.assertTrue(stub_path(module).with_name("py.typed").is_file())

    def test_stub_names_are_the_module_names(self):
        for module, tree in self.stubs.items():
            with self.subTest(module=module.__name__):
                runtime = {name for name in vars(module)
                           if not (name.startswith("__") and name.endswith("__"))}
                self.assertEqual(set(stub_names(tree)), runtime,
                                 f"update the stub {stub_path(module).name} in python/Guise/")

    def test_functions_match_their_runtime_metadata(self):
        for module, tree in self.stubs.items():
            for node in tree.body:
                if not isinstance(node, ast.FunctionDef):
                    continue
                with self.subTest(function=f"{module.__name__}.{node.name}"):
                    self.check_function(module, node)

    def check_function(self, module, node):
        function = getattr(module, node.name)
        self.assertEqual(function.__module__, module.__name__)
        args = node.args
        # Every parameter may be passed by position or by keyword, and nothing else is taken.
        self.assertEqual((args.posonlyargs, args.vararg, args.kwonlyargs, args.kwarg),
                         ([], None, [], None))
        parameters = list(inspect.signature(function).parameters.values())
        self.assertEqual([a.arg for a in args.args], [p.name for p in parameters])

        # Defaults: the stub's trailing defaults are None, as the function's are.
        stub_defaults = [ast.literal_eval(d) for d in args.defaults]
        self.assertEqual(tuple(stub_defaults) or None, function.__defaults__)

        annotations = function.__annotations__
        defaults = dict(zip([a.arg for a in args.args][len(args.args) - len(args.defaults):],
                            stub_defaults))
        for arg in args.args:
            written = ast.unparse(arg.annotation) if arg.annotation else None
            runtime = annotations.get(arg.arg)
            if arg.arg in defaults and runtime is not None and written == f"{runtime} | None":
                continue  # the stub spells out what a None default implies
            self.assertEqual(written, runtime, f"annotation of {arg.arg}")
        # The stub may say which dict (a record type) or which tuple where the module says
        # dict or tuple; read with the record types as dict, it says what the module says.
        written, runtime = runtime_spelling(node.returns), annotations["return"]
        if "[" not in runtime and written.startswith(f"{runtime}["):
            written = runtime
        self.assertEqual(written, runtime, "return annotation")
        self.assertEqual(set(annotations) - {"return"},
                         {a.arg for a in args.args if a.annotation})

    def test_tables_fit_their_declared_types(self):
        namespace = NAMESPACE
        for module, tree in self.stubs.items():
            for node in tree.body:
                if not isinstance(node, ast.AnnAssign):
                    continue
                name = node.target.id
                with self.subTest(table=f"{module.__name__}.{name}"):
                    hint = eval(ast.unparse(node.annotation), namespace)
                    value = getattr(module, name)
                    self.assertTrue(value, "an empty table fits any declared type")
                    self.assertTrue(fits(value, hint), f"{name} does not fit {hint}")

    def test_records_fit_their_declared_types(self):
        returns = {(module, node.name): eval(ast.unparse(node.returns), NAMESPACE)
                   for module, tree in self.stubs.items() for node in tree.body
                   if isinstance(node, ast.FunctionDef)}
        random.seed(15)
        for module, name, args in RECORD_CALLS:
            hint = returns[module, name]
            with self.subTest(function=name, args=args):
                self.assertIn("Record", str(hint))
                # Enough calls for the mixed picker to give every kind.
                for _ in range(60):
                    result = getattr(module, name)(*args)
                    self.assertTrue(fits(result, hint), f"{result!r} does not fit {hint}")

    def test_reexports_are_the_objects_they_name(self):
        for module, tree in self.stubs.items():
            for node in tree.body:
                for alias in getattr(node, "names", ()):
                    if alias.asname != alias.name:
                        continue  # not a re-export
                    with self.subTest(name=f"{module.__name__}.{alias.asname}"):
                        if isinstance(node, ast.Import):
                            expected = importlib.import_module(alias.name)
                        else:
                            source = importlib.import_module(
                                "." * node.level + (node.module or ""), module.__package__)
                            expected = getattr(source, alias.name)
                        self.assertIs(getattr(module, alias.asname), expected)


class AutomationTypesTest(unittest.TestCase):
    """The pure-Python companion module is typed inline: every public function says the types
    of all its parameters and of what it returns."""

    def test_public_functions_are_fully_annotated(self):
        import Guise.automation as automation

        for name in automation.__all__:
            with self.subTest(name=name):
                hints = typing.get_type_hints(getattr(automation, name))
                params = inspect.signature(getattr(automation, name)).parameters
                self.assertEqual(set(hints) - {"return"}, set(params))
                self.assertIn("return", hints)

    def test_results_fit_their_declared_types(self):
        import Guise.automation as automation

        random.seed(15)
        pairs = [robot.get_random_agent(False) for _ in range(60)]
        self.assertEqual({_catalogue.record_kind(record) for _, record in pairs},
                         {"iPhone", "Android", "desktop"})
        calls = []  # (function, arguments)
        for name, record in pairs:
            calls += [(automation.playwright_options, (name, record)),
                      (automation.puppeteer_options, (name, record)),
                      (automation.client_hints, (name, record)),
                      (automation.check_record, (name, record))]
            if _catalogue.record_kind(record) != "desktop":
                profile = automation.browser_profile(name, record)
                calls += [(automation.browser_profile, (name, record)),
                          (automation.device_info, (name,)),
                          (automation.cdp_commands, (profile,)),
                          (automation.chromium_args, (profile,))]
        for kind in ("iphone", "android"):
            calls.append((automation.draw_device, {"kind": kind}))
        for function, args in calls:
            declared = typing.get_type_hints(function)["return"]
            with self.subTest(function=function.__name__, args=args):
                result = function(**args) if isinstance(args, dict) else function(*args)
                self.assertTrue(fits(result, declared), f"{result!r} does not fit {declared}")


if __name__ == "__main__":
    unittest.main()
