// The generated AGENTS.md files: one per region of the work plan, in its first folder.
// They let tools which cannot ask for the working context still find the
// constraints of the folder they work in. A file is generated whole and marked
// on its first line; a file a person wrote, and anything that is a link, is
// never touched.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/error.h"
#include "gw/engine/memory/decided.h"
#include "gw/engine/memory/region_brief.h"
#include "gw/look/analysis.h"
#include "gw/spec/model.h"

namespace gw::engine {

/// A generated file holds at most this many lines.
inline constexpr size_t kAgentsFileLines = 30;
/// An existing AGENTS.md larger than this is not read; it is kept as it is.
inline constexpr size_t kMaxAgentsFileBytes = size_t{1} << 20;

/// The outcome of one run: file paths (the root joined with the region's first
/// prefix and AGENTS.md), each list in plan order. A file that already holds
/// exactly the generated text is in no list.
struct EmitResult {
  std::vector<std::filesystem::path> written;  // created or replaced
  std::vector<std::filesystem::path> stale;    // check mode: would be created or replaced
  std::vector<std::filesystem::path> kept;     // a person's file or a link, left untouched
  bool operator==(const EmitResult&) const = default;
};

/// The generated text for a region: the marker line, its part, what it may
/// use, its live decisions (`decisions`, highest id first) as far as they fit,
/// and the way to the working context; cut to kAgentsFileLines lines.
std::string agents_file_text(const RegionBrief& brief, const std::vector<Decision>& decisions);

/// True when an existing file's text may be replaced: empty, or a first line
/// that begins with "<!--" and names gantrywell:generated or Gantrywell.
bool agents_file_replaceable(std::string_view text);

/// Builds the plan (no cap on agents) and, per region, compares its AGENTS.md
/// with the generated text; with `write`, replaces what differs, else lists it
/// as stale. A region whose first prefix would lead out of the root (an
/// absolute path, "..") gets no file. Nothing is written through a link: a
/// linked AGENTS.md or folder on the way is kept. Fails with the I/O error of
/// the first file or folder that cannot be written; earlier files stay.
core::Result<EmitResult> emit_agents_files(const std::filesystem::path& root, const look::RepoAnalysis& analysis,
                                           const spec::Spec& spec, bool write);

}  // namespace gw::engine
