#include "gw/extract/toml_file.h"

#include "gw/core/text_file.h"

namespace gw::extract {

std::optional<toml::table> read_toml_file(const std::filesystem::path& path) {
  auto text = core::read_utf8_file(path);
  if (!text) return std::nullopt;
  try {
    return toml::parse(*text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

}  // namespace gw::extract
