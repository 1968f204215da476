/*
 * Makes the envelope of an operation's answer and writes it as JSON text. The success and failure
 * makers fill the fields, and both public printers go through envelope_text, so the pretty and
 * compact forms cannot differ in keys or order. Strings and data are appended to one output string
 * by the JSON helpers.
 */
#include "gw/core/envelope.h"

#include <fmt/format.h>

#include "gw/core/json.h"
#include "gw/core/version.h"

namespace gw::core {

Envelope Envelope::success(std::string op, nlohmann::json data, uint64_t blocking, uint64_t warnings) {
  return {.op = std::move(op), .ok = true, .data = std::move(data), .blocking = blocking, .warnings = warnings};
}

Envelope Envelope::failure(std::string op, std::string error) {
  // Data stays unset and both counts keep their default of 0.
  return {.op = std::move(op), .ok = false, .error = std::move(error)};
}

namespace {

// Written member by member, because the envelope's key order is fixed while
// its data sorts its keys.
std::string envelope_text(const Envelope& e, JsonStyle style) {
  const bool pretty = style == JsonStyle::Pretty;
  std::string out = "{";
  bool first = true;
  // Puts the comma before each key but the first, so an absent data or error leaves no stray comma
  // behind.
  auto key = [&](std::string_view name) {
    if (!first) out += ',';
    first = false;
    if (pretty) out += "\n  ";
    append_json_string(out, name);
    out += pretty ? ": " : ":";
  };
  key("schema_version");
  fmt::format_to(std::back_inserter(out), "{}", kEnvelopeSchemaVersion);
  key("tool");
  append_json_string(out, kToolName);
  key("tool_version");
  append_json_string(out, kToolVersion);
  key("op");
  append_json_string(out, e.op);
  key("ok");
  out += e.ok ? "true" : "false";
  // Asks whether data is present, not what it holds: data that is JSON null is still written, as
  // null.
  if (e.data) {
    key("data");
    // The 1 is the depth data sits at: in the pretty form its own keys are indented by four spaces
    // and its closing brace by two.
    append_json(out, *e.data, style, 1);
  }
  if (e.error) {
    key("error");
    append_json_string(out, *e.error);
  }
  key("blocking");
  fmt::format_to(std::back_inserter(out), "{}", e.blocking);
  key("warnings");
  fmt::format_to(std::back_inserter(out), "{}", e.warnings);
  out += pretty ? "\n}" : "}";
  return out;
}

}  // namespace

std::string envelope_json_pretty(const Envelope& envelope) { return envelope_text(envelope, JsonStyle::Pretty); }

std::string envelope_json_compact(const Envelope& envelope) {
  return envelope_text(envelope, JsonStyle::Compact);
}

}  // namespace gw::core
