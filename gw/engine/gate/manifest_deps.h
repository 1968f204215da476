// Dependencies added to a project's manifests since a base revision.
// The manifest files of several ecosystems are recognised by the ending of
// their path, read shallowly for the names of their direct dependencies, and
// compared between a base revision and the working tree. Nothing here reports
// an error: a text that cannot be read or parsed simply has no names, and so
// has a JSON text past the bounds of core::parse_project_json, a TOML text
// that core::parse_toml refuses, and a manifest larger than
// core::kMaxProjectJsonBytes, which is never read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/project_json.h"

namespace gw::engine {

/// The form paths are matched in: '\' made '/', ASCII capitals made small;
/// every other byte kept. Only for matching; reported paths stay as given.
std::string fold_path(std::string_view path);

/// Whether the folded path ends with a manifest's name (package.json,
/// composer.json, cargo.toml, pyproject.toml, requirements.txt, go.mod,
/// gemfile, pubspec.yaml). The whole path's ending counts, not the file name:
/// mypackage.json is a manifest, Gemfile.lock is not.
bool is_manifest_path(std::string_view path);

/// The two versions of one manifest; none where a side cannot be had as UTF-8.
struct ManifestTexts {
  std::optional<std::string> base;
  std::optional<std::string> working;
  bool too_large = false;  // a side was larger than core::kMaxProjectJsonBytes, and is none unread
};

/// The manifest at repository path `path` at `revision` of the repository
/// that serves `root`, and in its working tree. The working copy is read from
/// the repository's work tree (not from `root`, which may lie below it), as a
/// regular file reached without any symbolic link on the way. Neither side is
/// read past core::kMaxProjectJsonBytes: the working file's size is checked
/// before its bytes are held, the stored one's from its object header.
ManifestTexts file_text_at_revision(const std::filesystem::path& root, const std::string& revision,
                                    const std::string& path);

/// The dependency identities of one manifest text, with repeats: "section/name"
/// for package.json and composer.json; "section/name", bare names from a
/// [project] dependency array, or "group/name" for Cargo.toml and
/// pyproject.toml; bare names for requirements.txt, go.mod and Gemfile; none
/// for pubspec.yaml or any other path. A JSON text past a size or nesting
/// bound has none, and the bound goes to `passed_over` when given. A line
/// whose name would be longer than core::kMaxDependencyNameBytes is passed over.
std::vector<std::string> read_manifest_dependencies(std::string_view path, std::string_view text,
                                                    std::optional<core::JsonRefusal>* passed_over = nullptr);

/// The package name of one requirement entry ("requests>=2.31", "'rails', '~> 7.0'"):
/// trimmed, cut before the first blank, tab or one of !;<=>[^~, and stripped of
/// quotes and commas at both ends. May be empty.
std::string dependency_name(std::string_view entry);

/// The identities of the working manifest that the base version lacks, in the
/// working order with repeats; empty when the working text is missing. A
/// manifest new since the base answers all its identities. When either text
/// was past a bound (and a base past the size bound counts as no base),
/// `path` is added once to `passed_over` when given.
std::vector<std::string> added_dependencies(const std::filesystem::path& root, const std::string& revision,
                                            const std::string& path,
                                            std::vector<core::PassedOverFile>* passed_over = nullptr);

}  // namespace gw::engine
