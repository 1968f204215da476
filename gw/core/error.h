// The error value of engine operations. It is shown once, by the front end
// that receives it (see gw/i18n/error_text.h for its display form).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace gw::core {

enum class ErrorKind { Io, Parse, Spec };

struct CoreError {
  ErrorKind kind = ErrorKind::Parse;
  // Io: the operating system's error number, or 0 when `detail` carries its own message.
  int os_code = 0;
  // Shown in place of the system's words for `os_code` when not empty.
  std::string detail;
  // Where it went wrong, outermost first ("/p/.gantrywell/spec.toml: [[rule]] 2 (forbid)");
  // empty when the error names no place.
  std::string place;

  /// An Io error from an errno value.
  static CoreError io(int code);
  /// An Io error that carries its own message instead of an errno.
  static CoreError io_message(std::string message);
  static CoreError parse(std::string detail);
  static CoreError spec(std::string detail);

  /// The same error said to have happened at `where`: an outer place goes
  /// before any place the error named already.
  CoreError at(std::string_view where) &&;
  /// at() with a file or folder as the place.
  CoreError at_file(const std::filesystem::path& where) &&;

  /// The detail as shown after the kind's text: the place and ": " when there
  /// is one, then for Io "{description} (os error {code})".
  std::string detail_text() const;
};

template <typename T>
using Result = std::expected<T, CoreError>;

}  // namespace gw::core
