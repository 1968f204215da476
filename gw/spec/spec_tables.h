// The schema reading of the spec tables, for readers that hold a parsed
// document already. Pulls in toml++.
#pragma once

#include <string_view>

#include "gw/spec/model.h"
#include "gw/spec/toml_doc.h"

namespace gw::spec {

/// Reads the spec tables from the root table of a document. Keys are visited in
/// ascending byte order; unknown keys are skipped at every level; absent
/// members take their defaults. `text` is the document the table came from.
Read<Spec> read_spec_tables(const toml::table& root, std::string_view text);

/// Reads a `[revision]` header value: a table, or an array read by position.
Read<Revision> read_revision(const toml::node& node);

}  // namespace gw::spec
