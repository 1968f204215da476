/*
 * Feeds short Python sources through the extraction and checks the items that come out: their
 * names, kinds, export flags, reliability and digests. Tables cover the broad cases, while two
 * direct tests read single fields of the first item from file_surface. The digest tests rest on
 * the split made by python_surface_items, which hands over a whole node together with its body or
 * value. Text inside that inner part counts as body, and the tokens before it count as signature.
 */
#include <gtest/gtest.h>

#include "gw/extract/surface_testing.h"

namespace gw::extract {
namespace {

// Expected items stand in byte order of their full names, although the walk pushes them in
// document order: "Store" precedes "load" because capitals sort first, and "Store._tidy" precedes
// "Store.get" because '_' sorts before 'g'. A new row has to keep that order.
TEST(PythonSurface, Items) {
  // A fourth value of false marks an item as unreliable. Export flags follow python_is_public:
  // under `__all__` = ['A', "helper"], "A.run" is private because neither "run" nor "A.run" is
  // listed. Without a list, "_Hidden.Inner" is public by its last segment, while "_Hidden.run" is
  // not, since functions also need a prefix without a leading '_'. In "X2 = Y2 = 4" the value of
  // X2 is itself an assignment, which the walk does not enter, so Y2 gives no item.
  check_item_cases(
      "m.py",
      {
          {"functions, classes, methods and nested classes",
           "def load(p): pass\n"
           "class Store:\n"
           "    limit = 3\n"
           "    def get(self): pass\n"
           "    def _tidy(self): pass\n"
           "    class Entry:\n"
           "        def key(self): pass\n",
           {{"Store", kType, true},
            {"Store.Entry", kType, true},
            {"Store.Entry.key", kFn, true},
            {"Store._tidy", kFn, false},
            {"Store.get", kFn, true},
            {"load", kFn, true}}},
          {"a private class hides its methods but not its nested classes",
           "class _Hidden:\n    def run(self): pass\n    class Inner: pass\n",
           {{"_Hidden", kType, false}, {"_Hidden.Inner", kType, true}, {"_Hidden.run", kFn, false}}},
          {"__all__ names the exports, by last segment or full name",
           "__all__ = ['A', \"helper\"]\n"
           "class A:\n    def run(self): pass\n"
           "class B: pass\n"
           "def helper(): pass\n"
           "def other(): pass\n",
           {{"A", kType, true}, {"A.run", kFn, false}, {"B", kType, false}, {"helper", kFn, true},
            {"other", kFn, false}}},
          {"an empty __all__ exports nothing; only the first assignment is read",
           "__all__ = []\n__all__ = ['f']\n__all__ += ['f']\ndef f(): pass\n",
           {{"f", kFn, false}}},
          {"decorated definitions are items under their own name",
           "@dataclass\nclass P:\n    @property\n    def x(self): pass\n@cache\ndef f(): pass\n",
           {{"P", kType, true}, {"P.x", kFn, true}, {"f", kFn, true}}},
          {"top-level assignments to a plain name; annotations without value and tuples give nothing",
           "X = 1\n_y: int = 2\nZ: int\na, b = 1, 2\nobj.attr = 3\nX2 = Y2 = 4\n",
           {{"X", kConst, true}, {"X2", kConst, true}, {"_y", kConst, false}}},
          {"definitions inside if, try and with blocks are no items",
           "import os\nif TYPE_CHECKING:\n    def hidden(): pass\ntry:\n    X = 1\nexcept ImportError:\n"
           "    pass\nwith ctx():\n    def inner(): pass\n",
           {}},
          {"nested functions are not looked for",
           "def outer():\n    def inner(): pass\n    return inner\n",
           {{"outer", kFn, true}}},
          {"a name defined twice is one unreliable item, the first",
           "def f(): return 1\ndef f(): return 2\n",
           {{"f", kFn, true, false}}},
          {"an item holding a syntax error is unreliable",
           "def ok(): pass\ndef broken(:\n    return 1\n",
           {{"broken", kFn, true, false}, {"ok", kFn, true}}},
      });
}

TEST(PythonSurface, DuplicateKeepsTheFirstInWalkOrder) {
  FileSurface s = file_surface("m.py", "def f(): return 1\n\ndef f(): return 2\n");
  // Must stop the test on failure, as the next lines index items[0].
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].start_line, 1u);
  // In Python the second def rebinds the name, so the kept item does not describe the function
  // that callers get.
  EXPECT_FALSE(s.items[0].reliable);
}

TEST(PythonSurface, ConstantDigestsSplitAtTheValue) {
  // The signature covers the target, the annotation and "="; the body the value.
  FileSurface one = file_surface("m.py", "X: int = 1\n");
  // Differs from the first source in the value alone, the next one in the annotation alone, so
  // each comparison below isolates one digest.
  FileSurface two = file_surface("m.py", "X: int = 2\n");
  FileSurface retyped = file_surface("m.py", "X: float = 1\n");
  ASSERT_EQ(one.items.size(), 1u);
  EXPECT_EQ(one.items[0].signature_digest, two.items[0].signature_digest);
  EXPECT_NE(one.items[0].body_digest, two.items[0].body_digest);
  EXPECT_NE(one.items[0].signature_digest, retyped.items[0].signature_digest);
  // Built from bare token texts, so a match also shows that neither the spaces around "=" nor the
  // final newline enters a digest.
  EXPECT_EQ(one.items[0].body_digest, stream_digest({"1"}));
  EXPECT_EQ(one.items[0].signature_digest, stream_digest({"X", ":", "int", "="}));
}

// The edits in the test below quote this text exactly, with its indentation, so both must change
// together. "return self.data[key]" includes the "return" because "self.data[key]" alone occurs
// twice.
constexpr std::string_view kBase = R"(
"""Storage helpers."""
import os

LIMIT = 10


def load(path, mode="r"):
    """Read a whole file."""
    # open and read
    with open(path, mode) as f:
        return f.read()


class Store:
    """A key-value store."""

    def get(self, key):
        return self.data[key]

    def put(self, key, value):
        self.data[key] = value
)";

TEST(PythonSurface, DigestsFollowTokensNotLayout) {
  // The first list holds rewrites that must keep the digests, the second holds edits with the
  // items they change. A method lies inside its class's body, so editing it changes Store's body
  // too, but not its signature. Renaming value to item touches both the parameter list and the
  // statement using it, hence Both for Store.put.
  check_digests(
      "store.py", kBase,
      {
          // Re-indented and rewrapped, comments and docstrings removed.
          "import os\nLIMIT = 10\ndef load(path,\n         mode = \"r\"):\n  with open(path, mode) as f:\n"
          "    return f.read()\nclass Store:\n  def get(self, key):\n      return self.data[key]\n"
          "  def put(self, key, value): self.data[key] = value\n",
          // Comments and docstrings reworded and added.
          R"(
"""Other words."""
import os
LIMIT = 10  # the limit
def load(path, mode="r"):
    """Read it all."""
    with open(path, mode) as f:  # read
        return f.read()
class Store:
    def get(self, key):
        # direct
        return self.data[key]
    def put(self, key, value):
        self.data[key] = value
)",
      },
      {
          {"function body edited", {{"f.read()", "f.read(100)"}}, {{"load", Changed::Body}}},
          {"parameter default changed", {{"mode=\"r\"", "mode=\"rb\""}}, {{"load", Changed::Signature}}},
          {"a method's body edited changes the method and its class body",
           {{"return self.data[key]", "return self.data.get(key)"}},
           {{"Store.get", Changed::Body}, {"Store", Changed::Body}}},
          {"a method's parameter renamed",
           {{"def put(self, key, value):\n        self.data[key] = value",
             "def put(self, key, item):\n        self.data[key] = item"}},
           {{"Store.put", Changed::Both}, {"Store", Changed::Body}}},
          {"constant value changed", {{"LIMIT = 10", "LIMIT = 11"}}, {{"LIMIT", Changed::Body}}},
      });
}

}  // namespace
}  // namespace gw::extract
