// The main screen: one self-contained page, the screen data of one project
// folder and every style sheet put into a template the program carries. The
// page fetches nothing; what it shows is what the folder held when it was built.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "gw/core/error.h"
#include "gw/i18n/catalog.h"

namespace gw::serve {

/// The two placeholders of the page template, each exactly once in it.
inline constexpr std::string_view kStylePlaceholder = "/*__GANTRYWELL_CSS__*/";
inline constexpr std::string_view kDataPlaceholder = "__GANTRYWELL_DATA__";

/// The largest project style sheet (.gantrywell/theme.css) put into a page;
/// a larger one is left out like an unreadable one.
inline constexpr size_t kMaxProjectThemeBytes = size_t{1} << 20;

/// The page template with its policy and scripts, built once.
const std::string& screen_template();

/// The built-in sheets theme.css, field.css and dark.css, joined by line ends.
const std::string& screen_sheets();

/// The rule that sets the page's fonts from the language's font stack.
std::string language_font_rule(i18n::Language lang);

/// The main screen of the project folder `root`, in the calling thread's
/// language. Fails when the view cannot be built (its error unchanged).
core::Result<std::string> screen_page(const std::filesystem::path& root);

/// Writes the main screen of `root` to `out`, replacing the file whole (a link
/// at that name is replaced, never written through). Gives `out` back.
core::Result<std::filesystem::path> write_screen_file(const std::filesystem::path& root,
                                                      const std::filesystem::path& out);

}  // namespace gw::serve
