// Composing TOML text: the one quoting of strings used by every file we write.
#pragma once

#include <string>
#include <string_view>

namespace gw::core {

/// `text` as a TOML basic string, quotes included: backslash, double quote and
/// every control character (U+0000–U+001F, U+007F) escaped.
std::string toml_quote(std::string_view text);

/// `text` as a TOML string in the first form that holds it as written, for
/// files people read: a basic string without escapes; a literal string; a
/// multi-line basic string ("""); a multi-line literal string ('''); else a
/// basic string with escapes, multi-line when the text holds a line feed.
/// Multi-line forms open with a line feed, which readers drop, so that a text
/// beginning with one keeps it. Every TOML reader reads the value back equal
/// to `text`; bytes that are not UTF-8, which no TOML text can hold, are
/// written as U+FFFD.
std::string toml_string(std::string_view text);

/// `text` as a one-line TOML basic string for files a writer composes from
/// short fields: backslash, double quote, tab and line feed escaped, every
/// other control character (U+0000–U+001F, U+007F) turned into a blank, all
/// else copied as it is.
std::string quote_toml_basic(std::string_view text);

}  // namespace gw::core
