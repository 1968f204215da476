// The catalogue files, built into the program as read-only data.
#include "gw/i18n/embedded.h"

// Copies the file into read-only data at assembly time, between two labels that the extern "C"
// arrays name without mangling. The zero byte comes after the end label, so it is not part of the
// length, and .previous returns to the section in use before.
#define GW_EMBED(name, file)                                         \
  __asm__(".section .rodata\n"                                       \
          ".global " #name "_begin\n"                                \
          ".global " #name "_end\n"                                  \
          ".balign 16\n" #name "_begin:\n"                           \
          ".incbin \"" GW_CATALOGUE_DIR "/" file "\"\n" #name "_end:\n" \
          ".byte 0\n"                                                \
          ".previous\n");                                            \
  extern "C" const char name##_begin[];                              \
  extern "C" const char name##_end[];

GW_EMBED(gw_catalogue_en, "en.toml")
GW_EMBED(gw_catalogue_ja, "ja.toml")
GW_EMBED(gw_catalogue_zh, "zh.toml")
GW_EMBED(gw_catalogue_de, "de.toml")
GW_EMBED(gw_catalogue_ko, "ko.toml")

namespace gw::i18n {

// The case order must match the language indices. Each view spans begin to end, and an index past
// 4 gives an empty view.
std::string_view embedded_catalogue(size_t index) {
  switch (index) {
    case 0: return {gw_catalogue_en_begin, gw_catalogue_en_end};
    case 1: return {gw_catalogue_ja_begin, gw_catalogue_ja_end};
    case 2: return {gw_catalogue_zh_begin, gw_catalogue_zh_end};
    case 3: return {gw_catalogue_de_begin, gw_catalogue_de_end};
    case 4: return {gw_catalogue_ko_begin, gw_catalogue_ko_end};
    default: return {};
  }
}

}  // namespace gw::i18n
