// Recording a decision: a request refused with all its problems, or written as one new file.
// The request is checked against the region's records and either refused with
// every problem at once, or written as one new record file. Earlier records are
// never rewritten; supersession lives in the new record and is resolved by
// every reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gw/core/error.h"
#include "gw/engine/memory/decided.h"

namespace gw::engine {

/// One reason to refuse a request.
struct DecidedProblem {
  enum class Kind {
    NoWhat,    // what is blank
    NoWhy,     // why is blank
    NoPrior,   // `id` is named in supersedes, but no record carries it
    Already,   // `name` is held by the live decisions `holders` (in load order)
    NoNextId,  // the region already holds the highest id there is
  };
  Kind kind = Kind::NoWhat;
  uint32_t id = 0;
  std::string name;
  std::vector<Decision> holders;
  bool operator==(const DecidedProblem&) const = default;
};

/// The written record, or the problems (nothing written).
using DecisionOutcome = std::variant<Decision, std::vector<DecidedProblem>>;

/// Records one decision of `region`. `what` and `why` are stored trimmed of
/// white space, `about` and `supersedes` as given; texts that are not UTF-8
/// have each bad sequence replaced by U+FFFD first. A region whose records
/// cannot be kept (decided_region_usable) is an Io error before anything is
/// read; so is a folder or file that cannot be written. The region's folder
/// (made when missing, reached without links) is locked from loading the
/// records to writing the new one, so requests at once take turns: ids stay
/// unique and each sees the decisions written before it. The file is written
/// whole through a temporary file.
core::Result<DecisionOutcome> record_decision(const std::filesystem::path& root, std::string_view region,
                                              std::string_view what, std::string_view why,
                                              const std::vector<std::string>& about,
                                              const std::vector<uint32_t>& supersedes, std::optional<int64_t> task,
                                              std::string_view kind);

/// The Io error that refuses a region whose records cannot be kept.
core::CoreError unusable_decided_region();

/// One text per problem, in order, in the current language.
std::vector<std::string> decided_problem_text(const std::vector<DecidedProblem>& problems);

}  // namespace gw::engine
