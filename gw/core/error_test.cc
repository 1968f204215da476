/*
 * Checks how errors read as text: the system's words against an error's own, and the order of
 * places added on the way out.
 */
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

TEST(CoreError, PlacesNestOutermostFirst) {
  // The inner place is added first and the file second, yet the text has to name the file first.
  CoreError e =
      CoreError::spec("the glob set is too large to compile").at("[[rule]] 2 (forbid)").at_file("/p/spec.toml");
  EXPECT_EQ(e.detail_text(), "/p/spec.toml: [[rule]] 2 (forbid): the glob set is too large to compile");
  EXPECT_EQ(e.kind, ErrorKind::Spec);
  CoreError io = CoreError::io(ENOENT).at("x.toml");
  // Adding a place must leave the number intact, as callers may still test for it.
  EXPECT_EQ(io.os_code, ENOENT);
  EXPECT_EQ(io.detail_text(), "x.toml: No such file or directory (os error 2)");
  // Words of its own stand in for the system's, the number kept for callers.
  CoreError fifo = CoreError::io(EINVAL);
  fifo.detail = "not a regular file";
  EXPECT_EQ(fifo.detail_text(), "not a regular file");
}

}  // namespace
}  // namespace gw::core
