/*
 * Checks what extraction reports for Rust source: imported paths, paths used in code, and module
 * declarations. The tables pass a snippet and its expected facts to check_cases, with an import
 * written as specifier, line, count and kind, and a declaration as encoded text. The decl helper
 * builds that text with encode_mod_decl, whose round trip is checked in PathAttributeTexts next to
 * the parser for path attributes.
 */
#include <gtest/gtest.h>

#include "gw/extract/cargo.h"
#include "gw/extract/imports_testing.h"

namespace gw::extract {
namespace {

TEST(RustImports, UseDeclarations) {
  // A group is flattened into one import per leaf with the joined prefix, so `use a::{b::{c, d},
  // e}` expects a::b::c, a::b::d and a::e. Aliases do not appear, and a wildcard leaves the path
  // in front of it. The last row also holds paths in code, which are cut as in
  // QualifiedPathsInCode: crate::r#match::h() expects crate::match.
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
      {"raw identifiers in paths", "use crate::r#type::{r#Box, r#fn as f};\nfn g() { crate::r#match::h(); r#mod::x(); }",
       {{"crate::type::Box", 1, 1, kImport}, {"crate::type::fn", 1, 1, kImport}, {"crate::match", 2, 1, kImport},
        {"mod", 2, 1, kImport}}},
  });
}

TEST(RustImports, InlineModulesDropLeadingSuper) {
  // Inside an inline module `super` first climbs back towards the file's own module, so a path
  // loses at most as many leading `super` segments as there are inline modules around it. At depth
  // 2 super::super::x::y becomes x::y; at depth 1 super::super::x keeps one.
  check_cases("src/lib.rs", {
      {"one level", "mod inner {\n    use super::x;\n}", {{"x", 2, 1, kImport}}},
      {"wildcard of the parent gives nothing", "mod inner { use super::*; }", {}},
      {"two levels", "mod a { mod b { use super::super::x::y; } }", {{"x::y", 1, 1, kImport}}},
      {"at most as many as the depth", "mod a { use super::super::x; }", {{"super::x", 1, 1, kImport}}},
      {"only leading segments", "mod a { use x::super::y; }", {{"x::super::y", 1, 1, kImport}}},
  });
}

// A declaration's facts text: its name, or name, inline modules, their folder
// and path attribute separated by tabs.
std::string decl(std::string name, std::string scope = "", std::string dir = "", std::string path = "") {
  // The values must stand in ModDecl's field order: name, scope, folder, path attribute.
  return encode_mod_decl({std::move(name), std::move(scope), std::move(dir), std::move(path)});
}

TEST(RustImports, ModuleDeclarations) {
  // The 0 is the count of imports whose target cannot be read; the declarations follow it. The
  // folder mirrors the inline modules, a::b giving a/b, unless a path attribute on the inline
  // module replaces it: impls stands for imp while the scope stays imp. Macro calls at item level
  // are searched for `mod name;`, those in a function body or a constant's value are not.
  check_cases("src/lib.rs", {
      {"top level and nested", "mod a;\nmod b { mod c; }", {}, 0, {"a", decl("c", "b", "b")}},
      {"two levels of inline modules", "mod a { pub mod b { mod c; } }", {}, 0, {decl("c", "a::b", "a/b")}},
      {"visibility and attributes", "pub mod api;\n#[cfg(test)]\nmod tests;", {}, 0, {"api", "tests"}},
      {"duplicates kept", "mod a;\nmod a;", {}, 0, {"a", "a"}},
      {"path attribute", "#[cfg(unix)]\n#[path = \"sys/unix.rs\"]\nmod sys;", {}, 0,
       {decl("sys", "", "", "sys/unix.rs")}},
      {"path attribute before a comment", "#[path = r\"x.rs\"]\n// note\nmod y;", {}, 0, {decl("y", "", "", "x.rs")}},
      {"path attributes under cfg_attr give one declaration each",
       "#[cfg_attr(unix, path = \"sys/unix.rs\")]\n#[cfg_attr(windows, path = \"sys/windows.rs\")]\nmod sys;", {}, 0,
       {decl("sys", "", "", "sys/unix.rs"), decl("sys", "", "", "sys/windows.rs")}},
      {"attribute of an earlier item is not taken", "#[path = \"x.rs\"]\nmod y;\nmod z;", {}, 0,
       {decl("y", "", "", "x.rs"), "z"}},
      {"path attribute on an inline module names its folder", "#[path = \"impls\"]\nmod imp { mod a; }", {}, 0,
       {decl("a", "imp", "impls")}},
      {"a keyword token names a module in a macro call",
       "cfg_if! { if #[cfg(feature = \"std\")] { mod default; } }", {}, 0, {"default"}},
      {"mods in a macro call at item level",
       "cfg_if::cfg_if! {\n  if #[cfg(unix)] { mod unix; } else { pub(crate) mod windows; }\n}\n"
       "cfg_fs! { pub mod fs; }",
       {{"cfg_if", 1, 1, kImport}}, 0, {"unix", "windows", "fs"}},
      {"path attribute and inline module in a macro call",
       "cfg_x! { #[path = \"a_impl.rs\"] mod a; mod inner { mod b; } }", {}, 0,
       {decl("a", "", "", "a_impl.rs"), decl("b", "inner", "inner")}},
      {"macro call inside an inline module", "mod outer { cfg_x! { mod m; } }", {}, 0, {decl("m", "outer", "outer")}},
      {"raw identifiers name their modules without r#",
       "pub(crate) mod r#type;\nmod r#impl { mod r#async; }\ncfg_x! { pub mod r#match; }", {}, 0,
       {"type", decl("async", "impl", "impl"), "match"}},
      {"macro calls in code declare nothing", "fn f() { m! { mod x; } }\nconst Q: () = quote! { mod y; };", {}, 0, {}},
      {"mod without a semicolon in a macro is no declaration", "m! { mod x = 1; mod }", {}, 0, {}},
  });
}

TEST(RustImports, PathAttributeTexts) {
  // Each text is an attribute without its `#`, and nullptr stands for no path. Commas inside
  // parentheses or a string must not split the arguments of cfg_attr. The backslash row is escaped
  // twice: C++ leaves two backslashes, which Rust reads as one.
  const std::pair<const char*, const char*> cases[] = {
      {"[path = \"a/b.rs\"]", "a/b.rs"},
      {"[ path=\"x.rs\" ]", "x.rs"},
      {"[path = r#\"q\"x.rs\"#]", "q\"x.rs"},
      {"[path = \"a\\\\b.rs\"]", "a\\b.rs"},
      {"[cfg_attr(all(unix, not(x)), path = \"u.rs\")]", "u.rs"},
      {"[cfg_attr(unix, allow(dead_code), path = \"a,b.rs\")]", "a,b.rs"},
      {"[cfg_attr(unix, allow(x))]", nullptr},
      {"[cfg_attr(path = \"x.rs\")]", nullptr},  // that is the predicate
      {"[cfg(unix)]", nullptr},
      {"[pathx = \"a.rs\"]", nullptr},
      {"[path = \"\"]", nullptr},
      {"[path = \"a.rs\", extra]", nullptr},
      {"[path = \"unterminated]", nullptr},
  };
  for (const auto& [text, want] : cases) {
    auto got = path_attribute(text);
    if (want == nullptr) {
      EXPECT_FALSE(got) << text;
    } else {
      // The placeholder turns a missing result into a readable mismatch.
      EXPECT_EQ(got.value_or("(none)"), want) << text;
    }
  }
  const ModDecl full{"a", "b::c", "b/x", "p.rs"};
  EXPECT_EQ(decode_mod_decl(encode_mod_decl(full)), full);
  // A text without tabs is a bare name with the other fields empty.
  EXPECT_EQ(decode_mod_decl("plain"), (ModDecl{"plain", "", "", ""}));
}

TEST(RustImports, QualifiedPathsInCode) {
  // A path in code is cut to its first segment, or to two when it starts with crate, super or
  // self, so std::fs::read expects std and crate::cfg::load expects crate::cfg. The line is that
  // of the path: 3 in the last row, although its statement starts on 2.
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
