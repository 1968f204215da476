// The first spec of a project: the proposed spec as a commented file for a
// person to read and complete, in the current language.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "gw/spec/model.h"

namespace gw::spec {

/// How a proposed module is used from outside: references that go through its
/// proposed entry file, and references that reach its other files directly.
struct EntryUsage {
  std::string module;
  std::string entry;
  uint32_t through = 0;
  uint32_t around = 0;
  bool operator==(const EntryUsage&) const = default;
};

/// The commented text of a new spec.toml. Every string is a TOML basic string
/// and every list a one-line array; the project's intent and the layers'
/// descriptions are not written. A module without public entries gets the
/// material for deciding one from the first usage that names it.
std::string render_spec_template(const Spec& spec, std::span<const EntryUsage> usages);

}  // namespace gw::spec
