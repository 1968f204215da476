// Decision documents under `.gantrywell/decisions` as the write gate sees them.
// An agent may write drafts there, but an accepted document justifies files
// and opens the gate, so only a person accepts one or widens what an accepted
// one covers. What an Edit or MultiEdit leaves in a document is formed as the
// editor forms it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/engine/gate/backflow.h"

namespace gw::engine {

/// One replacement of an Edit or a MultiEdit.
struct TextEdit {
  std::string from;  // old_string
  std::string to;    // new_string
  bool all = false;  // replace_all
};

/// The replacements of an Edit (its old_string, new_string and replace_all)
/// or of a MultiEdit (each of its `edits`, in order); none for another tool
/// or when a replacement lacks one of its two strings.
std::optional<std::vector<TextEdit>> tool_edits(std::string_view tool, const nlohmann::json& tool_input);

/// `text` as the editor reads it: invalid UTF-8 as U+FFFD, CR LF as LF.
std::string editor_text(std::string_view text);

/// Why edits formed no text.
enum class EditFailure : uint8_t {
  NotApplied,  // an edit's `from` is missing, or found more than once without `all`
  TooLarge,    // the text would grow past the limit
};

/// The text the edits leave, applied in order to `current` (none: a new
/// file) as the editor applies them: each `from` must be found, exactly once
/// unless `all`; a new file is formed only by a first edit with an empty
/// `from`, and an empty `from` edits nothing else. The text and the edits are
/// read as editor_text. A text that would pass `max_bytes` is not formed.
std::expected<std::string, EditFailure> edited_text(const std::optional<std::string>& current,
                                                    std::span<const TextEdit> edits,
                                                    size_t max_bytes = kMaxJudgedTextBytes);

/// The first key of a TOML key/value line, its quotes taken off and its
/// escapes read, dotted parts joined by "."; none for a line that is no
/// key/value line (blank, comment, table header, or no "=" after the key).
std::optional<std::string> toml_line_key(std::string_view line);

/// What a write would leave in a decision document.
struct DecisionWrite {
  std::optional<std::string> current;  // the document now; none when new or unreadable
  std::optional<std::string> after;    // the whole text after the write, when it can be formed
  std::string fragment;                // otherwise the replacement texts, joined by "\n"
};

/// The refusal of a write to the decision document `rel` (its repository
/// path): when the document after it reads as accepted while it did not
/// before, or an accepted one gains a `covers` entry (compared as text).
/// When the whole text cannot be formed, the fragment is read as TOML: a
/// `status` that reads as accepted, or a `covers` entry that is new to an
/// accepted document, is refused; so is a fragment that does not parse and
/// holds a key line `status` (or `covers`, for an accepted document).
std::optional<std::string> decision_refusal(std::string_view rel, const DecisionWrite& write);

/// The decision document a write landing at `place` (as resolved_path gives
/// it) would write, as its path under `.gantrywell/decisions/` of `root`,
/// whatever path the agent named: `place` lies inside the decisions folder as
/// links resolve it, or is where a document listed there leads. None for any
/// other place. The reader of decision documents follows those links, so a
/// write through them is a decision write too.
std::optional<std::string> decision_document(const std::filesystem::path& root, const std::filesystem::path& place);

/// decision_refusal for the tool call `tool` with `tool_input` on the
/// decision document at `place` (already resolved) whose repository path is
/// `rel`; none for a path outside `.gantrywell/decisions`. A text or document
/// too large to judge is refused as such.
std::optional<std::string> decision_write_refusal(std::string_view rel, const std::filesystem::path& place,
                                                  std::string_view tool, const nlohmann::json& tool_input);

}  // namespace gw::engine
