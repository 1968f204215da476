// The file a write leaves: the current text read, and edits applied to it as the editor applies them.
#include "gw/engine/gate/write_texts.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/engine/gate/hook_protocol.h"
#include "gw/extract/lang.h"

namespace gw::engine {

namespace {

std::optional<TextEdit> text_edit(const nlohmann::json& input) {
  if (!input.is_object()) return std::nullopt;
  auto from = input.find("old_string");
  auto to = input.find("new_string");
  if (from == input.end() || !from->is_string() || to == input.end() || !to->is_string()) return std::nullopt;
  auto all = input.find("replace_all");
  return TextEdit{from->get<std::string>(), to->get<std::string>(),
                  all != input.end() && all->is_boolean() && all->get<bool>()};
}

// One edit applied to `text`, which it leaves unchanged when it fails.
std::optional<Unformed> apply_edit(std::string& text, const TextEdit& edit, size_t max_bytes) {
  std::string from = editor_text(edit.from), to = editor_text(edit.to);
  if (from.empty()) return Unformed::NotApplied;
  std::vector<size_t> places;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + from.size())) {
    places.push_back(at);
    if (!edit.all && places.size() > 1) return Unformed::NotApplied;
  }
  if (places.empty()) return Unformed::NotApplied;
  // Counted before anything is built: a replace_all can multiply a text.
  size_t kept = text.size() - places.size() * from.size();
  if (to.size() > 0 && places.size() > (max_bytes - std::min(kept, max_bytes)) / to.size()) {
    return Unformed::TooLarge;
  }
  if (kept > max_bytes) return Unformed::TooLarge;
  std::string out;
  out.reserve(kept + places.size() * to.size());
  size_t done = 0;
  for (size_t at : places) {
    out.append(text, done, at - done).append(to);
    done = at + from.size();
  }
  out.append(text, done);
  text = std::move(out);
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<TextEdit>> tool_edits(std::string_view tool, const nlohmann::json& tool_input) {
  std::vector<TextEdit> edits;
  if (tool == "Edit") {
    auto edit = text_edit(tool_input);
    if (!edit) return std::nullopt;
    edits.push_back(std::move(*edit));
  } else if (tool == "MultiEdit") {
    auto list = tool_input.is_object() ? tool_input.find("edits") : tool_input.end();
    if (list == tool_input.end() || !list->is_array()) return std::nullopt;
    for (const nlohmann::json& item : *list) {
      auto edit = text_edit(item);
      if (!edit) return std::nullopt;
      edits.push_back(std::move(*edit));
    }
  } else {
    return std::nullopt;
  }
  return edits;
}

std::string editor_text(std::string_view text) {
  std::string out = core::is_utf8(text) ? std::string(text) : core::utf8_lossy(text);
  if (out.find('\r') == std::string::npos) return out;
  std::string lf;
  lf.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    lf += out[i];
  }
  return lf;
}

std::expected<std::string, Unformed> edited_text(const std::optional<std::string>& current,
                                                 std::span<const TextEdit> edits, size_t max_bytes) {
  std::string text;
  size_t first = 0;
  if (current) {
    text = editor_text(*current);
  } else {
    if (edits.empty() || !edits.front().from.empty()) return std::unexpected(Unformed::NotApplied);
    text = editor_text(edits.front().to);
    first = 1;
  }
  if (text.size() > max_bytes) return std::unexpected(Unformed::TooLarge);
  for (size_t i = first; i < edits.size(); ++i) {
    if (auto failure = apply_edit(text, edits[i], max_bytes)) return std::unexpected(*failure);
  }
  return text;
}

WriteText::WriteText(std::filesystem::path place, std::string_view tool, nlohmann::json& tool_input)
    : place_(std::move(place)), tool_(tool) {
  // Read before the written text is moved out of the call.
  edits_ = tool_edits(tool, tool_input);
  written_ = take_written_text(tool, tool_input);
}

const FileNow& WriteText::now() {
  if (now_) return *now_;
  now_.emplace();
  auto file = core::read_regular_file(place_, false, kMaxJudgedTextBytes);
  if (file) {
    now_->text = std::move(*file);
  } else {
    now_->missing = file.error().os_code == ENOENT;
    now_->too_large = file.error().os_code == EFBIG;
  }
  return *now_;
}

const std::expected<std::string, Unformed>& WriteText::after() {
  if (after_) return *after_;
  if (tool_ == "Write") {
    if (!written_) after_ = std::unexpected(Unformed::NoContent);
    else if (written_->size() > kMaxJudgedTextBytes) after_ = std::unexpected(Unformed::TooLarge);
    else after_ = *written_;
  } else if (is_edit()) {
    if (!edits_) {
      after_ = std::unexpected(Unformed::NoContent);  // the tool fails it: nothing is written
    } else {
      const FileNow& file = now();
      if (file.too_large) after_ = std::unexpected(Unformed::TooLarge);
      else if (file.text || file.missing) after_ = edited_text(file.text, *edits_);
      else after_ = std::unexpected(Unformed::NotApplied);  // there, but the editor cannot read it either
    }
  } else {
    after_ = std::unexpected(Unformed::NotTold);
  }
  return *after_;
}

JudgedText source_text(WriteText& text) {
  JudgedText judged{text.written() ? &*text.written() : nullptr};
  // Only a source text's imports and crate-root uses are judged.
  if (!judged.text || extract::language_of_path(text.place().native()) == extract::PathLanguage::None) return judged;
  const auto& after = text.after();
  if (after) {
    judged.text = &*after;
    if (const FileNow& file = text.now(); file.text) judged.current = &*file.text;
    return judged;
  }
  // What cannot be formed is judged by what the call writes: an edit that
  // does not apply fails in the tool and leaves the file as it is.
  judged.too_large = after.error() == Unformed::TooLarge && text.is_edit();
  return judged;
}

}  // namespace gw::engine
