/*
 * Checks the walk over Rust items: their names, kinds and export flags, the handling of cfg(test)
 * modules, and how edits show in an item's digests. Items and digests go through shared table
 * helpers, while TestModules calls file_surface itself because it also compares the
 * has_test_module flag. The digest rows are all variants of one base source, kBase.
 */
#include <gtest/gtest.h>

#include "gw/extract/surface_testing.h"

namespace gw::extract {
namespace {

TEST(RustSurface, Items) {
  // Expected items stand in byte order of their names, not in source order, which puts COUNT
  // before E and capitals before lower case. Export looks at the item's own modifier and not at
  // the modules around it: outer is private, yet outer::inner::deep is exported. Inside an impl or
  // trait no modifier is needed, so tidy is exported without `pub`.
  check_item_cases(
      "lib.rs",
      {
          {"visibility decides export; restricted pub counts",
           "pub fn open() {}\nfn close() {}\npub(crate) struct S;\nenum E { A }\npub union U { a: u8 }\n"
           "type Alias = u8;\npub const C: u8 = 1;\nstatic mut COUNT: u32 = 0;\n",
           {{"Alias", kType, false},
            {"C", kConst, true},
            {"COUNT", kConst, false},
            {"E", kType, false},
            {"S", kType, true},
            {"U", kType, true},
            {"close", kFn, false},
            {"open", kFn, true}}},
          {"impl methods are exported and named by the impl",
           "struct Foo<T>(T);\nimpl<T> Foo<T> { fn tidy(&self) {} pub const N: u8 = 1; }\n"
           "impl<T> fmt::Display for Foo<T> { fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result { Ok(()) } }\n",
           {{"Foo", kType, false},
            {"Foo<T> as fmt::Display::fmt", kFn, true},
            {"Foo<T>::N", kConst, true},
            {"Foo<T>::tidy", kFn, true}}},
          {"traits: default methods named by the trait, signatures and associated types give nothing",
           "pub trait Shape { type Unit; fn area(&self) -> f64; fn name(&self) -> &str { \"shape\" } }\n",
           {{"Shape", kType, true}, {"Shape::name", kFn, true}}},
          {"inline modules prefix their items; a module file gives nothing here",
           "mod outer { pub mod inner { pub fn deep() {} } fn private() {} }\nmod other;\n",
           {{"outer::inner::deep", kFn, true}, {"outer::private", kFn, false}}},
          {"macro_rules definitions are exported functions",
           "macro_rules! square { ($x:expr) => { $x * $x }; }\n",
           {{"square", kFn, true}}},
          {"use declarations, extern blocks and macro calls give nothing",
           "use std::io;\nextern \"C\" { fn abs(x: i32) -> i32; }\nlazy_static! { static ref X: u8 = 1; }\n",
           {}},
      });
}

TEST(RustSurface, TestModules) {
  struct Case {
    std::string_view name;
    // A view, so a source built at run time needs a named string that outlives the table, as
    // nine_between does.
    std::string_view source;
    std::vector<ItemView> items;
    bool has_test_module;
  };
  // Six attributes and three comments stand between cfg(test) and the module. kAttributeLookBack
  // is 9, so the search ends just before the tenth sibling, the cfg(test) attribute, and the
  // module is walked as ordinary code.
  const std::string nine_between =
      "#[cfg(test)]\n" + std::string("#[allow(a)]\n// one\n#[allow(b)]\n/* two */\n#[allow(c)]\n") +
      "#[allow(d)]\n#[allow(e)]\n/// three\n#[allow(f)]\nmod tests { pub fn t() {} }\n";
  const Case cases[] = {
      {"a cfg(test) module is left out whole", "#[cfg(test)]\nmod tests { pub fn t() {} }\npub fn f() {}\n",
       {{"f", kFn, true}}, true},
      {"attributes and comments may stand between", "#[cfg (test)]\n// note\n#[allow(unused)]\nmod tests {\n"
       "  pub fn t() {}\n}\n",
       {}, true},
      {"a declared test module file is noted too", "#[cfg(test)]\nmod tests;\n", {}, true},
      {"another item between ends the look-back", "#[cfg(test)]\nfn helper() {}\nmod m { pub fn t() {} }\n",
       {{"helper", kFn, false}, {"m::t", kFn, true}}, false},
      {"a cfg(test) function is not looked at", "#[cfg(test)]\nfn only_in_tests() {}\n",
       {{"only_in_tests", kFn, false}}, false},
      {"nine attributes and comments hide the attribute", nine_between, {{"tests::t", kFn, true}}, false},
      {"inside a module too", "pub mod a {\n  #[cfg(test)]\n  mod tests { fn t() {} }\n  pub fn x() {}\n}\n",
       {{"a::x", kFn, true}}, true},
  };
  for (const Case& c : cases) {
    FileSurface s = file_surface("lib.rs", c.source);
    EXPECT_EQ(item_views(s), c.items) << c.name;
    // A declared `mod tests;` yields no items with or without its attribute, so the flag alone
    // shows that it was noticed.
    EXPECT_EQ(s.has_test_module, c.has_test_module) << c.name;
  }
}

// The edits below quote pieces of this text, one of them across a line break with eight spaces of
// indentation, so reformatting it can break them.
constexpr std::string_view kBase = R"(//! Storage helpers.
use std::fmt;

/// The default limit.
pub const LIMIT: u32 = 10;

/// Reads a whole file.
pub fn load(path: &str, mode: u8) -> String {
    // one call
    read(path, mode)
}

pub struct Store {
    data: Vec<u8>,
}

impl Store {
    pub fn get(&self, key: usize) -> u8 {
        self.data[key]
    }
}

impl fmt::Display for Store {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "store")
    }
}
)";

TEST(RustSurface, DigestsFollowTokensNotLayout) {
  // The first list holds layouts whose digests must match the base; the second holds edits, each
  // with the items expected to change and in which part. A constant's value and a struct's field
  // list count as the body, so 10 to 12 is a Body change of LIMIT. Renaming key to i touches
  // parameters and body alike, hence Both.
  check_digests(
      "src/store.rs", kBase,
      {
          // Re-indented and rewrapped, comments and doc comments removed.
          "use std::fmt;\npub const LIMIT: u32 = 10;\npub fn load(path: &str, mode: u8) -> String { read(path, "
          "mode) }\npub struct Store { data: Vec<u8>, }\nimpl Store {\n  pub fn get(&self, key: usize) -> u8 {\n"
          "  self.data[key] } }\nimpl fmt::Display for Store {\nfn fmt(&self, f: &mut fmt::Formatter) -> "
          "fmt::Result {\nwrite!(f, \"store\")\n}\n}\n",
      },
      {
          {"function body edited", {{"read(path, mode)", "read(path, mode + 1)"}}, {{"load", Changed::Body}}},
          {"parameter type changed", {{"mode: u8", "mode: u16"}}, {{"load", Changed::Signature}}},
          {"string in a trait impl method edited", {{"\"store\"", "\"a store\""}},
           {{"Store as fmt::Display::fmt", Changed::Body}}},
          {"struct field and constant changed", {{"Vec<u8>", "Vec<u16>"}, {"= 10;", "= 12;"}},
           {{"LIMIT", Changed::Body}, {"Store", Changed::Body}}},
          {"method parameter renamed",
           {{"key: usize) -> u8 {\n        self.data[key]", "i: usize) -> u8 {\n        self.data[i]"}},
           {{"Store::get", Changed::Both}}},
      });
}

}  // namespace
}  // namespace gw::extract
