// The GitHub Actions workflow that `ci --init github` writes.
#pragma once

#include <string>

namespace gw::cli {

/// The whole workflow file in the current language: nineteen lines, each
/// ending in a line feed; only its three comments are translated.
std::string ci_workflow_text();

}  // namespace gw::cli
