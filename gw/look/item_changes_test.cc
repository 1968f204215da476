/*
 * Checks the line window and the classification of changed items, first each alone through tables
 * of small texts, then the fields carried into the result. Most classification cases go through a
 * helper that parses both texts and computes their window, so they cover the whole path from text
 * to change. The later tests build surfaces by hand where a missing or unparsed side is needed.
 */
#include "gw/look/item_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gw::look {
namespace {

// The largest 32-bit value, used as the last line of a window that covers the whole file.
constexpr uint32_t kAll = 4294967295u;

TEST(ChangedLineWindow, Cases) {
  struct Case {
    const char* base;
    const char* working;
    LineWindow want;
  };
  // A window whose last line is one below its first is empty and marks the place of an insertion
  // or removal. In "a" to "a\nb" one line leads and none trails, so the base gets 2..1 and the
  // working side 2..2.
  const Case cases[] = {
      {"a\nb", "a\nc", {2, 2, 2, 2}},
      {"a", "a\nb", {2, 1, 2, 2}},
      {"a\nb\nc", "a\nb\nc", {1, 0, 1, 0}},
      {"", "", {1, 0, 1, 0}},
      {"", "x", {1, kAll, 1, kAll}},
      {"x", "", {1, kAll, 1, kAll}},
      // Only a final line end added: nothing changed in the base, the new empty last line in the working text.
      {"a\nb", "a\nb\n", {3, 2, 3, 3}},
      // The trailing run never overlaps the leading one.
      {"a\na\na", "a\na", {3, 3, 3, 2}},
      {"x\nmid\ny", "x\nMID\nmore\ny", {2, 2, 2, 3}},
      {"first\nsame", "FIRST\nsame", {1, 1, 1, 1}},
      // "\r" belongs to its line.
      {"a\r\nb\r\n", "a\nb\r\n", {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(changed_line_window(c.base, c.working), c.want) << '"' << c.base << "\" -> \"" << c.working << '"';
  }
}

// The part of an ItemChange that the table compares; digests and file facts have a test of their
// own.
struct Got {
  std::string name;
  ChangeKind change;
  ItemKind sym;
  bool exported;
  friend bool operator==(const Got&, const Got&) = default;
  // Lets a failed comparison print names and kinds in place of raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << g.name << ' ' << change_kind_text(g.change) << ' ' << item_kind_text(g.sym)
              << (g.exported ? " exported" : "");
  }
};

// Both surfaces and the window are made from the same two texts, as classify_item_changes needs.
// The extension of `path` selects the language.
std::vector<Got> classify(const char* path, const char* base, const char* working) {
  extract::FileSurface b = extract::file_surface(path, base);
  extract::FileSurface w = extract::file_surface(path, working);
  std::vector<ItemChange> changes;
  classify_item_changes(path, b, w, false, 0, std::nullopt, changed_line_window(base, working), changes);
  std::vector<Got> out;
  for (const ItemChange& c : changes) out.push_back({c.name, c.change, c.sym, c.exported});
  return out;
}

TEST(ClassifyItemChanges, Kinds) {
  using enum ChangeKind;
  struct Case {
    const char* what;
    const char* path;
    const char* base;
    const char* working;
    std::vector<Got> want;
  };
  const Case cases[] = {
      {"body edit", "a.ts", "export function f(a) {\n  return a;\n}\n",
       "export function f(a) {\n  return a + 1;\n}\n", {{"f", BodyChanged, ItemKind::Function, true}}},
      {"signature edit", "a.ts", "export function f(a) {\n  return a;\n}\n",
       "export function f(a, b) {\n  return a;\n}\n", {{"f", SignatureChanged, ItemKind::Function, true}}},
      {"comment inside the body only", "a.ts", "export function f(a) {\n  return a;\n}\n",
       "export function f(a) {\n  // note\n  return a;\n}\n", {}},
      {"added and removed", "a.py", "def old():\n    return 1\n", "def new():\n    return 1\n",
       {{"old", Removed, ItemKind::Function, true}, {"new", Added, ItemKind::Function, true}}},
      {"kind from the base, export flag from the working side", "a.ts", "export const x = 1;\n",
       "const x = 2;\n", {{"x", BodyChanged, ItemKind::Const, false}}},
      {"untouched neighbours are not compared", "a.rs",
       "pub fn a() -> u32 { 1 }\n\npub fn b() -> u32 { 2 }\n\npub fn c() -> u32 { 3 }\n",
       "pub fn a() -> u32 { 1 }\n\npub fn b() -> u32 { 20 }\n\npub fn c() -> u32 { 3 }\n",
       {{"b", BodyChanged, ItemKind::Function, true}}},
      {"only a final line end", "a.py", "def f():\n    return 1", "def f():\n    return 1\n", {}},
      {"a new file adds every item", "a.ts", "", "export type T = number;\nexport function g() {}\n",
       {{"T", Added, ItemKind::Type, true}, {"g", Added, ItemKind::Function, true}}},
      // With syntax errors, only the clean items' signature and body changes count.
      {"torn working side", "a.ts", "export function f() { return 1; }\nexport function gone() {}\n",
       "export function f() { return 2; }\nexport function fresh( {\n",
       {{"f", BodyChanged, ItemKind::Function, true}}},
      {"language without surfaces", "a.go", "func A() {}\n", "func A() { x() }\n", {}},
      // One name twice: the first definition stands for the name on both sides.
      {"two items of one name", "a.py", "def f():\n    return 1\n\ndef f():\n    return 2\n",
       "def f():\n    return 10\n\ndef f():\n    return 2\n", {{"f", BodyChanged, ItemKind::Function, true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(classify(c.path, c.base, c.working), c.want) << c.what;
}

TEST(ClassifyItemChanges, CarriesTheFileFactsAndTheWorkingDigests) {
  const char* base = "export function f(a) {\n  return a;\n}\n";
  const char* working = "export function f(a) {\n  return a * 2;\n}\n";
  extract::FileSurface b = extract::file_surface("src/f.ts", base);
  extract::FileSurface w = extract::file_surface("src/f.ts", working);
  std::vector<ItemChange> changes;
  // The file facts differ from their defaults (false, 0, none), so a fact that is not passed on
  // makes the test fail.
  classify_item_changes("src/f.ts", b, w, true, 7, 2.5, changed_line_window(base, working), changes);
  ASSERT_EQ(changes.size(), 1u);
  const ItemChange& c = changes[0];
  EXPECT_EQ(c.path, "src/f.ts");
  EXPECT_TRUE(c.guarded);
  EXPECT_EQ(c.impact, 7u);
  EXPECT_EQ(c.theta, 2.5);
  EXPECT_EQ(c.sig, w.items[0].signature_digest);
  EXPECT_EQ(c.body, w.items[0].body_digest);
  // The two bodies must have different digests, or the check above could not tell which side was
  // taken.
  EXPECT_NE(c.body, b.items[0].body_digest);

  // A removal carries the base item's digests.
  changes.clear();
  // A parsed surface without items stands for a deleted file. The flag has to be set by hand,
  // since an unparsed side ends the classification at once.
  extract::FileSurface none;
  none.parsed = true;
  // An empty working text opens both windows fully, so each base item lies inside.
  classify_item_changes("src/f.ts", b, none, false, 0, std::nullopt, changed_line_window(base, ""), changes);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].change, ChangeKind::Removed);
  EXPECT_EQ(changes[0].body, b.items[0].body_digest);

  // An unparsed side yields nothing at all.
  changes.clear();
  // The window covers everything, so only the unparsed side can be the reason for the empty
  // result.
  classify_item_changes("src/f.ts", b, extract::FileSurface{}, false, 0, std::nullopt, {1, kAll, 1, kAll}, changes);
  EXPECT_TRUE(changes.empty());
}

TEST(ClassifyItemChanges, ADeletedFileWithSyntaxErrorsRemovesNothing) {
  const char* base = "export function f() {}\nexport function broken( {\n";
  extract::FileSurface b = extract::file_surface("a.ts", base);
  // If the parser found no error here, the rest would not test the torn case.
  ASSERT_TRUE(b.has_syntax_error);
  extract::FileSurface none;
  none.parsed = true;
  std::vector<ItemChange> changes;
  classify_item_changes("a.ts", b, none, false, 0, std::nullopt, changed_line_window(base, ""), changes);
  // Even `f`, which is well formed and inside the window, is not reported as removed.
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace gw::look
