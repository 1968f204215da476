/*
 * Checks the imports found in TypeScript and JavaScript source by walk_script_imports. An expected
 * import is a specifier, its line, the number of names it brings in and its kind; a number after
 * the list is the count of imports whose target cannot be read. The tables run through
 * check_cases, and the path given there or to parse_file_imports selects the grammar. Backslashes
 * are doubled in the snippets so that the script source itself receives the escape.
 */
#include <gtest/gtest.h>

#include "gw/extract/imports_testing.h"

namespace gw::extract {
namespace {

TEST(ScriptImports, ImportStatements) {
  // The count comes from the specifier nodes and is raised to at least 1. A default import has no
  // such node, so `import a, { b, c }` expects 2 and a side-effect import still expects 1. The
  // type marker is looked for among the statement's direct children, which keeps the `type` key of
  // import attributes out of it.
  check_cases("src/a.ts", {
      {"default import", "import x from './util';", {{"./util", 1, 1, kImport}}},
      {"side-effect import", "import './side';", {{"./side", 1, 1, kImport}}},
      {"named imports count each name", "import { a, b, c as d } from './x';", {{"./x", 1, 3, kImport}}},
      {"default import adds nothing to the count", "import a, { b, c } from './x';",
       {{"./x", 1, 2, kImport}}},
      {"namespace import", "import * as ns from './x';", {{"./x", 1, 1, kImport}}},
      {"empty specifier", "import x from '';", {{"", 1, 1, kImport}}},
      {"double quotes", "import x from \"pkg/sub\";", {{"pkg/sub", 1, 1, kImport}}},
      {"import attributes are no type marker", "import d from './d.json' with { type: 'json' };",
       {{"./d.json", 1, 1, kImport}}},
      {"import-equals require", "import fs = require('./legacy');", {{"./legacy", 1, 1, kImport}}},
      {"statement on a later line", "\n\n// note\nimport x from './x';", {{"./x", 4, 1, kImport}}},
  });
}

TEST(ScriptImports, TypeOnlyImports) {
  // Without a marker on the statement, the import is type-only when it has at least one braced
  // name, each is marked, and no default or namespace import stands beside them. `import {}` fails
  // the first condition: zero marked of zero names must not count as all.
  check_cases("src/a.ts", {
      {"import type", "import type { A } from './t';", {{"./t", 1, 1, kTypeOnly}}},
      {"import type default", "import type A from './t';", {{"./t", 1, 1, kTypeOnly}}},
      {"every name marked", "import { type A, type B } from './t';", {{"./t", 1, 2, kTypeOnly}}},
      {"one runtime name", "import { type A, B } from './t';", {{"./t", 1, 2, kImport}}},
      // The default import is a runtime value even when every braced name is a type.
      {"runtime default beside type names", "import D, { type A } from './t';", {{"./t", 1, 1, kImport}}},
      {"no names at all", "import {} from './t';", {{"./t", 1, 1, kImport}}},
      {"import type equals require", "import type T = require('./t');", {{"./t", 1, 1, kTypeOnly}}},
  });
}

TEST(ScriptImports, ReExports) {
  // For exports the marker on the statement alone decides, so `export { type A }` stays a runtime
  // import, unlike its import counterpart. An export without a source adds neither an import nor
  // an unreadable target, but its children are still walked, which finds the require in an
  // exported declaration.
  check_cases("src/a.ts", {
      {"named re-export", "export { a } from './x';", {{"./x", 1, 1, kImport}}},
      {"names and aliases", "export { a, b as c } from './x';", {{"./x", 1, 2, kImport}}},
      {"star re-export", "export * from './x';", {{"./x", 1, 1, kImport}}},
      {"namespace re-export", "export * as ns from './x';", {{"./x", 1, 1, kImport}}},
      {"type marker on a specifier does not count", "export { type A } from './t';", {{"./t", 1, 1, kImport}}},
      {"export type", "export type { A, B } from './t';", {{"./t", 1, 2, kTypeOnly}}},
      {"export without source", "const a = 1;\nexport { a };", {}},
      {"exported declaration is walked", "export const x = require('./a');", {{"./a", 1, 1, kImport}}},
  });
}

TEST(ScriptImports, Calls) {
  // Template literals are accepted for import() but not for require(), where even a plain one
  // counts as unreadable. A call without arguments is skipped before anything is counted. In the
  // nested row the outer argument is a call, not a literal, which gives the 1, while the inner
  // call is examined by itself and gives the import.
  check_cases("src/a.ts", {
      {"dynamic import", "const m = await import('./m');", {{"./m", 1, 1, kDynamic}}},
      {"require", "const r = require('./r');", {{"./r", 1, 1, kImport}}},
      {"require with a variable", "const r = require(name);", {}, 1},
      {"import with a template string", "const m = import(`./${x}`);", {}, 1},
      {"template string without substitutions", "const m = import(`./nested/static.js`);",
       {{"./nested/static.js", 1, 1, kDynamic}}},
      {"template string with a substitution after the text", "import(`./locale/${lang}.js`);", {}, 1},
      {"empty template string", "import(``);", {{"", 1, 1, kDynamic}}},
      {"template string spread over lines", "import(\n  `./m`\n);", {{"./m", 1, 1, kDynamic}}},
      {"require of a template string is no literal", "const r = require(`./r`);", {}, 1},
      {"concatenation", "const r = require('./a' + b);", {}, 1},
      {"require without arguments", "require();", {}, 0},
      {"bundler comment before the specifier", "import(/* webpackChunkName: \"x\" */ './x');",
       {{"./x", 1, 1, kDynamic}}},
      {"only the first argument counts", "require('./a', './b');", {{"./a", 1, 1, kImport}}},
      {"method named require", "loader.require('./x');", {}},
      {"other function", "load('./x');", {}},
      {"call on a later line", "f();\nif (x) {\n  require('./late');\n}", {{"./late", 3, 1, kImport}}},
      {"nested calls are all examined", "require(require('./inner'));", {{"./inner", 1, 1, kImport}}, 1},
  });
}

// A specifier is the value of its literal, as the runtime reads it.
TEST(ScriptImports, EscapesAreDecoded) {
  check_cases("src/domain/a.ts", {
      {"\\u", "import { b } from '\\u002e\\u002e/ui/button';", {{"../ui/button", 1, 1, kImport}}},
      {"\\x", "import { b } from \"\\x2e\\x2E/ui/button\";", {{"../ui/button", 1, 1, kImport}}},
      {"\\u{}", "import { b } from '\\u{2e}\\u{00000002E}/ui';", {{"../ui", 1, 1, kImport}}},
      {"between plain text", "import x from './a\\u0041b';", {{"./aAb", 1, 1, kImport}}},
      {"legacy octal", "import { b } from '\\056\\56/ui/button';", {{"../ui/button", 1, 1, kImport}}},
      {"octal from 4 takes two digits", "import x from './\\477';", {{"./'7", 1, 1, kImport}}},
      {"\\8 and \\9 stand for the digit", "import x from './v\\8\\9';", {{"./v89", 1, 1, kImport}}},
      {"single-character escapes", "import x from './a\\tb\\'c\\\\';", {{"./a\tb'c\\", 1, 1, kImport}}},
      {"any other character stands for itself", "import { b } from '\\.\\.\\/ui\\/button';",
       {{"../ui/button", 1, 1, kImport}}},
      {"line continuation", "import { b } from '../ui/\\\nbutton';", {{"../ui/button", 1, 1, kImport}}},
      {"line continuation after CR LF", "import { b } from '../ui/\\\r\nbutton';", {{"../ui/button", 1, 1, kImport}}},
      {"line continuation by a line separator", "import { b } from '../ui/\\\u2028button';",
       {{"../ui/button", 1, 1, kImport}}},
      {"surrogate pair", "import x from './\\uD83D\\uDE00';", {{"./\U0001F600", 1, 1, kImport}}},
      {"surrogate pair in two forms", "import x from './\\u{D83D}\\uDE00';", {{"./\U0001F600", 1, 1, kImport}}},
      {"re-export", "export * from '\\x2e/x';", {{"./x", 1, 1, kImport}}},
      {"require", "const b = require('\\u002e\\u002e/ui/button');", {{"../ui/button", 1, 1, kImport}}},
      {"import()", "const m = import('\\x2e/m');", {{"./m", 1, 1, kDynamic}}},
      {"template literal", "const m = import(`\\x2e/m\\u{2e}js`);", {{"./m.js", 1, 1, kDynamic}}},
      {"template literal line continuation", "import(`./\\\nm`);", {{"./m", 1, 1, kDynamic}}},
  });
}

// What names no module gives no import, and counts with the imports whose
// target cannot be read: Node cannot load it either. A surrogate half alone is
// what Node makes of it in a file path, U+FFFD.
TEST(ScriptImports, SpecifiersThatNameNoModule) {
  // NUL is looked for among the decoded characters, so \0, \x00 and \000 are refused alike. A high
  // half pairs only with a low half right after it; in the reversed row neither finds its partner,
  // and each becomes its own U+FFFD.
  check_cases("src/domain/a.js", {
      {"lone high surrogate", "import x from '../ui/\\uD800';", {{"../ui/\uFFFD", 1, 1, kImport}}},
      {"lone low surrogate", "import x from '../ui/\\u{DC00}.js';", {{"../ui/\uFFFD.js", 1, 1, kImport}}},
      {"halves the wrong way round", "import x from './\\uDE00\\uD83D';", {{"./\uFFFD\uFFFD", 1, 1, kImport}}},
      {"NUL from \\0", "import { b } from '../ui/button\\0';", {}, 1},
      {"NUL from \\x00", "const b = require('../ui/button\\x00.js');", {}, 1},
      {"NUL from octal", "export * from '../ui/button\\000';", {}, 1},
      {"past U+10FFFF", "import x from './\\u{110000}';", {}, 1},
      {"\\u{} without digits", "import x from './\\u{}';", {}, 1},
      {"short \\u", "import x from './\\u12';", {}, 1},
      {"\\x without hex digits", "import { b } from '../ui/\\xZZbutton';", {}, 1},
      {"octal escape in a template literal", "import(`\\056\\056/ui/button`);", {}, 1},
      {"\\8 in a template literal", "import(`./\\8`);", {}, 1},
  });
}

TEST(ScriptImports, WalkOrderIsLastSiblingFirst) {
  // Nodes are examined after their children in document order and the list is then reversed, so a,
  // b, c comes out as c, b, a. The rows in the other tables with several imports would have to
  // follow the same order.
  check_cases("src/a.js", {
      {"three top-level imports",
       "import a from './a';\nimport b from './b';\nimport c from './c';",
       {{"./c", 3, 1, kImport}, {"./b", 2, 1, kImport}, {"./a", 1, 1, kImport}}},
      {"nested require after the import",
       "import a from './a';\nfunction f() {\n  return [require('./b'), require('./c')];\n}",
       {{"./c", 3, 1, kImport}, {"./b", 3, 1, kImport}, {"./a", 1, 1, kImport}}},
  });
}

TEST(ScriptImports, JavaScriptAndTsxUseTheTsxGrammar) {
  // The div element needs a grammar that knows JSX, and the require inside it shows that the walk
  // reaches into the markup.
  const char* jsx = "import React from 'react';\nexport const A = () => <div>{require('./b')}</div>;";
  for (const char* path : {"a.js", "a.jsx", "a.mjs", "a.cjs", "a.tsx"}) {
    FileFacts facts = parse_file_imports(0, path, jsx);
    std::vector<RawImport> want = {{"./b", 2, 1, kImport}, {"react", 1, 1, kImport}};
    EXPECT_EQ(facts.imports, want) << path;
  }
  // A type assertion in angle brackets is TypeScript, not JSX.
  FileFacts ts = parse_file_imports(0, "a.mts", "const x = <T>require('./y');");
  // Under a JSX grammar `<T>` would open an element, so finding the require shows that .mts is
  // parsed without JSX.
  EXPECT_EQ(ts.imports, (std::vector<RawImport>{{"./y", 1, 1, kImport}}));
}

TEST(ScriptImports, SyntaxErrorsKeepWhatParsed) {
  // In the second row the marker is not a direct child of the export statement, where the type
  // check looks, so the re-export is expected as a runtime import.
  check_cases("src/a.ts", {
      {"statements around broken ones", "let x = (1 + ;\nimport ok from './ok';\nclass {\n",
       {{"./ok", 2, 1, kImport}}},
      {"type marker inside an error node", "export type * from './t';", {{"./t", 1, 1, kImport}}},
  });
}

}  // namespace
}  // namespace gw::extract
