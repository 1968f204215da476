// Request bytes from memory for the tests and the fuzz target of the local
// server's request reader.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "gw/serve/http_request.h"

namespace gw::serve::testing {

/// The bytes, handed out at most `step` per read; then the end of the stream.
/// Deadlines never pass.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, size_t step = 8192) : bytes_(std::move(bytes)), step_(step) {}
  core::Result<size_t> read(char* into, size_t size) override {
    size_t n = std::min({size, step_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, into);
    at_ += n;
    return n;
  }
  void set_deadline(std::chrono::steady_clock::time_point) override {}

 private:
  std::string bytes_;
  size_t step_;
  size_t at_ = 0;
};

}  // namespace gw::serve::testing
