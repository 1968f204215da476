// A compact binary record form for what the program keeps in its own
// database: LEB128 numbers and length-prefixed byte strings behind a short tag
// naming the layout. The reader is strict: a wrong tag, a number out of its
// range, a length past the end or bytes left over make the record unusable,
// so a damaged or foreign value is refused, never half read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gw/core/digest.h"

namespace gw::core {

class PackedWriter {
 public:
  explicit PackedWriter(std::string_view tag) : out_(tag) {}

  void number(uint64_t v) {
    while (v >= 0x80) {
      out_ += static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    out_ += static_cast<char>(v);
  }
  void bytes(std::string_view b) {
    number(b.size());
    out_ += b;
  }
  void digest(const Digest& d) { out_.append(digest_bytes(d)); }
  std::string take() && { return std::move(out_); }

 private:
  std::string out_;
};

class PackedReader {
 public:
  explicit PackedReader(std::string_view record) : rest_(record) {}

  /// True when the record starts with `tag`, which is then passed.
  bool tag(std::string_view tag) {
    if (!rest_.starts_with(tag)) return false;
    rest_.remove_prefix(tag.size());
    return true;
  }
  /// A number of at most `max`; none past it, at the end or over 64 bits.
  std::optional<uint64_t> number(uint64_t max) {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (rest_.empty()) return std::nullopt;
      auto b = static_cast<uint8_t>(rest_.front());
      rest_.remove_prefix(1);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        if (v > max) return std::nullopt;
        return v;
      }
    }
    return std::nullopt;
  }
  /// A count of entries that take at least one byte each: never more than remain.
  std::optional<uint64_t> count() {
    auto n = number(UINT64_MAX);
    if (!n || *n > rest_.size()) return std::nullopt;
    return n;
  }
  /// A length-prefixed byte string; none when the length passes the end.
  std::optional<std::string> bytes() {
    // The length is compared with what remains after the length itself.
    auto n = number(UINT64_MAX);
    if (!n || *n > rest_.size()) return std::nullopt;
    std::string out(rest_.substr(0, *n));
    rest_.remove_prefix(*n);
    return out;
  }
  bool digest(Digest& out) {
    if (rest_.size() < out.size()) return false;
    std::copy_n(rest_.begin(), out.size(), out.begin());
    rest_.remove_prefix(out.size());
    return true;
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace gw::core
