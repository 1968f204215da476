// The working context of the paths an agent is about to edit.
// Per path: its region and whether it strays from the open ticket's region, the
// spec's promises there, what it may use, the blocking findings on it, its reach
// and change cost. For the regions involved: the decisions that hold there and
// those whose ground a later decision elsewhere moved. Reads only: the asked
// paths are looked up in the analysis, never opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/core/error.h"
#include "gw/engine/memory/decided.h"
#include "gw/engine/memory/region_brief.h"
#include "gw/engine/memory/shaken.h"
#include "gw/spec/texts.h"

namespace gw::engine {

struct ContextTicket {
  int64_t id = 0;
  std::string text;
  std::optional<std::string> region;
  int64_t attempts = 0;
  bool operator==(const ContextTicket&) const = default;
};

/// A Blocking finding on the file: its human text and its instruction.
struct OpenFinding {
  std::string what;
  std::string fix;
  bool operator==(const OpenFinding&) const = default;
};

struct ContextPlace {
  std::string path;  // as asked, through slash_path
  std::optional<std::string> region;
  /// The open ticket has a region and this path lies outside it.
  bool outside = false;
  std::vector<std::string> rules;  // texts of the clauses covering the path
  std::vector<MayUse> may_use;     // of the region's brief
  std::vector<OpenFinding> open;
  uint32_t impact = 0;  // analysed files that reach it
  /// The median change width when history counts for the path; its
  /// presence makes the basis "observed", else "reach".
  std::optional<double> theta;
  /// Of the file's first changed public item; none without one.
  std::optional<bool> guarded;
  bool is_new = false;  // not among the analysed files
  bool operator==(const ContextPlace&) const = default;
};

struct RecentRevision {
  uint32_t version = 0;
  std::string title;
  std::string why;
  bool by_ai = false;
  bool operator==(const RecentRevision&) const = default;
};

struct ContextReport {
  std::optional<ContextTicket> ticket;
  std::vector<ContextPlace> places;  // one per asked path, in the asked order
  std::vector<RecentRevision> recent;  // newest first, at most three
  std::vector<ShakenDecision> shaken;
  std::vector<Decision> decided;
  /// Without a spec of record: the cli.no-spec-yet text.
  std::optional<std::string> why;
  /// Why the project database could not serve (not part of the answer).
  std::optional<std::string> store_problem;
};

/// Backslashes turned into '/', then every leading "./" removed; nothing else
/// (no "..", trailing '/' or absolute part is resolved).
std::string slash_path(std::string_view path);

/// The context of `paths` (as the agent wrote them) for the project at `root`,
/// used unchanged. The finding texts carry the repository's texts as `shown`
/// asks. Fails when the analysis, the spec, the baseline or the check fails;
/// everything else that cannot be read is left out.
core::Result<ContextReport> context_for_paths(const std::filesystem::path& root, const std::vector<std::string>& paths,
                                              spec::Shown shown = spec::Shown::Exact);

/// True when a place lies outside the open ticket's region: the answer blocks.
bool any_outside(const ContextReport& report);

/// The decided records that are not among the shaken decisions, in order.
/// Records are told apart whole, not by id alone: ids count per region, so
/// the same number in two regions names two decisions.
std::vector<Decision> decisions_not_shaken(const ContextReport& report);

/// The answer of the context operation: {decided, places, recent, shaken,
/// ticket (absent when none), why (absent when none)}; a place's may_use as
/// [label, [entries]] pairs.
nlohmann::json encode_ticket(const ContextReport& report);

}  // namespace gw::engine
