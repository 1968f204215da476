/*
 * Turns a FileSurface into bytes and back. Packing writes a tag, the file flags and digest, the
 * item count and then the items one after another; unpacking reads in the same order and gives
 * nullopt at the first value that does not read, so a caller gets a whole surface or none. Nothing
 * in the bytes names a field, so a change to the order in one function needs the same change in
 * the other.
 */
#include "gw/extract/surface_pack.h"

#include <cstdint>

#include "gw/core/packed.h"

namespace gw::extract {

namespace {

constexpr std::string_view kTag = "GWs1";

enum ItemFlag : uint8_t { kExported = 1, kReliable = 2, kClean = 4 };
enum SurfaceFlag : uint8_t { kTestModule = 1, kParsed = 2, kSyntaxError = 4 };

}  // namespace

std::string pack_surface(const FileSurface& surface) {
  core::PackedWriter out(kTag);
  out.number((surface.has_test_module ? kTestModule : 0) | (surface.parsed ? kParsed : 0) |
             (surface.has_syntax_error ? kSyntaxError : 0));
  out.digest(surface.digest);
  out.number(surface.items.size());
  for (const SurfaceItem& item : surface.items) {
    out.bytes(item.name);
    out.number(item.start_byte);
    out.number(item.end_byte);
    out.number(item.start_line);
    out.number(item.end_line);
    out.digest(item.signature_digest);
    out.digest(item.body_digest);
    out.number((item.exported ? kExported : 0) | (item.reliable ? kReliable : 0) | (item.clean ? kClean : 0));
    out.number(static_cast<uint8_t>(item.kind));
  }
  return std::move(out).take();
}

std::optional<FileSurface> unpack_surface(std::string_view bytes) {
  core::PackedReader in(bytes);
  if (!in.tag(kTag)) return std::nullopt;
  FileSurface s;
  auto flags = in.number(kTestModule | kParsed | kSyntaxError);
  if (!flags || !in.digest(s.digest)) return std::nullopt;
  s.has_test_module = (*flags & kTestModule) != 0;
  s.parsed = (*flags & kParsed) != 0;
  s.has_syntax_error = (*flags & kSyntaxError) != 0;
  auto count = in.count();
  if (!count) return std::nullopt;
  s.items.reserve(*count);
  for (uint64_t i = 0; i < *count; ++i) {
    SurfaceItem item;
    auto name = in.bytes();
    // Positions and lines are uint32_t in the item, so UINT32_MAX is the limit that makes the
    // casts below lossless.
    auto start_byte = in.number(UINT32_MAX);
    auto end_byte = in.number(UINT32_MAX);
    auto start_line = in.number(UINT32_MAX);
    auto end_line = in.number(UINT32_MAX);
    if (!name || !start_byte || !end_byte || !start_line || !end_line) return std::nullopt;
    if (!in.digest(item.signature_digest) || !in.digest(item.body_digest)) return std::nullopt;
    auto item_flags = in.number(kExported | kReliable | kClean);
    // Type is the highest SurfaceKind, 2, so it serves as the upper limit; a kind added after it
    // must take its place here.
    auto kind = in.number(static_cast<uint8_t>(SurfaceKind::Type));
    if (!item_flags || !kind) return std::nullopt;
    item.name = std::move(*name);
    // One item per name, in name order, as file_surface gives them.
    if (!s.items.empty() && !(s.items.back().name < item.name)) return std::nullopt;
    item.start_byte = static_cast<uint32_t>(*start_byte);
    item.end_byte = static_cast<uint32_t>(*end_byte);
    item.start_line = static_cast<uint32_t>(*start_line);
    item.end_line = static_cast<uint32_t>(*end_line);
    item.exported = (*item_flags & kExported) != 0;
    item.reliable = (*item_flags & kReliable) != 0;
    item.clean = (*item_flags & kClean) != 0;
    item.kind = static_cast<SurfaceKind>(*kind);
    s.items.push_back(std::move(item));
  }
  // Bytes left after the last item mean the input is not what pack_surface wrote, so the result is
  // dropped.
  if (!in.done()) return std::nullopt;
  return s;
}

}  // namespace gw::extract
