/*
 * Builds the fixed table of four templates once and answers lookups on it. make turns a compact
 * literal into a full Template, deriving the catalogue keys from the ids and names in it, and
 * build_templates calls it once per template. all_templates owns the table; template_by_id and
 * Template::layer hand out pointers into it, so callers share one set of records and own none of
 * them. folder_under and dir_globs do not touch the table: they join a source root with the
 * folders the caller passes in.
 */
#include "gw/arch/templates.h"

#include <array>

#include "gw/i18n/catalog.h"

namespace gw::arch {

namespace {

using Dirs = std::vector<std::string_view>;

/// One layer row: the duty key follows from the template id and layer name.
struct LayerRow {
  std::string_view name;
  Dirs dirs;
};

/// One place row: kind, layer, segment, dir.
struct PlaceRow {
  std::string_view kind;
  std::string_view layer;
  std::string_view segment;
  std::string_view dir;
};

// rest brings its own leading dot, since only the dot after "arch" is added here: "clean" and
// ".role.domain" give "arch.clean.role.domain".
std::string key(std::string_view id, std::string_view rest) {
  std::string k = "arch.";
  k += id;
  k += rest;
  return k;
}

// Names and folders are kept as views, so the text behind them must outlive the Template; the
// string literals in build_templates do. Only the catalogue keys become owned strings.
Template make(std::string_view id, std::vector<LayerRow> layers, Dirs slices, Dirs slice_entry, Dirs segments,
              std::vector<PlaceRow> places, bool slice_isolated) {
  Template t;
  t.id = id;
  t.name = key(id, ".name");
  t.origin = key(id, ".origin");
  t.summary = key(id, ".summary");
  for (LayerRow& row : layers) {
    // Moving row.dirs leaves row.name untouched, so the key can still be built from it in the same
    // expression.
    t.layers.push_back({row.name, std::move(row.dirs), key(id, ".role." + std::string(row.name))});
  }
  t.slices = std::move(slices);
  t.slice_entry = std::move(slice_entry);
  t.segments = std::move(segments);
  for (const PlaceRow& row : places) {
    t.places.push_back({row.kind, row.layer, row.segment, row.dir, key(id, ".place." + std::string(row.kind))});
  }
  t.slice_isolated = slice_isolated;
  return t;
}

// The order of the calls is the catalogue order. Adding a template means raising the array size
// both here and in all_templates.
std::array<Template, 4> build_templates() {
  return {
      make("feature-sliced",
           {{"app", {"app"}},
            {"pages", {"pages"}},
            {"widgets", {"widgets"}},
            {"features", {"features"}},
            {"entities", {"entities"}},
            {"shared", {"shared"}}},
           {"pages", "widgets", "features", "entities"}, {"index.ts", "index.tsx", "index.js"},
           {"ui", "api", "model", "lib", "config"},
           {{"screen", "pages", "ui", ""},
            {"action", "features", "ui", ""},
            {"entity", "entities", "model", ""},
            {"api", "entities", "api", ""},
            {"part", "shared", "ui", ""},
            {"tool", "shared", "lib", ""}},
           true),
      make("bulletproof-react",
           {{"app", {"app"}},
            {"features", {"features"}},
            {"shared",
             {"components", "hooks", "lib", "stores", "types", "utils", "config", "testing", "assets", "styles"}}},
           {"features"}, {}, {"api", "components", "hooks", "stores", "types", "utils", "assets"},
           {{"screen", "app", "", ""},
            {"feature", "features", "components", ""},
            {"action", "features", "components", ""},
            {"api", "features", "api", ""},
            {"state", "features", "stores", ""},
            {"part", "shared", "", "components"},
            {"tool", "shared", "", "utils"},
            {"config", "shared", "", "config"}},
           true),
      make("nx-workspace",
           {{"app", {"apps"}},
            {"feature", {"libs/feature"}},
            {"ui", {"libs/ui"}},
            {"data-access", {"libs/data-access"}},
            {"util", {"libs/util"}}},
           {"feature", "ui", "data-access", "util"}, {"index.ts", "src/index.ts"}, {},
           {{"screen", "feature", "src/lib", ""},
            {"part", "ui", "src/lib", ""},
            {"api", "data-access", "src/lib", ""},
            {"tool", "util", "src/lib", ""}},
           false),
      make("clean", {{"adapters", {"adapters"}}, {"application", {"application"}}, {"domain", {"domain"}}},
           {"adapters", "application", "domain"}, {"mod.rs", "index.ts", "__init__.py"}, {},
           {{"screen", "adapters", "http", ""},
            {"api", "adapters", "gateway", ""},
            {"store", "adapters", "repository", ""},
            {"usecase", "application", "", ""},
            {"entity", "domain", "", ""}},
           false),
  };
}

}  // namespace

// The pointer leads into this Template's own vector, so it holds only while the Template lives and
// its layers are not changed.
const TemplateLayer* Template::layer(std::string_view wanted) const {
  for (const TemplateLayer& l : layers) {
    if (l.name == wanted) return &l;
  }
  return nullptr;
}

std::span<const Template> all_templates() {
  // Built on the first call, while other threads calling at the same moment wait for it. The array
  // is const and static, so spans and pointers into it stay valid until static objects are
  // destroyed at exit.
  static const std::array<Template, 4> templates = build_templates();
  return templates;
}

const Template* template_by_id(std::string_view id) {
  for (const Template& t : all_templates()) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

std::string kind_label(const TemplatePlace& place) {
  return std::string(i18n::lookup_message("arch.kind." + std::string(place.kind)));
}

std::string folder_under(std::string_view root, std::string_view dir) {
  std::string out;
  // Without this test an empty root would turn "app" into "/app", an absolute path.
  if (!root.empty()) {
    out += root;
    out += '/';
  }
  out += dir;
  return out;
}

std::vector<std::string> dir_globs(std::string_view root, std::span<const std::string_view> dirs) {
  std::vector<std::string> out;
  out.reserve(dirs.size());
  for (std::string_view dir : dirs) out.push_back(folder_under(root, dir) + "/**");
  return out;
}

}  // namespace gw::arch
