// The CI check of a branch: governance files moved, chain problems, findings, GitHub annotations.
#include "gw/engine/view/ci_report.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/check/check_answer.h"
#include "gw/engine/ops/op.h"
#include "gw/history/diff.h"
#include "gw/history/git.h"
#include "gw/history/repo.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/spec/texts.h"

namespace gw::engine {

namespace {

using nlohmann::json;

constexpr std::string_view kGovernanceFolder = ".gantrywell/";

/// A kind of governance file by its path below `.gantrywell/`: the whole name,
/// or a folder whose contents count.
struct GovernanceKind {
  std::string_view name;
  bool folder;
  std::string_view key;
  bool blocking;
};

// The first matching row wins.
constexpr std::array<GovernanceKind, 7> kGovernanceKinds = {{
    {"spec.toml", false, "ci.gov-spec", true},
    {"spec/", true, "ci.gov-spec", true},
    {"spec.lock", false, "ci.gov-lock", true},
    {"baseline.toml", false, "ci.gov-baseline", true},
    {"decisions/", true, "ci.gov-decisions", true},
    {"decided/", true, "ci.gov-decided", false},
    {"handoff/", true, "ci.gov-handoff", false},
}};

const GovernanceKind* governance_kind(std::string_view below) {
  for (const GovernanceKind& kind : kGovernanceKinds) {
    if (kind.folder ? below.starts_with(kind.name) : below == kind.name) return &kind;
  }
  return nullptr;
}

// Where the branch left the base: the merge base of the base and HEAD, whose
// first 12 characters the report shows, else the base as given.
std::string branch_start(git_repository* repo, const std::string& base, CiReport& report) {
  // A tag names its commit here, as it does for git merge-base.
  std::optional<std::string> merge_base =
      repo != nullptr ? history::merge_base_of(repo, base + "^{commit}", "HEAD") : std::nullopt;
  if (!merge_base) return base;
  report.base = merge_base->substr(0, 12);
  return std::move(*merge_base);
}

// The governance rows of the change from `start` to HEAD; none when there
// is no repository or the change cannot be taken. `place` is the project's.
void add_governance(git_repository* repo, const std::string& start, const std::optional<std::string>& place,
                    CiReport& report) {
  if (repo == nullptr) return;
  std::optional<std::vector<std::string>> changed = history::changed_paths(repo, start, "HEAD", false);
  if (!changed) return;
  report.governance = governance_changes(*changed, place);
}

// GitHub's escaping of a workflow command's message, and one step past it:
// the toolkit passes every other control character through, so an ESC or BEL
// in a planted file name would reach the log raw. Those are written %XX too,
// which the log shows as written; text without them stays byte-equal to what
// @actions/core prints ...
std::string escape_data(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// ... and of a property value, where ':' would end the properties and ','
// start another one.
std::string escape_property(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : escape_data(text)) {
    switch (c) {
      case ':': out += "%3A"; break;
      case ',': out += "%2C"; break;
      default: out += c;
    }
  }
  return out;
}

std::string annotation(std::string_view level, const std::string* file, std::string_view message) {
  std::string line = "::";
  line += level;
  if (file != nullptr) line += " file=" + escape_property(*file);
  line += "::";
  line += escape_data(message);
  return line;
}

}  // namespace

std::vector<GovernanceChange> governance_changes(std::span<const std::string> changed,
                                                 const std::optional<std::string>& prefix) {
  std::vector<std::string_view> sorted(changed.begin(), changed.end());
  std::sort(sorted.begin(), sorted.end());
  auto has_below = [&](const std::string& path) {
    std::string folder = path + "/";
    auto next = std::lower_bound(sorted.begin(), sorted.end(), std::string_view(folder));
    return next != sorted.end() && next->starts_with(folder);
  };
  std::vector<GovernanceChange> rows;
  for (const std::string& path : changed) {
    if (has_below(path)) continue;
    std::optional<std::string> in_project = history::strip_path_prefix(path, prefix);
    if (!in_project || !in_project->starts_with(kGovernanceFolder)) continue;
    const GovernanceKind* kind = governance_kind(std::string_view(*in_project).substr(kGovernanceFolder.size()));
    if (kind == nullptr) continue;
    rows.push_back({path, std::string(i18n::lookup_message(kind->key)), kind->blocking});
  }
  return rows;
}

core::Result<CiReport> ci_op(const std::filesystem::path& root, const std::optional<std::string>& base) {
  CiReport report;
  // An approval the base had on record is not taken back by a branch that
  // deletes the lock.
  std::string record_at = "HEAD";
  {
    history::Repository repo = history::open_repository(root);
    std::optional<std::string> place = history::repo_relative_path(repo.get(), root);
    report.place = place.value_or("");
    if (base) {
      record_at = branch_start(repo.get(), *base, report);
      add_governance(repo.get(), record_at, place, report);
    }
  }

  auto drift = spec_lock_drift(root, record_at);
  if (!drift) {
    report.chain.push_back(i18n::describe_core_error(drift.error()));
  } else if (*drift) {
    report.chain.push_back(i18n::message("ci.tampered", {{"at", **drift}}));
  }
  // A chain that cannot be read adds nothing here; the check below meets it.
  auto broken = verify_revision_chain(root);
  if (broken && *broken) report.chain.push_back(std::move(**broken));

  auto outcome = perform_check(root);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  report.store_problem = outcome->analysis.store_problem;
  if (!outcome->run) {
    report.chain.emplace_back(i18n::lookup_message("rev.no-spec"));
    report.ok = false;
    return report;
  }
  const CheckRun& run = *outcome->run;
  for (const spec::Violation& v : run.findings) {
    if (std::holds_alternative<spec::SpecChanged>(v.kind)) continue;
    CiFinding finding{spec::violation_text(v), {}, v.severity == spec::Severity::Blocking};
    for (std::string_view path : spec::violation_paths(v)) finding.files.emplace_back(path);
    report.violations.push_back(std::move(finding));
  }
  for (const look::ItemChange& change : run.behavior.changes) {
    if (change.change == look::ChangeKind::BodyChanged && !change.guarded) {
      report.unguarded.push_back(change.path + "::" + change.name);
    }
  }
  report.ok = report.chain.empty() &&
              std::none_of(report.violations.begin(), report.violations.end(), [](const CiFinding& f) {
                return f.blocking;
              });
  return report;
}

core::Envelope ci_envelope(const CiReport& report) {
  json data = json::object();
  data["base"] = report.base;
  if (!report.chain.empty()) data["chain"] = report.chain;
  json governance = json::array();
  for (const GovernanceChange& g : report.governance) {
    governance.push_back({{"blocking", g.blocking}, {"path", g.path}, {"why", g.why}});
  }
  data["governance"] = std::move(governance);
  data["ok"] = report.ok;
  data["unguarded"] = report.unguarded;
  json violations = json::array();
  uint64_t blocking = report.chain.size();
  uint64_t warnings = report.governance.size() + report.unguarded.size();
  for (const CiFinding& f : report.violations) {
    json entry = {{"blocking", f.blocking}, {"human", f.human}};
    if (!f.files.empty()) entry["files"] = f.files;
    violations.push_back(std::move(entry));
    ++(f.blocking ? blocking : warnings);
  }
  data["violations"] = std::move(violations);
  return core::Envelope::success(std::string(op_name(ops::Ci{})), std::move(data), blocking, warnings);
}

std::vector<std::string> github_annotations(const CiReport& report) {
  std::vector<std::string> lines;
  for (const GovernanceChange& g : report.governance) lines.push_back(annotation("warning", &g.path, g.why));
  for (const std::string& entry : report.chain) lines.push_back(annotation("error", nullptr, entry));
  for (const CiFinding& f : report.violations) {
    std::optional<std::string> file;
    if (!f.files.empty()) file = report.place + f.files.front();
    lines.push_back(annotation(f.blocking ? "error" : "warning", file ? &*file : nullptr, f.human));
  }
  for (const std::string& name : report.unguarded) {
    lines.push_back(annotation("notice", nullptr, i18n::message("ci.unguarded", {{"name", name}})));
  }
  return lines;
}

}  // namespace gw::engine
