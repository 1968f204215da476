/*
 * Checks digests against fixed values, that data fed in pieces hashes like the whole, and the
 * hexadecimal form.
 */
#include "gw/core/digest.h"

#include <gtest/gtest.h>

namespace gw::core {
namespace {

TEST(Blake3, KnownVectors) {
  EXPECT_EQ(to_hex(blake3("")), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(to_hex(blake3("abc")), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
  Blake3 h;
  h.update("a");
  h.update("bc");
  EXPECT_EQ(h.finish(), blake3("abc"));
}

TEST(Hex, LowerCaseTwoDigitsPerByte) {
  // The length is passed because a zero byte would end a plain C string early.
  EXPECT_EQ(to_hex(std::string_view("\x0a\xff\x00\x9B", 4)), "0aff009b");
  EXPECT_EQ(to_hex(std::string_view()), "");
}

}  // namespace
}  // namespace gw::core
