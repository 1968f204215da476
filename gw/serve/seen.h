// `.gantrywell/seen.json`: the MCP client that last introduced itself, for
// the doctor and the screen to tell which agent tool is wired up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "gw/engine/wiring/doctor.h"

namespace gw::serve {

inline constexpr size_t kSeenClientChars = 64;
inline constexpr size_t kSeenVersionChars = 32;

/// The client an initialize request names in params.clientInfo, stamped `at`:
/// name and version trimmed and cut to kSeenClientChars and kSeenVersionChars
/// code points (a version that is no text is empty); none when it names no
/// client, or only blanks. The doctor reads it back with read_seen_client.
std::optional<engine::Seen> seen_client_of(const nlohmann::json& params, uint64_t at);

/// The file's text: {"client":…,"version":…,"at":…}, compact, in that order,
/// with no line end.
std::string seen_json(const engine::Seen& seen);

/// Writes seen.json into the `.gantrywell` folder of `root`, only when that
/// folder is there; it is never made here. The file is replaced whole, and
/// neither a linked `.gantrywell` nor a link in the file's place is written
/// through. Gives whether the file was written; a failure is not reported,
/// since the client's answer does not depend on it.
bool record_seen_client(const std::filesystem::path& root, const engine::Seen& seen);

}  // namespace gw::serve
