// Adopting a template or proposing a first spec from the code, then approving and accepting.
#include "gw/engine/founding/founding.h"

#include <algorithm>
#include <array>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "gw/arch/templates.h"
#include "gw/core/csr.h"
#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/core/text_case.h"
#include "gw/core/tree_file.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_revisions.h"
#include "gw/engine/check/accept_baseline.h"
#include "gw/engine/check/check_run.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/founding/data_dir.h"
#include "gw/engine/memory/decided.h"
#include "gw/extract/resolve.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/globs.h"
#include "gw/spec/read.h"
#include "gw/spec/specificity.h"
#include "gw/spec/template.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> analysed_paths(const look::RepoAnalysis& analysis) {
  std::vector<std::string_view> paths;
  paths.reserve(analysis.extraction.files.length());
  analysis.extraction.files.for_each([&](core::FileId, std::string_view path) { paths.push_back(path); });
  return paths;
}

/// How the new spec is approved: the title and reason of the revision that
/// stacks it when the project already has a chain.
struct Stacking {
  std::string title;
  std::string why;
};

/// The steps adopt and init share once the spec is built: the folder, the
/// data folder's ignore list, `spec.toml` written whole, the approval (onto
/// the chain when there is one), and every current finding set aside.
/// Gives the number of fingerprints accepted.
core::Result<uint64_t> raise_spec(const fs::path& root, const look::RepoAnalysis& analysis, const spec::Spec& spec,
                                  std::span<const GateHint> hints, Stacking stacking,
                                  const SpecTextEdit& edit = nullptr) {
  std::string text = spec::render_spec_template(spec, hints);
  std::optional<spec::Spec> edited;
  if (edit) {
    // The text is composed whole before it is written, so that it is written,
    // approved and kept in the chain once; the findings set aside are those of
    // the spec as it will be read.
    text = edit(std::move(text));
    auto parsed = spec::parse_spec_text(text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    edited = std::move(*parsed);
  }
  // A broken chain cannot take the new spec; finding that out after writing
  // `spec.toml` would leave a spec that no approval covers.
  if (chain_started(root)) {
    auto broken = verify_revision_chain(root);
    if (!broken) return std::unexpected(std::move(broken.error()));
    if (*broken) return std::unexpected(core::CoreError::spec(std::move(**broken)));
  }
  std::error_code ec;
  fs::create_directories(data_dir(root), ec);
  if (ec) return std::unexpected(core::CoreError::io(ec.value()).at_file(data_dir(root)));
  init_data_dir(root);
  fs::path path = spec_file(root);
  if (auto written = core::write_file_atomic_below(root, path.lexically_relative(root), text); !written) {
    return std::unexpected(std::move(written.error()));
  }
  auto approval = approve_spec_into_chain(root, std::move(stacking.title), std::move(stacking.why));
  if (!approval) return std::unexpected(std::move(approval.error()));
  auto run = check_findings(analysis, edited ? *edited : spec, std::nullopt);
  if (!run) return std::unexpected(std::move(run.error()));
  auto accepted = accept_baseline(root, run->all);
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  return accepted->accepted;
}

// ---- adopt ----

std::string text_of(std::string_view key) { return std::string(i18n::lookup_message(key)); }

/// The template rules: acyclic, the slice promises of each sliced layer, and
/// a require rule per layer, scoped by each layer's first folder.
void append_template_rules(spec::Spec& spec, const arch::Template& t, std::span<const std::string> scopes) {
  std::string template_name = text_of(t.name);
  spec.rules.push_back(spec::Acyclic{"**", text_of("arch.reason.acyclic")});
  auto slots = [&](std::string_view role) {
    return i18n::Slots{{"role", std::string(role)}, {"template", template_name}};
  };
  auto strings = [](std::span<const std::string_view> names) { return std::vector<std::string>(names.begin(), names.end()); };
  for (std::string_view slice : t.slices) {
    auto at = std::find_if(t.layers.begin(), t.layers.end(), [&](const arch::TemplateLayer& l) { return l.name == slice; });
    if (at == t.layers.end()) continue;
    const std::string& scope = scopes[at - t.layers.begin()];
    if (!t.slice_entry.empty()) {
      spec.rules.push_back(
          spec::SliceEntry{scope, strings(t.slice_entry), i18n::message("arch.reason.slice-entry", slots(slice))});
    }
    if (t.slice_isolated) {
      spec.rules.push_back(spec::SliceIsolation{scope, i18n::message("arch.reason.slice-isolation", slots(slice))});
    }
    if (!t.segments.empty()) {
      spec.rules.push_back(
          spec::Segments{scope, strings(t.segments), i18n::message("arch.reason.segments", slots(slice))});
    }
  }
  for (size_t i = 0; i < t.layers.size(); ++i) {
    const arch::TemplateLayer& layer = t.layers[i];
    spec.rules.push_back(spec::Require{
        scopes[i], i18n::message("arch.reason.require", {{"role", std::string(layer.name)}, {"duty", text_of(layer.duty)}})});
  }
}

spec::Spec template_spec(const arch::Template& t, std::string_view root, std::string_view name) {
  spec::Spec spec;
  spec.project.name = std::string(name);
  spec.project.description = i18n::message(
      "arch.description", {{"name", text_of(t.name)}, {"origin", text_of(t.origin)}, {"summary", text_of(t.summary)}});
  spec.project.template_ = std::string(t.id);
  std::vector<std::string> scopes;
  for (const arch::TemplateLayer& layer : t.layers) {
    std::vector<std::string> globs = arch::dir_globs(root, layer.dirs);
    std::string_view first = layer.dirs.empty() ? std::string_view() : layer.dirs.front();
    scopes.push_back(arch::folder_under(root, first) + "/**");
    std::string duty = text_of(layer.duty);
    spec.layers.push_back(spec::Layer{std::string(layer.name), globs, duty});
    spec.modules.push_back(spec::Module{std::string(layer.name), std::move(globs), std::move(duty), {}});
  }
  append_template_rules(spec, t, scopes);
  return spec;
}

// ---- init ----

/// The text before the d-th '/', else the file's folder, else empty.
std::string_view folder_key(std::string_view path, int depth) {
  size_t at = std::string_view::npos;
  for (int seen = 0; seen < depth; ++seen) {
    size_t next = path.find('/', at == std::string_view::npos ? 0 : at + 1);
    if (next == std::string_view::npos) {
      size_t last = path.rfind('/');
      return last == std::string_view::npos ? std::string_view() : path.substr(0, last);
    }
    at = next;
  }
  return path.substr(0, at);
}

std::string group_name(std::string_view key) {
  if (key.empty()) return "root";
  size_t slash = key.rfind('/');
  return std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

std::vector<ProposedGroup> folder_groups(std::span<const std::string_view> paths) {
  if (paths.empty()) return {};
  using Groups = std::map<std::string_view, size_t>;  // key -> files, in byte order
  auto group_at = [&](int depth) {
    Groups groups;
    for (std::string_view p : paths) ++groups[folder_key(p, depth)];
    return groups;
  };
  auto fair_count = [](const Groups& g) { return g.size() >= 3 && g.size() <= 24; };
  int chosen = 0;
  int fallback = 0;
  for (int depth = 1; depth <= 4 && chosen == 0; ++depth) {
    Groups groups = group_at(depth);
    if (!fair_count(groups)) continue;
    fallback = depth;
    size_t largest = 0;
    for (const auto& [key, n] : groups) largest = std::max(largest, n);
    // largest / n <= 0.4, in whole numbers.
    if (5 * largest <= 2 * paths.size()) chosen = depth;
  }
  if (chosen == 0) chosen = fallback == 0 ? 1 : fallback;
  std::unordered_set<std::string_view> present(paths.begin(), paths.end());
  std::vector<ProposedGroup> out;
  for (const auto& [key, n] : group_at(chosen)) {
    ProposedGroup g{group_name(key), key.empty() ? "*" : std::string(key) + "/**", std::nullopt};
    for (std::string_view file : {"index.ts", "index.tsx", "index.js", "mod.ts"}) {
      std::string candidate = key.empty() ? std::string(file) : std::string(key) + "/" + std::string(file);
      if (present.contains(candidate)) {
        g.entry = std::move(candidate);
        break;
      }
    }
    out.push_back(std::move(g));
  }
  return out;
}

/// The folder a group was cut from; empty for the root group.
std::string_view group_folder(const ProposedGroup& group) {
  return group.glob == "*" ? std::string_view() : spec::glob_folder(group.glob);
}

/// The last `count` folders of `folder` ("a/b/c" and 2 give "b/c").
std::string trailing_folders(std::string_view folder, size_t count) {
  size_t start = folder.size();
  for (size_t seen = 0; seen < count && start != std::string_view::npos && start > 0; ++seen) {
    start = folder.rfind('/', start - 1);
  }
  return std::string(start == std::string_view::npos ? folder : folder.substr(start + 1));
}

/// Two names clash when the places that take a name cannot tell them apart:
/// `place` compares names ignoring case, and a region's decided records and
/// handoff live under its slug ("x/src" and "x-src" share one folder).
std::string clash_key(std::string_view name) { return core::lower_case(region_file_slug(name)); }

/// Gives every group a name of its own: the shortest run of its folder's
/// trailing folders that no other group's run of as many folders clashes
/// with ("src" becomes "rt/src" beside "macros/src"; the root group's run is
/// "root" however long); a group that no run tells apart keeps its last
/// folder's name, and every name that still clashes (the root group beside a
/// folder named "root", "x/src" beside "x-src") is numbered in group order.
void make_names_unique(std::vector<ProposedGroup>& groups) {
  auto folders_in = [](std::string_view folder) {
    return folder.empty() ? size_t{0} : static_cast<size_t>(std::count(folder.begin(), folder.end(), '/')) + 1;
  };
  auto run_of = [](std::string_view folder, size_t count) {
    return folder.empty() ? std::string("root") : trailing_folders(folder, count);
  };
  size_t longest = 1;
  for (const ProposedGroup& g : groups) longest = std::max(longest, folders_in(group_folder(g)));
  // How many groups' runs of k folders share each clash key, k = 1, 2, ...
  std::vector<std::unordered_map<std::string, size_t>> runs(longest + 1);
  for (size_t k = 1; k <= longest; ++k) {
    for (const ProposedGroup& g : groups) ++runs[k][clash_key(run_of(group_folder(g), k))];
  }
  for (ProposedGroup& g : groups) {
    std::string_view folder = group_folder(g);
    for (size_t k = 1; k <= folders_in(folder); ++k) {
      std::string run = run_of(folder, k);
      if (runs[k][clash_key(run)] == 1) {
        g.name = std::move(run);
        break;
      }
    }
  }
  std::unordered_set<std::string> seen;
  for (ProposedGroup& g : groups) {
    std::string name = g.name;
    for (int n = 2; !seen.insert(clash_key(name)).second; ++n) name = g.name + "-" + std::to_string(n);
    g.name = std::move(name);
  }
}

bool in_source_folder(std::string_view path) {
  return (path.starts_with("src/") || path.find("/src/") != std::string_view::npos) &&
         (path.ends_with(".ts") || path.ends_with(".tsx") || path.ends_with(".mts"));
}

std::optional<std::string> package_entry(const PackageCandidate& package) {
  const auto& entries = package.entries;
  if (entries.empty()) return std::nullopt;
  const std::pair<std::string, uint32_t>* best = &entries.front();
  for (const auto& e : entries) {
    // Higher in-degree, then the shorter path, then the later one.
    if (e.second > best->second || (e.second == best->second && e.first.size() <= best->first.size())) best = &e;
  }
  if (best->second > 0 || entries.size() == 1) return best->first;
  for (const auto& e : entries) {
    if (in_source_folder(e.first)) return e.first;
  }
  return entries.front().first;
}

std::vector<PackageCandidate> package_candidates(const look::RepoAnalysis& analysis) {
  const core::Interner& files = analysis.extraction.files;
  extract::PathIndex index = extract::build_path_index(files);
  std::vector<uint32_t> in_degree = core::in_degrees(analysis.extraction.graph);
  std::vector<PackageCandidate> out;
  for (const extract::JsPackage& package : analysis.extraction.packages) {
    PackageCandidate c{package.folder, {}};
    for (const std::string& entry : package.entries) {
      std::optional<core::FileId> file = extract::resolve_specifier(index, entry);
      if (!file) continue;
      std::string path(files.text(*file));
      if (!c.entries.empty() && c.entries.back().first == path) continue;
      c.entries.emplace_back(std::move(path), *file < in_degree.size() ? in_degree[*file] : 0);
    }
    out.push_back(std::move(c));
  }
  return out;
}

/// Which module owns each file for the measurement: the first whose glob's
/// literal folder the path lies under; none for the "*" of the root group.
std::vector<std::optional<uint32_t>> owners_of(const core::Interner& files, std::span<const spec::Module> modules) {
  std::vector<std::string> prefixes;
  for (const spec::Module& m : modules) {
    std::string_view prefix = spec::glob_folder(m.paths.front());
    prefixes.push_back(prefix.empty() ? std::string() : std::string(prefix) + "/");
  }
  std::vector<std::optional<uint32_t>> owners(files.length());
  files.for_each([&](core::FileId id, std::string_view path) {
    for (uint32_t j = 0; j < prefixes.size(); ++j) {
      if (!prefixes[j].empty() && path.starts_with(prefixes[j])) {
        owners[id] = j;
        return;
      }
    }
  });
  return owners;
}

}  // namespace

void append_code_rules(spec::Spec& spec, const look::RepoAnalysis& analysis) {
  if (analysis.manifests.found) {
    std::vector<std::string> names;
    for (const extract::DeclaredDependency& d : analysis.manifests.dependencies) names.push_back(d.name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string n = std::to_string(names.size());
    spec.rules.push_back(spec::Dependencies{std::move(names), i18n::message("init.dep-reason", {{"n", n}})});
  }
  for (const look::PackageUnit& unit : analysis.package_units) {
    spec.rules.push_back(spec::Reachable{
        unit.glob, unit.entries, i18n::message("init.reach-reason", {{"n", std::to_string(unit.entries.size())}})});
  }
}

core::Result<AdoptResult> adopt_template(const fs::path& root, std::string_view template_id, std::string_view name) {
  return adopt_template(root, template_id, name, nullptr, nullptr);
}

core::Result<AdoptResult> adopt_template(const fs::path& root, std::string_view template_id, std::string_view name,
                                         const SpecTextEdit& edit, look::RepoAnalysis* analysed) {
  if (auto refused = refuse_linked_data_dir(root); !refused) return std::unexpected(std::move(refused.error()));
  const arch::Template* t = arch::template_by_id(template_id);
  if (t == nullptr) {
    return std::unexpected(
        core::CoreError::spec(i18n::message("place.unknown-template", {{"id", std::string(template_id)}})));
  }
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  std::vector<std::string_view> paths = analysed_paths(analysis);
  std::string source_root = arch::pick_source_root(paths);
  AdoptResult result;
  result.fit = arch::match_layers(*t, source_root, paths);
  result.store_problem = analysis.store_problem;
  spec::Spec spec = template_spec(*t, source_root, name);
  append_code_rules(spec, analysis);
  Stacking stacking{i18n::message("rev.adopted-title", {{"template", std::string(t->id)}}),
                    text_of("rev.adopted-why")};
  auto accepted = raise_spec(root, analysis, spec, {}, std::move(stacking), edit);
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  result.spec_path = spec_file(root);
  result.accepted = *accepted;
  result.has_tests = has_tests(analysis);
  if (analysed != nullptr) *analysed = std::move(analysis);
  return result;
}

std::vector<ProposedGroup> propose_groups(std::span<const std::string_view> paths,
                                          std::span<const PackageCandidate> packages) {
  std::vector<const PackageCandidate*> counting;
  for (const PackageCandidate& p : packages) {
    if (p.folder.empty()) continue;
    std::string prefix = p.folder + "/";
    if (std::any_of(paths.begin(), paths.end(), [&](std::string_view path) { return path.starts_with(prefix); })) {
      counting.push_back(&p);
    }
  }
  std::vector<ProposedGroup> out;
  if (counting.size() < 2 || counting.size() > 24) {
    out = folder_groups(paths);
  } else {
    std::stable_sort(counting.begin(), counting.end(),
                     [](const PackageCandidate* a, const PackageCandidate* b) { return a->folder < b->folder; });
    for (const PackageCandidate* p : counting) {
      out.push_back({group_name(p->folder), p->folder + "/**", package_entry(*p)});
    }
  }
  make_names_unique(out);
  return out;
}

core::Result<InitResult> propose_init(const fs::path& root, std::string_view name) {
  if (auto refused = refuse_linked_data_dir(root); !refused) return std::unexpected(std::move(refused.error()));
  look::RepoAnalysis analysis = look::analyze_with_store(root);
  std::vector<std::string_view> paths = analysed_paths(analysis);
  std::vector<ProposedGroup> groups = propose_groups(paths, package_candidates(analysis));

  InitResult result;
  result.store_problem = analysis.store_problem;
  spec::Spec& spec = result.proposal.spec;
  spec.project.name = std::string(name);
  for (ProposedGroup& g : groups) {
    std::vector<std::string> entry;
    if (g.entry) entry.push_back(std::move(*g.entry));
    spec.modules.push_back(spec::Module{std::move(g.name), {std::move(g.glob)}, "", std::move(entry)});
  }
  result.proposal.hints = spec::count_entry_usage(spec.modules, analysis.extraction.files, analysis.extraction.graph,
                                                  owners_of(analysis.extraction.files, spec.modules));
  // Entries are only proposed: deciding one is a person's design judgement.
  for (spec::Module& m : spec.modules) m.public_.clear();
  spec.rules.push_back(spec::Acyclic{"**", text_of("init.acyclic-reason")});
  append_code_rules(spec, analysis);

  result.spec_path = spec_file(root);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(result.spec_path, ec))) {
    return std::unexpected(
        core::CoreError::spec("cannot overwrite: " + core::path_to_string(result.spec_path) + " already exists"));
  }
  Stacking stacking{text_of("rev.init-title"), text_of("rev.init-why")};
  auto accepted = raise_spec(root, analysis, spec, result.proposal.hints, std::move(stacking));
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  result.accepted = *accepted;
  result.has_tests = has_tests(analysis);
  return result;
}

bool has_tests(const look::RepoAnalysis& analysis) {
  const core::Interner& files = analysis.extraction.files;
  const std::vector<extract::TestMarker>& markers = analysis.extraction.test_markers;
  for (size_t i = 0; i < files.length(); ++i) {
    if (core::is_test_path(files.text(static_cast<core::FileId>(i)))) return true;
  }
  for (size_t i = 0; i < files.length(); ++i) {
    std::string_view path = files.text(static_cast<core::FileId>(i));
    if (!path.ends_with(".rs")) continue;
    // The extraction notes the mention when it reads a Rust file; only a file
    // whose answer is unknown is read again.
    extract::TestMarker known = i < markers.size() ? markers[i] : extract::TestMarker::Unknown;
    if (known == extract::TestMarker::Present) return true;
    if (known == extract::TestMarker::Absent) continue;
    auto bytes = core::read_file_in_tree(analysis.root, path);
    if (bytes && bytes->find("cfg(test)") != std::string::npos) return true;
  }
  return false;
}

bool has_tests(const fs::path& root) { return has_tests(look::analyze_with_store(root)); }

nlohmann::json encode_init_modules(std::span<const GateHint> hints) {
  nlohmann::json out = nlohmann::json::array();
  for (const GateHint& h : hints) {
    nlohmann::json one = nlohmann::json::object();
    one["already_kept"] = h.around == 0;
    one["around"] = h.around;
    one["module"] = h.module;
    one["through"] = h.through;
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace gw::engine
