// Dense 32-bit ids for repository-relative path texts, all texts kept in one buffer.
// Filled once on one thread, then shared read-only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gw::core {

using FileId = uint32_t;

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

class Interner {
 public:
  Interner() = default;
  /// An empty interner sized for about `capacity` texts.
  explicit Interner(size_t capacity);

  /// The id of `text`, issuing the next id when it is new. Throws std::length_error
  /// when the buffer or the id count would no longer fit in 32 bits.
  FileId intern(std::string_view text);

  /// The id of `text` when it was interned.
  std::optional<FileId> get(std::string_view text) const;

  /// The text of an issued id. An id that was never issued is a programming error
  /// and throws std::out_of_range.
  std::string_view text(FileId id) const;

  /// Number of issued ids.
  size_t length() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }

  /// Calls f(id, text) for every id in ascending order.
  template <typename F>
  void for_each(F&& f) const {
    for (FileId id = 0; id < spans_.size(); ++id) f(id, text(id));
  }

 private:
  struct Span {
    uint32_t offset;
    uint32_t length;
  };
  std::string buffer_;
  std::vector<Span> spans_;
  std::unordered_map<std::string, FileId, StringHash, std::equal_to<>> ids_;
};

}  // namespace gw::core
