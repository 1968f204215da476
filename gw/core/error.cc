#include "gw/core/error.h"

#include <cstring>

#include <fmt/format.h>

namespace gw::core {

CoreError CoreError::io(int code) { return CoreError{ErrorKind::Io, code, {}}; }

CoreError CoreError::io_message(std::string message) {
  return CoreError{ErrorKind::Io, 0, std::move(message)};
}

CoreError CoreError::parse(std::string detail) {
  return CoreError{ErrorKind::Parse, 0, std::move(detail)};
}

CoreError CoreError::spec(std::string detail) {
  return CoreError{ErrorKind::Spec, 0, std::move(detail)};
}

std::string CoreError::detail_text() const {
  if (kind == ErrorKind::Io && os_code != 0) {
    return fmt::format("{} (os error {})", std::generic_category().message(os_code), os_code);
  }
  return detail;
}

}  // namespace gw::core
