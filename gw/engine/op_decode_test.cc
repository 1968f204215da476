/*
 * Runs seven request bodies, good and bad, through the decoder and prints each one's operation
 * name or error text for reading; it sets no expectations.
 */
#include "gw/engine/op_decode.h"

#include <gtest/gtest.h>

namespace gw::engine {
namespace {

TEST(OpDecode, Smoke) {
  for (std::string body : {R"({"op":"check"})", R"(["place","a","b"])", R"({"op":"place","kind":"x"})", "", " x", R"({"op":"scan"} x)", R"({"op":"scn"})"}) {
    auto op = decode_op(body);
    if (op) std::printf("%s -> %s\n", body.c_str(), std::string(op_name(*op)).c_str());
    else std::printf("%s -> %s\n", body.c_str(), op.error().text().c_str());
  }
}

}  // namespace
}  // namespace gw::engine
