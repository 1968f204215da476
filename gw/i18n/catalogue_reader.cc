#include "gw/i18n/catalogue_reader.h"

#include <cstdint>
#include <string>
#include <unordered_set>

#include "gw/core/paths.h"

namespace gw::i18n {

namespace {

bool is_bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Reads TOML text from a position; every method answers false when the text
// leaves the part this reader knows, and the caller gives up.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return at_ >= text_.size(); }

  // Blanks, then a comment or nothing, then the line end (or the end).
  bool line_end() {
    while (!done() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    if (!done() && text_[at_] == '#') {
      while (!done() && text_[at_] != '\n') ++at_;
    }
    if (done()) return true;
    if (text_.substr(at_).starts_with("\r\n")) {
      at_ += 2;
      return true;
    }
    if (text_[at_] == '\n') {
      ++at_;
      return true;
    }
    return false;
  }

  char peek() const { return done() ? '\0' : text_[at_]; }
  bool starts(std::string_view s) const { return text_.substr(at_).starts_with(s); }
  void skip(size_t n) { at_ += n; }
  void blanks() {
    while (!done() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }

  // A bare key, or bare keys joined by dots when `dotted` (no blanks around the dots).
  bool key(std::string& out, bool dotted) {
    size_t start = at_;
    while (!done() && (is_bare_key_char(text_[at_]) || (dotted && text_[at_] == '.'))) ++at_;
    out.assign(text_.substr(start, at_ - start));
    if (out.empty() || out.front() == '.' || out.back() == '.' || out.find("..") != std::string::npos) return false;
    return true;
  }

  // A basic string after its opening quote, up to its closing quote.
  bool basic(std::string& out) {
    while (!done()) {
      char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\n' || c == '\r') return false;
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      if (is_control(c)) return false;
      out.push_back(c);
      ++at_;
    }
    return false;
  }

  // A literal string after its opening quote: no escapes.
  bool literal(std::string& out) {
    while (!done()) {
      char c = text_[at_];
      if (c == '\'') {
        ++at_;
        return true;
      }
      if (c == '\n' || c == '\r' || (is_control(c) && c != '\t')) return false;
      out.push_back(c);
      ++at_;
    }
    return false;
  }

  // A multi-line basic string after its opening quotes. Its raw line ends
  // stay as they are written (CR LF included); a line end right after the
  // opening quotes is dropped.
  bool multi_line(std::string& out) {
    if (starts("\r\n")) at_ += 2;
    else if (starts("\n")) ++at_;
    while (!done()) {
      if (starts("\"\"\"")) {
        if (starts("\"\"\"\"")) return false;  // quotes kept as part of the value: left to the full parser
        at_ += 3;
        return true;
      }
      char c = text_[at_];
      if (c == '\\') {
        char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
        if (next == '\n' || next == '\r' || next == ' ' || next == '\t') return false;  // a line-ending backslash
        if (!escape(out)) return false;
        continue;
      }
      if (is_control(c) && c != '\n' && c != '\r') return false;
      out.push_back(c);
      ++at_;
    }
    return false;
  }

 private:
  static bool is_control(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  }

  bool escape(std::string& out) {
    if (at_ + 1 >= text_.size()) return false;
    char e = text_[at_ + 1];
    at_ += 2;
    switch (e) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case 'b': out.push_back('\b'); return true;
      case 't': out.push_back('\t'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'r': out.push_back('\r'); return true;
      case 'u': return code_point(4, out);
      case 'U': return code_point(8, out);
      default: return false;
    }
  }

  bool code_point(size_t digits, std::string& out) {
    if (at_ + digits > text_.size()) return false;
    uint32_t cp = 0;
    for (size_t i = 0; i < digits; ++i) {
      char h = text_[at_ + i];
      uint32_t d;
      if (h >= '0' && h <= '9') d = static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') d = static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') d = static_cast<uint32_t>(h - 'A' + 10);
      else return false;
      cp = cp * 16 + d;
    }
    at_ += digits;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::optional<MessageBook::Catalogue> read_plain_catalogue(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF") || !core::is_utf8(text)) return std::nullopt;
  MessageBook::Catalogue map;
  std::unordered_set<std::string> tables;  // every table named by a header, and each one above it
  std::unordered_set<std::string> headers;
  std::unordered_set<std::string> dotted;  // tables made by dotted keys
  std::string table;
  Reader r(text);
  std::string name, value;
  while (!r.done()) {
    r.blanks();
    if (r.line_end()) continue;  // empty or comment-only line
    if (r.peek() == '[') {
      if (r.starts("[[")) return std::nullopt;
      r.skip(1);
      r.blanks();
      if (!r.key(table, /*dotted=*/true)) return std::nullopt;
      r.blanks();
      if (r.peek() != ']') return std::nullopt;
      r.skip(1);
      if (!r.line_end()) return std::nullopt;
      if (!headers.insert(table).second || map.contains(table) || dotted.contains(table)) return std::nullopt;
      for (size_t dot = table.find('.'); dot != std::string::npos; dot = table.find('.', dot + 1)) {
        if (map.contains(table.substr(0, dot))) return std::nullopt;
        tables.insert(table.substr(0, dot));
      }
      tables.insert(table);
      continue;
    }
    if (!r.key(name, /*dotted=*/true)) return std::nullopt;
    r.blanks();
    if (r.peek() != '=') return std::nullopt;
    r.skip(1);
    r.blanks();
    value.clear();
    bool read;
    if (r.starts("\"\"\"")) {
      r.skip(3);
      read = r.multi_line(value);
    } else if (r.peek() == '"') {
      r.skip(1);
      read = r.basic(value);
    } else if (r.peek() == '\'') {
      if (r.starts("'''")) return std::nullopt;
      r.skip(1);
      read = r.literal(value);
    } else {
      return std::nullopt;  // numbers, arrays, inline tables: not in a catalogue
    }
    if (!read || !r.line_end()) return std::nullopt;
    std::string key = table.empty() ? name : table + "." + name;
    if (tables.contains(key)) return std::nullopt;
    // The parts of a dotted key are tables; a header may not name them again.
    for (size_t dot = key.find('.', table.empty() ? 0 : table.size() + 1); dot != std::string::npos;
         dot = key.find('.', dot + 1)) {
      std::string part = key.substr(0, dot);
      if (map.contains(part)) return std::nullopt;
      tables.insert(part);
      dotted.insert(std::move(part));
    }
    if (!map.emplace(std::move(key), value).second) return std::nullopt;
  }
  return map;
}

}  // namespace gw::i18n
