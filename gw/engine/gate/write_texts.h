// What a write tool's call leaves in its file, as the design check reads it.
// An edit of a file that exists is judged by the file it leaves, against the
// file as it is; what cannot be formed is judged by what the call writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace gw::engine {

/// The texts of one write.
struct WriteTexts {
  /// What the call writes: a Write's content, an Edit's new_string, a
  /// MultiEdit's new strings joined by "\n" (written_text).
  std::optional<std::string> written;
  /// The file before the write, when the text judged is the whole file
  /// after it: only what the write adds to it counts.
  std::optional<std::string> current;
  /// The file after an Edit or MultiEdit, formed as the editor forms it.
  std::optional<std::string> formed;

  /// The text the design check judges: the file after the write when it can
  /// be formed, else what the call writes.
  const std::optional<std::string>& judged() const { return formed ? formed : written; }
};

/// The texts of the call `tool` with `tool_input` that writes to `place`, a
/// path as resolved_path gives it; the written text is moved out of
/// `tool_input` (take_written_text). A source file that exists and reads as
/// a regular file of at most kMaxJudgedTextBytes gives `current`, and, for
/// edits that apply to it, `formed`. A new file gives `formed` for edits that
/// create it. Nothing else is read: a file too large or unreadable, an edit
/// that does not apply or would leave more than kMaxJudgedTextBytes, and
/// every file that is no source leave `written` alone.
WriteTexts write_texts(const std::filesystem::path& place, std::string_view tool, nlohmann::json& tool_input);

}  // namespace gw::engine
