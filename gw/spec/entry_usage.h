// How the code already uses a proposed module from outside: through the entry
// file proposed for it, or straight past it into its other files. The first
// spec of a project shows these counts beside its question about the entry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gw/core/csr.h"
#include "gw/core/interner.h"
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

/// One record per module, in proposal order, that has a first `public` entry
/// naming an existing file (an exact path, not a glob) and is imported from
/// outside at all. Every import edge from a file the module does not own
/// counts once (files no module owns included); edges inside the module never
/// do. `owners[f]` is the index of the module that owns file f, or none; the
/// graph's nodes are the interner's file ids.
std::vector<EntryUsage> count_entry_usage(std::span<const Module> modules, const core::Interner& paths,
                                          const core::CsrGraph& imports,
                                          std::span<const std::optional<uint32_t>> owners);

}  // namespace gw::spec
