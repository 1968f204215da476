#include "gw/core/project_json.h"

#include <cerrno>

#include "gw/core/text_file.h"

namespace gw::core {

bool json_too_deep(std::string_view text, size_t limit) {
  size_t open = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++open > limit) return true;
    } else if ((c == ']' || c == '}') && open > 0) {
      --open;
    }
  }
  return false;
}

int hex_quad(std::string_view text, size_t at) {
  if (at > text.size() || text.size() - at < 4) return -1;
  int value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

std::vector<size_t> lone_surrogate_escapes(std::string_view text) {
  std::vector<size_t> out;
  for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    if (at + 1 >= text.size() || text[at + 1] != 'u') {
      at += 2;  // any other escape, the escaped backslash included
      continue;
    }
    int unit = hex_quad(text, at + 2);
    bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && text.substr(at + 6, 2) == "\\u") {
      int next = hex_quad(text, at + 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        at += 12;  // a whole pair
        continue;
      }
    }
    if (high || low) out.push_back(at);
    at += 2;
  }
  return out;
}

std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  std::vector<size_t> lone = lone_surrogate_escapes(text);
  if (lone.empty()) return std::nullopt;
  std::string out(text);
  // An escape and its replacement are both six bytes long.
  for (size_t at : lone) out.replace(at, 6, "\\ufffd");
  return out;
}

std::expected<std::string, JsonRefusal> read_project_json_text(const std::filesystem::path& path) {
  auto text = read_utf8_file(path, kMaxProjectJsonBytes);
  if (!text) return std::unexpected(text.error().os_code == EFBIG ? JsonRefusal::TooLarge : JsonRefusal::Unreadable);
  return std::move(*text);
}

std::expected<nlohmann::json, JsonRefusal> parse_project_json(std::string_view text) {
  if (text.size() > kMaxProjectJsonBytes) return std::unexpected(JsonRefusal::TooLarge);
  if (json_too_deep(text)) return std::unexpected(JsonRefusal::TooDeep);
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(JsonRefusal::Malformed);
  return value;
}

std::expected<nlohmann::json, JsonRefusal> read_project_json(const std::filesystem::path& path) {
  auto text = read_project_json_text(path);
  if (!text) return std::unexpected(text.error());
  return parse_project_json(*text);
}

}  // namespace gw::core
