// Where the project stands, told in three sentences to a person who is not an engineer.
// What holds now, why, and what happens next, under one signal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw::engine {

enum class Signal : uint8_t { Learning = 0, Ok = 1, Caution = 2, Stop = 3 };

/// "learning", "ok", "caution" or "stop": the name used in JSON.
std::string_view signal_name(Signal signal);

/// The catalogue text of "signal." and the signal's name, in the current language.
std::string signal_label(Signal signal);

struct PlainStatus {
  std::string now;
  std::string cause;  // may be empty
  std::string next;
  std::vector<std::string> texts;  // every finding's human text, in order; empty while learning
  uint64_t accepted = 0;           // findings the baseline set aside; 0 while learning
  Signal signal = Signal::Learning;
  bool operator==(const PlainStatus&) const = default;
};

/// What the status reads of the analysed repository.
struct ReadFigures {
  uint64_t files = 0;  // interned files
  uint64_t edges = 0;  // distinct edges of the full import graph
  uint32_t resolved = 0;
  uint32_t unresolved = 0;
};

/// What the status reads of one finding of a check.
struct StatusFinding {
  enum class Level : uint8_t { Blocking, Warning, Info };  // the finding's severity
  Level level = Level::Blocking;
  bool silent_change = false;  // of kind silent-change
  std::string human;           // its text for people, in the current language
};

/// What the status reads of a check: its findings in the check's order and
/// the number the baseline set aside.
struct StatusCheck {
  std::vector<StatusFinding> findings;
  uint64_t accepted = 0;
};

/// The status after a check; no check means the project has no spec of
/// record. A reading whose imports mostly could not be resolved is told as
/// untrusted before anything else. Cannot fail.
PlainStatus plain_status(const ReadFigures& read, const std::optional<StatusCheck>& check);

}  // namespace gw::engine
