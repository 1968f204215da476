// BLAKE3 content digests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gw::core {

using Digest = std::array<uint8_t, 32>;

/// The BLAKE3 digest of `bytes`.
Digest blake3(std::string_view bytes);

/// Incremental BLAKE3 for data that arrives in pieces.
class Blake3 {
 public:
  Blake3();
  void update(std::string_view bytes);
  Digest finish() const;

 private:
  alignas(8) unsigned char state_[1920];
};

/// The 32 bytes of a digest, viewed as a byte string (to hash or store them).
inline std::string_view digest_bytes(const Digest& d) {
  return std::string_view(reinterpret_cast<const char*>(d.data()), d.size());
}

/// Lower-case hexadecimal text of bytes, two digits per byte.
std::string to_hex(std::string_view bytes);

/// Lower-case hexadecimal text of a digest (64 characters).
inline std::string to_hex(const Digest& d) { return to_hex(digest_bytes(d)); }

}  // namespace gw::core
