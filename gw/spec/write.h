// The canonical text of a spec and of a revision file. Stored digests and the
// equality of specs rest on these bytes: two specs are the same exactly when
// their canonical texts are.
#pragma once

#include <string>
#include <string_view>

#include "gw/spec/model.h"

namespace gw::spec {

/// The spec tables alone: root lines for empty lists, then [project], each
/// [[layer]], [[module]] and [[rule]], and [policy]. No comments.
std::string write_spec_tables(const Spec& spec);

/// A revision file: the same text with the [revision] table before [project].
std::string write_spec(const Versioned& versioned);

/// A string value in the first of the six forms it can take (basic, literal,
/// multi-line basic, multi-line literal, and the two escaped forms).
std::string canonical_toml_string(std::string_view text);

/// A float as the canonical text writes it: the shortest decimal that reads
/// back as the same value, never with an exponent, ".0" added when integral;
/// inf, -inf, nan and -nan as such.
std::string canonical_toml_float(double value);

/// The shortest decimal that reads back as `value`, never with an exponent and
/// without a fractional part when integral; inf, -inf, nan, -nan as such.
std::string shortest_decimal(double value);

}  // namespace gw::spec
