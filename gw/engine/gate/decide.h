// The decide operation: whether to interrupt someone about the working tree's change now.
// It gathers what the interrupt policy needs, runs it, records the
// interruption when the verdict is to interrupt, and lets people wave a cause
// through (dismiss) or take that back (unmute).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "gw/core/error.h"
#include "gw/engine/gate/interrupt.h"
#include "gw/store/db.h"

namespace gw::engine {

/// The verdict about the project's current change at `now` (Unix seconds):
/// the analysis, the behaviour analysis, the change cost and the working-tree
/// change set go to decide_interrupt; an interrupt verdict adds one row to
/// `interrupt`, and a failure to write it fails the call (the verdict is lost).
core::Result<InterruptVerdict> record_interrupt(const std::filesystem::path& root, int64_t now);

/// Counts one more dismissal of `cause` at `ts`; gives the count after it. The
/// cause is stored as given, known feature or not.
store::StoreResult<uint32_t> dismiss_cause(const std::filesystem::path& root, std::string_view cause, int64_t ts);

/// Forgets every dismissal of `cause`; a cause never dismissed is no error.
store::StoreResult<void> unmute_cause(const std::filesystem::path& root, std::string_view cause);

/// The decide steps the operation and the terminal share: the dismissal, then
/// the unmuting (both may be given; a failure ends the call and what was done
/// stays done), then record_interrupt.
core::Result<InterruptVerdict> decide(const std::filesystem::path& root, const std::optional<std::string>& dismiss,
                                      const std::optional<std::string>& unmute, int64_t now);

/// The verdict as the decide operation's data (keys in ascending byte order).
nlohmann::json write_decide_verdict(const InterruptVerdict& verdict);

/// One fired feature in a sentence: the added dependencies when it has
/// some, else what it touches and how many files.
std::string decide_outcome_text(const FiredFeature& feature);

/// Why the verdict is what it is, in a sentence.
std::string decide_reason_text(const InterruptReason& reason);

}  // namespace gw::engine
