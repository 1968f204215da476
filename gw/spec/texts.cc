/*
 * Turns a violation into a catalogue key and a list of named slot values, then has the message
 * catalogue word them in the current language. The title, instruction and human texts all go
 * through violation_slots, which visits the violation's kind to fill the slots, escapes them for a
 * terminal if asked, and composes the key. The human text then looks at the slots once more to
 * choose between a plural and a plain message. Some slots already hold catalogue words, so slots
 * must be built and rendered under the same current language.
 */
#include "gw/spec/texts.h"

#include <charconv>

#include <fmt/format.h>

#include "gw/core/overload.h"
#include "gw/core/paths.h"

namespace gw::spec {

namespace {

// Puts the joiner only between items, so an empty list gives an empty string. Items past first_k
// are dropped without any mark, so the full count has to travel in a slot of its own.
std::string joined(std::span<const std::string> list, std::string_view joiner, size_t first_k = SIZE_MAX) {
  std::string out;
  for (size_t i = 0; i < list.size() && i < first_k; ++i) {
    if (i > 0) out += joiner;
    out += list[i];
  }
  return out;
}

// The part after the last slash, or the whole path if it has none: "src/old/x.ts" gives "x.ts". A
// path that ends in a slash gives an empty string.
std::string leaf(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Times 100 to the nearest whole number, an exact half to the even neighbour.
std::string percent(double ratio) { return fmt::format("{:.0f}", ratio * 100); }

// The reason between full-width parentheses, with no blank before or inside.
std::string bracketed(std::string_view reason) { return fmt::format("\uFF08{}\uFF09", reason); }

// An empty reason counts as none given and is replaced by the catalogue's default wording, looked
// up at the time of the call.
std::string reason_or(const std::string& reason, std::string_view default_key) {
  return reason.empty() ? std::string(i18n::lookup_message(default_key)) : reason;
}

// The total stands under two names; violation_text looks for "n" to decide on a plural form. With
// 25 files both say 25, while "examples" stops after 3 names and "files" after 20.
// SupportWithdrawn inserts a slot by position, so the order here matters.
i18n::Slots file_list_slots(std::span<const std::string> files) {
  std::string n = std::to_string(files.size());
  return {{"n", n}, {"examples", joined(files, ", ", 3)}, {"files", joined(files, ", ", 20)}, {"count", n}};
}

// The visitor has no catch-all, so a kind that none of these lambdas accepts does not compile.
// Values leave here unescaped; violation_slots escapes them afterwards.
i18n::Slots slots_of(const Violation& violation) {
  using S = i18n::Slots;
  auto num = [](uint64_t n) { return std::to_string(n); };
  return std::visit(
      core::Overload{
          [](const LayerBreach& k) {
            return S{{"from", k.from}, {"to", k.to}, {"from_layer", k.from_layer}, {"to_layer", k.to_layer}};
          },
          [](const Forbidden& k) {
            std::string reason = reason_or(k.reason, "violation.forbidden.default-reason");
            return S{{"from", k.from}, {"to", k.to}, {"why", bracketed(reason)}, {"reason", reason}};
          },
          [](const ModuleBoundary& k) {
            // The first public entry stands for the module. The empty list is tested first because
            // front() on an empty vector is undefined.
            std::string entry = k.public_.empty()
                                    ? std::string(i18n::lookup_message("violation.module-boundary.default-entry"))
                                    : k.public_.front();
            return S{{"from", k.from},
                     {"to", k.to},
                     {"module", k.module},
                     {"public", joined(k.public_, " / ")},
                     {"entry", entry}};
          },
          [&](const Cycle& k) {
            return S{{"count", num(k.members.size())}, {"members", joined(k.members, " ⇄ ")}};
          },
          [&](const FanInExceeded& k) {
            return S{{"target", k.target}, {"actual", num(k.actual)}, {"limit", num(k.limit)}};
          },
          [&](const FileCountExceeded& k) {
            return S{{"scope", k.scope}, {"actual", num(k.actual)}, {"limit", num(k.limit)}};
          },
          [](const MissingRequired& k) {
            std::string reason = reason_or(k.reason, "violation.missing-required.default-reason");
            return S{{"path", k.path}, {"why", bracketed(reason)}, {"reason", reason}};
          },
          [](const Unspecified& k) { return file_list_slots(k.files); },
          [&](const DecisionsDisagree& k) {
            // The "n" slot makes violation_text consider a plural form for this kind, counted in
            // claims.
            return S{{"proposition", k.proposition}, {"claims", joined(k.claims, " / ")}, {"n", num(k.claims.size())}};
          },
          [](const SupportWithdrawn& k) {
            S slots = file_list_slots(k.files);
            // Lands between "files" and "count". The iterator is valid only while file_list_slots
            // returns at least three slots.
            slots.insert(slots.begin() + 3, {"decisions", joined(k.decisions, ", ")});
            return slots;
          },
          [](const LowCoverage& k) {
            return S{{"ratio", percent(k.ratio)}, {"min", percent(k.min)}};
          },
          [&](const SpecChanged& k) {
            S slots{{"approved_at", k.approved_at}};
            // The slot exists under the same condition that makes violation_slots pick the
            // cut-short key. Keep the two in step, or a text that names the version would have
            // nothing to fill it with.
            if (k.unapproved_revision) slots.push_back({"version", num(*k.unapproved_revision)});
            return slots;
          },
          [](const NewDependency& k) {
            return S{{"name", k.name}, {"manifest", k.manifest}, {"kind", k.kind}};
          },
          [](const Unreachable& k) {
            return S{{"path", k.path}, {"leaf", leaf(k.path)}};
          },
          [&](const SilentChange& k) {
            // Shows at most three symbols, each in backquotes, while "count" keeps the full
            // number: five symbols give three names and a count of 5.
            std::string symbols;
            for (size_t i = 0; i < k.symbols.size() && i < 3; ++i) {
              if (i > 0) symbols += "・";
              symbols += fmt::format("`{}`", k.symbols[i]);
            }
            // A message nested in a message: it is worded here and then enters the outer text as
            // one slot. With no impact the slot is empty, so the outer text simply goes without
            // it.
            std::string reach =
                k.impact > 0 ? i18n::message("violation.silent-change.reach", {{"impact", num(k.impact)}}) : "";
            return S{{"path", k.path},     {"leaf", leaf(k.path)}, {"count", num(k.symbols.size())},
                     {"symbols", symbols}, {"base", k.base},       {"impact", num(k.impact)},
                     {"reach", reach}};
          },
          [](const CrossSlice& k) {
            return S{{"from", k.from},
                     {"to", k.to},
                     {"from_slice", k.from_slice},
                     {"to_slice", k.to_slice},
                     {"from_leaf", leaf(k.from_slice)},
                     {"to_leaf", leaf(k.to_slice)}};
          },
          [](const Misplaced& k) {
            std::string allowed = joined(k.allowed, " / ");
            // Slot filling knows no escape for braces: the group the
            // instruction writes after the slice, "{ui / model}", comes whole.
            std::string group = "{" + allowed + "}";
            // The move comes last, once the group has been built from the same string.
            return S{{"path", k.path}, {"slice", k.slice}, {"allowed", std::move(allowed)},
                     {"allowed_group", std::move(group)}};
          },
      },
      violation.kind);
}

}  // namespace

std::string shown_text(std::string_view text, Shown shown) {
  return shown == Shown::OnTerminal ? core::terminal_text(text) : std::string(text);
}

std::pair<std::string, i18n::Slots> violation_slots(const Violation& violation, std::string_view field, Shown shown) {
  i18n::Slots slots = slots_of(violation);
  // Every slot is escaped whole: the catalogue words some slots carry hold no
  // control characters, so only what came from the repository changes.
  if (shown == Shown::OnTerminal) {
    for (i18n::Slot& slot : slots) slot.value = core::terminal_text(slot.value);
  }
  // A stack cut short before its approval is a change of the spec too, but
  // no rewrite behind anyone's back: it is told in words of its own.
  const auto* changed = std::get_if<SpecChanged>(&violation.kind);
  std::string_view variant = changed != nullptr && changed->unapproved_revision ? "cut-short." : "";
  // The variant brings its own trailing dot, so an empty one leaves no gap:
  // "violation.forbidden.title" beside "violation.spec-changed.cut-short.title".
  return {fmt::format("violation.{}.{}{}", violation_tag(violation), variant, field), std::move(slots)};
}

std::string violation_title(const Violation& violation, Shown shown) {
  auto [key, slots] = violation_slots(violation, "title", shown);
  return i18n::message(key, slots);
}

std::string violation_instruction(const Violation& violation, Shown shown) {
  auto [key, slots] = violation_slots(violation, "instruction", shown);
  return i18n::message(key, slots);
}

std::string violation_text(const Violation& violation, Shown shown) {
  auto [key, slots] = violation_slots(violation, "human", shown);
  // Only a slot named "n" marks a countable kind. A cycle carries "count" alone and therefore
  // takes the plain key.
  auto n = std::find_if(slots.begin(), slots.end(), [](const i18n::Slot& s) { return s.name == "n"; });
  // A language may word these kinds without plural forms, in the plain key.
  // One that has neither form takes the English plural rather than showing
  // a missing-key marker.
  bool plural =
      n != slots.end() && (i18n::current_catalogue_holds(key + ".other") || !i18n::current_catalogue_holds(key));
  if (plural) {
    uint64_t count = 0;
    const std::string& text = n->value;
    // The count is read back from the slot's text, which spares a second visit of the kinds. Text
    // that is not a number from end to end counts as 0.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (ec != std::errc() || end != text.data() + text.size()) count = 0;
    return i18n::plural_message(key, count, slots);
  }
  return i18n::message(key, slots);
}

}  // namespace gw::spec
