// Splitting a text into its lines.
#pragma once

#include <string_view>
#include <utility>

namespace gw::core {

/// Calls `f` with each line of `text`, in order: split at LF, a CR right
/// before the LF dropped (any other CR stays), a last line without LF
/// included, and a final LF starting no line. An empty text has no lines; a
/// blank line is a line.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    std::forward<F>(f)(line);
  }
}

}  // namespace gw::core
