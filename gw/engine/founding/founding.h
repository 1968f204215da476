// Raising a spec of record for a project from its code: a template adopted, or init.
// Adopting one of the built-in templates, or proposing a first spec that follows
// none (init). Both write `.gantrywell/spec.toml`, approve it and set aside every
// finding the code already has, so that only new departures are reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gw/arch/fit.h"
#include "gw/core/error.h"
#include "gw/look/analysis.h"
#include "gw/spec/entry_usage.h"
#include "gw/spec/model.h"

namespace gw::engine {

/// One proposed entry of a group: how the rest of the code reaches it.
using GateHint = spec::EntryUsage;

struct AdoptResult {
  std::filesystem::path spec_path;
  arch::TemplateMatch fit;  // the template under the chosen source root
  uint64_t accepted = 0;    // fingerprints set aside in the baseline
  bool has_tests = false;   // of the code as it was analysed
  std::optional<std::string> store_problem;
};

/// Gives the project at `root` a spec that follows template `template_id`:
/// its layers over the source root, as layers and as modules, the template's
/// promises as rules, the rules learned from the code; replaces any spec, and
/// approves it. Over an existing revision chain the new spec is stacked as a
/// person's revision. Spec error `place.unknown-template` for an id that is
/// not built in (nothing read or written); Io errors for the folder and file,
/// and for a data folder that is a symbolic link, refused before anything is
/// read or written.
core::Result<AdoptResult> adopt_template(const std::filesystem::path& root, std::string_view template_id,
                                         std::string_view name);

/// A change to the spec's text before it is first written: founding composes
/// the whole text (the template's spec, a description, an intent, modules)
/// so that it is written, approved and kept in the chain once.
using SpecTextEdit = std::function<std::string(std::string)>;

/// adopt_template with the spec's text passed through `edit` (when set) before
/// it is written; the findings set aside are those of the edited spec, a text
/// the edit leaves unreadable is refused before anything is written. The
/// analysis of the code is handed back through `analysed` when given.
core::Result<AdoptResult> adopt_template(const std::filesystem::path& root, std::string_view template_id,
                                         std::string_view name, const SpecTextEdit& edit,
                                         look::RepoAnalysis* analysed);

/// Appends the rules learned from the code: the dependency allow-list when a
/// manifest was read (its declared names, sorted, once each), then one
/// reachable rule per package unit.
void append_code_rules(spec::Spec& spec, const look::RepoAnalysis& analysis);

struct InitProposal {
  spec::Spec spec;
  std::vector<GateHint> hints;  // in module order
};

struct InitResult {
  std::filesystem::path spec_path;
  InitProposal proposal;
  uint64_t accepted = 0;
  bool has_tests = false;  // of the code as it was analysed
  std::optional<std::string> store_problem;
};

/// One group init proposes: a module's name, its one glob, and the entry
/// candidate whose use from outside is measured.
struct ProposedGroup {
  std::string name;
  std::string glob;
  std::optional<std::string> entry;
  bool operator==(const ProposedGroup&) const = default;
};

/// A package of the repository as init weighs it: its folder and its entry
/// files that are analysed files (in the package's order, no repeat in a row),
/// each with how many files import it.
struct PackageCandidate {
  std::string folder;
  std::vector<std::pair<std::string, uint32_t>> entries;
};

/// The groups for analysed `paths`: the packages holding code, sorted by
/// folder, when 2 to 24 of them do; else the folders at the first depth (1
/// to 4) giving 3 to 24 groups with none above 0.4 of the files (failing that,
/// the deepest depth with 3 to 24 groups, else depth 1), sorted by folder.
/// Each is named after its folder's last name, or, where that would clash
/// with another's (ignoring case, or as a decided folder's slug), after as
/// many trailing folders as tell it apart ("rt/src"); what no folder path
/// tells apart is numbered ("root-2").
std::vector<ProposedGroup> propose_groups(std::span<const std::string_view> paths,
                                          std::span<const PackageCandidate> packages);

/// Raises a first spec from the code of `root`: one module per group with an
/// empty `public` list, the entry measurements as hints, acyclic and the rules
/// learned from the code. Never replaces anything: when something exists at
/// `.gantrywell/spec.toml` it fails (Spec error "cannot overwrite: …") before
/// writing. Over a chain whose spec file was deleted the draft is stacked. A
/// data folder that is a symbolic link is refused first (Io error).
core::Result<InitResult> propose_init(const std::filesystem::path& root, std::string_view name);

/// Whether the project has tests: a test path among the analysed files, or a
/// Rust file that mentions "cfg(test)".
bool has_tests(const look::RepoAnalysis& analysis);
bool has_tests(const std::filesystem::path& root);

/// The hints as the init answer's `gates`: per hint `already_kept` (nothing
/// reaches around the entry), `around`, `module` and `through`.
nlohmann::json encode_init_modules(std::span<const GateHint> hints);

}  // namespace gw::engine
