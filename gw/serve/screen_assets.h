// The main screen's files, built into the program from gw/serve/screen/.
#pragma once

#include <string_view>

namespace gw::serve::assets {

extern const std::string_view screen_html;
extern const std::string_view theme_css;
extern const std::string_view field_css;
extern const std::string_view dark_css;
extern const std::string_view screen_js;
extern const std::string_view team_js;

}  // namespace gw::serve::assets
