/*
 * Pins down which items the extractor reports for small TypeScript and JavaScript sources, and
 * which digests move when a source is edited. Tables of item cases go to check_item_cases, each
 * giving a source beside the names, kinds and export flags expected from it. The digest tests then
 * compare signature and body separately: one compares single items directly, the other hands a
 * shared base source to check_digests with rewritten and edited variants.
 */
#include <gtest/gtest.h>

#include "gw/extract/surface_testing.h"

namespace gw::extract {
namespace {

// Expected items stand in byte order of their names, not source order, so `Base` precedes `gen`
// and `{a, b}` comes last. A trailing false marks a name declared more than once in the source:
// `step` has a signature and a definition, which merge into one item. The abstract `run` is
// expected to give nothing at all.
TEST(ScriptSurface, Items) {
  check_item_cases(
      "m.ts",
      {
          {"exported or not by the export statement around the declaration",
           "function local() {}\nexport function shown() {}\nexport { local };\nexport * from './x';\n",
           {{"local", kFn, false}, {"shown", kFn, true}}},
          {"declaration kinds",
           "export interface Options { verbose: boolean }\n"
           "export type Id = string;\n"
           "export enum Color { Red }\n"
           "export function* gen() {}\n"
           "export abstract class Base { abstract run(): void; step(): void; step() {} }\n",
           {{"Base", kType, true},
            {"Base::step", kFn, true, false},
            {"Color", kConst, true},
            {"Id", kType, true},
            {"Options", kType, true},
            {"gen", kFn, true}}},
          {"variables: function values are functions, others constants",
           "export const f = (a) => a;\nlet g = function () {};\nvar h = 1, k;\nconst {a, b} = obj;\n",
           {{"f", kFn, true}, {"g", kFn, false}, {"h", kConst, false}, {"k", kConst, false},
            {"{a, b}", kConst, false}}},
          {"class members take the class's flag whatever their modifiers",
           "export class C {\n  private x = 1;\n  static y;\n  handler = () => {};\n  m() {}\n"
           "  constructor() {}\n}\n",
           {{"C", kType, true},
            {"C::constructor", kFn, true},
            {"C::handler", kFn, true},
            {"C::m", kFn, true},
            {"C::x", kConst, true},
            {"C::y", kConst, true}}},
          {"overloads are one unreliable item",
           "export function o(a: string): void;\nexport function o(a: number): void;\n"
           "export function o(a: any) {}\n",
           {{"o", kFn, true, false}}},
          {"a getter and a setter of one property are one unreliable item",
           "class P { get v() { return 1; } set v(x) {} }\n",
           {{"P", kType, false}, {"P::v", kFn, false, false}}},
          {"default exports of anonymous classes and expressions give nothing",
           "export default class {}\nexport default 42;\nexport default function () {}\n",
           {}},
          {"ambient declarations, namespaces, statements and imports give nothing",
           "import x from './x';\ndeclare const d: number;\nnamespace N { export const v = 1; }\n"
           "console.log(x);\n",
           {}},
      });
}

TEST(ScriptSurface, JavaScriptReadsWithTheTsxGrammar) {
  check_item_cases("m.jsx", {{"jsx in a function body",
                              "export function App() { return <div className=\"a\">{x}</div>; }\n",
                              {{"App", kFn, true}}}});
  // The directive and the `module.exports` assignment are plain statements and add no items; K
  // counts as exported because of the `export` keyword before the class.
  check_item_cases("m.js", {{"class field and method",
                             "'use strict';\nexport class K { n = 1; go() {} }\nmodule.exports = K;\n",
                             {{"K", kType, true}, {"K::go", kFn, true}, {"K::n", kConst, true}}}});
}

TEST(ScriptSurface, ArrowConstantSplitsSignatureAndBody) {
  // at(0) throws when a source yields no item, so a failed extraction ends the test instead of
  // reading past an empty list.
  auto item = [](std::string_view src) { return file_surface("m.ts", src).items.at(0); };
  SurfaceItem base = item("export const pick = (a: number) => a + 1;");
  SurfaceItem body = item("export const pick = (a: number) => a + 2;");
  SurfaceItem params = item("export const pick = (a: string) => a + 1;");
  SurfaceItem renamed = item("export const choose = (a: number) => a + 1;");
  EXPECT_EQ(base.kind, SurfaceKind::Function);
  // Only the literal after the arrow differs, 1 against 2, so the signature must hold still while
  // the body moves.
  EXPECT_EQ(base.signature_digest, body.signature_digest);
  EXPECT_NE(base.body_digest, body.body_digest);
  // The reverse case: the parameter type lies before the arrow, so the signature moves and the
  // body stays.
  EXPECT_NE(base.signature_digest, params.signature_digest);
  EXPECT_EQ(base.body_digest, params.body_digest);
  // The declared name is a signature token too, so a rename alone changes this digest.
  EXPECT_NE(base.signature_digest, renamed.signature_digest);
  // The body lies inside the declarator's value; the signature leaves it out.
  EXPECT_EQ(base.signature_digest, stream_digest({"pick", "=", "(", "a", ":", "number", ")", "=>"}));
}

// The edit cases below quote pieces of this text exactly, such as `read(path, mode);`, so
// rewording a quoted piece here means changing the case as well.
constexpr std::string_view kBase = R"(import { read } from "./io";

// The default limit.
export const LIMIT = 10;

/** Reads a whole file. */
export function load(path: string, mode = "r"): string {
  /* one call */
  return read(path, mode);
}

export const pick = (a: number, b: number) => (a > b ? a : b);

export class Store {
  private data = new Map<string, string>();

  get(key: string): string | undefined {
    return this.data.get(key);
  }
}

interface Options {
  verbose: boolean;
}
)";

// The first list holds rewrites that must leave the digests as they were; the second pairs each
// edit with the items it may change and the part that changes. Editing a member also changes its
// class, since the class body encloses the member's tokens, but only as Body. Renaming an arrow
// parameter touches both its declaration and its uses, hence Both.
TEST(ScriptSurface, DigestsFollowTokensNotLayout) {
  check_digests(
      "store.ts", kBase,
      {
          // Re-indented and rewrapped, comments removed.
          "import { read } from \"./io\";\nexport const LIMIT = 10;\nexport function load(\n    path: string,\n"
          "    mode = \"r\"): string { return read(path, mode); }\nexport const pick = (a: number, b: number) =>\n"
          "        (a > b ? a : b);\nexport class Store {\n    private data = new Map<string, string>();\n"
          "    get(key: string): string | undefined { return this.data.get(key); }\n}\n"
          "interface Options { verbose: boolean; }\n",
      },
      {
          {"function body edited", {{"read(path, mode);", "read(path, mode, 0);"}}, {{"load", Changed::Body}}},
          {"parameter type changed", {{"path: string", "path: String"}}, {{"load", Changed::Signature}}},
          {"method body edited changes the method and its class body",
           {{"this.data.get(key);", "this.data.get(key) ?? undefined;"}},
           {{"Store::get", Changed::Body}, {"Store", Changed::Body}}},
          {"field initialiser edited", {{"new Map<string, string>()", "new Map()"}},
           {{"Store::data", Changed::Body}, {"Store", Changed::Body}}},
          {"arrow parameter renamed",
           {{"(a: number, b: number) => (a > b ? a : b)", "(a: number, c: number) => (a > c ? a : c)"}},
           {{"pick", Changed::Both}}},
          {"interface member added", {{"verbose: boolean;", "verbose: boolean;\n  quiet: boolean;"}},
           {{"Options", Changed::Body}}},
      });
}

}  // namespace
}  // namespace gw::extract
