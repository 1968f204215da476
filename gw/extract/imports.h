// The facts of one source file: imports, declared Rust modules, digest, line
// count. Specifiers stay text; resolution turns them into files.
#pragma once

#include <filesystem>
#include <limits>
#include <string_view>

#include "gw/core/interner.h"
#include "gw/extract/facts.h"

namespace gw::extract {

/// The facts of `text`, read as the language of `path`. Never fails and never
/// reads the disk: a path that is no source, text that is not UTF-8 or that
/// gives no syntax tree yields facts without imports (digest and loc still set).
/// Parses with the calling thread's import parsers.
FileFacts parse_file_imports(core::FileId file, std::string_view path, std::string_view text);

/// The facts of a file whose text is not known: those of empty text, marked `unread`.
FileFacts unread_file_facts(core::FileId file, std::string_view path);

/// Reads `root / path` and gives its facts. A file that cannot be read, or is
/// larger than `max_bytes`, gives unread_file_facts.
FileFacts read_file_imports(core::FileId file, const std::filesystem::path& root, std::string_view path,
                            size_t max_bytes = std::numeric_limits<size_t>::max());

}  // namespace gw::extract
