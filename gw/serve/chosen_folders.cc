/*
 * Stores and looks up folders by canonical path string, so different spellings of one folder match
 * each other.
 */
#include "gw/serve/chosen_folders.h"

#include "gw/core/paths.h"

namespace gw::serve {

void ChosenFolders::allow(const std::filesystem::path& folder) {
  folders_.insert(core::canonical_path_string(folder));
}

bool ChosenFolders::allows(const std::filesystem::path& folder) const {
  return folders_.contains(core::canonical_path_string(folder));
}

}  // namespace gw::serve
