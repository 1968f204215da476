// `.gantrywell/seen.json`: the MCP client that last introduced itself, for
// the doctor and the screen to tell which agent tool is wired up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace gw::serve {

inline constexpr size_t kSeenClientChars = 64;
inline constexpr size_t kSeenVersionChars = 32;

struct SeenClient {
  std::string client;   // trimmed, at most kSeenClientChars code points, never empty
  std::string version;  // trimmed, at most kSeenVersionChars code points, possibly empty
  uint64_t at = 0;      // whole seconds since 1970
};

/// The client an initialize request names in params.clientInfo, stamped `at`;
/// none when it names none, or only blanks.
std::optional<SeenClient> seen_client_of(const nlohmann::json& params, uint64_t at);

/// The file's text: {"client":…,"version":…,"at":…}, compact, in that order,
/// with no line end.
std::string seen_json(const SeenClient& seen);

/// Writes seen.json into the `.gantrywell` folder of `root`, only when that
/// folder is there; it is never made here. The file is replaced whole, and
/// neither a linked `.gantrywell` nor a link in the file's place is written
/// through. Gives whether the file was written; a failure is not reported,
/// since the client's answer does not depend on it.
bool record_seen_client(const std::filesystem::path& root, const SeenClient& seen);

}  // namespace gw::serve
