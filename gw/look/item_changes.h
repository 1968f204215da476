// How the public items of one file changed between two versions: the changed
// region of the text as a window of lines on each side, and the items inside
// it paired by name and classified. Shared by the behaviour analysis and the
// branch comparison of the conflict operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/digest.h"
#include "gw/extract/surface.h"

namespace gw::look {

enum class ChangeKind : uint8_t { Added = 0, Removed = 1, SignatureChanged = 2, BodyChanged = 3 };

/// What a changed item is: the kind of its surface item.
using ItemKind = extract::SurfaceKind;

/// "added", "removed", "signature-changed", "body-changed".
std::string_view change_kind_text(ChangeKind kind);
/// "function", "const", "type".
std::string_view item_kind_text(ItemKind kind);

/// The changed lines of a file, 1-based and inclusive, on each side. A side
/// whose first line exceeds its last has an empty window.
struct LineWindow {
  uint32_t base_first = 1;
  uint32_t base_last = 0;
  uint32_t work_first = 1;
  uint32_t work_last = 0;
  friend bool operator==(const LineWindow&, const LineWindow&) = default;
};

/// One changed public item.
struct ItemChange {
  std::string path;  // project-relative
  std::string name;
  ChangeKind change = ChangeKind::Added;
  /// From the base item for signature and body changes.
  ItemKind sym = ItemKind::Function;
  /// From the working item, the base item for a removal; likewise sig and body.
  bool exported = false;
  /// Some test reaches the file through imports.
  bool guarded = false;
  /// How many files reach the file through imports.
  uint32_t impact = 0;
  /// The file's change cost (median width), when history gives one.
  std::optional<double> theta;
  core::Digest sig{};
  core::Digest body{};
};

/// The window between the longest run of equal leading lines and the longest
/// run of equal trailing lines (lines split at "\n", "\r" kept). Equal texts
/// give two empty windows; an empty side makes both windows cover everything.
LineWindow changed_line_window(std::string_view base, std::string_view working);

/// Appends the changes of one file: base and working items of one name are
/// paired and compared when either lies in its side's window; items only on
/// one side inside the window are removed or added. Nothing when either side
/// was not parsed; in a file with syntax errors only signature and body
/// changes of clean items.
void classify_item_changes(std::string_view path, const extract::FileSurface& base,
                           const extract::FileSurface& working, bool guarded, uint32_t impact,
                           std::optional<double> theta, const LineWindow& window, std::vector<ItemChange>& out);

}  // namespace gw::look
