// The rules that turn the figures and a check into a signal and three plain sentences.
#include "gw/engine/check/plain_status.h"

#include <cmath>

#include "gw/i18n/catalog.h"

namespace gw::engine {

// Picks one signal and its sentences by testing rules in a fixed order: poor import coverage, no
// check, blocking findings, warnings, and otherwise ok. The first two return early; the rest use
// counts gathered in one pass over the findings. Sentences come from the message catalogue or from
// a finding's own text, while signal names are fixed strings that also form the catalogue keys of
// the labels.
std::string_view signal_name(Signal signal) {
  switch (signal) {
    case Signal::Learning: return "learning";
    case Signal::Ok: return "ok";
    case Signal::Caution: return "caution";
    case Signal::Stop: return "stop";
  }
  // Reached only by a value outside the enumerators, such as one cast from a number.
  return "learning";
}

std::string signal_label(Signal signal) {
  return std::string(i18n::lookup_message("signal." + std::string(signal_name(signal))));
}

namespace {

std::string text(std::string_view key) { return std::string(i18n::lookup_message(key)); }

}  // namespace

PlainStatus plain_status(const ReadFigures& read, const std::optional<StatusCheck>& check) {
  using Level = StatusFinding::Level;
  const std::string files = std::to_string(read.files);
  PlainStatus out;

  // Widened before adding, because the sum of two 32-bit counts could wrap.
  const uint64_t specifiers = uint64_t{read.resolved} + read.unresolved;
  // No imports counts as full coverage, which also avoids dividing zero by zero.
  const double coverage = specifiers == 0 ? 1.0 : static_cast<double>(read.resolved) / static_cast<double>(specifiers);
  // The bound is strict: 9 of 10 passes, 89 of 100 does not.
  if (specifiers > 0 && coverage < 0.9) {
    // Halves go to the even neighbour: 62.5 gives 62, 87.5 gives 88.
    auto ratio = static_cast<int64_t>(std::nearbyint(coverage * 100.0));
    out.signal = Signal::Learning;
    out.now = i18n::message("plain.untrusted.now", {{"files", files}, {"ratio", std::to_string(ratio)}});
    out.cause = text("plain.untrusted.cause");
    out.next = text("plain.untrusted.next");
    return out;
  }
  if (!check) {
    out.signal = Signal::Learning;
    out.now = i18n::message("plain.no-spec.now", {{"files", files}, {"edges", std::to_string(read.edges)}});
    out.cause = text("plain.no-spec.cause");
    out.next = text("plain.no-spec.next");
    return out;
  }

  uint64_t blocking = 0, warnings = 0, silent = 0;
  const StatusFinding* first_blocking = nullptr;
  const StatusFinding* first_silent = nullptr;
  for (const StatusFinding& f : check->findings) {
    out.texts.push_back(f.human);
    // The old count is zero only at the first hit, so the pointer keeps the earliest blocking
    // finding.
    if (f.level == Level::Blocking && blocking++ == 0) first_blocking = &f;
    if (f.level == Level::Warning) ++warnings;
    if (f.silent_change && silent++ == 0) first_silent = &f;
  }
  out.accepted = check->accepted;

  if (blocking > 0) {
    out.signal = Signal::Stop;
    out.now = i18n::plural_message("plain.stop.now", blocking);
    out.cause = first_blocking->human;
    out.next = text("plain.stop.next");
  } else if (warnings > 0) {
    out.signal = Signal::Caution;
    out.now = i18n::plural_message("plain.caution.now", warnings);
    // A counted warning means findings is not empty, so front() has an element; it may be an Info
    // finding that came before the warning.
    out.cause = first_silent != nullptr ? first_silent->human : check->findings.front().human;
    out.next = silent > 0 ? i18n::message("plain.caution.next-silent", {{"silent", std::to_string(silent)}})
                          : text("plain.caution.next");
  } else {
    // cause stays empty here. Info findings alone also end in this branch, with their texts
    // already collected.
    out.signal = Signal::Ok;
    out.now = check->accepted > 0
                  ? i18n::message("plain.ok.now-accepted", {{"accepted", std::to_string(check->accepted)}})
                  : i18n::message("plain.ok.now", {{"files", files}});
    out.next = text("plain.ok.next");
  }
  return out;
}

}  // namespace gw::engine
