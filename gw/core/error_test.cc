#include "gw/core/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace gw::core {
namespace {

TEST(CoreError, DetailText) {
  EXPECT_EQ(CoreError::io(ENOENT).detail_text(), "No such file or directory (os error 2)");
  EXPECT_EQ(CoreError::io_message("disk on fire").detail_text(), "disk on fire");
  EXPECT_EQ(CoreError::spec("x").detail_text(), "x");
  EXPECT_EQ(CoreError::parse("bad").kind, ErrorKind::Parse);
}

}  // namespace
}  // namespace gw::core
