// Founding a blank project with an AI: the brief it gets and the design it hands back.
// The brief tells it what to design and in which shape to answer; the found
// operation checks the design (every problem at once) and lays it as the
// approved spec of record.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gw/arch/design.h"
#include "gw/core/error.h"
#include "gw/engine/founding/new_project.h"

namespace gw::engine {

struct BriefTemplate {
  std::string id;
  std::string name;  // texts of the current language
  std::string origin;
  std::string summary;
  std::vector<std::string> roles;  // layer names, outermost first
};

struct FoundBrief {
  std::string intent;  // as the person said it, untrimmed
  std::vector<BriefTemplate> templates;
  std::string text;  // the Markdown brief
};

/// The brief for `intent` in the current language. Reads nothing else.
FoundBrief found_brief(std::string_view intent);

/// The brief as the command line prints it: intent, templates (id, name,
/// origin, summary, roles), text, in this order.
nlohmann::ordered_json brief_record(const FoundBrief& brief);

/// The same as answer data, its keys in ascending byte order.
nlohmann::json encode_found_brief(const FoundBrief& brief);

enum class FoundProblemKind {
  NoIntent,
  UnknownTemplate,  // slot: the template id as given
  NoWhy,
  TooFew,
  Nameless,
  Duplicate,     // slot: the part's trimmed name, here and below
  Undescribed,
  Junk,
  UnusableName,
};

struct FoundProblem {
  FoundProblemKind kind;
  std::string slot;
  bool operator==(const FoundProblem&) const = default;
};

/// Every problem of a design, in the order they are checked: the intent, the
/// template, the reason, the number of parts, then each part in order.
std::vector<FoundProblem> found_problems(std::string_view intent, const arch::Design& design);

/// The text of one problem in the current language.
std::string found_problem_text(const FoundProblem& problem);

/// The texts of the problems, in order.
std::vector<std::string> encode_found_problems(const std::vector<FoundProblem>& problems);

/// Whether a part's trimmed name is a junk drawer: one of the built-in words,
/// or an item of the junk-name list of any of the five catalogues, compared
/// ASCII case-insensitively.
bool is_junk_name(std::string_view name);

/// Whether a trimmed name cannot be a folder on every system: a character
/// Windows forbids or a control character, a trailing dot, or a reserved
/// device name before its first dot.
bool is_unusable_folder_name(std::string_view name);

/// Refused with every problem, or laid.
using FoundOutcome = std::variant<std::vector<FoundProblem>, NewLayout>;

/// Checks the design and, when nothing is wrong, lays it through new_spec
/// with the intent, the reason and one module per described slice folder in
/// the spec's text before it is written and approved. Errors are new_spec's.
core::Result<FoundOutcome> found_project(const std::filesystem::path& root, std::string_view name,
                                         std::string_view intent, const arch::Design& design);

}  // namespace gw::engine
