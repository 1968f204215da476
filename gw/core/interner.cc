/*
 * Numbers texts in order of first arrival: the bytes go to the end of one buffer, a span records
 * where, and a map leads back from text to id. An id is the index of its span.
 */
#include "gw/core/interner.h"

#include <limits>
#include <stdexcept>

namespace gw::core {

Interner::Interner(size_t capacity) {
  buffer_.reserve(capacity * 40);
  spans_.reserve(capacity);
  ids_.reserve(capacity);
}

FileId Interner::intern(std::string_view text) {
  if (auto it = ids_.find(text); it != ids_.end()) return it->second;
  constexpr size_t kMax = std::numeric_limits<uint32_t>::max();
  // Checked before anything changes, so a throw leaves the interner as it was.
  if (buffer_.size() + text.size() > kMax || spans_.size() >= kMax) {
    throw std::length_error("path interner is full");
  }
  Span span{static_cast<uint32_t>(buffer_.size()), static_cast<uint32_t>(text.size())};
  buffer_.append(text);
  auto id = static_cast<FileId>(spans_.size());
  spans_.push_back(span);
  ids_.emplace(std::string(text), id);
  return id;
}

std::optional<FileId> Interner::get(std::string_view text) const {
  if (auto it = ids_.find(text); it != ids_.end()) return it->second;
  return std::nullopt;
}

// The view points into buffer_; a later intern may move it.
std::string_view Interner::text(FileId id) const {
  const Span& s = spans_.at(id);
  return std::string_view(buffer_).substr(s.offset, s.length);
}

}  // namespace gw::core
