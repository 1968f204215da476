// Templates, fit, adopt, place, found and new: founding a design.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "gw/arch/fit.h"
#include "gw/arch/templates.h"
#include "gw/cli/handlers.h"
#include "gw/cli/notices.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/engine/founding.h"
#include "gw/engine/project_files.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {

namespace {

using i18n::lookup_message;
using i18n::message;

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

}  // namespace

core::Result<uint8_t> handle(const cmd::Templates&, Output& o) {
  for (const arch::Template& t : arch::all_templates()) {
    std::vector<std::string_view> layers;
    for (const arch::TemplateLayer& l : t.layers) layers.push_back(l.name);
    o.blank();
    o.line(fmt::format("  {}  —  {}", t.id, lookup_message(t.name)));
    o.line(message("cli.templates.origin", {{"origin", std::string(lookup_message(t.origin))}}));
    o.line(fmt::format("    {}", lookup_message(t.summary)));
    o.line("    " + message("cli.role", {{"r", joined(layers, " → ")}}));
    o.line(lookup_message("cli.templates.roles-note"));
    if (!t.segments.empty()) o.line(message("cli.templates.segments", {{"segments", joined(t.segments, " / ")}}));
  }
  o.blank();
  o.line(lookup_message("cli.adopt-hint"));
  return 0;
}

core::Result<uint8_t> handle(const cmd::Fit& command, Output& o) {
  std::optional<std::string> store_problem;
  std::vector<arch::TemplateMatch> matches = arch::fit_templates(command.path, &store_problem);
  if (o.json) {
    o.line(core::json_pretty(arch::fit_matches_json(matches)));
    warn_store(o, command.path, store_problem);
    return 0;
  }
  o.line(lookup_message("cli.fit.heading"));
  o.blank();
  o.line("  " + align_left(lookup_message("cli.fit.col-template"), 18) + " " +
         align_right(lookup_message("cli.fit.col-ratio"), 6) + "  " + align_right(lookup_message("cli.fit.col-root"), 10) +
         "  " + std::string(lookup_message("cli.fit.col-detail")));
  std::vector<std::string_view> shown;
  for (const arch::TemplateMatch& m : matches) {
    // The top-level match of a template already shown under the root is skipped.
    if (std::find(shown.begin(), shown.end(), m.template_) != shown.end()) continue;
    shown.push_back(m.template_);
    std::vector<std::string> parts;
    for (const auto& [layer, n] : m.per_role) {
      if (n > 0) parts.push_back(layer + " " + std::to_string(n));
    }
    std::string breakdown = parts.empty() ? "—" : joined(parts, " / ");
    std::string root = m.root.empty() ? std::string(lookup_message("cli.at-root")) : core::terminal_text(m.root);
    o.line("  " + align_left(m.template_, 18) + " " + align_right(percent(m), 5) + "%  " + align_right(root, 10) + "  " +
           breakdown);
  }
  o.blank();
  o.line(lookup_message("cli.fit.note"));
  warn_store(o, command.path, store_problem);
  return 0;
}

core::Result<uint8_t> handle(const cmd::Adopt& command, Output& o) {
  std::string name = command.name ? *command.name : engine::default_project_name(command.path);
  auto adopted = engine::adopt_template(command.path, command.template_, name);
  if (!adopted) return std::unexpected(std::move(adopted.error()));
  const arch::Template& t = *arch::template_by_id(command.template_);
  const arch::TemplateMatch& fit = adopted->fit;
  o.line(message("cli.adopt.done", {{"name", std::string(lookup_message(t.name))},
                                    {"path", core::terminal_text(core::path_to_string(adopted->spec_path))}}));
  o.line(message("cli.templates.origin", {{"origin", std::string(lookup_message(t.origin))}}));
  o.blank();
  o.line(message("cli.adopt.fit", {{"placed", std::to_string(fit.placed())},
                                   {"total", std::to_string(fit.total)},
                                   {"ratio", percent(fit)}}));
  for (const auto& [layer, n] : fit.per_role) {
    if (n > 0) o.line(message("cli.adopt.role-line", {{"role", layer}, {"n", std::to_string(n)}}));
  }
  if (!fit.unplaced.empty()) {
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

core::Result<uint8_t> handle(const cmd::Place&, Output& o) { return not_available(o, cmd::Place::kName); }

core::Result<uint8_t> handle(const cmd::Found&, Output& o) { return not_available(o, cmd::Found::kName); }

core::Result<uint8_t> handle(const cmd::New&, Output& o) { return not_available(o, cmd::New::kName); }

}  // namespace gw::cli
