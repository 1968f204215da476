// Past failures: what agents recorded when a check failed here before.
// It is appended to a work contract so that the next agent does not walk into
// the same wall.
#pragma once

#include <filesystem>
#include <string>

namespace gw::engine {

/// The appended section is cut once it holds this many bytes.
inline constexpr size_t kPastFailuresMaxBytes = 4096;

/// Appends, when the ledger holds runs marked blocked (the newest three), a
/// section with each run's agent and its chat, tool and permission payloads
/// verbatim. Any database failure leaves the contract as it was.
void append_past_failures(const std::filesystem::path& root, std::string& contract);

}  // namespace gw::engine
