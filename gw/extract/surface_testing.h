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

constexpr SurfaceKind kFn = SurfaceKind::Function;
constexpr SurfaceKind kConst = SurfaceKind::Const;
constexpr SurfaceKind kType = SurfaceKind::Type;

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

/// `base` with each `from` text, which must occur in it exactly once, replaced.
inline std::string replaced(std::string_view base,
                            const std::vector<std::pair<std::string_view, std::string_view>>& edits) {
  std::string text(base);
  for (const auto& [from, to] : edits) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "not in the base: " << from;
    if (at == std::string::npos) continue;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "twice in the base: " << from;
    text.replace(at, from.size(), to);
  }
  return text;
}

/// One row of a digest table: edits of the base text and the items whose
/// digests they change; every other item keeps both digests.
struct EditCase {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> edits;
  std::vector<std::pair<std::string, Changed>> changes;
};

/// Checks that every reformatted text keeps the base's items, every digest of
/// every item and the file's digest, and that each edit changes exactly the
/// digests it names (and the file's digest).
inline void check_digests(std::string_view path, std::string_view base,
                          const std::vector<std::string_view>& reformatted, const std::vector<EditCase>& edits) {
  FileSurface before = file_surface(path, base);
  ASSERT_TRUE(before.parsed);
  ASSERT_FALSE(before.has_syntax_error);
  ASSERT_FALSE(before.items.empty());
  auto compare = [&](std::string_view name, std::string_view text,
                     const std::vector<std::pair<std::string, Changed>>& changes) {
    FileSurface after = file_surface(path, text);
    EXPECT_FALSE(after.has_syntax_error) << name;
    ASSERT_EQ(item_views(after), item_views(before)) << name;
    for (size_t i = 0; i < before.items.size(); ++i) {
      const SurfaceItem& a = before.items[i];
      const SurfaceItem& b = after.items[i];
      bool sig = a.signature_digest != b.signature_digest;
      bool body = a.body_digest != b.body_digest;
      Changed got = sig && body ? Changed::Both : sig ? Changed::Signature : body ? Changed::Body : Changed::None;
      Changed want = Changed::None;
      for (const auto& [item, change] : changes) {
        if (item == a.name) want = change;
      }
      EXPECT_STREQ(changed_name(got), changed_name(want)) << name << ": item " << a.name;
    }
    EXPECT_EQ(after.digest == before.digest, changes.empty()) << name;
  };
  for (size_t i = 0; i < reformatted.size(); ++i) {
    compare("reformatted text " + std::to_string(i), reformatted[i], {});
  }
  for (const EditCase& c : edits) compare(c.name, replaced(base, c.edits), c.changes);
}

}  // namespace gw::extract
