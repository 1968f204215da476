// Helpers shared by the public-surface tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gw/extract/surface.h"

namespace gw::extract {

/// The digest of a normalised stream of the given tokens.
inline core::Digest stream_digest(std::initializer_list<std::string_view> tokens) {
  std::string stream;
  for (std::string_view t : tokens) {
    stream += t;
    stream += '\x01';
  }
  return core::blake3(stream);
}

/// What a test compares of an item: its name, kind and two flags.
struct ItemView {
  std::string name;
  SurfaceKind kind;
  bool exported;
  bool reliable = true;

  friend bool operator==(const ItemView&, const ItemView&) = default;
};

inline void PrintTo(const ItemView& v, std::ostream* os) {
  static const char* kinds[] = {"Function", "Const", "Type"};
  *os << "{" << v.name << " " << kinds[static_cast<int>(v.kind)] << (v.exported ? " exported" : " private")
      << (v.reliable ? "" : " unreliable") << "}";
}

inline std::vector<ItemView> item_views(const FileSurface& s) {
  std::vector<ItemView> out;
  for (const SurfaceItem& i : s.items) out.push_back({i.name, i.kind, i.exported, i.reliable});
  return out;
}

/// One row of an item table: a source text and the items it must give.
struct ItemCase {
  std::string_view name;
  std::string_view source;
  std::vector<ItemView> items;
};

inline void check_item_cases(std::string_view path, const std::vector<ItemCase>& cases) {
  for (const ItemCase& c : cases) {
    FileSurface s = file_surface(path, c.source);
    EXPECT_TRUE(s.parsed) << c.name;
    EXPECT_EQ(item_views(s), c.items) << c.name << "\n" << c.source;
  }
}

/// Which digests of an item an edit changed.
enum class Changed { None, Body, Signature, Both };

inline const char* changed_name(Changed c) {
  static const char* names[] = {"None", "Body", "Signature", "Both"};
  return names[static_cast<int>(c)];
}

/// One row of a digest table: a variant of the base text, the items whose
/// digests it changes (every other item keeps both), and whether the file's
/// digest stays.
struct EditCase {
  std::string_view name;
  std::string_view edited;
  std::vector<std::pair<std::string, Changed>> changes;
  bool file_digest_kept = false;
};

inline void check_edit_cases(std::string_view path, std::string_view base, const std::vector<EditCase>& cases) {
  FileSurface before = file_surface(path, base);
  ASSERT_TRUE(before.parsed);
  ASSERT_FALSE(before.has_syntax_error);
  ASSERT_FALSE(before.items.empty());
  for (const EditCase& c : cases) {
    FileSurface after = file_surface(path, c.edited);
    EXPECT_FALSE(after.has_syntax_error) << c.name;
    ASSERT_EQ(item_views(after), item_views(before)) << c.name;
    for (size_t i = 0; i < before.items.size(); ++i) {
      const SurfaceItem& a = before.items[i];
      const SurfaceItem& b = after.items[i];
      bool sig = a.signature_digest != b.signature_digest;
      bool body = a.body_digest != b.body_digest;
      Changed got = sig && body ? Changed::Both : sig ? Changed::Signature : body ? Changed::Body : Changed::None;
      Changed want = Changed::None;
      for (const auto& [name, change] : c.changes) {
        if (name == a.name) want = change;
      }
      EXPECT_STREQ(changed_name(got), changed_name(want)) << c.name << ": item " << a.name;
    }
    EXPECT_EQ(after.digest == before.digest, c.file_digest_kept) << c.name;
  }
}

}  // namespace gw::extract
