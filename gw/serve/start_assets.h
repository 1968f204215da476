// The start page's files, built into the program from gw/serve/screen/.
#pragma once

#include <string_view>

namespace gw::serve::assets {

extern const std::string_view start_html;
extern const std::string_view start_js;

}  // namespace gw::serve::assets
