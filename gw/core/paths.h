// Turning file-system paths into text, and deciding which repository paths are tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace gw::core {

/// The path's bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string path_to_string(const std::filesystem::path& path);

/// As path_to_string, with every backslash turned into '/'.
std::string path_to_slash_string(const std::filesystem::path& path);

/// The canonical absolute form of the path as text; the path unchanged when it
/// cannot be resolved. Never fails.
std::string canonical_path_string(const std::filesystem::path& path);

/// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

/// True when `bytes` is valid UTF-8 throughout.
bool is_utf8(std::string_view bytes);

/// The code point that begins at byte `at` (< s.size()) and its length in
/// bytes; a byte that starts no valid sequence stands for itself, length 1.
std::pair<char32_t, size_t> code_point_at(std::string_view s, size_t at);

/// Appends the UTF-8 form of the code point `c` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t c);

/// `text` safe to print on a terminal: every control character (C0, DEL, C1)
/// written as a visible escape, so a hostile file name cannot drive the terminal.
std::string terminal_text(std::string_view text);

/// terminal_text of each line, the line feeds between them kept: for a text
/// of several lines (an error with the source line it quotes).
std::string terminal_lines(std::string_view text);

/// True when a repository-relative path ('/' separators, no "./") names a test file.
bool is_test_path(std::string_view path);

}  // namespace gw::core
