// The lines of the scan report, in the current language.
#pragma once

#include <string>
#include <vector>

#include "gw/look/analysis.h"

namespace gw::look {

/// The report lines (without line ends) for an analysed repository.
std::vector<std::string> print_scan(const RepoAnalysis& analysis);

}  // namespace gw::look
