// The first spec of a project: the proposed spec as a commented file for a
// person to read and complete, in the current language.
#pragma once

#include <span>
#include <string>

#include "gw/spec/entry_usage.h"
#include "gw/spec/model.h"

namespace gw::spec {

/// The commented text of a new spec.toml. Every string is a TOML basic string
/// and every list a one-line array; the project's intent and the layers'
/// descriptions are not written. A module without public entries gets the
/// material for deciding one from the first usage that names it.
std::string render_spec_template(const Spec& spec, std::span<const EntryUsage> usages);

}  // namespace gw::spec
