/*
 * Finds which items of a file differ between two texts and how. changed_line_window first narrows
 * the texts to the lines between their common start and end; classify_item_changes then uses that
 * window to pick the items worth comparing by digest. The window and both surfaces must come from
 * the same pair of texts, or line numbers and items will not match.
 */
#include "gw/look/item_changes.h"

#include <algorithm>
#include <limits>

namespace gw::look {

namespace {

// Text ending in a line end yields a last empty line: "a\n" gives "a" and "". The views point into
// `text`.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// Saturates, since a plain cast would wrap a huge line number to a small one.
uint32_t clamp_u32(size_t n) {
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(n);
}

bool overlaps(const extract::SurfaceItem& item, uint32_t first, uint32_t last) {
  return first <= last && item.start_line <= last && item.end_line >= first;
}

void append(std::vector<ItemChange>& out, std::string_view path, const extract::SurfaceItem& item,
            ChangeKind change, ItemKind sym, bool guarded, uint32_t impact, std::optional<double> theta) {
  ItemChange c;
  c.path = path;
  c.name = item.name;
  c.change = change;
  c.sym = sym;
  c.exported = item.exported;
  c.guarded = guarded;
  c.impact = impact;
  c.theta = theta;
  c.sig = item.signature_digest;
  c.body = item.body_digest;
  out.push_back(std::move(c));
}

}  // namespace

std::string_view change_kind_text(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added:
      return "added";
    case ChangeKind::Removed:
      return "removed";
    case ChangeKind::SignatureChanged:
      return "signature-changed";
    case ChangeKind::BodyChanged:
      return "body-changed";
  }
  // Reached only by a value outside the enumerators.
  return "added";
}

std::string_view item_kind_text(ItemKind kind) {
  switch (kind) {
    case ItemKind::Function:
      return "function";
    case ItemKind::Const:
      return "const";
    case ItemKind::Type:
      return "type";
  }
  return "function";
}

LineWindow changed_line_window(std::string_view base, std::string_view working) {
  if (base == working) return {1, 0, 1, 0};
  constexpr uint32_t kAll = std::numeric_limits<uint32_t>::max();
  // Splitting an empty text gives one empty line, which could pair with a real one at the other
  // text's end, so this case is settled before splitting.
  if (base.empty() || working.empty()) return {1, kAll, 1, kAll};
  std::vector<std::string_view> b = split_lines(base);
  std::vector<std::string_view> w = split_lines(working);
  size_t m = std::min(b.size(), w.size());
  size_t lead = 0;
  while (lead < m && b[lead] == w[lead]) ++lead;
  // Stopping at m - lead keeps a line from counting in both runs.
  size_t trail = 0;
  while (trail < m - lead && b[b.size() - 1 - trail] == w[w.size() - 1 - trail]) ++trail;
  return {clamp_u32(lead + 1), clamp_u32(b.size() - trail), clamp_u32(lead + 1), clamp_u32(w.size() - trail)};
}

void classify_item_changes(std::string_view path, const extract::FileSurface& base,
                           const extract::FileSurface& working, bool guarded, uint32_t impact,
                           std::optional<double> theta, const LineWindow& window, std::vector<ItemChange>& out) {
  if (!base.parsed || !working.parsed) return;
  // With a syntax error on either side, a name found on one side only may just have been lost in
  // parsing.
  bool torn = base.has_syntax_error || working.has_syntax_error;
  for (const extract::SurfaceItem& p : base.items) {
    bool p_in = overlaps(p, window.base_first, window.base_last);
    const extract::SurfaceItem* q = extract::find_surface_item(working.items, p.name);
    if (q != nullptr) {
      if (!p.clean || !q->clean) continue;
      // One side is enough: pure insertions leave the base window empty.
      if (!p_in && !overlaps(*q, window.work_first, window.work_last)) continue;
      // The signature is tested first, so an item with both parts changed is reported once.
      if (p.signature_digest != q->signature_digest) {
        append(out, path, *q, ChangeKind::SignatureChanged, p.kind, guarded, impact, theta);
      } else if (p.body_digest != q->body_digest) {
        append(out, path, *q, ChangeKind::BodyChanged, p.kind, guarded, impact, theta);
      }
    } else if (!torn && p.clean && p_in) {
      append(out, path, p, ChangeKind::Removed, p.kind, guarded, impact, theta);
    }
  }
  if (torn) return;
  for (const extract::SurfaceItem& q : working.items) {
    if (!q.clean || !overlaps(q, window.work_first, window.work_last)) continue;
    // Names found in the base were settled by the first loop, even where it reported nothing.
    if (extract::find_surface_item(base.items, q.name) != nullptr) continue;
    append(out, path, q, ChangeKind::Added, q.kind, guarded, impact, theta);
  }
}

}  // namespace gw::look
