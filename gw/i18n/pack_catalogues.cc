// Build step: reads the five catalogue files and writes the C++ source that
// holds them as sorted tables (see packed.h).
//
//   gw-i18n-pack OUT.cc en.toml ja.toml zh.toml de.toml ko.toml
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "gw/i18n/catalogue_text.h"

namespace {

// A string literal of exactly these bytes. Octal escapes are at most three
// digits long, so a digit after one never joins it; bytes from 0x80 up stay as
// they are (the source is UTF-8, as the catalogues are).
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out += "\"";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s OUT.cc en.toml ja.toml zh.toml de.toml ko.toml\n", argv[0]);
    return 2;
  }
  std::ostringstream src;
  src << "// Made by gw-i18n-pack from gw/i18n/catalogues at build time.\n"
         "#include \"gw/i18n/packed.h\"\n\n"
         "namespace gw::i18n {\nnamespace {\n\n";
  for (int i = 0; i < 5; ++i) {
    const char* path = argv[2 + i];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "gw-i18n-pack: cannot read %s\n", path);
      return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto entries = gw::i18n::parse_catalogue_text(text);
    if (!entries) {
      std::fprintf(stderr, "gw-i18n-pack: %s: %s\n", path, entries.error().c_str());
      return 1;
    }
    // One run of characters, each key followed by its text, written as
    // adjacent literals; the entries say where each lies in it.
    auto packed = gw::i18n::pack_entries(*entries);
    if (!packed) {
      std::fprintf(stderr, "gw-i18n-pack: %s: over 4 GiB of text\n", path);
      return 1;
    }
    std::string table = "constexpr PackedEntry k" + std::to_string(i) + "[] = {\n    {},\n";
    src << "constexpr char kChars" << i << "[] =\n    \"\"\n";
    for (const gw::i18n::PackedEntry& e : packed->entries) {
      std::string_view chars = packed->chars;
      src << "    " << literal(chars.substr(e.key_at, e.key_size)) << literal(chars.substr(e.text_at, e.text_size))
          << "\n";
      table += "    {" + std::to_string(e.key_at) + ", " + std::to_string(e.key_size) + ", " +
               std::to_string(e.text_at) + ", " + std::to_string(e.text_size) + "},\n";
    }
    // An empty array is not allowed: every table holds one unused entry first.
    src << ";\n\n" << table << "};\n\n";
  }
  src << "}  // namespace\n\n"
         "PackedTable packed_catalogue(size_t index) {\n"
         "  switch (index) {\n";
  for (int i = 0; i < 5; ++i)
    src << "    case " << i << ": return {std::span<const PackedEntry>(k" << i << ").subspan(1), kChars" << i << "};\n";
  src << "    default: return {};\n  }\n}\n\n}  // namespace gw::i18n\n";

  std::string out = argv[1];
  std::string tmp = out + ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << src.str();
    if (!o.flush()) {
      std::fprintf(stderr, "gw-i18n-pack: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "gw-i18n-pack: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
