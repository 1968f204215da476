/*
 * Checks function shapes and shingle scores on small Python, TypeScript and Rust sources, all
 * through the public functions. Source text goes through shapes_of, which turns a missing parse
 * into a recorded failure, and the resulting tokens then feed direct comparisons, shingle_set and
 * shingle_similarity. The table tests run several sources in one test body, so their messages
 * carry the case name or path. Expected token lists pin the exact walk, so a change in how a
 * grammar node is reduced shows up here as a changed list.
 */
#include "gw/extract/shape.h"

#include <gtest/gtest.h>

#include <utility>

#include <string>
#include <string_view>
#include <vector>

#include "gw/extract/surface_testing.h"

namespace gw::extract {
namespace {

using Tokens = std::vector<std::string>;

// The shapes of a source, which must parse.
std::vector<FunctionShape> shapes_of(std::string_view path, std::string_view source) {
  // An empty optional fails the test but does not stop it, and the caller then gets an empty list,
  // so callers check the size before they index.
  auto shapes = function_shapes(path, source);
  EXPECT_TRUE(shapes.has_value()) << path;
  return shapes.value_or(std::vector<FunctionShape>{});
}

// The one shape named `name`.
FunctionShape shape_named(std::string_view path, std::string_view source, std::string_view name) {
  // The temporary list lives until the loop ends, and returning through the reference copies the
  // shape out of it.
  for (FunctionShape& s : shapes_of(path, source)) {
    if (s.name == name) return s;
  }
  ADD_FAILURE() << "no shape " << name << " in\n" << source;
  return {};
}

// Each row pins one reduction rule, and every source holds exactly one function, so the first
// shape is the one under test.
TEST(FunctionShape, TokensLiteralsAndCounts) {
  struct Case {
    std::string_view name;
    std::string_view path;
    std::string_view source;
    // Numbering starts in the body, not in the parameter list: f(a, b) has a as V0 because the
    // body uses it first. Field and callee names draw on the same numbers, so y?.z followed by
    // g(null) gives V1, V2 and V3.
    Tokens tokens;
    // Holds only what became a placeholder. Python's None turns into L? and is listed,
    // TypeScript's null and undefined stay as tokens and are not, and Rust's None is numbered like
    // any other identifier.
    Tokens literals;
    // The else-if row expects 5 for two ifs, two elses and one ternary; the elif row expects 3 for
    // one if and two elifs.
    uint32_t branches;
    // The TypeScript row expects 4: x == null, the bare null condition, y?.z and x === undefined.
    // Passing null to g adds nothing.
    uint32_t null_checks;
  };
  // Literals keep their source spelling, quotes and prefixes included. The f-string row shows both
  // outcomes: f"a{x}" breaks into pieces so that x gets a number, while f"b" becomes one L$.
  const Case cases[] = {
      {"Python: docstring and comments out, None compared with is", "a.py",
       "def f(a, b):\n    \"\"\"Doc.\"\"\"\n    # note\n    if a is None: return b\n    return a\n",
       {"if", "V0", "is", "L?", ":", "return", "V1", "return", "V0"}, {"None"}, 1, 1},
      {"Python: is not is one operator node of two leaves", "a.py",
       "def f(a):\n    return a is not None\n", {"return", "V0", "is", "not", "L?"}, {"None"}, 0, 1},
      {"Python: None as a call argument is no check; literals by class", "a.py",
       "def f():\n    g(None, 1, 2.5, True, 'x')\n",
       {"V0", "(", "L?", ",", "L#", ",", "L#", ",", "L?", ",", "L$", ")"},
       {"None", "1", "2.5", "True", "'x'"}, 0, 0},
      {"Python: if with two elif parts", "a.py",
       "def f(a):\n    if a: pass\n    elif a > 1: pass\n    elif a > 2: pass\n",
       {"if", "V0", ":", "pass", "elif", "V0", ">", "L#", ":", "pass", "elif", "V0", ">", "L#", ":", "pass"},
       {"1", "2"}, 3, 0},
      {"Python: f-string with an expression is walked into, one without is one literal", "a.py",
       "def f(x):\n    return f\"a{x}\" + f\"b\"\n",
       {"return", "f\"", "a", "{", "V0", "}", "\"", "+", "L$"}, {"f\"b\""}, 0, 0},
      {"Python: match cases and except clauses are branches", "a.py",
       "def f(x):\n    match x:\n        case 1: pass\n        case _: pass\n    try: pass\n"
       "    except E: pass\n",
       {"match", "V0", ":", "case", "L#", ":", "pass", "case", "_", ":", "pass", "try", ":", "pass", "except",
        "V1", ":", "pass"},
       {"1"}, 4, 0},
      {"TypeScript: null checks by comparison, condition and optional chain", "a.ts",
       "function f(x, y) { if (x == null) return; if (null) {} y?.z; g(null); return x === undefined; }",
       {"{",  "if", "(", "V0", "==", "null", ")", "return", ";",  "if",  "(", "null", ")", "{", "}", "V1", "?.",
        "V2", ";",  "V3", "(", "null", ")", ";", "return", "V0", "===", "undefined", ";", "}"},
       {}, 2, 4},
      {"TypeScript: else-if chain and ternary", "a.ts",
       "function f(a) { if (a) {} else if (!a) {} else {} return a ? 1 : 2; }",
       {"{", "if", "(", "V0", ")", "{", "}", "else", "if", "(", "!", "V0", ")", "{", "}", "else", "{", "}",
        "return", "V0", "?", "L#", ":", "L#", ";", "}"},
       {"1", "2"}, 5, 0},
      {"TypeScript: switch cases are branches, the default is not", "a.ts",
       "function f(x) { switch (x) { case 1: break; case 2: break; default: } }",
       {"{", "switch", "(", "V0", ")", "{", "case", "L#", ":", "break", ";", "case", "L#", ":", "break", ";",
        "default", ":", "}", "}"},
       {"1", "2"}, 3, 0},
      {"TypeScript: template literals; type keywords stay as written", "a.ts",
       "function f(x) { const a: string = `p${x}`; const b: number = `q`; }",
       {"{", "const", "V0", ":", "string", "=", "`", "p", "${", "V1", "}", "`", ";", "const", "V2", ":",
        "number", "=", "L$", ";", "}"},
       {"`q`"}, 0, 0},
      {"TypeScript: a directive string is left out", "a.ts", "function f() { 'use strict'; return this; }",
       {"{", "return", "this", ";", "}"}, {}, 0, 0},
      {"Rust: strings, raw strings and characters are one literal each", "a.rs",
       "fn f() { let s = \"a\\n\"; let r = r#\"x\"#; let c = 'c'; let b = b\"y\"; }",
       {"{", "let", "V0", "=", "L$", ";", "let", "V1", "=", "L$", ";", "let", "V2", "=", "L$", ";", "let", "V3",
        "=", "L$", ";", "}"},
       {"\"a\\n\"", "r#\"x\"#", "'c'", "b\"y\""}, 0, 0},
      {"Rust: is_none and a None comparison count, a None pattern does not", "a.rs",
       "fn f(o: Option<u8>) -> u8 { if o.is_none() || o == None { return 0; } match o { Some(v) => v, None => "
       "1 } }",
       {"{", "if", "V0", ".", "V1", "(", ")", "||", "V0", "==", "V2", "{", "return", "L#", ";", "}", "match",
        "V0", "{", "V3", "(", "V4", ")", "=>", "V4", ",", "V2", "=>", "L#", "}", "}"},
       {"0", "1"}, 4, 2},
      {"Rust: booleans and numbers", "a.rs", "fn f() -> bool { let n = 1.5 + 2; true }",
       {"{", "let", "V0", "=", "L#", "+", "L#", ";", "L?", "}"}, {"1.5", "2", "true"}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<FunctionShape> shapes = shapes_of(c.path, c.source);
    // Stops the test before front() would read an empty list.
    ASSERT_FALSE(shapes.empty()) << c.name;
    const FunctionShape& s = shapes.front();
    EXPECT_EQ(s.tokens, c.tokens) << c.name;
    EXPECT_EQ(s.literals, c.literals) << c.name;
    EXPECT_EQ(s.branches, c.branches) << c.name;
    EXPECT_EQ(s.null_checks, c.null_checks) << c.name;
  }
}

// The second a gets V0 again instead of a new V2, which is how a; b; a stays distinct from a; b;
// c.
TEST(FunctionShape, RepeatedNamesSharePlaceholders) {
  FunctionShape s = shape_named("a.ts", "function f() { a; b; a; }", "f");
  EXPECT_EQ(s.tokens, (Tokens{"{", "V0", ";", "V1", ";", "V0", ";", "}"}));
}

// Each pair is the same logic under other names, numbers, comments and line breaks, so the tokens
// must match exactly while the literals must not.
TEST(FunctionShape, NamesLiteralsCommentsAndLayoutDoNotMatter) {
  struct Pair {
    std::string_view path;
    std::string_view a;
    std::string_view b;
  };
  // A new row needs a number or string that differs inside the body, or the last check fails:
  // these use 0 against 10, 7 and 9.
  const Pair pairs[] = {
      {"a.py",
       "def total(items, rate=0.5):\n    \"\"\"Sum it.\"\"\"\n    s = 0\n    for it in items:\n        s += it * rate\n"
       "    return s\n",
       "def amount(rows, k=2):\n    # no docstring here\n    acc = 10\n    for r in rows: acc += r * k\n"
       "    return acc\n"},
      {"a.ts",
       "function total(items: number[]): number {\n  let s = 0; // start\n  for (const it of items) s += it;\n"
       "  return s;\n}\n",
       "function amount(rows: number[]): number { /* sum */ let acc = 7;\n  for (const r of rows)\n"
       "    acc += r;\n  return acc; }\n"},
      {"a.rs",
       "fn total(items: &[u32]) -> u32 {\n    // sum\n    let mut s = 0;\n    for it in items { s += it; }\n"
       "    s\n}\n",
       "fn amount(rows: &[u32]) -> u32 { let mut acc = 9; for r in rows { acc += r; } acc }\n"},
  };
  for (const Pair& p : pairs) {
    std::vector<FunctionShape> a = shapes_of(p.path, p.a);
    std::vector<FunctionShape> b = shapes_of(p.path, p.b);
    ASSERT_EQ(a.size(), 1u) << p.path;
    ASSERT_EQ(b.size(), 1u) << p.path;
    EXPECT_EQ(a[0].tokens, b[0].tokens) << p.path;
    EXPECT_EQ(shingle_set(a[0].tokens), shingle_set(b[0].tokens)) << p.path;
    EXPECT_NE(a[0].literals, b[0].literals) << p.path;
  }
}

// Pins the order callers see: later siblings first, an enclosing function before the ones inside
// it, and no entry for a signature without a body.
TEST(FunctionShapes, WalkOrderNestingAndBodiless) {
  const std::string_view ts =
      "interface I { m(): void; }\n"
      "function outer() {\n  const inner = () => 1;\n  return inner;\n}\n"
      "class C { a() { return 2; } }\n";
  std::vector<FunctionShape> shapes = shapes_of("a.ts", ts);
  // Depth first, later siblings first; the interface method has no body.
  ASSERT_EQ(shapes.size(), 3u);
  // Method a comes last in the text but first in the list, because the walk takes the class before
  // outer.
  EXPECT_EQ(shapes[0].name, "a");
  EXPECT_EQ(shapes[0].line, 6u);
  EXPECT_EQ(shapes[1].name, "outer");
  EXPECT_EQ(shapes[1].line, 2u);
  EXPECT_EQ(shapes[2].name, "");  // the arrow function
  EXPECT_EQ(shapes[2].line, 3u);
  // The arrow's body is the bare expression 1, so there are no braces, and its parameter list and
  // => appear only in the outer shape.
  EXPECT_EQ(shapes[2].tokens, (Tokens{"L#"}));
  // The inner function's tokens also count in the outer one.
  EXPECT_EQ(shapes[1].tokens,
            (Tokens{"{", "const", "V0", "=", "(", ")", "=>", "L#", ";", "return", "V0", ";", "}"}));

  std::vector<FunctionShape> rust = shapes_of("a.rs", "trait T { fn no_body(&self); fn with_body(&self) {} }\n");
  ASSERT_EQ(rust.size(), 1u);
  EXPECT_EQ(rust[0].name, "with_body");

  std::vector<FunctionShape> py = shapes_of("a.py", "def f():\n    def g():\n        return 1\n    return g\n");
  ASSERT_EQ(py.size(), 2u);
  EXPECT_EQ(py[0].name, "f");
  EXPECT_EQ(py[1].name, "g");
}

// Separates no answer from an empty answer: a file that cannot be read as a known language gives
// nullopt, a parsed file without functions gives an empty list.
TEST(FunctionShapes, NoneWithoutALanguageOrText) {
  EXPECT_FALSE(function_shapes("a.txt", "def f(): pass").has_value());
  // The byte 0xC3 opens a two-byte UTF-8 sequence, and the quote after it is no continuation byte,
  // so the text is not valid UTF-8.
  EXPECT_FALSE(function_shapes("a.py", std::string("def f(): return '\xc3'")).has_value());
  auto empty = function_shapes("a.py", "");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // A syntax error does not stop the walk.
  auto broken = function_shapes("a.ts", "function f(a) { return a +; }");
  ASSERT_TRUE(broken.has_value());
  ASSERT_EQ(broken->size(), 1u);
}

// Exercises the interpolation search through function_shapes: had the search missed the braces,
// the f-string would have become one L$ and been listed in literals.
TEST(HasInterpolation, LooksBelowTheNode) {
  std::vector<FunctionShape> with = shapes_of("a.py", "def f(x):\n    return f'{x:>{w}}'\n");
  ASSERT_EQ(with.size(), 1u);
  EXPECT_TRUE(with[0].literals.empty());  // walked into, nested interpolation included
}

// With n tokens there are n - 4 windows from n = 5 on, and shorter lists still give one hash, so
// the set is never empty.
TEST(ShingleSet, WindowsOfFive) {
  // Distinct texts t0, t1 and so on keep the windows distinct, so the set size equals the window
  // count.
  auto tokens = [](size_t n) {
    Tokens t;
    for (size_t i = 0; i < n; ++i) t.push_back("t" + std::to_string(i));
    return t;
  };
  EXPECT_EQ(shingle_set(Tokens{}).size(), 1u);
  EXPECT_EQ(shingle_set(tokens(4)).size(), 1u);
  EXPECT_EQ(shingle_set(tokens(5)).size(), 1u);
  EXPECT_EQ(shingle_set(tokens(6)).size(), 2u);
  EXPECT_EQ(shingle_set(Tokens(6, "x")).size(), 1u);  // both windows equal
  EXPECT_EQ(shingle_set(tokens(50)).size(), 46u);

  // Short lists hash their joined text; windows hash their token sequence.
  EXPECT_EQ(shingle_set(Tokens{"a b", "c"}), shingle_set(Tokens{"a", "b c"}));
  // Both lists run together as abcdef, so equal hashes would mean that token boundaries are lost.
  EXPECT_NE(shingle_set(Tokens{"ab", "c", "d", "e", "f"}), shingle_set(Tokens{"a", "bc", "d", "e", "f"}));
  EXPECT_NE(shingle_set(Tokens{"a", "b", "c", "d", "e"}), shingle_set(Tokens{"b", "a", "c", "d", "e"}));
  EXPECT_EQ(shingle_set(Tokens{}), shingle_set(Tokens{""}));  // both the hash of the empty text

  std::vector<uint64_t> s = shingle_set(tokens(30));
  // is_sorted lets equal neighbours pass, so this checks the order only; the six equal tokens
  // above cover the removal of repeats.
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  EXPECT_EQ(s, shingle_set(tokens(30)));
}

TEST(ShingleSimilarity, JaccardOfSortedSets) {
  const std::vector<uint64_t> a = {1, 2, 3, 4};
  const std::vector<uint64_t> b = {3, 4, 5, 6};
  EXPECT_DOUBLE_EQ(shingle_similarity(a, b), 2.0 / 6.0);
  EXPECT_DOUBLE_EQ(shingle_similarity(a, a), 1.0);
  EXPECT_DOUBLE_EQ(shingle_similarity(a, std::vector<uint64_t>{9}), 0.0);
  // Two empty sets have no values to divide by, and the score is defined as 0 here rather than NaN
  // or 1.
  EXPECT_DOUBLE_EQ(shingle_similarity({}, {}), 0.0);
}

// Near-copies score far above unrelated functions; a copy that gained a null
// check keeps a high score and shows the difference in its counts. (A guard
// that brings new names renumbers every later first use, which costs more
// windows than the guard's own tokens: the Rust copy scores lowest.)
TEST(ShingleSimilarity, NearCopiesStandOut) {
  struct Fixture {
    std::string_view path;
    std::string_view original;
    std::string_view near_copy;  // the original with other names and literals
    std::string_view unrelated;
    // The text to find and its replacement. The first occurs once in original and the second
    // contains it, so the guard only adds code.
    std::pair<std::string_view, std::string_view> guard;  // turns the original into a copy with one more null check
    // An added if counts 1. The Rust guard extends an existing condition with ||, so it adds a
    // null check but 0 branches.
    uint32_t guard_branches;                               // branches the guard adds
  };
  // The near copies rename consistently, because placeholder numbers match only when first uses
  // fall in the same order. Each text has one top-level function.
  const Fixture fixtures[] = {
      {"a.ts", R"(export function mergeUsers(existing: User[], incoming: User[], now: number): User[] {
  const byId = new Map<string, User>();
  for (const user of existing) {
    byId.set(user.id, { ...user, seen: now });
  }
  for (const user of incoming) {
    const prior = byId.get(user.id);
    if (prior && prior.updated > user.updated) {
      continue;
    }
    byId.set(user.id, { ...user, seen: now, source: "incoming" });
  }
  return Array.from(byId.values()).sort((a, b) => a.name.localeCompare(b.name));
}
)",
       R"(export function mergeTeams(current: Team[], fresh: Team[], stamp: number): Team[] {
  const index = new Map<string, Team>();
  for (const team of current) {
    index.set(team.id, { ...team, seen: stamp });
  }
  for (const team of fresh) {
    const old = index.get(team.id);
    if (old && old.updated > team.updated) {
      continue;
    }
    index.set(team.id, { ...team, seen: stamp, source: "fresh" });
  }
  return Array.from(index.values()).sort((x, y) => x.title.localeCompare(y.title));
}
)",
       R"(export async function renderReport(target: HTMLElement, rows: Row[]): Promise<void> {
  target.innerHTML = "";
  const table = document.createElement("table");
  const header = table.insertRow();
  header.insertCell().textContent = "Name";
  header.insertCell().textContent = "Total";
  let total = 0;
  for (const row of rows) {
    const line = table.insertRow();
    line.insertCell().textContent = row.label;
    line.insertCell().textContent = String(row.amount.toFixed(2));
    total += row.amount;
  }
  target.appendChild(table);
  await announce(`report of ${rows.length} rows, ${total}`);
}
)",
       {"  for (const user of incoming) {\n",
        "  for (const user of incoming) {\n    if (user == null) {\n      continue;\n    }\n"},
       1},
      {"a.py", R"(def parse_config(lines, defaults):
    """Parse key=value lines over the defaults."""
    result = dict(defaults)
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        key, sep, value = line.partition("=")
        if not sep:
            raise ValueError(f"line {number}: no '='")
        result[key.strip()] = value.strip()
    return result
)",
       R"(def parse_headers(rows, base):
    table = dict(base)
    for index, row in enumerate(rows, 1):
        row = row.strip()
        if not row or row.startswith(";"):
            continue
        name, colon, text = row.partition(":")
        if not colon:
            raise ValueError(f"line {index}: no '='")
        table[name.strip()] = text.strip()
    return table
)",
       R"(def send_mail(server, sender, recipients, subject, body):
    message = EmailMessage()
    message["From"] = sender
    message["To"] = ", ".join(recipients)
    message["Subject"] = subject
    message.set_content(body)
    with smtplib.SMTP(server, timeout=30) as connection:
        connection.starttls()
        connection.send_message(message)
    log.info("sent %s to %d recipients", subject, len(recipients))
)",
       {"        line = line.strip()\n",
        "        if line is None:\n            continue\n        line = line.strip()\n"},
       1},
      {"a.rs", R"(pub fn find_user<'a>(users: &'a [User], name: &str, limit: usize) -> Vec<&'a User> {
    let wanted = name.trim().to_lowercase();
    let mut found = Vec::new();
    for user in users {
        if !user.active {
            continue;
        }
        if user.name.to_lowercase() == wanted || user.aliases.iter().any(|a| a.to_lowercase() == wanted) {
            found.push(user);
        }
        if found.len() >= limit {
            break;
        }
    }
    found.sort_by(|a, b| a.name.cmp(&b.name));
    found
}
)",
       R"(pub fn find_team<'a>(teams: &'a [Team], title: &str, most: usize) -> Vec<&'a Team> {
    let key = title.trim().to_lowercase();
    let mut hits = Vec::new();
    for team in teams {
        if !team.active {
            continue;
        }
        if team.title.to_lowercase() == key || team.aliases.iter().any(|x| x.to_lowercase() == key) {
            hits.push(team);
        }
        if hits.len() >= most {
            break;
        }
    }
    hits.sort_by(|x, y| x.title.cmp(&y.title));
    hits
}
)",
       R"(pub fn checksum(bytes: &[u8]) -> u32 {
    let mut a: u32 = 1;
    let mut b: u32 = 0;
    for chunk in bytes.chunks(5552) {
        for &byte in chunk {
            a += u32::from(byte);
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    (b << 16) | a
}
)",
       {"found.len() >= limit", "found.len() >= limit || user.next.is_none()"},
       0},
  };
  // The first shape of a text is its outermost function.
  auto shape = [](std::string_view path, std::string_view text) {
    std::vector<FunctionShape> shapes = shapes_of(path, text);
    return shapes.empty() ? FunctionShape{} : shapes.front();
  };
  for (const Fixture& f : fixtures) {
    FunctionShape original = shape(f.path, f.original);
    FunctionShape near_copy = shape(f.path, f.near_copy);
    // Built from original by text replacement, so names and literals stay the same and only the
    // guard can move the score.
    FunctionShape guarded = shape(f.path, replaced(f.original, {f.guard}));
    FunctionShape unrelated = shape(f.path, f.unrelated);
    std::vector<uint64_t> o = shingle_set(original.tokens);
    double near_score = shingle_similarity(o, shingle_set(near_copy.tokens));
    // An inserted run of k tokens breaks the 4 windows that span its place and adds k + 4 new
    // ones: the Python guard has 6 tokens, so 10 new windows. In Rust, next and is_none also take
    // two numbers, which shifts sort_by, b and cmp, first used after them.
    double guarded_score = shingle_similarity(o, shingle_set(guarded.tokens));
    double unrelated_score = shingle_similarity(o, shingle_set(unrelated.tokens));
    // 50 tokens give at most 46 distinct windows; in a much shorter body a single edit would weigh
    // too heavily for the limits below.
    EXPECT_GE(original.tokens.size(), 50u) << f.path;
    EXPECT_GE(near_score, 0.9) << f.path;
    EXPECT_GE(guarded_score, 0.6) << f.path;
    // The gap between 0.6 for a guarded copy and 0.1 for unrelated code is what lets a cut-off
    // separate them.
    EXPECT_LE(unrelated_score, 0.1) << f.path;
    EXPECT_EQ(near_copy.null_checks, original.null_checks) << f.path;
    EXPECT_EQ(near_copy.branches, original.branches) << f.path;
    // The score alone does not say what changed; the counts show exactly one more null check.
    EXPECT_EQ(guarded.null_checks, original.null_checks + 1) << f.path;
    EXPECT_EQ(guarded.branches, original.branches + f.guard_branches) << f.path;
  }
}

}  // namespace
}  // namespace gw::extract
