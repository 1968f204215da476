// The file a write leaves: the current text read, and edits applied to it as the editor applies them.
#include "gw/engine/gate/write_texts.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "gw/core/fs.h"
#include "gw/engine/gate/backflow.h"
#include "gw/engine/gate/decision_gate.h"
#include "gw/engine/gate/hook_protocol.h"
#include "gw/extract/lang.h"

namespace gw::engine {

WriteTexts write_texts(const std::filesystem::path& place, std::string_view tool, nlohmann::json& tool_input) {
  WriteTexts out;
  // Read before the written text is moved out of the call.
  std::optional<std::vector<TextEdit>> edits = tool_edits(tool, tool_input);
  out.written = take_written_text(tool, tool_input);
  if (!out.written || (tool != "Write" && !edits)) return out;
  // Only a source text's imports and crate-root uses are judged.
  if (extract::language_of_path(place.native()) == extract::PathLanguage::None) return out;
  auto file = core::read_regular_file(place, false, kMaxJudgedTextBytes);
  if (!file) {
    if (file.error().os_code != ENOENT || !edits) return out;
    // A new file: an Edit with an empty old_string creates it.
    if (auto formed = edited_text(std::nullopt, *edits)) out.formed = std::move(*formed);
    return out;
  }
  if (edits) {
    // An edit that does not apply fails in the tool and leaves the file as
    // it is; one that leaves too much to parse is judged by what it adds.
    auto formed = edited_text(*file, *edits);
    if (!formed) return out;
    out.formed = std::move(*formed);
  }
  out.current = std::move(*file);
  return out;
}

}  // namespace gw::engine
