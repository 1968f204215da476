// The spec of record in memory: project, layers, modules, rules and policy,
// and the header that a stored revision carries beside them.
//
// Reading checks shape only; every text, glob, name and number is kept exactly
// as written, and its meaning belongs to the checker.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace gw::spec {

// Members that TOML calls `template` and `public` carry a trailing underscore,
// since both words are reserved in C++.

struct Project {
  std::string name;
  std::string intent;
  std::string description;
  std::string template_;  // id of the architecture template followed; empty when none
  bool operator==(const Project&) const = default;
};

/// One layer; the order of the layer list runs from outermost to innermost.
struct Layer {
  std::string name;
  std::vector<std::string> paths;
  std::string description;
  bool operator==(const Layer&) const = default;
};

struct Module {
  std::string name;
  std::vector<std::string> paths;
  std::string responsibility;
  std::vector<std::string> public_;  // entry files; a non-empty list gates the module
  bool operator==(const Module&) const = default;
};

struct Forbid {
  std::string from;
  std::string to;
  std::string reason;
  bool operator==(const Forbid&) const = default;
};
struct Acyclic {
  std::string scope;
  std::string reason;
  bool operator==(const Acyclic&) const = default;
};
struct MaxFanIn {
  std::string target;
  uint32_t limit = 0;
  std::string reason;
  bool operator==(const MaxFanIn&) const = default;
};
struct MaxFiles {
  std::string scope;
  uint32_t limit = 0;
  std::string reason;
  bool operator==(const MaxFiles&) const = default;
};
struct Require {
  std::string path;
  std::string reason;
  bool operator==(const Require&) const = default;
};
struct SliceEntry {
  std::string scope;
  std::vector<std::string> entry;
  std::string reason;
  bool operator==(const SliceEntry&) const = default;
};
struct Dependencies {
  std::vector<std::string> allow;
  std::string reason;
  bool operator==(const Dependencies&) const = default;
};
struct Reachable {
  std::string scope;
  std::vector<std::string> entries;
  std::string reason;
  bool operator==(const Reachable&) const = default;
};
struct SliceIsolation {
  std::string scope;
  std::string reason;
  bool operator==(const SliceIsolation&) const = default;
};
struct Segments {
  std::string scope;
  std::vector<std::string> allow;
  std::string reason;
  bool operator==(const Segments&) const = default;
};

/// The ten rule kinds; the variant index is the kind's position in RuleKind.
using Rule = std::variant<Forbid, Acyclic, MaxFanIn, MaxFiles, Require, SliceEntry, Dependencies,
                          Reachable, SliceIsolation, Segments>;

enum class RuleKind : uint8_t {
  Forbid,
  Acyclic,
  MaxFanIn,
  MaxFiles,
  Require,
  SliceEntry,
  Dependencies,
  Reachable,
  SliceIsolation,
  Segments,
};
inline constexpr size_t kRuleKindCount = 10;

/// The `kind` texts, in RuleKind order: "forbid", "acyclic", "max-fan-in", ...
inline constexpr std::array<std::string_view, kRuleKindCount> kRuleKindTexts = {
    "forbid",   "acyclic",      "max-fan-in", "max-files",       "require",
    "slice-entry", "dependencies", "reachable",  "slice-isolation", "segments",
};

inline RuleKind rule_kind(const Rule& rule) { return static_cast<RuleKind>(rule.index()); }
inline std::string_view kind_text(RuleKind kind) { return kRuleKindTexts[static_cast<size_t>(kind)]; }
/// The kind whose text is exactly `text` (case-sensitive), or none.
std::optional<RuleKind> rule_kind_from_text(std::string_view text);
/// The reason every rule kind carries.
const std::string& rule_reason(const Rule& rule);

/// Hands each field of a rule between `kind` and `reason` to `out`, in
/// declaration order: out.text(key, text), out.number(key, n), out.list(key, texts).
template <typename Out>
void visit_rule_fields(const Rule& rule, Out& out) {
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, Forbid>) {
          out.text("from", r.from);
          out.text("to", r.to);
        } else if constexpr (std::is_same_v<R, Acyclic> || std::is_same_v<R, SliceIsolation>) {
          out.text("scope", r.scope);
        } else if constexpr (std::is_same_v<R, MaxFanIn>) {
          out.text("target", r.target);
          out.number("limit", r.limit);
        } else if constexpr (std::is_same_v<R, MaxFiles>) {
          out.text("scope", r.scope);
          out.number("limit", r.limit);
        } else if constexpr (std::is_same_v<R, Require>) {
          out.text("path", r.path);
        } else if constexpr (std::is_same_v<R, SliceEntry>) {
          out.text("scope", r.scope);
          out.list("entry", r.entry);
        } else if constexpr (std::is_same_v<R, Dependencies>) {
          out.list("allow", r.allow);
        } else if constexpr (std::is_same_v<R, Reachable>) {
          out.text("scope", r.scope);
          out.list("entries", r.entries);
        } else {
          static_assert(std::is_same_v<R, Segments>);
          out.text("scope", r.scope);
          out.list("allow", r.allow);
        }
      },
      rule);
}

struct Policy {
  bool forbid_unspecified_files = true;
  double min_coverage = 0.9;  // no range is enforced
  bool operator==(const Policy&) const = default;
};

struct Spec {
  Project project;
  std::vector<Layer> layers;
  std::vector<Module> modules;
  std::vector<Rule> rules;
  Policy policy;
  bool operator==(const Spec&) const = default;
};

/// Who proposed a revision; written "human" or "ai".
enum class Origin : uint8_t { Human, Ai };
/// The names, in Origin order.
inline constexpr std::array<std::string_view, 2> kOriginTexts = {"human", "ai"};
std::string_view origin_text(Origin origin);
/// The origin whose name is exactly `text`, or none.
std::optional<Origin> origin_from_text(std::string_view text);

/// The header of one stored revision. Field order is the order of the keys in
/// a revision file.
struct Revision {
  uint32_t version = 0;  // 0 is the origin revision
  std::string title;
  std::string why;
  Origin origin = Origin::Human;
  std::string based_on;  // digest text of the spec this one was stacked on
  std::vector<std::string> evidence;
  std::vector<std::string> removes;  // clause ids
  std::string at;                    // UTC time text, kept as written
  std::optional<uint32_t> reverts;
  bool operator==(const Revision&) const = default;
};

/// One revision file: its header beside the spec tables.
struct Versioned {
  Revision revision;
  Spec spec;
  bool operator==(const Versioned&) const = default;
};

/// The title of a revision for display: its own title, or for the origin
/// revision with none, the catalogue's name for the origin.
std::string revision_title(const Revision& revision);
/// As revision_title, for the reason of the change.
std::string revision_why(const Revision& revision);

}  // namespace gw::spec
