// The identity of a stopped finding across checks.
// A hash of the fields that name the place it concerns, never of counts, reasons
// or severity, so that the same finding found again keeps its one open record.
#pragma once

#include <string>
#include <string_view>

#include "gw/spec/violation.h"

namespace gw::engine {

/// The key text of a finding: the kind's identifying fields joined with '|'
/// (lists joined with ',', sorted except for the claims of a disagreement).
/// Unspecified and support-withdrawn findings over the same files share one key.
std::string finding_key(const spec::ViolationKind& kind);

/// BLAKE3 of finding_key as 64 lowercase hexadecimal digits.
std::string finding_fingerprint(const spec::ViolationKind& kind);

/// The short word stored beside the fingerprint: the tag, except "fan-in" and
/// "file-count" for the two limit kinds.
std::string_view kind_word(const spec::ViolationKind& kind);

}  // namespace gw::engine
