/*
 * Classifies a path that is about to be created. The path is first brought to forward slashes,
 * then its file name and extension are tested against known publishing files, and only then are
 * the module globs tried. That order makes a channel file inside a claimed module still count as a
 * crossing. Nothing is kept between calls, so globs are compiled anew each time.
 */
#include "gw/spec/crossing.h"

#include <algorithm>
#include <array>

#include "gw/spec/globs.h"
#include "gw/spec/specificity.h"

namespace gw::spec {

namespace {

struct Channel {
  std::string_view text;
  std::string_view what;
};

// The length must equal the number of rows. A spare slot would hold an empty text, which equals
// the empty file name of a path ending in a slash.
constexpr std::array<Channel, 10> kByName = {{
    {"package.json", "npm"},
    {"pyproject.toml", "PyPI"},
    {"setup.py", "PyPI"},
    {"PKGBUILD", "Arch"},
    {"snapcraft.yaml", "Snap"},
    {"Dockerfile", "Docker"},
    {"action.yml", "GitHub Action"},
    {"action.yaml", "GitHub Action"},
    {"SKILL.md", "Agent Skill"},
    {"manifest.json", "browser extension"},
}};

// Expects forward slashes. The result views string literals, so it stays valid after path is gone.
std::optional<std::string_view> channel_of(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const Channel& c : kByName) {
    if (name == c.text) return c.what;
  }
  // A leading dot counts as well: ".nsi" has the extension "nsi".
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (ext == "nsi") return "NSIS installer";
  if (ext == "wxs") return "MSI installer";
  if (ext == "rb" && path.find("Formula/") != std::string_view::npos) return "Homebrew";
  return std::nullopt;
}

}  // namespace

std::optional<Crossing> classify_crossing(const Spec& spec, std::string_view path, bool exists) {
  std::string normal(path);
  std::replace(normal.begin(), normal.end(), '\\', '/');
  if (exists) return std::nullopt;
  // Returned before the policy is looked at, so a channel file is reported even for a spec without
  // modules.
  if (auto what = channel_of(normal)) return Crossing{CrossingKind::Surface, normal, std::string(*what)};
  if (spec.modules.empty() || !spec.policy.forbid_unspecified_files) return std::nullopt;
  auto entries = entry_globs(spec.modules);
  // One match is enough to claim the file, so the visiting order affects how soon the loop ends
  // and not the answer.
  for (size_t i : modules_by_specificity(entries)) {
    auto set = compile_globs(entries[i]);
    if (set && set->matches(normal)) return std::nullopt;
  }
  return Crossing{CrossingKind::Unspecified, normal, {}};
}

}  // namespace gw::spec
