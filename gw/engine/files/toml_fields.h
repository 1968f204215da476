// Reading the keys of a TOML table leniently into the fields of a record.
// It serves the small files read that way (decided records, handoff notes): a
// key that is missing leaves its field as it was, a key the record does not
// know is ignored, and a value of the wrong type or out of range fails the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace gw::engine {

/// Each reads `node` into `out`; false (and `out` unspecified) when the value
/// does not fit.
bool read_field(const toml::node& node, std::string& out);
bool read_field(const toml::node& node, std::vector<std::string>& out);
bool read_field(const toml::node& node, uint32_t& out);
bool read_field(const toml::node& node, std::vector<uint32_t>& out);
bool read_field(const toml::node& node, int64_t& out);

template <typename T>
bool read_field(const toml::node& node, std::optional<T>& out) {
  T value{};
  if (!read_field(node, value)) return false;
  out = std::move(value);
  return true;
}

/// Reads the key `name` of `table`, when it is there, into `out`; false when
/// its value does not fit.
template <typename T>
bool read_key(const toml::table& table, std::string_view name, T& out) {
  const toml::node* node = table.get(name);
  return node == nullptr || read_field(*node, out);
}

}  // namespace gw::engine
