// What a write tool's call leaves in its file, formed once for every judge of the gate.
// The guard of the agent settings, the guard of decision documents and the
// design check of source files all judge the file a write leaves, against
// the file as it is. It is formed here, once per event, with one answer for
// a text that cannot be formed, so that no judge reads the file or applies
// the edits again by rules of its own.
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

/// Why the text a write leaves cannot be formed.
enum class Unformed : uint8_t {
  NoContent,   // the call writes nothing: a Write without content, an edit without its two strings
  NotTold,     // what the call leaves is not told: a NotebookEdit
  NotApplied,  // an edit's old_string is missing, or found twice without replace_all; the tool fails it
  TooLarge,    // the file as it is, or the text the call leaves, is past kMaxJudgedTextBytes
};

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

/// The text the edits leave, applied in order to `current` (none: a new
/// file) as the editor applies them: each `from` must be found, exactly once
/// unless `all`; a new file is formed only by a first edit with an empty
/// `from`, and an empty `from` edits nothing else. The text and the edits are
/// read as editor_text. A text that would pass `max_bytes` is not formed
/// (TooLarge); an edit that does not apply forms nothing (NotApplied).
std::expected<std::string, Unformed> edited_text(const std::optional<std::string>& current,
                                                 std::span<const TextEdit> edits,
                                                 size_t max_bytes = kMaxJudgedTextBytes);

/// The file a write lands on, as it is before the write.
struct FileNow {
  std::optional<std::string> text;  // its bytes; none when it cannot be read as a regular file within the limit
  bool missing = false;             // nothing is there
  bool too_large = false;           // a regular file past kMaxJudgedTextBytes
};

/// The text one write tool's call leaves in its file. The file is read, and
/// the edits applied to it, only when a judge first asks, and then once.
class WriteText {
 public:
  /// The call `tool` with `tool_input` writing to `place`, a path as
  /// resolved_path gives it. The text the call writes is moved out of
  /// `tool_input` (take_written_text).
  WriteText(std::filesystem::path place, std::string_view tool, nlohmann::json& tool_input);

  const std::filesystem::path& place() const { return place_; }
  const std::string& tool() const { return tool_; }
  bool is_edit() const { return tool_ == "Edit" || tool_ == "MultiEdit"; }

  /// What the call writes: a Write's content, an Edit's new_string, a
  /// MultiEdit's new strings joined by "\n" (written_text).
  const std::optional<std::string>& written() const { return written_; }

  /// The file as it is, read at most kMaxJudgedTextBytes of it.
  const FileNow& now();

  /// The whole text the file holds after the call: a Write's content, or the
  /// edits applied to the file (none there: creating it) as the editor
  /// applies them (edited_text). Or why it cannot be formed; an edit of a
  /// file past the limit is TooLarge, and one of a file that is there but
  /// cannot be read (a folder, say) NotApplied, as the editor fails it.
  const std::expected<std::string, Unformed>& after();

 private:
  std::filesystem::path place_;
  std::string tool_;
  std::optional<std::vector<TextEdit>> edits_;
  std::optional<std::string> written_;
  std::optional<FileNow> now_;
  std::optional<std::expected<std::string, Unformed>> after_;
};

/// The text the design check judges a write to a source file by: the file
/// after it, against the file before it, when that can be formed; else what
/// the call writes, marked too large when the file it would leave is past the
/// limit. Every file that is no source text is judged by what the call
/// writes, unread. Points into `text`, which must outlive it.
JudgedText source_text(WriteText& text);

}  // namespace gw::engine
