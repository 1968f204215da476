/*
 * Builds a file's public surface: the source is parsed once, the walker for its language pushes
 * items through SurfaceBuilder, and file_surface then sorts them, removes repeated names and adds
 * the whole-file digest. The digests hash normalised token text instead of raw bytes. The builder
 * reuses one text buffer and one child list across calls, so what they hold lasts only until the
 * next call.
 */
#include "gw/extract/surface.h"

#include "gw/extract/source_tree.h"
#include "gw/extract/surface_walks.h"
#include "gw/extract/tokens.h"

namespace gw::extract {

void SurfaceBuilder::push(std::string name, SurfaceKind kind, bool exported, TSNode node, TSNode body) {
  SurfaceItem item;
  item.name = std::move(name);
  item.start_byte = ts_node_start_byte(node);
  item.end_byte = ts_node_end_byte(node);
  item.start_line = ts_node_start_point(node).row + 1;
  item.end_line = ts_node_end_point(node).row + 1;
  item.reliable = !ts_node_has_error(node);
  item.exported = exported;
  item.kind = kind;
  buffer_.clear();
  // Passing the body leaves its tokens out, so an edit inside the body changes body_digest but not
  // signature_digest.
  write_normalized_tokens(tree, node, buffer_, body);
  item.signature_digest = core::blake3(buffer_);
  if (!ts_node_is_null(body)) {
    buffer_.clear();
    write_normalized_tokens(tree, body, buffer_);
    item.body_digest = core::blake3(buffer_);
  }
  surface.items.push_back(std::move(item));
}

std::optional<std::string_view> SurfaceBuilder::field_text(TSNode node, TSFieldId field) const {
  TSNode child = syntax::Tree::field(node, field);
  if (ts_node_is_null(child)) return std::nullopt;
  return tree.text_of(child);
}

const std::vector<TSNode>& SurfaceBuilder::children(TSNode node) {
  children_.clear();
  tree.for_each_child(node, false, [&](TSNode c) { children_.push_back(c); });
  // The reference points at the builder's single list: the next call refills it, so copy the nodes
  // first if a loop over them asks for other children.
  return children_;
}

std::string qualified_name(std::string_view prefix, std::string_view separator, std::string_view name) {
  std::string out;
  if (prefix.empty()) {
    out = name;
    return out;
  }
  out.reserve(prefix.size() + separator.size() + name.size());
  out.append(prefix).append(separator).append(name);
  return out;
}

void sort_items_by_name(std::span<SurfaceItem> items) {
  stable_sort_by_text(items, [](const SurfaceItem& i) -> const std::string& { return i.name; });
}

FileSurface file_surface(std::string_view path, std::string_view content) {
  FileSurface surface;
  std::unique_ptr<SourceTree> source = SourceTree::parse(path, content);
  if (source == nullptr) return surface;
  surface.parsed = true;
  TSNode root = source->root();
  SurfaceBuilder builder(source->walk(), surface);
  switch (source->language()) {
    case SurfaceLanguage::Python:
      python_surface_items(builder, root);
      break;
    case SurfaceLanguage::Rust:
      rust_surface_items(builder, root);
      break;
    default:
      typescript_surface_items(builder, root);
      break;
  }

  // One item per name: of a run of equal names the first in walk order stays
  // (the sort is stable), and none of the run is reliable.
  std::vector<SurfaceItem>& items = surface.items;
  sort_items_by_name(items);
  size_t kept = 0;
  for (size_t i = 0; i < items.size();) {
    // items[i] to items[end - 1] share one name. For a, b, b, c the run of b has i = 1 and end =
    // 3: the first b stays, marked unreliable, and c moves from slot 3 to slot 2.
    size_t end = i + 1;
    while (end < items.size() && items[end].name == items[i].name) ++end;
    if (end - i > 1) items[i].reliable = false;
    // Skips moving an item onto itself, which could lose its contents.
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
    i = end;
  }
  items.resize(kept);

  std::string stream;
  write_normalized_tokens(source->walk(), root, stream);
  surface.digest = core::blake3(stream);
  surface.has_syntax_error = ts_node_has_error(root);
  return surface;
}

const SurfaceItem* find_surface_item(std::span<const SurfaceItem> items, std::string_view name) {
  for (const SurfaceItem& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

std::optional<std::vector<std::string>> normalized_tokens(std::string_view path, std::string_view content) {
  std::unique_ptr<SourceTree> source = SourceTree::parse(path, content);
  if (source == nullptr) return std::nullopt;
  std::string stream;
  write_normalized_tokens(source->walk(), source->root(), stream);
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start < stream.size()) {
    // A last token without an end mark runs to the end of the stream, and two marks in a row give
    // an empty token, which is dropped.
    size_t end = stream.find(kTokenEnd, start);
    if (end == std::string::npos) end = stream.size();
    if (end > start) tokens.emplace_back(stream, start, end - start);
    start = end + 1;
  }
  return tokens;
}

}  // namespace gw::extract
