// The three texts of a finding, from the message catalogue in the current
// language: a short title, a sentence for a person who is not an engineer,
// and an instruction for an AI agent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "gw/i18n/catalog.h"
#include "gw/spec/violation.h"

namespace gw::spec {

/// How the repository's own texts (paths, names, reasons, the spec's words)
/// enter a text: exactly as written, for JSON and files; or each passed through
/// core::terminal_text, for a terminal, so that a planted name cannot drive it.
enum class Shown : uint8_t { Exact, OnTerminal };

/// A repository text as `shown` asks.
std::string shown_text(std::string_view text, Shown shown);

/// The message key "violation.{tag}.{field}" (field: title, human or
/// instruction) and the kind's slots, the same for every field. A spec change
/// left by a stack cut short before its approval takes the keys
/// "violation.spec-changed.cut-short.{field}", with the head's `version` slot.
std::pair<std::string, i18n::Slots> violation_slots(const Violation& violation, std::string_view field,
                                                     Shown shown = Shown::Exact);

std::string violation_title(const Violation& violation, Shown shown = Shown::Exact);
/// The human sentence; kinds that count files or claims take the plural form
/// when the current language's own catalogue has one.
std::string violation_text(const Violation& violation, Shown shown = Shown::Exact);
std::string violation_instruction(const Violation& violation, Shown shown = Shown::Exact);

}  // namespace gw::spec
