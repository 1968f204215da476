// The folders a server started to choose its folder per request may work on:
// its own, and those chosen on its screen during its life (a folder check
// that passed, the folder dialog, the folders its start page listed). Any
// other folder named by a request is refused, so that the address of the
// screen cannot be turned on a folder nobody chose.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>

namespace gw::serve {

/// Folders compared in their canonical form. Used only by the server's own
/// thread, one request at a time.
class ChosenFolders {
 public:
  void allow(const std::filesystem::path& folder);
  bool allows(const std::filesystem::path& folder) const;

 private:
  std::unordered_set<std::string> folders_;
};

}  // namespace gw::serve
