// The scratch folder of the tests above the core library, under its older
// name; new tests include gw/core/test_tree.h.
#pragma once

#include "gw/core/test_tree.h"

namespace gw::extract::testing {

using core::testing::TestTree;

}  // namespace gw::extract::testing
