#include "gw/core/toml_array.h"

#include "gw/core/toml_text.h"

namespace gw::core {

std::string toml_string_array(std::span<const std::string> items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += toml_quote(items[i]);
  }
  out += "]";
  return out;
}

std::string toml_block_array(std::span<const std::string> items) {
  if (items.empty()) return "[]";
  if (items.size() == 1) return "[" + items.front() + "]";
  std::string out = "[\n";
  for (const std::string& item : items) {
    out += "    ";
    out += item;
    out += ",\n";
  }
  out += "]";
  return out;
}

}  // namespace gw::core
