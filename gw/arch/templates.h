// The four built-in architecture templates: which layers a project has and
// which folders each owns, which layers are cut into slices, how a slice is
// entered, its fixed segment folders, and where each kind of new thing goes.
// The table holds identifiers, folder names and catalogue keys only; every
// text a person reads comes from the catalogues under "arch.".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gw::arch {

struct TemplateLayer {
  std::string_view name;               // also the role name
  std::vector<std::string_view> dirs;  // relative to the source root; may hold '/'
  std::string duty;                    // catalogue key "arch.{id}.role.{name}"
};

struct TemplatePlace {
  std::string_view kind;     // never translated; its word is kind_label
  std::string_view layer;    // the layer the thing goes into
  std::string_view segment;  // segment folder inside the slice, or empty
  std::string_view dir;      // which of the layer's folders; empty for its first
  std::string note;          // catalogue key "arch.{id}.place.{kind}"
};

struct Template {
  std::string_view id;
  std::string name;     // catalogue keys "arch.{id}.name", ".origin", ".summary"
  std::string origin;
  std::string summary;
  std::vector<TemplateLayer> layers;  // top to bottom
  std::vector<std::string_view> slices;
  std::vector<std::string_view> slice_entry;
  std::vector<std::string_view> segments;
  std::vector<TemplatePlace> places;
  bool slice_isolated = false;

  /// The layer of that name, or none.
  const TemplateLayer* layer(std::string_view name) const;
};

/// The four templates in catalogue order: feature-sliced, bulletproof-react,
/// nx-workspace, clean. The order of every listing and the tie order of fit.
std::span<const Template> all_templates();

/// The template whose id is exactly `id` (case-sensitive, untrimmed), or none.
const Template* template_by_id(std::string_view id);

/// The current-language word for a place's kind ("arch.kind.{kind}").
std::string kind_label(const TemplatePlace& place);

/// A template folder under the source root: "{root}/{dir}", or "{dir}" when
/// the root is empty.
std::string folder_under(std::string_view root, std::string_view dir);

/// "{root}/{dir}/**" for each folder in order, "{dir}/**" when the root is empty.
std::vector<std::string> dir_globs(std::string_view root, std::span<const std::string_view> dirs);

}  // namespace gw::arch
