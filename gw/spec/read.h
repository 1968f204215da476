// Reading the spec of record and revision files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "gw/core/error.h"
#include "gw/spec/model.h"

namespace gw::spec {

/// Reads a spec file (callers pass `.gantrywell/spec.toml` under the root).
/// Io: the file is missing, unreadable, not a regular file or not UTF-8. Spec:
/// the text is not TOML or does not fit the schema; the detail is the located
/// report ("TOML parse error at line L, column C", the line, the marks, the
/// message). Either error names the file as its place. Never a partial Spec.
core::Result<Spec> parse_spec(const std::filesystem::path& path);

/// As parse_spec, from the file's text (line ends not yet normalised).
core::Result<Spec> parse_spec_text(std::string text);

/// Reads one revision file: a `[revision]` header beside the spec tables.
/// `text` has LF line ends already. A refusal is a Spec error with the report.
core::Result<Versioned> read_versioned_spec(std::string_view text);

}  // namespace gw::spec
