// The error value of engine operations. It is shown once, by the front end
// that receives it (see gw/i18n/error_text.h for its display form).
#pragma once

#include <expected>
#include <string>
#include <system_error>

namespace gw::core {

enum class ErrorKind { Io, Parse, Spec };

struct CoreError {
  ErrorKind kind = ErrorKind::Parse;
  // Io: the operating system's error number, or 0 when `detail` carries its own message.
  int os_code = 0;
  std::string detail;

  /// An Io error from an errno value.
  static CoreError io(int code);
  /// An Io error that carries its own message instead of an errno.
  static CoreError io_message(std::string message);
  static CoreError parse(std::string detail);
  static CoreError spec(std::string detail);

  /// The detail as shown after the kind's text: for Io "{description} (os error {code})".
  std::string detail_text() const;
};

template <typename T>
using Result = std::expected<T, CoreError>;

}  // namespace gw::core
