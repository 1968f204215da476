#include "gw/core/packed.h"

#include <gtest/gtest.h>

namespace gw::core {
namespace {

TEST(Packed, WritesAndReadsBack) {
  PackedWriter w("T1");
  w.number(0);
  w.number(300);
  w.number(UINT64_MAX);
  w.bytes(std::string("a\0b", 3));
  Digest d = blake3("x");
  w.digest(d);
  std::string record = std::move(w).take();
  PackedReader r(record);
  ASSERT_TRUE(r.tag("T1"));
  EXPECT_EQ(r.number(0), 0u);
  EXPECT_EQ(r.number(300), 300u);
  EXPECT_EQ(r.number(UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(r.bytes(), std::string("a\0b", 3));
  Digest back{};
  EXPECT_TRUE(r.digest(back));
  EXPECT_EQ(back, d);
  EXPECT_TRUE(r.done());
}

// Each refusal the records of the database rely on, at its edge.
TEST(Packed, RefusesWhatDoesNotFit) {
  EXPECT_FALSE(PackedReader("T2").tag("T1"));
  EXPECT_FALSE(PackedReader("\x81").number(UINT64_MAX));                  // ends inside a number
  EXPECT_FALSE(PackedReader("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01").number(UINT64_MAX));  // over 64 bits
  EXPECT_FALSE(PackedReader("\x05").number(4));
  EXPECT_EQ(PackedReader("\x04").number(4), 4u);
  // A length counts what follows the length itself: one byte short, then exact.
  EXPECT_FALSE(PackedReader("\x02" "a").bytes());
  EXPECT_EQ(PackedReader("\x01" "a").bytes(), "a");
  EXPECT_FALSE(PackedReader("\x02" "a").count());
  EXPECT_EQ(PackedReader("\x01" "a").count(), 1u);
  Digest d{};
  EXPECT_FALSE(PackedReader(std::string(31, 'x')).digest(d));
  PackedReader left("\x01\x02");
  EXPECT_EQ(left.number(9), 1u);
  EXPECT_FALSE(left.done());
}

}  // namespace
}  // namespace gw::core
