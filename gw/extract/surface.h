// The public surface of one version of a source file: the declarations other
// code can name (functions, constants and types, class and module members
// under qualified names), each with a digest of its visible signature and one
// of its body, over the normalised token stream, plus a digest of the whole
// file's stream. The behaviour analysis, the conflict comparison and the write
// gate compare surfaces of two versions of a file; none of them reads the disk
// through here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gw/core/digest.h"

namespace gw::extract {

/// How a declaration is used, not what the grammar calls it: a TypeScript enum
/// is Const, a Rust trait is Type.
enum class SurfaceKind : uint8_t { Function = 0, Const = 1, Type = 2 };

/// One top-level or member declaration.
struct SurfaceItem {
  /// The declared name, prefixed by its enclosing class, trait, impl or module.
  std::string name;
  uint32_t start_byte = 0;
  uint32_t end_byte = 0;  // exclusive
  /// Over the declaration's tokens without those of its body.
  core::Digest signature_digest{};
  /// Over the body's tokens; all zero when the declaration has no body.
  core::Digest body_digest{};
  uint32_t start_line = 0;  // 1-based
  uint32_t end_line = 0;    // 1-based line of the end position
  /// Visible outside the file by the language's rule.
  bool exported = false;
  /// The declaration holds no syntax error and no other item has its name.
  bool reliable = false;
  SurfaceKind kind = SurfaceKind::Function;

  friend bool operator==(const SurfaceItem&, const SurfaceItem&) = default;
};

/// The surface of one file. An empty surface (nothing parsed) has no items, a
/// zero digest and every flag false.
struct FileSurface {
  /// Sorted by name in byte order, one item per name.
  std::vector<SurfaceItem> items;
  /// Over the whole file's normalised tokens; all zero when nothing was parsed.
  core::Digest digest{};
  /// A Rust module was left out because an attribute in front of it names cfg(test).
  bool has_test_module = false;
  /// The parser produced a tree; without one the surface says nothing about the file.
  bool parsed = false;
  /// The tree holds an error or a missing node.
  bool has_syntax_error = false;
};

/// The surface of `content` read as the surface language of `path`. Never
/// fails and never reads the disk: an unknown extension, content that is not
/// UTF-8 or no tree gives the empty surface. Parses with the calling thread's
/// surface parsers.
FileSurface file_surface(std::string_view path, std::string_view content);

/// The first item named exactly `name`, by a linear scan; null when none is.
const SurfaceItem* find_surface_item(std::span<const SurfaceItem> items, std::string_view name);

/// Sorts records stably by a text key in byte order (bytes unsigned, a proper
/// prefix first): by insertion up to 20 records, else by a stable merge sort.
/// `key(record)` gives the record's text.
template <typename T, typename Key>
void stable_sort_by_text(std::span<T> records, Key key) {
  auto less = [&](const T& a, const T& b) { return std::string_view(key(a)) < std::string_view(key(b)); };
  if (records.size() > 20) {
    std::stable_sort(records.begin(), records.end(), less);
    return;
  }
  for (size_t i = 1; i < records.size(); ++i) {
    for (size_t j = i; j > 0 && less(records[j], records[j - 1]); --j) std::swap(records[j], records[j - 1]);
  }
}

/// Sorts items stably by name in byte order.
void sort_items_by_name(std::span<SurfaceItem> items);

/// The token texts of the whole file in order, empty tokens dropped; none when
/// the path has no surface language, the content is not UTF-8 or no tree comes
/// back. For comparing two versions of a file token by token.
std::optional<std::vector<std::string>> normalized_tokens(std::string_view path, std::string_view content);

}  // namespace gw::extract
