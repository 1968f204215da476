/*
 * Makes error values and puts them into words. An error may start without a place; callers that
 * know where it happened add one with at or at_file while passing it on, and detail_text joins
 * place and message.
 */
#include "gw/core/error.h"

#include <cstring>

#include <fmt/format.h>

#include "gw/core/paths.h"

namespace gw::core {

CoreError CoreError::io(int code) { return CoreError{ErrorKind::Io, code, {}, {}}; }

CoreError CoreError::io_message(std::string message) {
  return CoreError{ErrorKind::Io, 0, std::move(message), {}};
}

CoreError CoreError::parse(std::string detail) {
  return CoreError{ErrorKind::Parse, 0, std::move(detail), {}};
}

CoreError CoreError::spec(std::string detail) {
  return CoreError{ErrorKind::Spec, 0, std::move(detail), {}};
}

CoreError CoreError::at(std::string_view where) && {
  // The newest place goes in front: at("b") and then at("a") gives "a: b".
  place = place.empty() ? std::string(where) : fmt::format("{}: {}", where, place);
  return std::move(*this);
}

CoreError CoreError::at_file(const std::filesystem::path& where) && {
  return std::move(*this).at(path_to_string(where));
}

std::string CoreError::detail_text() const {
  // The system's words are used only for an Io error with a number and no detail of its own.
  std::string what = kind == ErrorKind::Io && os_code != 0 && detail.empty()
                         ? fmt::format("{} (os error {})", std::generic_category().message(os_code), os_code)
                         : detail;
  if (place.empty()) return what;
  return fmt::format("{}: {}", place, what);
}

}  // namespace gw::core
