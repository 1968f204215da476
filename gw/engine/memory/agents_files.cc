// The AGENTS.md of each region: its text cut to fit, compared, and replaced only where ours.
#include "gw/engine/memory/agents_files.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/engine/memory/plan.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {

namespace {

namespace fs = std::filesystem;
using i18n::lookup_message;

constexpr std::string_view kFileName = "AGENTS.md";
/// Lines before the decided heading past which only one decision is listed.
constexpr size_t kDecidedRoom = 25;
constexpr size_t kMayUseShown = 6;

/// A text placed on one line of the file: its line breaks become blanks, so
/// that a value never adds lines (and sections) of its own.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  return out;
}

/// The prefix as a path below the root: relative, with no "..", "." or empty
/// step that could lead out of the root or elsewhere than it says.
bool stays_below(std::string_view prefix) {
  fs::path p(prefix);
  if (prefix.empty() || p.has_root_path()) return false;
  for (const fs::path& part : p) {
    if (part == ".." || part == ".") return false;
  }
  return true;
}

/// True when `rel` or a folder on its way below the root is a symbolic link.
bool linked_on_the_way(const fs::path& root, const fs::path& rel) {
  fs::path at = root;
  for (const fs::path& part : rel) {
    if (part.empty()) continue;
    at /= part;
    std::error_code ec;
    fs::file_status st = fs::symlink_status(at, ec);
    if (ec || !fs::exists(st)) return false;  // nothing there yet, or nothing further to see
    if (fs::is_symlink(st)) return true;
  }
  return false;
}

enum class Found { Missing, Same, Replaceable, Kept };

/// What the file at root / rel holds, compared with `text`.
Found compare(const fs::path& root, const fs::path& rel, std::string_view text) {
  if (linked_on_the_way(root, rel)) return Found::Kept;
  std::error_code ec;
  fs::file_status st = fs::symlink_status(root / rel, ec);
  if (st.type() == fs::file_type::not_found) return Found::Missing;
  if (ec) return Found::Kept;
  auto read = core::read_regular_file(root / rel, /*no_follow=*/true, kMaxAgentsFileBytes);
  if (!read || !core::is_utf8(*read)) return Found::Kept;
  if (*read == text) return Found::Same;
  return agents_file_replaceable(*read) ? Found::Replaceable : Found::Kept;
}

}  // namespace

bool agents_file_replaceable(std::string_view text) {
  if (text.empty()) return true;
  std::string_view first = text.substr(0, text.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  return first.starts_with("<!--") &&
         (first.find("gantrywell:generated") != std::string_view::npos ||
          first.find("Gantrywell") != std::string_view::npos);
}

std::string agents_file_text(const RegionBrief& brief, const std::vector<Decision>& decisions) {
  std::vector<std::string> lines;
  auto heading = [&](std::string_view key) { lines.push_back("## " + std::string(lookup_message(key))); };
  lines.push_back(fmt::format("<!-- gantrywell:generated — {} -->", lookup_message("constraints.generated")));
  lines.push_back("# " + i18n::message("constraints.head", {{"name", one_line(brief.label)}}));
  lines.emplace_back();
  if (!brief.responsibility.empty()) {
    lines.push_back(one_line(brief.responsibility));
    lines.emplace_back();
  }

  heading("constraints.here");
  for (const std::string& prefix : brief.prefixes) lines.push_back(fmt::format("- `{}`", one_line(prefix)));
  lines.push_back("- " + std::string(lookup_message("constraints.no-outside")));
  lines.emplace_back();

  heading("constraints.may-use");
  for (size_t i = 0; i < brief.may_use.size() && i < kMayUseShown; ++i) {
    const MayUse& use = brief.may_use[i];
    lines.push_back(use.entries.empty()
                        ? fmt::format("- **{}**", one_line(use.label))
                        : fmt::format("- **{}** — `{}`", one_line(use.label), one_line(use.entries.front())));
  }
  if (brief.may_use.empty()) lines.push_back("- " + std::string(lookup_message("constraints.may-use-none")));
  lines.emplace_back();

  if (!decisions.empty()) {
    size_t room = std::max<size_t>(1, lines.size() < kDecidedRoom ? kDecidedRoom - lines.size() : 0);
    heading("constraints.decided");
    size_t shown = std::min(room, decisions.size());
    for (size_t i = 0; i < shown; ++i) {
      lines.push_back(fmt::format("- {} — {}", one_line(decisions[i].what), one_line(decisions[i].why)));
    }
    if (shown < decisions.size()) {
      lines.push_back("- " + i18n::message("constraints.more", {{"n", std::to_string(decisions.size() - shown)}}));
    }
    lines.emplace_back();
  }

  heading("constraints.before");
  lines.push_back(fmt::format("- `gantrywell context <{}>`", lookup_message("constraints.file")));
  lines.push_back("- " + std::string(lookup_message("constraints.why-context")));

  if (lines.size() > kAgentsFileLines) lines.resize(kAgentsFileLines);
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

core::Result<EmitResult> emit_agents_files(const fs::path& root, const look::RepoAnalysis& analysis,
                                           const spec::Spec& spec, bool write) {
  EmitResult result;
  Plan plan = build_plan(analysis, &spec);
  if (!plan.available) return result;
  for (const PlanRegion& region : plan.regions) {
    std::optional<RegionBrief> brief = region_brief(analysis, spec, plan, region.name);
    if (!brief) continue;
    // The folder is that of the region the name finds, which the brief may
    // have found by another route.
    const PlanRegion* home = find_region(plan.regions, region.name);
    if (home == nullptr || home->prefixes.empty() || !stays_below(home->prefixes.front())) continue;
    const fs::path rel = fs::path(home->prefixes.front()) / kFileName;
    const fs::path file = root / home->prefixes.front() / kFileName;
    std::string text = agents_file_text(*brief, live_decisions(root, region.name));
    switch (compare(root, rel, text)) {
      case Found::Same:
        break;
      case Found::Kept:
        result.kept.push_back(file);
        break;
      case Found::Missing:
      case Found::Replaceable:
        if (!write) {
          result.stale.push_back(file);
          break;
        }
        if (auto done = core::write_file_atomic_below(root, rel, text); !done) {
          return std::unexpected(std::move(done.error()));
        }
        result.written.push_back(file);
        break;
    }
  }
  return result;
}

}  // namespace gw::engine
