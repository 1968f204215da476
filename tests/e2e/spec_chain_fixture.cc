// Writes the small revision chain of the spec end-to-end script into the
// project folder given, with the program's own chain functions.
//
//   gw-spec-chain-fixture ROOT
#include <cstdio>

#include "gw/engine/chain/test_chain.h"
#include "gw/i18n/error_text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gw-spec-chain-fixture ROOT\n");
    return 2;
  }
  auto written = gw::engine::testing::write_fixture_chain(argv[1]);
  if (!written) {
    std::fprintf(stderr, "%s\n", gw::i18n::describe_core_error(written.error()).c_str());
    return 2;
  }
  return 0;
}
