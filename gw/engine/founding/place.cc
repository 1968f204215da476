// Answering where a new thing goes, from the template's place table or the spec's modules.
#include "gw/engine/founding/place.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "gw/arch/templates.h"
#include "gw/core/text_case.h"
#include "gw/core/white_space.h"
#include "gw/engine/check/check_run.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/globs.h"

namespace gw::engine {

namespace {

// Answers where a new thing belongs and which layers or modules it may use. place_in_template
// checks the name, loads the spec and picks one of two routes: the place table when the spec names
// a known template, otherwise the spec's own modules. Both routes fill a PlaceAdvice with a folder
// and two lists derived from layer order, where later layers may be used and the rest may not.
// encode_place_report turns that advice into JSON.
core::CoreError refusal(std::string_view key, const i18n::Slots& slots = {}) {
  return core::CoreError::spec(i18n::message(key, slots));
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  // The separator depends on out being empty, so two names give "a / b" with nothing at either
  // end.
  for (const std::string& n : names) out += (out.empty() ? "" : " / ") + n;
  return out;
}

core::Result<PlaceAdvice> in_template(const spec::Spec& spec, const arch::Template& t, std::string_view kind,
                        std::string_view name) {
  std::string asked = core::lower_case(core::trim_white_space(kind));
  const arch::TemplatePlace* place = nullptr;
  for (const arch::TemplatePlace& p : t.places) {
    // A kind can be asked for by its identifier or by its label from kind_label, in any letter
    // case; the first matching place wins.
    if (core::ascii_equal_ignoring_case(p.kind, kind) || core::lower_case(arch::kind_label(p)) == asked) {
      place = &p;
      break;
    }
  }
  if (place == nullptr) {
    std::vector<std::string> labels;
    for (const arch::TemplatePlace& p : t.places) labels.push_back(arch::kind_label(p));
    return std::unexpected(refusal("place.unknown-kind", {{"kind", std::string(kind)}, {"kinds", joined(labels)}}));
  }
  size_t v = 0;
  for (size_t i = 0; i < t.layers.size(); ++i) {
    if (t.layers[i].name == place->layer) {
      v = i;
      break;
    }
  }
  const arch::TemplateLayer& layer = t.layers[v];
  // The place's own folder comes first, then the layer's first folder. An empty base matches any
  // glob below, so the first glob is taken.
  std::string_view base = !place->dir.empty() ? place->dir
                          : layer.dirs.empty() ? std::string_view()
                                               : layer.dirs.front();
  std::string root(place->layer);
  // Spec layers are matched to template layers by position, not by name, so a renamed layer still
  // supplies its folders. If the spec has no layer or no paths at that position, the layer's name
  // serves as the folder.
  if (v < spec.layers.size() && !spec.layers[v].paths.empty()) {
    const std::vector<std::string>& globs = spec.layers[v].paths;
    auto chosen = std::find_if(globs.begin(), globs.end(),
                               [&](const std::string& g) { return spec::glob_folder(g).ends_with(base); });
    // A layer may list several globs: with base "features", a folder "src/features" is chosen over
    // an earlier "src/pages". If none fits, the first glob is used.
    root = spec::glob_folder(chosen == globs.end() ? globs.front() : *chosen);
  }
  PlaceAdvice out;
  bool sliced = std::find(t.slices.begin(), t.slices.end(), place->layer) != t.slices.end();
  if (sliced) {
    out.dir = root + "/" + std::string(name) + "/";
    if (!place->segment.empty()) out.dir += std::string(place->segment) + "/";
    std::string_view entry = t.slice_entry.empty() ? std::string_view("index.ts") : t.slice_entry.front();
    // The entry belongs to the slice and not to its segment: for root "src/features", name "cart"
    // and segment "ui", dir is "src/features/cart/ui/" while an "index.ts" entry is
    // "src/features/cart/index.ts".
    out.entry = root + "/" + std::string(name) + "/" + std::string(entry);
  } else {
    out.dir = root + "/";
  }
  // The comparison is strict, so the layer itself is listed under must_not_use: with three layers
  // and v = 1, only the third may be used.
  for (size_t i = 0; i < t.layers.size(); ++i) {
    (i > v ? out.may_use : out.must_not_use).emplace_back(t.layers[i].name);
  }
  out.kind = arch::kind_label(*place);
  out.note = i18n::lookup_message(place->note);
  out.template_ = i18n::lookup_message(t.name);
  out.template_id = t.id;
  return out;
}

core::Result<PlaceAdvice> in_modules(const spec::Spec& spec, std::string_view kind) {
  if (spec.modules.empty()) return std::unexpected(refusal("place.no-modules"));
  std::string asked = core::lower_case(core::trim_white_space(kind));
  auto module = std::find_if(spec.modules.begin(), spec.modules.end(),
                             [&](const spec::Module& m) { return core::lower_case(m.name) == asked; });
  if (module == spec.modules.end()) {
    std::vector<std::string> names;
    for (const spec::Module& m : spec.modules) names.push_back(m.name);
    return std::unexpected(refusal("place.unknown-module", {{"kind", std::string(kind)}, {"kinds", joined(names)}}));
  }
  // The module's first glob decides the folder, and a module without paths is taken to live in a
  // folder of its own name.
  std::string root = module->paths.empty() ? module->name : std::string(spec::glob_folder(module->paths.front()));
  PlaceAdvice out;
  std::optional<size_t> layer;
  // The break below leaves only the inner loop; the !layer condition ends the outer one, so the
  // first matching layer is kept.
  for (size_t i = 0; i < spec.layers.size() && !layer; ++i) {
    for (const std::string& glob : spec.layers[i].paths) {
      std::string_view r = spec::glob_folder(glob);
      // Tested both ways, since a module can lie inside a layer's folder or contain it:
      // "src/app/cart" matches layer folder "src/app", and so does "src".
      if (std::string_view(root).starts_with(r) || r.starts_with(root)) {
        layer = i;
        break;
      }
    }
  }
  // A module that matches no layer starts with both lists empty, and only the rules below add to
  // them.
  if (layer) {
    for (size_t i = 0; i < spec.layers.size(); ++i) {
      (i > *layer ? out.may_use : out.must_not_use).push_back(spec.layers[i].name);
    }
  }
  // Forbid rules are applied after the layers and override them: a target the layer order allowed
  // moves from may_use to must_not_use, and one already there is not listed twice.
  for (const spec::Rule& rule : spec.rules) {
    const auto* forbid = std::get_if<spec::Forbid>(&rule);
    if (forbid == nullptr || forbid->from != module->name) continue;
    if (std::find(out.must_not_use.begin(), out.must_not_use.end(), forbid->to) == out.must_not_use.end()) {
      out.must_not_use.push_back(forbid->to);
    }
    std::erase(out.may_use, forbid->to);
  }
  out.note = core::is_blank(module->responsibility)
                 ? i18n::message("place.blank-responsibility", {{"module", module->name}})
                 : module->responsibility;
  out.kind = module->name;
  out.dir = root + "/";
  return out;
}

}  // namespace

bool place_name_usable(std::string_view name) {
  // The name becomes part of a path, so ".." is refused wherever it stands, even in "a..b".
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

core::Result<PlaceAdvice> place_in_template(const std::filesystem::path& root, std::string_view kind,
                                            std::string_view name) {
  // Checked before the spec is read, and also when the answer will come from in_modules, which
  // does not use the name.
  if (!place_name_usable(name)) return std::unexpected(refusal("place.bad-name", {{"name", std::string(name)}}));
  auto spec = load_spec(root);
  if (!spec) return std::unexpected(std::move(spec.error()));
  // Loading can succeed and still find no spec, so the missing spec gets a refusal of its own,
  // apart from read errors.
  if (!*spec) return std::unexpected(refusal("cli.no-spec"));
  if (const arch::Template* t = arch::template_by_id((*spec)->project.template_)) {
    return in_template(**spec, *t, kind, name);
  }
  return in_modules(**spec, kind);
}

nlohmann::json encode_place_report(const PlaceAdvice& advice) {
  nlohmann::json out = nlohmann::json::object();
  out["kind"] = advice.kind;
  out["dir"] = advice.dir;
  out["entry"] = advice.entry;
  out["may_use"] = advice.may_use;
  out["must_not_use"] = advice.must_not_use;
  out["note"] = advice.note;
  // This is the template's display name from the catalog; template_id is not part of the report.
  out["template"] = advice.template_;
  return out;
}

}  // namespace gw::engine
