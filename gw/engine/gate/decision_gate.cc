// Guarding decision documents: the text a write leaves, and refusals of acceptance by an agent.
#include "gw/engine/gate/decision_gate.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/core/toml_parse.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/gate/hook_protocol.h"
#include "gw/i18n/catalog.h"
#include "gw/spec/decisions.h"

namespace gw::engine {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDecisionsFolder = ".gantrywell/decisions/";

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
std::optional<EditFailure> apply_edit(std::string& text, const TextEdit& edit, size_t max_bytes) {
  std::string from = editor_text(edit.from), to = editor_text(edit.to);
  if (from.empty()) return EditFailure::NotApplied;
  std::vector<size_t> places;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + from.size())) {
    places.push_back(at);
    if (!edit.all && places.size() > 1) return EditFailure::NotApplied;
  }
  if (places.empty()) return EditFailure::NotApplied;
  // Counted before anything is built: a replace_all can multiply a text.
  size_t kept = text.size() - places.size() * from.size();
  if (to.size() > 0 && places.size() > (max_bytes - std::min(kept, max_bytes)) / to.size()) {
    return EditFailure::TooLarge;
  }
  if (kept > max_bytes) return EditFailure::TooLarge;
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

// Where the key of a key/value line ends: the first '=' outside quotes.
std::optional<size_t> key_end(std::string_view line) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote == '"' && c == '\\') {
      ++i;  // an escaped character of a basic string
    } else if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '=') {
      return i;
    }
  }
  return std::nullopt;
}

// Whether `after` holds a `covers` entry that `before` does not.
bool gains_entry(std::span<const std::string> before, std::span<const std::string> after) {
  return std::any_of(after.begin(), after.end(), [&](const std::string& entry) {
    return std::find(before.begin(), before.end(), entry) == before.end();
  });
}

std::string refusal(std::string_view key, std::string_view rel) {
  return i18n::message(key, {{"path", std::string(rel)}});
}

// The refusal for a fragment that could not be placed in the document.
std::optional<std::string> fragment_refusal(std::string_view rel, const std::string& fragment,
                                            const spec::DecisionDoc* accepted) {
  auto parsed = core::parse_toml(fragment);
  if (parsed) {
    std::optional<std::string> status = (*parsed)["status"].value<std::string>();
    if (!accepted && status == "accepted") return refusal("gate.person-accepts", rel);
    if (accepted) {
      if (const toml::array* covers = (*parsed)["covers"].as_array()) {
        std::vector<std::string> entries;
        for (const toml::node& entry : *covers) {
          if (auto text = entry.value<std::string>()) entries.push_back(std::move(*text));
        }
        if (gains_entry(accepted->covers, entries)) return refusal("gate.person-widens", rel);
      }
    }
    return std::nullopt;
  }
  // Not TOML as a whole: any line that sets the key is taken as setting it.
  std::optional<std::string> found;
  std::string_view rest = fragment;
  while (!found) {
    size_t nl = rest.find('\n');
    std::optional<std::string> key = toml_line_key(rest.substr(0, nl));
    if (key == "status" && !accepted) found = refusal("gate.person-accepts", rel);
    if (key == "covers" && accepted) found = refusal("gate.person-widens", rel);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return found;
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

std::expected<std::string, EditFailure> edited_text(const std::optional<std::string>& current,
                                                    std::span<const TextEdit> edits, size_t max_bytes) {
  std::string text;
  size_t first = 0;
  if (current) {
    text = editor_text(*current);
  } else {
    if (edits.empty() || !edits.front().from.empty()) return std::unexpected(EditFailure::NotApplied);
    text = editor_text(edits.front().to);
    first = 1;
  }
  if (text.size() > max_bytes) return std::unexpected(EditFailure::TooLarge);
  for (size_t i = first; i < edits.size(); ++i) {
    if (auto failure = apply_edit(text, edits[i], max_bytes)) return std::unexpected(*failure);
  }
  return text;
}

std::optional<std::string> toml_line_key(std::string_view line) {
  std::optional<size_t> end = key_end(line);
  if (!end) return std::nullopt;
  // The TOML reader takes the quotes off and reads the escapes: the key alone,
  // with a plain value, is a document of one entry.
  auto parsed = core::parse_toml(std::string(line.substr(0, *end)) + "= 0");
  if (!parsed || parsed->size() != 1) return std::nullopt;
  std::string key;
  const toml::node* node = nullptr;
  for (const toml::table* table = &*parsed; table != nullptr; table = node->as_table()) {
    if (table->size() != 1) return std::nullopt;
    auto entry = table->begin();
    if (!key.empty()) key += '.';
    key += entry->first.str();
    node = &entry->second;
  }
  return key;
}

std::optional<std::string> decision_refusal(std::string_view rel, const DecisionWrite& write) {
  std::string file(rel.substr(rel.rfind('/') + 1));
  auto accepted = [&](const std::string& text) -> std::optional<spec::DecisionDoc> {
    auto doc = spec::parse_decision(file, text);
    if (!doc || !doc->live) return std::nullopt;
    return std::move(*doc);
  };
  std::optional<spec::DecisionDoc> before = write.current ? accepted(*write.current) : std::nullopt;
  if (!write.after) return fragment_refusal(rel, write.fragment, before ? &*before : nullptr);
  std::optional<spec::DecisionDoc> after = accepted(*write.after);
  if (!after) return std::nullopt;
  if (!before) return refusal("gate.person-accepts", rel);
  if (gains_entry(before->covers, after->covers)) return refusal("gate.person-widens", rel);
  return std::nullopt;
}

std::optional<std::string> decision_document(const fs::path& root, const fs::path& place) {
  const fs::path folder = data_dir(root) / "decisions";
  if (std::optional<fs::path> resolved = resolved_path(folder)) {
    std::optional<std::string> below = relative_slash_path(*resolved, place);
    if (below && !below->empty()) return std::string(kDecisionsFolder) + *below;
  }
  // A document that is itself a link lands where it leads.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string name = it->path().filename().native();
    if (!spec::is_decision_file_name(name) || !it->is_symlink(ec)) continue;
    if (resolved_path(it->path()) == place) return std::string(kDecisionsFolder) + core::path_to_slash_string(name);
  }
  return std::nullopt;
}

std::optional<std::string> decision_write_refusal(std::string_view rel, const fs::path& place, std::string_view tool,
                                                  const nlohmann::json& tool_input) {
  if (!rel.starts_with(kDecisionsFolder) || (tool != "Write" && tool != "Edit" && tool != "MultiEdit")) {
    return std::nullopt;
  }
  DecisionWrite write;
  auto current = core::read_regular_file(place, false, kMaxJudgedTextBytes);
  if (current) write.current = editor_text(*current);
  else if (current.error().os_code == EFBIG) return too_large_refusal(rel);
  if (tool == "Write") {
    write.after = written_text(tool, tool_input);
    if (!write.after) return std::nullopt;  // no content: the call writes nothing
    if (write.after->size() > kMaxJudgedTextBytes) return too_large_refusal(rel);
  } else {
    auto edits = tool_edits(tool, tool_input);
    write.fragment = written_text(tool, tool_input).value_or("");
    if (write.fragment.size() > kMaxJudgedTextBytes) return too_large_refusal(rel);
    if (edits) {
      auto formed = edited_text(write.current, *edits);
      if (formed) write.after = std::move(*formed);
      else if (formed.error() == EditFailure::TooLarge) return too_large_refusal(rel);
    }
  }
  return decision_refusal(rel, write);
}

}  // namespace gw::engine
