/*
 * Builds the contract as one Markdown text, appending block after block to a MarkdownBlocks buffer
 * whose content is handed out at the end. The task, propose, forbidden and done blocks are always
 * written; those fed by the description, findings, weights, layers and modules appear only when
 * they have something to show, so no heading stands over an empty list. Fixed wording comes from
 * the message catalog by key, while words from the spec, the findings and the task are first
 * converted as the shown setting asks.
 */
#include "gw/spec/contract.h"

#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gw/core/paths.h"
#include "gw/core/white_space.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/markdown_blocks.h"
#include "gw/spec/texts.h"

namespace gw::spec {

namespace {

using i18n::lookup_message;

// The items are joined first and converted as one string, so the separator passes through
// shown_text too.
std::string joined(const std::vector<std::string>& items, std::string_view sep, Shown shown) {
  return shown_text(fmt::format("{}", fmt::join(items, sep)), shown);
}

}  // namespace

// Adding 0.0 removes a negative zero: -0.4 rounds to -0.0, which would print as "-0", while -0.0 +
// 0.0 gives 0.0.
std::string whole_width(double width) {
  // NaN and the infinities have no whole neighbour, so they are printed as fmt names them.
  if (!std::isfinite(width)) return fmt::format("{}", width);
  // nearbyint rounds in the current mode, which is to the nearest, ties to even.
  return fmt::format("{:.0f}", std::nearbyint(width) + 0.0);
}

std::string work_contract(const Spec& spec, std::span<const Violation> findings, std::string_view task,
                          std::span<const PlaceWeight> weights, Shown shown) {
  auto as_shown = [shown](std::string_view text) { return shown_text(text, shown); };
  // The task and the description may run over several lines, which they keep.
  auto lines_shown = [shown](std::string_view text) {
    // For a terminal, control characters are escaped but line feeds stay, so a task of two lines
    // still takes two lines.
    return shown == Shown::OnTerminal ? core::terminal_lines(text) : std::string(text);
  };
  MarkdownBlocks b;
  b.line(lookup_message("contract.heading"));
  b.blank();
  b.line(lookup_message("contract.preamble"));
  b.blank();

  b.heading("contract.task");
  b.line(task.empty() ? std::string(lookup_message("contract.task-default")) : lines_shown(task));
  b.blank();

  if (!spec.project.description.empty()) {
    b.heading("contract.purpose");
    b.line(lines_shown(spec.project.description));
    b.blank();
  }

  // Adds each comparison as 0 or 1. The counts only decide whether a heading is due, before its
  // list is written.
  auto count = [&](Severity s) {
    size_t n = 0;
    for (const Violation& v : findings) n += v.severity == s;
    return n;
  };
  if (count(Severity::Blocking) > 0) {
    b.heading("contract.fix");
    size_t k = 0;
    for (const Violation& v : findings) {
      // k advances for blocking findings alone, so the numbers have no gaps: warning, blocking,
      // info, blocking gives items 1 and 2.
      if (v.severity == Severity::Blocking) b.line(fmt::format("{}. {}", ++k, violation_instruction(v, shown)));
    }
    b.blank();
  }
  if (count(Severity::Warning) > 0) {
    b.heading("contract.keep");
    for (const Violation& v : findings) {
      if (v.severity == Severity::Warning) b.line("- " + violation_instruction(v, shown));
    }
    b.blank();
  }

  if (!weights.empty()) {
    b.heading("contract.weight");
    for (const PlaceWeight& w : weights) {
      b.line(i18n::message("contract.weight-line", {{"path", as_shown(w.path)},
                                                    {"commits", std::to_string(w.commits)},
                                                    {"width", whole_width(w.median_width)}}));
    }
    b.blank();
    b.line(lookup_message("contract.weight-note"));
    b.blank();
  }

  if (!spec.layers.empty()) {
    b.heading("contract.layers");
    size_t k = 0;
    for (const Layer& layer : spec.layers) {
      // The number is the layer's position in spec.layers, starting at 1, so reordering the spec
      // changes what this list says.
      b.line(fmt::format("{}. **{}** — {}", ++k, as_shown(layer.name), joined(layer.paths, ", ", shown)));
    }
    b.blank();
  }

  if (!spec.modules.empty()) {
    b.heading("contract.modules");
    std::vector<std::string> blank_names;
    for (const Module& m : spec.modules) {
      // Only an empty duty is "not written down"; blanks are printed as written
      // but still count as a duty nobody has decided.
      std::string line = fmt::format(
          "- **{}** — {}", as_shown(m.name),
          m.responsibility.empty() ? std::string(lookup_message("contract.module-undescribed"))
                                   : as_shown(m.responsibility));
      if (!m.public_.empty()) {
        line += i18n::message("contract.module-entry", {{"public", joined(m.public_, ", ", shown)}});
      }
      b.line(line);
      // The raw name is kept because joined converts it later; converting it here as well would
      // escape it twice. An empty duty is blank too, so such a module appears both as undescribed
      // in the list and in the notice below.
      if (core::is_blank(m.responsibility)) blank_names.push_back(m.name);
    }
    b.blank();
    if (!blank_names.empty()) {
      b.line(i18n::message("contract.modules-blank",
                           {{"n", std::to_string(blank_names.size())}, {"names", joined(blank_names, " / ", shown)}}));
      b.blank();
    }
  }

  // From here to the end the text depends on the current language only, not on the arguments.
  b.heading("contract.propose");
  b.line(lookup_message("contract.propose-intro"));
  for (std::string_view key : {"contract.propose-1", "contract.propose-2", "contract.propose-3"}) {
    b.line(lookup_message(key));
  }
  b.blank();
  b.line(lookup_message("contract.propose-tail"));
  b.blank();

  b.heading("contract.forbidden");
  for (std::string_view key :
       {"contract.forbidden-1", "contract.forbidden-2", "contract.forbidden-3", "contract.forbidden-4"}) {
    b.line(lookup_message(key));
  }
  b.blank();

  b.heading("contract.done");
  for (std::string_view key : {"contract.done-1", "contract.done-2", "contract.done-3"}) b.line(lookup_message(key));
  return b.take();
}

}  // namespace gw::spec
