/*
 * Runs the BLAKE3 library's hasher inside a plain byte buffer, which keeps blake3.h out of the
 * header, and writes bytes as hexadecimal.
 */
#include "gw/core/digest.h"

#include <blake3.h>

namespace gw::core {

// The casts below treat state_ as a blake3_hasher, so this number must match the array's size in
// the header.
static_assert(sizeof(blake3_hasher) <= 1920, "Blake3 state buffer too small");

Blake3::Blake3() { blake3_hasher_init(reinterpret_cast<blake3_hasher*>(state_)); }

void Blake3::update(std::string_view bytes) {
  blake3_hasher_update(reinterpret_cast<blake3_hasher*>(state_), bytes.data(), bytes.size());
}

Digest Blake3::finish() const {
  Digest d{};
  blake3_hasher_finalize(reinterpret_cast<const blake3_hasher*>(state_), d.data(), d.size());
  return d;
}

Digest blake3(std::string_view bytes) {
  Blake3 h;
  h.update(bytes);
  return h.finish();
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * bytes.size());
  for (char c : bytes) {
    // Where char is signed, 0x9B would be negative and index before the table; as unsigned it
    // gives 9 and b.
    const auto b = static_cast<uint8_t>(c);
    s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 15]);
  }
  return s;
}

}  // namespace gw::core
