// The program's name and version, as every front end and every answer shows them.
#pragma once

#include <string_view>

namespace gw::core {

inline constexpr std::string_view kToolName = "gantrywell";
inline constexpr std::string_view kToolVersion = "0.1.4";

}  // namespace gw::core
