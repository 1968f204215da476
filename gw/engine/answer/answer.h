// The operation dispatcher: the one entry through which every front end runs an operation.
// The command line, the MCP server and the HTTP server run an `Op` for a
// project through it and get back its answer envelope. Nothing is kept between
// operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/envelope.h"
#include "gw/core/error.h"
#include "gw/core/project_json.h"
#include "gw/engine/ops/op.h"

namespace gw::engine {

/// What an operation noticed on its way that leaves its answer as it is, for
/// a front end that talks to a person to tell (the servers and hooks pass
/// none and stay silent).
struct OpNotices {
  /// Why the project database could not be used (the store's error text).
  std::optional<std::string> store_problem;
  /// Source files too large to parse (extract::Extraction::too_large).
  std::vector<std::string> unparsed;
  /// Project files passed over for a size or nesting bound
  /// (extract::Extraction::passed_over, InterruptVerdict::passed_over).
  std::vector<core::PassedOverFile> passed_over;
  /// The file that kept the comparison with the last commit from running
  /// (look::BehaviorAnalysis::blocked_by).
  std::optional<std::string> status_blocker;
  /// Changed source files that decide or behavior passed over, unread, for
  /// their size (InterruptVerdict::too_large,
  /// look::BehaviorAnalysis::too_large).
  std::vector<std::string> not_compared;
};

/// The most records the stopped operation and the entries the past operation
/// answer with when the request names no limit.
inline constexpr uint64_t kStoppedLimit = 50;
inline constexpr uint64_t kPastLimit = 20;

/// Runs one operation for the project at `root`, used exactly as given (no
/// search upwards, no normalising). A refusal is an envelope; a failure of
/// the work behind the operation is the error, after any effects of the
/// steps before it. What it notices goes to `notices` when given.
core::Result<core::Envelope> dispatch_op(const std::filesystem::path& root, const Op& op,
                                         OpNotices* notices = nullptr);

/// dispatch_op with its error turned into an envelope; never fails.
core::Envelope answer_op(const std::filesystem::path& root, const Op& op, OpNotices* notices = nullptr);

/// The answer to an operation that failed: not ok, the error's display text,
/// no data, both counts 0.
core::Envelope engine_error_envelope(std::string_view op_name, const core::CoreError& error);
inline core::Envelope engine_error_envelope(const Op& op, const core::CoreError& error) {
  return engine_error_envelope(op_name(op), error);
}

}  // namespace gw::engine
