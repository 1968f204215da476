// The framed notices that close the adopt and init reports: one when the
// project has no tests at all, one when modules of the spec have no
// responsibility written. Each prints only when its condition holds and
// never fails.
#pragma once

#include <filesystem>

#include "gw/cli/output.h"

namespace gw::cli {

/// The no-tests notice, when the project at `root` has no tests.
void no_tests_banner(Output& o, const std::filesystem::path& root);
/// The same for a caller that already knows the answer.
void no_tests_banner(Output& o, bool has_tests);

/// The blank-duty notice, when the spec of record under `root` has modules
/// whose responsibility is empty or blank; nothing when it cannot be read.
void blank_duty_banner(Output& o, const std::filesystem::path& root);

}  // namespace gw::cli
