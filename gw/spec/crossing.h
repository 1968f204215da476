// Whether a file an agent is about to create crosses a line the spec has not
// drawn: a file whose mere presence publishes the product somewhere (a
// distribution channel), or a place no module claims.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gw/spec/model.h"

namespace gw::spec {

enum class CrossingKind : uint8_t { Surface, Unspecified };

struct Crossing {
  CrossingKind kind = CrossingKind::Surface;
  std::string path;  // as handed in, with '\' turned into '/'
  std::string what;  // Surface: the channel's display name ("npm", "Docker", ...)
  bool operator==(const Crossing&) const = default;
};

/// The crossing of a new file at `path`, or none. A file that `exists`
/// already is never a crossing. Channel files come first; the unclaimed test
/// applies only to a spec with modules that forbids unspecified files. Never
/// fails: a module whose globs do not compile claims nothing.
std::optional<Crossing> classify_crossing(const Spec& spec, std::string_view path, bool exists);

}  // namespace gw::spec
