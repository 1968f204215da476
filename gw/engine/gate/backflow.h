// The design check of one file write an agent is about to make.
// It tells whether the write keeps the code inside the spec of record. It
// reads the text the file will hold, the file as it is (handed in by the
// caller) and, for a Rust file, its crate root; no analysis, no database.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gw/spec/decisions.h"
#include "gw/spec/model.h"

namespace gw::engine {

/// The repository-relative text of `path` ('/' separators; the root itself
/// gives ""), or none when it does not lie under `root`. Compares component
/// by component, without touching the file system.
std::optional<std::string> relative_slash_path(const std::filesystem::path& root, const std::filesystem::path& path);

/// The most symbolic links followed in one path, as the system itself allows.
inline constexpr size_t kMaxLinkHops = 40;

/// The largest text the design check parses. A larger source text that would
/// land in a layer is refused unread: neither its imports nor those of a file
/// `check` passes over can be told.
inline constexpr size_t kMaxJudgedTextBytes = size_t{1} << 20;

/// The refusal of a text to `rel` too large to judge.
std::string too_large_refusal(std::string_view rel);

/// Where a write to `path` lands: the path made absolute, its components
/// walked in turn with every symbolic link on the way followed, a dangling
/// one too (a write through it creates its target), "." and ".." taken
/// against the folder reached so far, and what does not exist appended as
/// written. None when more than kMaxLinkHops links are met: a loop.
std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path);

/// relative_slash_path of the resolved root and target: a link or ".." cannot
/// make a path inside `.gantrywell` look like another, nor one outside the
/// project look inside. None as well when the target runs into a loop.
std::optional<std::string> project_relative(const std::filesystem::path& root, const std::filesystem::path& path);

/// The repository path of `place`, a path as resolved_path gives it, under
/// the resolved `root` (the root as given when it cannot be resolved); none
/// when it lies outside.
std::optional<std::string> place_in_project(const std::filesystem::path& root, const std::filesystem::path& place);

/// The repository texts an import of the file `rel` may point at, in the
/// order they are tried; none when it cannot be told. A relative specifier
/// walked from the file's folder (for a Python file, one package up per
/// leading dot after the first); a bare one through the folder of the spec
/// module its first segment names (cut at "::", in a Python file at "."); a
/// scoped package `@scope/name` through the module of that name, or of `name`
/// when that module's folder holds the package.json of `@scope/name`, read
/// from under `root`. A Python `from X import name` is tried as X and as
/// X/name, and an absolute dotted one also as a path from the project root.
/// A target may name a file without its extension or a folder.
std::vector<std::string> import_targets(const spec::Spec& spec, const std::filesystem::path& root,
                                        std::string_view rel, std::string_view specifier);

/// How Gantrywell's own folder treats a write.
struct Bookkeeping {
  enum class Kind : uint8_t { NotConcerned, LetThrough, Refused };
  Kind kind = Kind::NotConcerned;
  std::string refusal;  // Refused only
};
/// The rule for a repository-relative text: a `.gantrywell` component
/// anywhere but first (a data folder planted below this project's, or inside
/// it) refused as the tool's own records; the decision, decided-record and
/// handoff folders and spec.toml let through; the revision folder and the
/// approval lock refused as the record of approval; any other file of
/// `.gantrywell` refused as the tool's own records.
Bookkeeping bookkeeping_rule(std::string_view rel);

/// The index (in spec order) of the layer `rel` belongs to: layers tried most
/// specific first, a layer whose globs do not compile passed over.
std::optional<size_t> layer_of_path(std::span<const spec::Layer> layers, std::string_view rel);

/// Whether `.gantrywell/decided` under the root holds a `.toml` record, there
/// or one folder down.
bool has_decided_records(const std::filesystem::path& root);

/// The refusal text for the write of `text` (none when unknown) to `path`, or
/// none when the write may happen. `exists`: the target is already there.
/// `current`: the file's text before the write, when `text` is the whole text
/// it will hold after it; only the imports and crate-root uses that `text`
/// adds to it are then judged. Never fails: what it cannot read only removes
/// the step that needed it, except a path that runs into a loop of links and
/// a source text in a layer too large to parse, which are refused.
std::optional<std::string> check_backflow(const spec::Spec& spec, std::span<const spec::DecisionDoc> decisions,
                                          const std::filesystem::path& root, const std::filesystem::path& path,
                                          bool exists, const std::optional<std::string>& text,
                                          const std::optional<std::string>& current = std::nullopt);

/// The text the design check reads of one write.
struct JudgedText {
  const std::string* text = nullptr;     // the text judged; null when unknown
  const std::string* current = nullptr;  // the file before the write, when `text` is the whole file after it
  /// The file the write would leave is past kMaxJudgedTextBytes (or already
  /// is), so `text` is only what the call writes: a source text in a layer
  /// is then refused as too large to judge.
  bool too_large = false;
};

/// check_backflow of a write whose landing place is already known: `target`
/// as resolved_path gives it, `rel` as place_in_project gives it.
std::optional<std::string> check_backflow_at(const spec::Spec& spec, std::span<const spec::DecisionDoc> decisions,
                                             const std::filesystem::path& root, const std::filesystem::path& target,
                                             const std::optional<std::string>& rel, bool exists,
                                             const JudgedText& judged);

}  // namespace gw::engine
