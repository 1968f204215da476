#include <gtest/gtest.h>

#include "gw/extract/imports_testing.h"

namespace gw::extract {
namespace {

TEST(RustImports, UseDeclarations) {
  check_cases("src/lib.rs", {
      {"plain path", "use std::collections::HashMap;", {{"std::collections::HashMap", 1, 1, kImport}}},
      {"single segment", "use serde;", {{"serde", 1, 1, kImport}}},
      {"crate path", "\nuse crate::model;", {{"crate::model", 2, 1, kImport}}},
      {"group with alias and self", "use a::{b, c as d, self};",
       {{"a::b", 1, 1, kImport}, {"a::c", 1, 1, kImport}, {"a::self", 1, 1, kImport}}},
      {"wildcard", "use a::b::*;", {{"a::b", 1, 1, kImport}}},
      {"alias", "use a::b as c;", {{"a::b", 1, 1, kImport}}},
      {"nested groups", "use a::{b::{c, d}, e};",
       {{"a::b::c", 1, 1, kImport}, {"a::b::d", 1, 1, kImport}, {"a::e", 1, 1, kImport}}},
      {"group without prefix", "use {a::b, c};", {{"a::b", 1, 1, kImport}, {"c", 1, 1, kImport}}},
      {"empty group keeps its prefix", "use a::{};", {{"a", 1, 1, kImport}}},
      {"leading colons", "use ::std::fmt;", {{"std::fmt", 1, 1, kImport}}},
      {"visibility and self", "pub(crate) use self::inner::Thing;", {{"self::inner::Thing", 1, 1, kImport}}},
      {"group of wildcards", "use a::{b::*, c};", {{"a::b", 1, 1, kImport}, {"a::c", 1, 1, kImport}}},
      {"use inside a function body", "fn f() {\n    use std::io::Write;\n}", {{"std::io::Write", 2, 1, kImport}}},
      {"super at top level stays", "use super::x;", {{"super::x", 1, 1, kImport}}},
      {"extern crate gives nothing", "extern crate mylib;", {}},
  });
}

TEST(RustImports, InlineModulesDropLeadingSuper) {
  check_cases("src/lib.rs", {
      {"one level", "mod inner {\n    use super::x;\n}", {{"x", 2, 1, kImport}}},
      {"wildcard of the parent gives nothing", "mod inner { use super::*; }", {}},
      {"two levels", "mod a { mod b { use super::super::x::y; } }", {{"x::y", 1, 1, kImport}}},
      {"at most as many as the depth", "mod a { use super::super::x; }", {{"super::x", 1, 1, kImport}}},
      {"only leading segments", "mod a { use x::super::y; }", {{"x::super::y", 1, 1, kImport}}},
  });
}

TEST(RustImports, ModuleDeclarations) {
  check_cases("src/lib.rs", {
      {"top level and nested", "mod a;\nmod b { mod c; }", {}, 0, {"a", "c"}},
      {"visibility and attributes", "pub mod api;\n#[cfg(test)]\nmod tests;", {}, 0, {"api", "tests"}},
      {"duplicates kept", "mod a;\nmod a;", {}, 0, {"a", "a"}},
  });
}

TEST(RustImports, QualifiedPathsInCode) {
  check_cases("src/lib.rs", {
      {"first segment or crate-relative module",
       "fn f() { std::fs::read(p); crate::cfg::load(); Self::new(); }",
       {{"std", 1, 1, kImport}, {"crate::cfg", 1, 1, kImport}}},
      {"super and self keep two segments", "fn f() { super::a::b(); self::c::d(); }",
       {{"super::a", 1, 1, kImport}, {"self::c", 1, 1, kImport}}},
      {"type paths", "fn f(u: crate::model::User) -> io::Result<()> {}",
       {{"crate::model", 1, 1, kImport}, {"io", 1, 1, kImport}}},
      {"qualified self type gives nothing", "fn f() { <T as Tr>::m(); }", {}},
      {"generic path gives nothing", "fn f() { Vec::<u8>::new(); }", {}},
      {"path on a later line", "fn f() {\n    let x =\n        fmt::Debug::fmt;\n}", {{"fmt", 3, 1, kImport}}},
  });
}

}  // namespace
}  // namespace gw::extract
