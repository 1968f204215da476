// The behaviour analysis as the JSON data of the behavior operation (and the
// "changes" of a check): digests left out, object keys in ascending byte order.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "gw/look/behavior.h"

namespace gw::look {

/// Always an object with "available", "base", "changes", "evidence", "files",
/// "has_tests", "torn_files" and "working"; a theta that is absent or not
/// finite is null.
nlohmann::json behavior_report(const BehaviorAnalysis& analysis);

}  // namespace gw::look
