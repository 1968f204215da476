#include "gw/ledger/secrets.h"

#include <algorithm>
#include <array>
#include <vector>

#include "gw/core/text_case.h"

namespace gw::ledger {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_upper(c) || is_lower(c) || is_digit(c); }

bool is_ascii_punctuation(char c) { return static_cast<unsigned char>(c) < 0x80 && !is_alnum(c); }

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The key as its rule reads it: letters lower-cased, ASCII that is neither a
// letter nor a digit dropped (non-ASCII bytes stay, so they join nothing).
std::string normalised(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (!is_ascii_punctuation(c)) out.push_back(ascii_lower(c));
  }
  return out;
}

// A new segment of a key begins at `at`: a capital after a small letter or a
// digit (apiAuth), or the last capital of a run followed by a small letter
// (HTTPAuth).
bool camel_hump(std::string_view key, size_t at) {
  if (at == 0 || !is_upper(key[at])) return false;
  const char before = key[at - 1];
  if (is_lower(before) || is_digit(before)) return true;
  return is_upper(before) && at + 1 < key.size() && is_lower(key[at + 1]);
}

// Whether one segment of `key` is one of `words` (small letters), in any case.
template <size_t N>
bool has_segment(std::string_view key, const std::array<std::string_view, N>& words) {
  size_t at = 0;
  while (at < key.size()) {
    if (is_ascii_punctuation(key[at])) {
      ++at;
      continue;
    }
    size_t end = at + 1;
    while (end < key.size() && !is_ascii_punctuation(key[end]) && !camel_hump(key, end)) ++end;
    const std::string_view segment = key.substr(at, end - at);
    if (std::any_of(words.begin(), words.end(),
                    [&](std::string_view w) { return core::ascii_equal_ignoring_case(segment, w); })) {
      return true;
    }
    at = end;
  }
  return false;
}

// The bytes of a text that are to be redacted, allocated on the first mark.
class Marks {
 public:
  explicit Marks(size_t size) : size_(size) {}

  void mark(size_t begin, size_t end) {
    if (begin >= end) return;
    if (marked_.empty()) marked_.assign(size_, 0);
    std::fill_n(marked_.data() + begin, end - begin, uint8_t{1});
  }

  // `text` with each run of marked bytes replaced by one kRedacted.
  std::string apply(std::string_view text) const {
    if (marked_.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
      size_t end = at;
      if (marked_[at]) {
        while (end < text.size() && marked_[end]) ++end;
        out += kRedacted;
      } else {
        while (end < text.size() && !marked_[end]) ++end;
        out.append(text.substr(at, end - at));
      }
      at = end;
    }
    return out;
  }

 private:
  size_t size_;
  std::vector<uint8_t> marked_;
};

bool starts_with_ignoring_case(std::string_view text, size_t at, std::string_view word) {
  return text.size() - at >= word.size() && core::ascii_equal_ignoring_case(text.substr(at, word.size()), word);
}

size_t skip_blanks(std::string_view text, size_t at) {
  while (at < text.size() && is_blank_byte(text[at])) ++at;
  return at;
}

// A character of base64, base64url or a JWT's dots.
bool is_token_byte(char c) { return is_alnum(c) || c == '+' || c == '/' || c == '=' || c == '_' || c == '-' || c == '.'; }

size_t token_end(std::string_view text, size_t at) {
  while (at < text.size() && is_token_byte(text[at])) ++at;
  return at;
}

// A run long enough to be a credential and unlike a word of prose: hyphens,
// dots and a leading capital alone do not make one.
bool is_credential_run(std::string_view run) {
  if (run.size() < 16) return false;
  for (size_t i = 0; i < run.size(); ++i) {
    const char c = run[i];
    if (is_digit(c) || c == '+' || c == '/' || c == '=' || c == '_' || (i > 0 && is_upper(c))) return true;
  }
  return false;
}

// After "Authorization:", or the word Bearer or Basic and white space.
void mark_scheme_credentials(std::string_view text, Marks& marks) {
  static constexpr std::string_view kAuthorization = "authorization:";
  size_t at = 0;
  while (at < text.size()) {
    const char c = ascii_lower(text[at]);
    const bool word_start = at == 0 || !is_alnum(text[at - 1]);
    if (!word_start || (c != 'a' && c != 'b')) {
      ++at;
      continue;
    }
    size_t run = std::string_view::npos;
    bool header = false;
    if (starts_with_ignoring_case(text, at, kAuthorization)) {
      run = skip_blanks(text, at + kAuthorization.size());
      header = true;
    } else {
      for (std::string_view scheme : {std::string_view("bearer"), std::string_view("basic")}) {
        const size_t after = at + scheme.size();
        if (starts_with_ignoring_case(text, at, scheme) && after < text.size() && is_blank_byte(text[after])) {
          run = skip_blanks(text, after);
        }
      }
    }
    if (run == std::string_view::npos) {
      ++at;
      continue;
    }
    size_t end = token_end(text, run);
    // A header's value may name its scheme first (Token, Bearer, Digest).
    const std::string_view first = text.substr(run, end - run);
    if (header && !is_credential_run(first) && !first.empty() && end < text.size() && is_blank_byte(text[end]) &&
        std::all_of(first.begin(), first.end(), [](char b) { return is_upper(b) || is_lower(b); })) {
      run = skip_blanks(text, end);
      end = token_end(text, run);
    }
    if (is_credential_run(text.substr(run, end - run))) {
      marks.mark(run, end);
      at = end;
    } else {
      ++at;
    }
  }
}

bool is_key_byte(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }

bool ends_a_value(char c) {
  return is_blank_byte(c) || std::string_view("&;,\"'<>()[]{}|#`\\").find(c) != std::string_view::npos;
}

// The value of key=value (a query parameter, an environment setting, a
// command-line flag) whose key names a secret.
void mark_secret_values(std::string_view text, Marks& marks) {
  size_t key_begin = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c != '=') {
      if (!is_key_byte(c)) key_begin = at + 1;
      continue;
    }
    const std::string_view key = text.substr(key_begin, at - key_begin);
    key_begin = at + 1;
    const size_t value = at + 1;
    if (key.empty() || (value < text.size() && text[value] == '=') || key_rule(key) != KeyRule::Redact) continue;
    size_t begin = value;
    size_t end = value;
    bool quoted = false;
    if (value < text.size() && (text[value] == '"' || text[value] == '\'')) {
      // Linear all the same: a search that finds no closing quote has looked
      // at every later quote of its kind that follows an '=' (it skips only
      // the byte after a backslash), so it is the last search of that kind.
      const char quote = text[value];
      size_t close = value + 1;
      while (close < text.size() && text[close] != quote) close += text[close] == '\\' ? 2 : 1;
      if (close < text.size()) {
        begin = value + 1;
        end = close;
        quoted = true;
      } else {
        begin = end = value + 1;
      }
    }
    if (!quoted) {
      while (end < text.size() && !ends_a_value(text[end])) ++end;
    }
    if (end > begin) {
      marks.mark(begin, end);
      // Nothing inside a redacted value is looked at again.
      at = end - 1;
      key_begin = end;
    }
  }
}

bool ends_an_authority(char c) {
  return is_blank_byte(c) || std::string_view("/?#\"'<>`\\").find(c) != std::string_view::npos;
}

// The password of scheme://user:password@host.
void mark_url_passwords(std::string_view text, Marks& marks) {
  static constexpr std::string_view kSeparator = "://";
  size_t next = 0;
  for (size_t found = text.find(kSeparator); found != std::string_view::npos; found = text.find(kSeparator, next)) {
    const size_t begin = found + kSeparator.size();
    size_t end = begin;
    size_t last_at = std::string_view::npos;
    while (end < text.size() && !ends_an_authority(text[end])) {
      if (text[end] == '@') last_at = end;
      ++end;
    }
    if (last_at != std::string_view::npos) {
      const size_t colon = text.substr(begin, last_at - begin).find(':');
      if (colon != std::string_view::npos) marks.mark(begin + colon + 1, last_at);
    }
    next = std::max(end, begin);
  }
}

}  // namespace

KeyRule key_rule(std::string_view key) {
  if (key == "session.id") return KeyRule::Keep;
  static constexpr std::array<std::string_view, 9> kSecretWords = {
      "secret", "password", "passwd", "authorization", "cookie", "credential", "apikey", "privatekey", "sessionid"};
  const std::string norm = normalised(key);
  if (std::any_of(kSecretWords.begin(), kSecretWords.end(),
                  [&](std::string_view w) { return norm.find(w) != std::string::npos; })) {
    return KeyRule::Redact;
  }
  // Short words that stand inside ordinary ones (author, authority) count
  // only as a whole segment.
  static constexpr std::array<std::string_view, 3> kSecretSegments = {"auth", "pwd", "signature"};
  if (has_segment(key, kSecretSegments)) return KeyRule::Redact;
  static constexpr std::string_view kToken = "token";
  bool counts = false;
  for (size_t at = norm.find(kToken); at != std::string::npos; at = norm.find(kToken, at + 1)) {
    std::string_view after = std::string_view(norm).substr(at + kToken.size());
    if (after.starts_with("iz")) continue;  // tokenizer, tokenize
    const bool plural = after.starts_with('s');
    if (plural) after.remove_prefix(1);
    if (after.starts_with("type") || after.starts_with("kind")) continue;  // gen_ai.token.type
    if (plural || after.starts_with("count")) {
      counts = true;
      continue;
    }
    return KeyRule::Redact;  // access_token, csrftoken, access_token_id
  }
  return counts ? KeyRule::KeepCount : KeyRule::Keep;
}

bool is_secret_key(std::string_view key) { return key_rule(key) == KeyRule::Redact; }

bool is_whole_number(std::string_view text) {
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string redact_credentials(std::string_view text) {
  Marks marks(text.size());
  mark_scheme_credentials(text, marks);
  mark_secret_values(text, marks);
  mark_url_passwords(text, marks);
  return marks.apply(text);
}

}  // namespace gw::ledger
