// Line-end normalisation shared by every reader of our own text files.
#pragma once

#include <string>

namespace gw::spec {

/// Every CR LF pair turned into LF, then every remaining CR into LF (so CR CR LF
/// gives two LFs). A text without CR is handed back as it came, uncopied.
std::string normalize_newlines(std::string text);

}  // namespace gw::spec
