// The one digest of the revision machinery: 128-bit FNV-1a over a text.
// Line ends and trailing blanks of the text do not count. The approval lock
// digests the raw text of the spec file with it, a revision the canonical text
// of its tables.
#pragma once

#include <string>
#include <string_view>

namespace gw::engine {

/// 32 lower-case hexadecimal digits. Lines are split at LF (a CR right before
/// the LF goes with it), cut of trailing Unicode white space and joined with
/// LF; so CR LF against LF, trailing blanks and one final line end never
/// change the digest, while any other edit, an added empty line included, does.
std::string text_digest(std::string_view text);

}  // namespace gw::engine
