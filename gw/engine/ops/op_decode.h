// Reading an `Op` from the JSON body of an API request, in object or array form.
// The object form is {"op": "place", "kind": ..., "name": ...}, the array
// form ["place", kind, name]. Pure: it reads nothing else and changes nothing.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "gw/engine/ops/op.h"

namespace gw::engine {

/// Why a body was refused. Problems met while reading the JSON text, the "op"
/// member and the operation name carry the line and column at which reading
/// stopped; problems with the operation's fields carry none (line 0).
struct OpDecodeError {
  std::string message;  // one line
  size_t line = 0;
  size_t column = 0;

  /// The message, then " at line L column C" when it has a position.
  std::string text() const;
  bool operator==(const OpDecodeError&) const = default;
};

/// The operation a body asks for. Unknown members are skipped; a field given
/// twice, a missing required field, a value of the wrong kind or range, an
/// unknown operation name and broken JSON are refused. Objects and arrays may
/// nest 127 levels deep.
std::expected<Op, OpDecodeError> decode_op(std::string_view body);

}  // namespace gw::engine
