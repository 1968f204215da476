// The crates of a Cargo workspace with their root files, and the rules by
// which Rust module declarations find their files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/interner.h"

namespace gw::extract {

struct CrateRoot {
  std::string name;  // crate name, '-' replaced by '_'; "{crate}__bin", "{crate}__tests_{name}", "{crate}__build", ...
  std::string path;  // an interned source path
  friend bool operator==(const CrateRoot&, const CrateRoot&) = default;
};

/// The root files of every crate of the repository: the workspace members of
/// the root Cargo.toml ("dir/*" expanded) and every folder above a walked .rs
/// file that holds a Cargo.toml. Members outside the root are not read.
/// Per crate: library, binaries (declared, then src/main.rs, src/bin/*.rs and
/// src/bin/*/main.rs), the declared [[test]], [[bench]] and [[example]]
/// targets, the targets found in tests/, benches/ and examples/ (each .rs file
/// directly inside, each */main.rs), then the build script. A target declared
/// by name alone lies at "{kind folder}/{name}.rs" or "{kind folder}/{name}/main.rs"
/// (a binary named like its package at src/main.rs);
/// autobins, autotests, autobenches or autoexamples = false leaves out what is
/// found rather than declared, as Cargo does. A path already taken by an
/// earlier root is not taken again.
std::vector<CrateRoot> read_cargo_workspace(const std::filesystem::path& root, const core::Interner& files);

/// The folder that holds the module files of the children of a Rust file.
std::string module_dir(std::string_view path);

/// The file of module `name` declared in a file whose module_dir is `folder`:
/// "{folder}/{name}.rs", else "{folder}/{name}/mod.rs".
std::optional<core::FileId> find_mod_file(const core::Interner& files, std::string_view folder,
                                          std::string_view name);

/// One `mod name;` declaration as a file's facts keep it. A declaration at file
/// level without a `#[path]` attribute is kept as its bare name.
struct ModDecl {
  std::string name;
  /// The inline modules around the declaration, "a::b"; empty at file level.
  std::string scope;
  /// Their folder below the declaring file's module folder: "a/b", where an
  /// inline module with a `#[path]` attribute gives that path instead of its name.
  std::string dir;
  /// The value of a `#[path = "..."]` attribute on the declaration; empty when none.
  std::string path;
  friend bool operator==(const ModDecl&, const ModDecl&) = default;
};

/// The text of a declaration in the facts: the name alone, or the four fields
/// separated by tabs.
std::string encode_mod_decl(const ModDecl& decl);
ModDecl decode_mod_decl(std::string_view text);

/// The value of a path attribute given as its bracketed part, `[path = "x.rs"]`
/// (the text after '#'); nothing for any other attribute.
std::optional<std::string> path_attribute(std::string_view bracketed);

/// The interned ".rs" paths directly inside the folder `prefix` (ending in
/// '/'), in FileId order.
std::vector<std::string_view> rust_files_in_folder(const core::Interner& files, std::string_view prefix);

}  // namespace gw::extract
