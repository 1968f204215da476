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
