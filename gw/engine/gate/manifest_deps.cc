// Manifests of several ecosystems read for direct dependencies, and those a change adds.
#include "gw/engine/gate/manifest_deps.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <toml++/toml.h>

#include "gw/core/lines.h"
#include "gw/core/paths.h"
#include "gw/core/toml_parse.h"
#include "gw/core/tree_file.h"
#include "gw/core/white_space.h"
#include "gw/history/repo.h"

namespace gw::engine {

namespace {

enum class Reader { Json, Toml, Lines, None };

struct ManifestKind {
  std::string_view ending;
  Reader reader;
};

// In the order the readers are chosen; pubspec.yaml is a manifest without one.
constexpr std::array<ManifestKind, 8> kManifests{{
    {"package.json", Reader::Json},
    {"composer.json", Reader::Json},
    {"cargo.toml", Reader::Toml},
    {"pyproject.toml", Reader::Toml},
    {"go.mod", Reader::Lines},
    {"requirements.txt", Reader::Lines},
    {"gemfile", Reader::Lines},
    {"pubspec.yaml", Reader::None},
}};

const ManifestKind* manifest_kind(std::string_view path) {
  std::string folded = fold_path(path);
  for (const ManifestKind& kind : kManifests) {
    if (std::string_view(folded).ends_with(kind.ending)) return &kind;
  }
  return nullptr;
}

void json_dependencies(std::string_view text, std::vector<std::string>& out,
                       std::optional<core::JsonRefusal>* passed_over) {
  auto parsed = core::parse_project_json(text);
  if (!parsed) {
    if (passed_over != nullptr && core::past_bound(parsed.error())) *passed_over = parsed.error();
    return;
  }
  const nlohmann::json& doc = *parsed;
  if (!doc.is_object()) return;
  for (std::string_view section :
       {"dependencies", "devDependencies", "peerDependencies", "optionalDependencies", "require", "require-dev"}) {
    auto it = doc.find(section);
    if (it == doc.end() || !it->is_object()) continue;
    // The object keeps its members in ascending byte order of their names.
    for (const auto& [name, value] : it->items()) out.push_back(std::string(section) + "/" + name);
  }
}

/// "prefix/" and the dependency_name of every string of an array; nothing else.
void name_array(const toml::node* node, std::string_view prefix, std::vector<std::string>& out) {
  const toml::array* array = node ? node->as_array() : nullptr;
  if (array == nullptr) return;
  for (const toml::node& element : *array) {
    if (const auto* text = element.as_string()) out.push_back(std::string(prefix) + dependency_name(text->get()));
  }
}

/// For each key of a table whose value is an array: its strings as "key/name".
void grouped_arrays(const toml::node* node, std::vector<std::string>& out) {
  const toml::table* table = node ? node->as_table() : nullptr;
  if (table == nullptr) return;
  for (const auto& [group, value] : *table) name_array(&value, std::string(group.str()) + "/", out);
}

void toml_dependencies(std::string_view text, std::vector<std::string>& out) {
  // A text nested too deep for the parser is refused, and counts as broken.
  auto parsed = core::parse_toml(text);
  if (!parsed) return;
  const toml::table& doc = *parsed;
  // Only these top-level tables: target-specific tables lie deeper and are not read.
  for (std::string_view section : {"dependencies", "dev-dependencies", "build-dependencies"}) {
    if (const toml::table* table = doc[section].as_table()) {
      for (const auto& [name, value] : *table) out.push_back(std::string(section) + "/" + std::string(name.str()));
    }
  }
  if (const toml::table* project = doc["project"].as_table()) {
    name_array(project->get("dependencies"), "", out);
    grouped_arrays(project->get("optional-dependencies"), out);
  }
  grouped_arrays(doc.get("dependency-groups"), out);
  if (const toml::table* poetry = doc["tool"]["poetry"]["dependencies"].as_table()) {
    for (const auto& [name, value] : *poetry) out.push_back("dependencies/" + std::string(name.str()));
  }
}

bool starts_with_then_cut(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// requirements.txt, go.mod and Gemfile share these rules; a line no rule
// knows (-r base.txt, source, end) is read as a name and usually cancels out
// because it stands in both versions.
void line_dependencies(std::string_view text, std::vector<std::string>& out) {
  core::for_each_line(text, [&](std::string_view raw) {
    std::string_view line = core::trim_white_space(raw);
    if (line.empty() || line.starts_with("#") || line.starts_with("//") || line == ")" || line == "require (") {
      return;
    }
    starts_with_then_cut(line, "require ");
    starts_with_then_cut(line, "gem ");
    if (line.starts_with("module ") || line.starts_with("go ") || line == ")") return;
    std::string name = dependency_name(line);
    if (name.size() > core::kMaxDependencyNameBytes) return;  // no package is named so; never printed
    out.push_back(std::move(name));
  });
}

}  // namespace

std::string fold_path(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') {
      c = '/';
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

bool is_manifest_path(std::string_view path) { return manifest_kind(path) != nullptr; }

ManifestTexts file_text_at_revision(const std::filesystem::path& root, const std::string& revision,
                                    const std::string& path) {
  ManifestTexts out;
  history::Repository repo = history::open_repository(root);
  // The change set's paths are relative to the top of the work tree, which
  // may lie above the project folder.
  std::filesystem::path top = root;
  if (repo) {
    std::optional<std::string> base =
        history::file_at_revision(repo.get(), revision, path, core::kMaxProjectJsonBytes, &out.too_large);
    if (base && core::is_utf8(*base)) out.base = std::move(base);
    if (auto workdir = history::work_tree_top(repo.get())) top = std::move(*workdir);
  }
  auto working = core::read_file_in_tree(top, path, core::kMaxProjectJsonBytes);
  if (working && core::is_utf8(*working)) out.working = std::move(*working);
  if (!working && working.error().os_code == EFBIG) out.too_large = true;
  return out;
}

std::vector<std::string> read_manifest_dependencies(std::string_view path, std::string_view text,
                                                    std::optional<core::JsonRefusal>* passed_over) {
  std::vector<std::string> out;
  const ManifestKind* kind = manifest_kind(path);
  if (kind == nullptr) return out;
  switch (kind->reader) {
    case Reader::Json:
      json_dependencies(text, out, passed_over);
      break;
    case Reader::Toml:
      toml_dependencies(text, out);
      break;
    case Reader::Lines:
      line_dependencies(text, out);
      break;
    case Reader::None:
      break;
  }
  return out;
}

std::string dependency_name(std::string_view entry) {
  std::string_view name = core::trim_white_space(entry);
  name = name.substr(0, name.find_first_of(" \t!;<=>[^~"));
  auto quote_or_comma = [](char c) { return c == '"' || c == '\'' || c == ','; };
  while (!name.empty() && quote_or_comma(name.front())) name.remove_prefix(1);
  while (!name.empty() && quote_or_comma(name.back())) name.remove_suffix(1);
  return std::string(name);
}

std::vector<std::string> added_dependencies(const std::filesystem::path& root, const std::string& revision,
                                            const std::string& path,
                                            std::vector<core::PassedOverFile>* passed_over) {
  ManifestTexts texts = file_text_at_revision(root, revision, path);
  std::optional<core::JsonRefusal> bound;
  if (texts.too_large) bound = core::JsonRefusal::TooLarge;
  if (!texts.working) {
    if (bound && passed_over != nullptr) passed_over->push_back({path, *bound});
    return {};
  }
  std::vector<std::string> now = read_manifest_dependencies(path, *texts.working, &bound);
  std::vector<std::string> before = texts.base ? read_manifest_dependencies(path, *texts.base, &bound)
                                               : std::vector<std::string>{};
  if (bound && passed_over != nullptr) passed_over->push_back({path, *bound});
  std::sort(before.begin(), before.end());
  std::erase_if(now, [&](const std::string& id) { return std::binary_search(before.begin(), before.end(), id); });
  return now;
}

}  // namespace gw::engine
