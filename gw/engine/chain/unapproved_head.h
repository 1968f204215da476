// A revision stacked on the chain whose approval was never written.
// Stacking writes the revision file first and renews the approval lock last,
// so a stack cut short between the two (a killed process, a lost power)
// leaves the chain's head holding the live spec while the lock still records
// an earlier approval. Only a person settles that, by approving: reading it
// never renews the lock, for a revision file can also be written by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "gw/engine/chain/spec_chain.h"

namespace gw::engine {

/// The version of the chain's head when the live spec has drifted from the
/// lock, the head (a stacked revision, not the origin) holds the live spec's
/// tables as the chain compares them (canonical digest), and the lock was
/// written before the head: by its recorded time, and within one second by
/// which file was written last. `chain` is the project's chain as
/// list_revisions gave it, so that a caller that has read it already does
/// not read it again. None otherwise, and none when the lock or the spec
/// cannot be read (or the chain is empty or broken): the caller then tells a
/// plain drift. Reads only.
std::optional<uint32_t> unapproved_head(const std::filesystem::path& root, std::span<const RevisionEntry> chain);

}  // namespace gw::engine
