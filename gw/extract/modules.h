// Resolving Rust and Python imports: Rust through the module tree of each
// crate, Python through dotted module names under the source roots.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gw/core/interner.h"
#include "gw/extract/cargo.h"
#include "gw/extract/facts.h"
#include "gw/extract/resolve.h"

namespace gw::extract {

using Resolution = JsResolution;

struct PythonModules {
  std::vector<std::string> roots;  // longest first; "" is the repository root
  std::unordered_set<std::string, core::StringHash, std::equal_to<>> package_dirs;
  std::unordered_set<core::FileId> in_package;
  std::unordered_map<std::string, core::FileId, core::StringHash, std::equal_to<>> modules;
  std::unordered_map<core::FileId, std::string> file_package;
  std::unordered_set<std::string, core::StringHash, std::equal_to<>> known_packages;
};

/// The Python source roots: the root itself, "src" when any path starts with
/// "src/", and the roots that pyproject.toml declares; longest first.
std::vector<std::string> collect_python_roots(const std::filesystem::path& root, const core::Interner& files);

PythonModules build_python_modules(const core::Interner& files, std::vector<std::string> roots);

struct PythonOutcomes {
  std::vector<Resolution> each;
  /// One outcome per imported name that is a module: each brings in one name.
  bool per_name = false;
};

/// One import of a Python file; `s` is a module name or a packed from-import
/// ("a.b|a.b.c|a.b.d"). A from-import gives one outcome per imported name that
/// is a module, in the order written; when none is, one outcome for the
/// module it imports from. Any other import gives one outcome.
PythonOutcomes resolve_python_import(const PythonModules& py, core::FileId file, std::string_view s);

struct RustModules {
  struct Module {
    std::string crate;
    std::string path;  // segments joined with "::"; "" for the crate root
  };
  std::unordered_map<std::string, core::FileId, core::StringHash, std::equal_to<>> crate_roots;
  // Key: crate name, '\0', module path.
  std::unordered_map<std::string, core::FileId, core::StringHash, std::equal_to<>> table;
  std::unordered_map<core::FileId, Module> module_of_file;
  // Files whose child modules lie in their own folder rather than in the folder
  // named after them: crate roots and files that a `#[path]` attribute names.
  std::unordered_set<core::FileId> own_folder;
};

/// The module table of every crate: each crate root and the modules reachable
/// from it through `mod` declarations.
RustModules build_rust_modules(const core::Interner& files, const std::vector<FileFacts>& facts,
                               const std::vector<CrateRoot>& crates);

/// A `mod name;` declaration of a Rust file (its facts text, see ModDecl): the
/// module's file, else unresolved.
Resolution resolve_rust_mod(const core::Interner& files, const RustModules& rust, core::FileId file,
                            std::string_view decl);

/// One `use` path of a Rust file.
Resolution resolve_rust_use(const RustModules& rust, core::FileId file, std::string_view s);

}  // namespace gw::extract
