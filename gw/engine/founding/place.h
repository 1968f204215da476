// Where a new thing goes: asked by an agent before it creates a file.
// For example where a new screen called billing goes, what its entry is, what it
// may use. The answer comes from the spec of record: from the template's place
// table when the spec follows a built-in template, else from the spec's modules
// and layers. Reads only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gw/core/error.h"

namespace gw::engine {

struct PlaceAdvice {
  std::string kind;   // the kind's label, or the module's name
  std::string dir;    // the folder to make the thing in, ending in '/'
  std::string entry;  // the new slice's entry file; empty outside sliced layers
  std::vector<std::string> may_use;
  std::vector<std::string> must_not_use;
  std::string note;
  std::string template_;  // the template's name; empty in module mode
  std::string template_id;  // the template the spec follows; not in the answer data
  bool operator==(const PlaceAdvice&) const = default;
};

/// Whether `name` may name a new thing: not empty, and without '/', '\',
/// ".." or control characters, since agents create files where the answer
/// points.
bool place_name_usable(std::string_view name);

/// Advice for a new thing of `kind` called `name` in the project at `root`.
/// Spec errors, worded in the current language: an unusable name
/// (`place.bad-name`), no spec (`cli.no-spec`), an unknown kind or module,
/// a spec without modules; errors reading the spec keep their own kind.
core::Result<PlaceAdvice> place_in_template(const std::filesystem::path& root, std::string_view kind,
                                            std::string_view name);

/// The advice as answer data: dir, entry, kind, may_use, must_not_use, note, template.
nlohmann::json encode_place_report(const PlaceAdvice& advice);

}  // namespace gw::engine
