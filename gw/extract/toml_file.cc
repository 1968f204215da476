#include "gw/extract/toml_file.h"

#include "gw/core/text_file.h"
#include "gw/core/toml_parse.h"

namespace gw::extract {

std::optional<toml::table> read_toml_file(const std::filesystem::path& path) {
  auto text = core::read_utf8_file(path);
  if (!text) return std::nullopt;
  auto table = core::parse_toml(*text);
  if (!table) return std::nullopt;
  return std::move(*table);
}

}  // namespace gw::extract
