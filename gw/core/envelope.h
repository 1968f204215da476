// The answer of every engine operation, as the command line, the MCP server
// and the HTTP server print it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace gw::core {

inline constexpr uint32_t kEnvelopeSchemaVersion = 1;

/// Besides these fields the text always carries schema_version, tool and
/// tool_version, which never vary.
struct Envelope {
  std::string op;
  bool ok = false;
  std::optional<nlohmann::json> data;  // present on every success, absent on every failure
  std::optional<std::string> error;    // present exactly when ok is false
  uint64_t blocking = 0;
  uint64_t warnings = 0;

  static Envelope success(std::string op, nlohmann::json data, uint64_t blocking = 0, uint64_t warnings = 0);
  /// A refusal or an engine error: no data, both counts 0.
  static Envelope failure(std::string op, std::string error);
};

/// Keys in the fixed order schema_version, tool, tool_version, op, ok, data,
/// error, blocking, warnings; an absent data or error is left out, never null.
/// The data's objects keep their keys in ascending byte order.
std::string envelope_json_pretty(const Envelope& envelope);
std::string envelope_json_compact(const Envelope& envelope);

}  // namespace gw::core
