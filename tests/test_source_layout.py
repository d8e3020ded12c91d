"""The C++ sources call only downward: no file of src/ includes, directly or through others, a
file that includes it back.

A header and its source file are one unit (frame/host.h and frame/host.cpp are frame/host), so
two source files that call into each other, each through the other's header, form a loop too.
"""

import re
import unittest
from pathlib import Path

SRC = Path(__file__).resolve().parent.parent / "src"

#: An include of one of the project's own files: `#include "frame/ref.h"`.
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)


def unit(name):
    """The unit of a file of src/: its path without the extension."""
    return name.rsplit(".", 1)[0]


def include_graph(files):
    """Each unit and the other units it includes, from {path relative to src/: text}."""
    graph = {}
    for name, text in files.items():
        includes = graph.setdefault(unit(name), set())
        includes.update(unit(target) for target in INCLUDE.findall(text)
                        if unit(target) != unit(name))
    return graph


def find_loop(graph):
    """A list of units that include one another in a loop (the first repeated last), or None."""
    done, path = set(), []

    def visit(node):
        if node in path:
            return path[path.index(node):] + [node]
        if node in done:
            return None
        path.append(node)
        for target in sorted(graph.get(node, ())):
            loop = visit(target)
            if loop:
                return loop
        path.pop()
        done.add(node)
        return None

    for node in sorted(graph):
        loop = visit(node)
        if loop:
            return loop
    return None


def source_texts():
    return {path.relative_to(SRC).as_posix(): path.read_text()
            for path in sorted(SRC.rglob("*")) if path.suffix in (".h", ".cpp")}


class FindLoopTest(unittest.TestCase):
    CASES = [
        ("layered", {"a.h": '#include "b.h"\n', "a.cpp": '#include "a.h"\n#include "c.h"\n',
                     "b.h": '#include "c.h"\n', "c.h": ""}, None),
        ("sources calling each other", {"a.h": "", "a.cpp": '#include "a.h"\n#include "b.h"\n',
                                        "b.h": "", "b.cpp": '  #  include "a.h"\n'},
         ["a", "b", "a"]),
        ("header including its dependent", {"t.h": '#include "d.h"\n', "d.h": '#include "t.h"\n'},
         ["d", "t", "d"]),
        ("three units", {"a.cpp": '#include "b.h"\n', "b.cpp": '#include "c.h"\n',
                         "c.cpp": '#include "a.h"\n'}, ["a", "b", "c", "a"]),
        ("system headers", {"a.cpp": "#include <a.h>\n// #include \"b.h\"\n",
                            "b.cpp": '#include "a.h"\n'}, None),
    ]

    def test_cases(self):
        for label, files, loop in self.CASES:
            with self.subTest(label):
                self.assertEqual(find_loop(include_graph(files)), loop)


class SourceLayoutTest(unittest.TestCase):
    def test_no_include_loop(self):
        self.assertIsNone(find_loop(include_graph(source_texts())))

    def test_includes_name_files_of_src(self):
        # A quoted include is one of the project's files, so the graph above sees every one.
        for name, text in source_texts().items():
            for target in INCLUDE.findall(text):
                with self.subTest(file=name, include=target):
                    self.assertTrue((SRC / target).is_file())


if __name__ == "__main__":
    unittest.main()
