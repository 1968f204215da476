// The stored form of a finding: {"severity": ..., "kind": {"type": tag, fields...}}
// with the fields in declaration order. Used wherever a finding is stored or
// read back (the stopped records among others).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "gw/core/error.h"
#include "gw/core/json_node.h"
#include "gw/spec/violation.h"

namespace gw::spec {

/// The finding as an ordered JSON value (severity, then kind with type first).
nlohmann::ordered_json violation_to_json(const Violation& violation);

/// The compact text of violation_to_json.
std::string violation_json_text(const Violation& violation);

/// Reads the stored form back strictly: exactly one JSON value; a record from
/// an object (members in any order, unknown names skipped, a field named twice
/// refused) or from an array of its field values in declaration order; every
/// field required but a kind's optional last ones (absent or null: none). The
/// severity is its name, or an object whose one member is the name with the
/// value null. Any rule broken is a Parse error naming it.
core::Result<Violation> read_violation_json(std::string_view text);

/// The kind of a finding: an object whose "type" member (once, anywhere) names
/// the kind, or an array of the tag followed by exactly the kind's fields.
core::Result<ViolationKind> read_violation_kind(const core::JsonNode& value);

}  // namespace gw::spec
