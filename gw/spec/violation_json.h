// The stored form of a finding: {"severity": ..., "kind": {"type": tag, fields...}}
// with the fields in declaration order. Used wherever a finding is stored or
// read back (the stopped records among others).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "gw/core/error.h"
#include "gw/spec/violation.h"

namespace gw::spec {

/// The finding as an ordered JSON value (severity, then kind with type first).
nlohmann::ordered_json violation_to_json(const Violation& violation);

/// The compact text of violation_to_json.
std::string violation_json_text(const Violation& violation);

/// Reads the stored form back; a null float reads as NaN. A value of another
/// shape is a Parse error naming what is wrong.
core::Result<Violation> violation_from_json(const nlohmann::ordered_json& value);
core::Result<Violation> parse_violation_json(std::string_view text);

}  // namespace gw::spec
