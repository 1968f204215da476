/*
 * One forward pass writes an LF for each CR and looks one byte ahead for the LF of a pair.
 */
#include "gw/spec/newlines.h"

namespace gw::spec {

std::string normalize_newlines(std::string text) {
  if (text.find('\r') == std::string::npos) return text;
  std::string out;
  // The output is never longer than the input, so one reservation is enough.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace gw::spec
