// Templates, fit, adopt, place, found and new: founding a design.
#include <algorithm>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/arch/design.h"
#include "gw/arch/fit.h"
#include "gw/arch/templates.h"
#include "gw/cli/handlers.h"
#include "gw/cli/notices.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/core/text_file.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/founding/found.h"
#include "gw/engine/founding/founding.h"
#include "gw/engine/founding/new_project.h"
#include "gw/engine/founding/place.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;
using i18n::message;

// The separator is added only once there is text, so an empty list gives an empty string and {"a",
// "b"} with " / " gives "a / b". As a template it takes lists of owned strings and of views alike.
template <typename Names>
std::string joined(const Names& names, std::string_view between) {
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += between;
    out += n;
  }
  return out;
}

/// placed ÷ total × 100 in the shortest text that reads back as the same
/// double (87.5, 100, 66.66666666666667); 100 when nothing was counted.
std::string percent(const arch::TemplateMatch& m) {
  return fmt::format("{}", arch::fit_share(m) * 100.0);
}

/// The layout as new --json prints it; none when the spec's path is not UTF-8.
std::optional<nlohmann::ordered_json> layout_json(const engine::NewLayout& layout) {
  // A path may hold bytes that are not UTF-8, and nlohmann's default dump throws on such text, so
  // the path is tested before a record is built.
  if (!core::is_utf8(layout.spec_path.string())) return std::nullopt;
  return engine::layout_record(layout);
}

/// What found and new print once the project is laid out.
void founding_report(Output& o, std::string_view name, const engine::NewLayout& layout) {
  // Both callers hand in the name as the person gave it, so it is escaped here, once for both.
  o.line(message("cli.new-done", {{"name", core::terminal_text(name)}}));
  o.blank();
  o.line(message("cli.new-made", {{"dirs", std::to_string(layout.dirs.size())},
                                  {"entries", std::to_string(layout.entries.size())}}));
  o.line(lookup_message("cli.new-empty"));
  o.blank();
  o.line(message("cli.new-team", {{"n", std::to_string(layout.regions)}, {"max", std::to_string(layout.max_parallel)}}));
  o.blank();
  o.line(lookup_message("cli.new-next"));
}

}  // namespace

// Needs no project folder and has no failure path: it prints the built-in templates in the order
// they are listed and returns 0.
core::Result<uint8_t> handle(const cmd::Templates&, Output& o) {
  for (const arch::Template& t : arch::all_templates()) {
    // These views borrow the layer names from t and are joined within the same pass of the loop.
    std::vector<std::string_view> layers;
    for (const arch::TemplateLayer& l : t.layers) layers.push_back(l.name);
    o.blank();
    o.line(fmt::format("  {}  —  {}", t.id, lookup_message(t.name)));
    o.line(message("cli.templates.origin", {{"origin", std::string(lookup_message(t.origin))}}));
    o.line(fmt::format("    {}", lookup_message(t.summary)));
    o.line("    " + message("cli.role", {{"r", joined(layers, " → ")}}));
    o.line(lookup_message("cli.templates.roles-note"));
    // A template without segments gets no line, rather than a label with nothing after it.
    if (!t.segments.empty()) o.line(message("cli.templates.segments", {{"segments", joined(t.segments, " / ")}}));
  }
  o.blank();
  o.line(lookup_message("cli.adopt-hint"));
  return 0;
}

// A store problem does not fail this command. fit_templates reports it through the second
// argument, the matches are still printed, and warn_store passes it on at the end of both the JSON
// and the table form.
core::Result<uint8_t> handle(const cmd::Fit& command, Output& o) {
  std::optional<std::string> store_problem;
  std::vector<arch::TemplateMatch> matches = arch::fit_templates(command.path, &store_problem);
  // The JSON form gives the whole list of matches, while the table below keeps one row for each
  // template.
  if (o.json) {
    o.line(core::json_pretty(arch::fit_matches_json(matches)));
    warn_store(o, command.path, store_problem);
    return 0;
  }
  o.line(lookup_message("cli.fit.heading"));
  o.blank();
  // The ratio heading is 6 wide, while the rows use 5 for the number and one for the percent sign.
  // Change both together or the columns drift apart.
  o.line("  " + align_left(lookup_message("cli.fit.col-template"), 18) + " " +
         align_right(lookup_message("cli.fit.col-ratio"), 6) + "  " + align_right(lookup_message("cli.fit.col-root"), 10) +
         "  " + std::string(lookup_message("cli.fit.col-detail")));
  // The first match of a template wins, so the order in which fit_templates returns them decides
  // which root is shown.
  std::vector<std::string_view> shown;
  for (const arch::TemplateMatch& m : matches) {
    // The top-level match of a template already shown under the root is skipped.
    if (std::find(shown.begin(), shown.end(), m.template_) != shown.end()) continue;
    shown.push_back(m.template_);
    std::vector<std::string> parts;
    for (const auto& [layer, n] : m.per_role) {
      // Roles without files are left out: counts of 3, 0 and 2 give two parts, and a match with no
      // files in a role shows a dash.
      if (n > 0) parts.push_back(layer + " " + std::to_string(n));
    }
    std::string breakdown = parts.empty() ? "—" : joined(parts, " / ");
    // An empty root stands for the project folder itself and gets a worded label. Any other root
    // is a path from the project, so it is escaped.
    std::string root = m.root.empty() ? std::string(lookup_message("cli.at-root")) : core::terminal_text(m.root);
    o.line("  " + align_left(m.template_, 18) + " " + align_right(percent(m), 5) + "%  " + align_right(root, 10) + "  " +
           breakdown);
  }
  o.blank();
  o.line(lookup_message("cli.fit.note"));
  warn_store(o, command.path, store_problem);
  return 0;
}

// adopt_template does the work; the rest only reports its result. An error returns before the
// first line is printed, so a refusal leaves no half-written report.
core::Result<uint8_t> handle(const cmd::Adopt& command, Output& o) {
  std::string name = command.name ? *command.name : engine::default_project_name(command.path);
  auto adopted = engine::adopt_template(command.path, command.template_, name);
  if (!adopted) return std::unexpected(std::move(adopted.error()));
  // The pointer is dereferenced without a test, which counts on an unknown id having ended in the
  // error return above. Keep this line after that return.
  const arch::Template& t = *arch::template_by_id(command.template_);
  const arch::TemplateMatch& fit = adopted->fit;
  o.line(message("cli.adopt.done", {{"name", std::string(lookup_message(t.name))},
                                    {"path", core::terminal_text(core::path_to_string(adopted->spec_path))}}));
  o.line(message("cli.templates.origin", {{"origin", std::string(lookup_message(t.origin))}}));
  o.blank();
  // The figures come from the fit that the adoption returned, not from a second scan. With 7 of 8
  // files placed the ratio reads 87.5.
  o.line(message("cli.adopt.fit", {{"placed", std::to_string(fit.placed())},
                                   {"total", std::to_string(fit.total)},
                                   {"ratio", percent(fit)}}));
  for (const auto& [layer, n] : fit.per_role) {
    if (n > 0) o.line(message("cli.adopt.role-line", {{"role", layer}, {"n", std::to_string(n)}}));
  }
  if (!fit.unplaced.empty()) {
    // With 11 unplaced files, 8 are listed and the closing line says 3 more; with exactly 8 that
    // line is not printed.
    static constexpr size_t kListed = 8;
    o.blank();
    o.line(message("cli.adopt.unplaced", {{"n", std::to_string(fit.unplaced.size())}}));
    for (size_t i = 0; i < fit.unplaced.size() && i < kListed; ++i) o.line("  " + core::terminal_text(fit.unplaced[i]));
    if (fit.unplaced.size() > kListed) {
      o.line(message("cli.more", {{"n", std::to_string(fit.unplaced.size() - kListed)}}));
    }
  }
  if (adopted->accepted > 0) {
    o.blank();
    o.line(message("cli.adopt.accepted", {{"n", std::to_string(adopted->accepted)}}));
    o.line(lookup_message("cli.adopt.accepted-note"));
  }
  o.blank();
  o.line(lookup_message("cli.adopt.next"));
  no_tests_banner(o, adopted->has_tests);
  warn_store(o, command.path, adopted->store_problem);
  return 0;
}

core::Result<uint8_t> handle(const cmd::Place& command, Output& o) {
  auto advice = engine::place_in_template(command.path, command.kind, command.name);
  if (!advice) return std::unexpected(std::move(advice.error()));
  // Module and layer names come from the spec, which a repository plants.
  auto shown = [](const std::vector<std::string>& names) { return core::terminal_text(joined(names, " / ")); };
  const std::string kind = core::terminal_text(advice->kind);
  // An empty template id means the design follows no template; the heading then leaves it out and
  // a note says so.
  if (!advice->template_id.empty()) {
    o.line(message("cli.place.heading", {{"kind", kind}, {"template", advice->template_id}}));
  } else {
    o.line(message("cli.place.heading-plain", {{"kind", kind}}));
    o.blank();
    o.line(lookup_message("place.no-template-note"));
  }
  o.blank();
  o.line(message("cli.place.dir", {{"dir", core::terminal_text(advice->dir)}}));
  if (!advice->entry.empty()) o.line(message("cli.place.entry", {{"entry", core::terminal_text(advice->entry)}}));
  // An empty list is replaced by a sentence, so that the reader does not see a label with nothing
  // behind it.
  std::string may_use =
      advice->may_use.empty() ? std::string(lookup_message("cli.place.may-use-none")) : shown(advice->may_use);
  o.line(message("cli.place.may-use", {{"list", may_use}}));
  o.line(message("cli.place.must-not-use", {{"list", shown(advice->must_not_use)}}));
  o.blank();
  o.line(core::terminal_lines(advice->note));
  o.blank();
  o.line(lookup_message("cli.place.note"));
  return 0;
}

// Works in two rounds. Without a design file it prints a brief made from the intent and stops;
// with one it reads the file and founds the project from it.
core::Result<uint8_t> handle(const cmd::Found& command, Output& o) {
  if (!command.design) {
    engine::FoundBrief brief = engine::found_brief(command.intent);
    if (o.json) {
      o.line(core::json_pretty(engine::brief_record(brief)));
    } else {
      o.text(brief.text);
    }
    return 0;
  }
  // The read is limited in size and to UTF-8, and a failure is tagged with the design file's path
  // so the message can name it.
  auto text = core::read_utf8_file(*command.design, core::kMaxProjectFileBytes);
  if (!text) return std::unexpected(std::move(text.error()).at_file(*command.design));
  auto design = arch::read_design_document(*text);
  // The reader has its own error type, so it is wrapped as a spec error here; the other failures
  // in this handler are already of the returned type.
  if (!design) return std::unexpected(core::CoreError::spec(std::move(design.error())));
  std::string name = command.name ? *command.name : engine::default_project_name(command.path);
  auto outcome = engine::found_project(command.path, name, command.intent, *design);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // A successful call can still hold a refusal: get_if gives null unless the outcome is the list
  // of problems. A refused design is a normal answer, printed with status 1, not an error.
  if (auto* problems = std::get_if<std::vector<engine::FoundProblem>>(&*outcome)) {
    o.line(lookup_message("cli.found-rejected"));
    for (const std::string& problem : engine::encode_found_problems(*problems)) {
      o.blank();
      o.line("  " + core::terminal_text(problem));
    }
    o.blank();
    return 1;
  }
  // std::get throws if the variant holds something else, so this line relies on the problem case
  // having returned above.
  founding_report(o, name, std::get<engine::NewLayout>(*outcome));
  return 0;
}

core::Result<uint8_t> handle(const cmd::New& command, Output& o) {
  // The values are matched by position, so their order has to follow the order that NewProject
  // expects.
  engine::NewProject project{command.name, command.about, command.template_, command.can, command.src, command.ext};
  auto layout = engine::new_spec(command.path, project);
  if (!layout) return std::unexpected(std::move(layout.error()));
  if (o.json) {
    auto json = layout_json(*layout);
    // When the path is not UTF-8 there is no record, and an empty line is printed with status 0.
    o.line(json ? core::json_pretty(*json) : std::string());
    return 0;
  }
  founding_report(o, command.name, *layout);
  return 0;
}

}  // namespace gw::cli
