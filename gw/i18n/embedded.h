// The five message catalogues as the program carries them: each language's TOML text, built in.
#pragma once

#include <cstddef>
#include <string_view>

namespace gw::i18n {

/// The built-in catalogue text of the language with this index (en 0 … ko 4).
std::string_view embedded_catalogue(size_t index);

}  // namespace gw::i18n
