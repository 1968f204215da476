// The context of a stopped finding and the stored JSON texts of a stopped record.
// The texts are compact, keep their keys in declaration order and write every
// key (an absent value as null). The readers are strict: a text that breaks a
// rule is refused whole, never read in part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/error.h"
#include "gw/spec/violation.h"

namespace gw::engine {

/// A recorded decision that speaks about a finding's files.
struct Decided {
  uint32_t id = 0;
  std::string what;
  std::string why;
  bool operator==(const Decided&) const = default;
};

/// The promise a finding breaks: the spec's word for it, its name, the reason
/// the spec or the finding gives, and the decisions about its files.
struct Against {
  std::string rule;
  std::string name;
  std::string why;
  std::vector<Decided> decisions;
  bool operator==(const Against&) const = default;
};

/// The lines added since the base revision to the file where a finding arose.
struct Attempt {
  std::string path;
  std::string base;                // the base revision's label
  std::vector<std::string> added;  // at most kAttemptLines
  bool clipped = false;            // more lines were added than kept
  bool operator==(const Attempt&) const = default;
};
inline constexpr size_t kAttemptLines = 12;

/// How far a finding would reach if left: the file it starts from, how many
/// files reach that file, a few of them by name, and how many other files
/// historically changed with it (absent when not measured).
struct Reach {
  std::string from;
  uint32_t files = 0;
  std::vector<std::string> names;  // at most kReachNames
  std::optional<double> together;
  bool operator==(const Reach&) const = default;
};
inline constexpr size_t kReachNames = 8;

/// {"severity":…,"kind":{"type":…,…}}
std::string detected_json(const spec::Violation& violation);
void write_against_json(const Against& against, std::string& out);
void write_attempt_json(const Attempt& attempt, std::string& out);
/// A non-finite `together` is written as null, like an absent one.
void write_reach_json(const Reach& reach, std::string& out);
/// {"path":…,"removed":[…]}: what a fix removed.
std::string closed_how_json(std::string_view path, const std::vector<std::string>& removed);

/// Only "rule" is required; name and why default to empty, decisions to none.
/// Each decision needs id, what and why.
core::Result<Against> read_against_json(std::string_view text);
/// path, base and added are required; clipped defaults to false.
core::Result<Attempt> read_attempt_json(std::string_view text);
/// from, files and names are required; together may be null or left out.
core::Result<Reach> read_reach_json(std::string_view text);

/// The texts written into one buffer each.
std::string against_json(const Against& against);
std::string attempt_json(const Attempt& attempt);
std::string reach_json(const Reach& reach);

}  // namespace gw::engine
