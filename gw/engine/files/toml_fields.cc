// Reading single TOML values into record fields: strings, whole numbers and lists of them.
#include "gw/engine/files/toml_fields.h"

#include "gw/spec/toml_doc.h"

namespace gw::engine {

namespace {

template <typename T>
bool take(spec::Read<T> value, T& out) {
  // On failure `out` is left untouched; the move happens only once a value is there.
  if (!value) return false;
  out = std::move(*value);
  return true;
}

}  // namespace

bool read_field(const toml::node& node, std::string& out) { return take(spec::read_string(node), out); }

bool read_field(const toml::node& node, std::vector<std::string>& out) {
  return take(spec::read_string_list(node), out);
}

bool read_field(const toml::node& node, uint32_t& out) { return take(spec::read_u32(node), out); }

bool read_field(const toml::node& node, std::vector<uint32_t>& out) {
  const toml::array* items = node.as_array();
  if (items == nullptr) return false;
  // The list replaces what the field held. An item that does not fit ends the reading with the
  // earlier items still in `out`, so callers must heed the result.
  out.clear();
  for (const toml::node& item : *items) {
    uint32_t n = 0;
    if (!read_field(item, n)) return false;
    out.push_back(n);
  }
  return true;
}

bool read_field(const toml::node& node, int64_t& out) {
  // Exact means a TOML integer only: 1.0 or true is refused, not converted.
  auto n = node.value_exact<int64_t>();
  if (n) out = *n;
  return n.has_value();
}

}  // namespace gw::engine
