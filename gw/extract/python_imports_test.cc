/*
 * Checks what the Python import walk records for short pieces of source. Each row gives the code,
 * then the wanted imports as specifier, line, number of names and kind, and last, where there are
 * any, the count of dynamic import calls.
 */
#include <gtest/gtest.h>

#include "gw/extract/imports_testing.h"

namespace gw::extract {
namespace {

// A plain import gives one record per name, each counting 1. Function and try bodies are walked
// too, so nested imports appear in source order.
TEST(PythonImports, ImportStatements) {
  check_cases("pkg/mod.py", {
      {"plain", "import os", {{"os", 1, 1, kImport}}},
      {"several names, alias dropped", "import a.b as c, d", {{"a.b", 1, 1, kImport}, {"d", 1, 1, kImport}}},
      {"later line", "x = 1\n\nimport json", {{"json", 3, 1, kImport}}},
      {"inside blocks, document order",
       "def f():\n    import a\n    try:\n        import b\n    except ImportError:\n        import c\n",
       {{"a", 2, 1, kImport}, {"b", 4, 1, kImport}, {"c", 6, 1, kImport}}},
  });
}

// A from-import gives one record however many names it has. A wildcard counts as a name but adds
// no text, and a comment is not counted. A module ending in a dot gets no further one: ".." and
// "x" make "..x".
TEST(PythonImports, FromImports) {
  check_cases("pkg/mod.py", {
      {"names packed into one specifier", "from a.b import c, d", {{"a.b|a.b.c|a.b.d", 1, 2, kImport}}},
      {"current package", "from . import x", {{".|.x", 1, 1, kImport}}},
      {"parent package with a comment between names", "from .. import (x,\n    # note\n    y)",
       {{"..|..x|..y", 1, 2, kImport}}},
      {"relative module wildcard", "from .pkg import *", {{".pkg", 1, 1, kImport}}},
      {"parent wildcard", "from .. import *", {{"..", 1, 1, kImport}}},
      {"alias dropped", "from .pkg.sub import a as b", {{".pkg.sub|.pkg.sub.a", 1, 1, kImport}}},
      {"blank inside the relative name", "from . pkg import x", {{".pkg|.pkg.x", 1, 1, kImport}}},
      {"future import gives nothing", "from __future__ import annotations", {}},
  });
}

// A dotted name is its identifiers joined by '.', as Python reads it.
TEST(PythonImports, DottedNamesByTheirParts) {
  check_cases("src/domain/mod.py", {
      {"blanks around the dots", "from src . ui . button import b",
       {{"src.ui.button|src.ui.button.b", 1, 1, kImport}}},
      {"line continuation", "from src\\\n    .ui.button import b as c", {{"src.ui.button|src.ui.button.b", 1, 1, kImport}}},
      {"plain import", "import src . ui, os .\\\n path", {{"src.ui", 1, 1, kImport}, {"os.path", 1, 1, kImport}}},
      {"aliased", "import a . b as c", {{"a.b", 1, 1, kImport}}},
      {"relative, dots apart", "from . . ui import x", {{"..ui|..ui.x", 1, 1, kImport}}},
      {"relative, continued", "from .\\\n ui . button import x", {{".ui.button|.ui.button.x", 1, 1, kImport}}},
      {"three dots", "from ... import x", {{"...|...x", 1, 1, kImport}}},
      {"three dots apart", "from . .. import x", {{"...|...x", 1, 1, kImport}}},
  });
}

// Calls are counted by the function's text alone, so a literal argument counts too. Arguments are
// walked after a match, which is why the nested row gives 2.
TEST(PythonImports, DynamicImportsAreCounted) {
  check_cases("pkg/mod.py", {
      {"importlib", "import importlib\nm = importlib.import_module('x')", {{"importlib", 1, 1, kImport}}, 1},
      {"builtin", "m = __import__(n)", {}, 1},
      {"bare import_module", "m = import_module(n)", {}, 1},
      {"arguments are walked", "f(__import__(g(__import__('y'))))", {}, 2},
      {"other calls", "load('x')\nimportlib.reload(m)", {}, 0},
  });
}

}  // namespace
}  // namespace gw::extract
