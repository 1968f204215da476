// Change cost per HEAD: computed from history once per HEAD commit and kept
// in `theta`, so later checks at the same HEAD only read it back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "gw/history/change_cost.h"

namespace gw::store {

/// The change costs of the project at `root` for its current HEAD: the stored
/// rows when there are any, else computed from history and stored. Never fails;
/// without a database the figures are computed every time.
history::ChangeCosts load_theta(const std::filesystem::path& root);

/// As above, with HEAD's id already read by the caller (none without a commit).
history::ChangeCosts load_theta(const std::filesystem::path& root, const std::optional<std::string>& head);

}  // namespace gw::store
