// The facts of one source file: imports, declared Rust modules, digest, line
// count. Specifiers stay text; resolution turns them into files.
#pragma once

#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "gw/core/interner.h"
#include "gw/extract/facts.h"

namespace gw::extract {

/// The facts of `text`, read as the language of `path`. Never fails and never
/// reads the disk: a path that is no source, text that is not UTF-8 or that
/// gives no syntax tree yields facts without imports (digest and loc still set).
/// Parses with the calling thread's import parsers.
FileFacts parse_file_imports(core::FileId file, std::string_view path, std::string_view text);

/// The facts of one file's text after a change, and before it when asked for.
struct EditedFacts {
  std::optional<FileFacts> before;
  FileFacts after;
};

/// parse_file_imports of `after`, the text `before` becomes, and of `before`
/// when `wants_before` says so on seeing the facts after. `before` is parsed
/// first and `after` again only where it differs, so a small change to a
/// long file costs about one parse, not two.
EditedFacts parse_edited_imports(core::FileId file, std::string_view path, std::string_view before,
                                 std::string_view after,
                                 const std::function<bool(const FileFacts&)>& wants_before);

/// The facts of a file whose text is not known: those of empty text, marked `unread`.
FileFacts unread_file_facts(core::FileId file, std::string_view path);

/// Reads `root / path` and gives its facts. A file that cannot be read, or is
/// larger than `max_bytes`, gives unread_file_facts.
FileFacts read_file_imports(core::FileId file, const std::filesystem::path& root, std::string_view path,
                            size_t max_bytes = std::numeric_limits<size_t>::max());

}  // namespace gw::extract
