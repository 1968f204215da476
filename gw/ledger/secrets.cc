#include "gw/ledger/secrets.h"

#include <algorithm>
#include <array>
#include <optional>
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

// Whether one segment of `key`, or two segments read together
// ("Subscription-Key", "pass_phrase"), is one of `words` (small letters), in
// any case.
template <size_t N>
bool has_segment(std::string_view key, const std::array<std::string_view, N>& words) {
  std::vector<std::string_view> segments;
  size_t at = 0;
  while (at < key.size()) {
    if (is_ascii_punctuation(key[at])) {
      ++at;
      continue;
    }
    size_t end = at + 1;
    while (end < key.size() && !is_ascii_punctuation(key[end]) && !camel_hump(key, end)) ++end;
    segments.push_back(key.substr(at, end - at));
    at = end;
  }
  auto is_word = [&](std::string_view text) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return core::ascii_equal_ignoring_case(text, w); });
  };
  for (size_t i = 0; i < segments.size(); ++i) {
    if (is_word(segments[i])) return true;
    if (i + 1 < segments.size()) {
      std::string joined;
      joined.reserve(segments[i].size() + segments[i + 1].size());
      joined.append(segments[i]).append(segments[i + 1]);
      if (is_word(joined)) return true;
    }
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
bool is_credential_run(std::string_view run, size_t min_size = 16) {
  if (run.size() < min_size || run.empty()) return false;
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
    if (header && !is_credential_run(first, 1) && !first.empty() && end < text.size() && is_blank_byte(text[end]) &&
        std::all_of(first.begin(), first.end(), [](char b) { return is_upper(b) || is_lower(b); })) {
      run = skip_blanks(text, end);
      end = token_end(text, run);
    }
    // After the header name no prose comes that a short run could be part
    // of ("Authorization: s3cr3t"); after a bare scheme word it could.
    if (is_credential_run(text.substr(run, end - run), header ? 1 : 16)) {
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

// The blanks that may stand around a pair's separator; a line break ends
// the pair (in YAML it opens a nested block instead).
bool is_pair_blank(char c) { return c == ' ' || c == '\t'; }

size_t skip_pair_blanks(std::string_view text, size_t at) {
  while (at < text.size() && is_pair_blank(text[at])) ++at;
  return at;
}

// A string nested inside strings has its quotes escaped once per level: "
// at the top, \" one level down (JSON inside a JSON string), \\\" two down,
// and so on. Deeper levels than these are not read as quotes.
constexpr size_t kQuoteLevels = 5;

std::optional<size_t> quote_level(size_t backslashes) {
  for (size_t level = 0; level < kQuoteLevels; ++level) {
    if (backslashes == (size_t{1} << level) - 1) return level;
  }
  return std::nullopt;
}

// An opening quote at `at`, its escapes included: the quote, its level and
// where the quoted text begins. A single quote counts only unescaped, since
// JSON does not escape it.
struct Opening {
  char quote;
  size_t level;
  size_t inside;
};

std::optional<Opening> opening_at(std::string_view text, size_t at) {
  size_t quote = at;
  while (quote < text.size() && text[quote] == '\\') ++quote;
  if (quote >= text.size() || (text[quote] != '"' && text[quote] != '\'')) return std::nullopt;
  std::optional<size_t> level = quote_level(quote - at);
  if (!level || (text[quote] == '\'' && *level > 0)) return std::nullopt;
  return Opening{text[quote], *level, quote + 1};
}

// Finds where quoted texts close. A quote of level L closes one opened at L
// when the backslashes before it, less those that escape backslashes of the
// text (2^(L+1) each), are its own 2^L - 1. A search that finds no close has
// looked at every later quote of its kind and level, so it is remembered and
// never repeated: each of the few kinds scans the text to its end at most
// once, and the pass stays linear whatever the text.
class QuoteCloser {
 public:
  // Where the text of `open` ends (its closing escapes begin there), or none.
  std::optional<size_t> close(std::string_view text, const Opening& open) {
    bool& unclosed = unclosed_[slot(open)];
    if (unclosed) return std::nullopt;
    const size_t own = (size_t{1} << open.level) - 1;
    const size_t unit = size_t{2} << open.level;
    size_t backslashes = 0;
    for (size_t at = open.inside; at < text.size(); ++at) {
      const char c = text[at];
      if (c == open.quote && backslashes % unit == own) return at - own;
      backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    unclosed = true;
    return std::nullopt;
  }

 private:
  static size_t slot(const Opening& open) { return (open.quote == '"' ? 0 : kQuoteLevels) + open.level; }
  std::array<bool, 2 * kQuoteLevels> unclosed_{};
};

// The value that starts at `at`: inside its quotes when it is quoted (to
// the end of the text when they never close, after the opening); otherwise
// up to the first byte that ends a value. `after` is where reading goes on.
struct Value {
  size_t begin;
  size_t end;
  size_t after;
  bool quoted;
};

Value value_at(std::string_view text, size_t at, QuoteCloser& closer) {
  if (std::optional<Opening> open = opening_at(text, at)) {
    if (std::optional<size_t> close = closer.close(text, *open)) {
      return {open->inside, *close, *close, true};
    }
    // Never closed: the value ends where an unquoted one would.
    at = open->inside;
  }
  size_t end = at;
  while (end < text.size() && !ends_a_value(text[end])) ++end;
  return {at, end, end, false};
}

// The separator of a pair whose key ends at `at` (before any closing quote
// of the key): where its value starts, or none when no pair stands there.
// "key=value", "key = value", "key: value", "key:\"value\"", and JSON's
// "\"key\": value" are pairs; "key= value" is not (a shell's empty setting
// followed by a command), nor "a == b", "a => b", "a::b" or "host:443".
struct Separator {
  char mark;
  size_t value;
};

std::optional<Separator> separator_after_key(std::string_view text, size_t at) {
  bool quoted_key = false;
  if (std::optional<Opening> close = opening_at(text, at)) {
    quoted_key = true;
    at = close->inside;
  }
  const size_t before = at;
  at = skip_pair_blanks(text, at);
  const bool blank_before = at > before;
  if (at >= text.size() || (text[at] != '=' && text[at] != ':')) return std::nullopt;
  char mark = text[at++];
  const char next = at < text.size() ? text[at] : '\0';
  if ((mark == '=' && (next == '=' || next == '>')) || (mark == ':' && next == ':')) return std::nullopt;
  if (mark == ':' && next == '=') {  // :=
    mark = '=';
    ++at;
  }
  if (mark == '=') {
    return Separator{mark, blank_before ? skip_pair_blanks(text, at) : at};
  }
  const size_t value = skip_pair_blanks(text, at);
  if (value == at && !quoted_key && !opening_at(text, value)) return std::nullopt;
  return Separator{mark, value};
}

// Whether the key is an Authorization header ("Proxy-Authorization",
// "http.request.header.authorization").
bool is_authorization_key(std::string_view key) { return normalised(key).ends_with("authorization"); }

// The value of a pair whose key names a secret: key=value (a query
// parameter, an environment setting, a command-line flag), key = value and
// key: value (INI and credentials files, YAML, headers), and the members of
// JSON, also of JSON written inside a JSON string.
void mark_secret_values(std::string_view text, Marks& marks) {
  QuoteCloser closer;
  size_t key_begin = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (is_key_byte(text[at])) {
      ++at;
      continue;
    }
    const std::string_view key = text.substr(key_begin, at - key_begin);
    std::optional<Separator> separator;
    if (!key.empty()) separator = separator_after_key(text, at);
    if (separator && key_rule(key) == KeyRule::Redact) {
      const Value value = value_at(text, separator->value, closer);
      // An unquoted header value is read with its scheme word by
      // mark_scheme_credentials, which keeps prose ("Authorization: required").
      const bool header = !value.quoted && separator->mark == ':' && is_authorization_key(key);
      if (!header && value.end > value.begin) {
        marks.mark(value.begin, value.end);
        // Nothing inside a redacted value is looked at again.
        at = value.after;
        key_begin = at;
        continue;
      }
    }
    ++at;
    key_begin = at;
  }
}

// The password of "-u user:password" and "--user user:password" (curl, and
// the tools that copy its options).
void mark_user_passwords(std::string_view text, Marks& marks) {
  QuoteCloser closer;
  size_t at = 0;
  while (at < text.size()) {
    const bool word_start = at == 0 || is_blank_byte(text[at - 1]);
    size_t after = std::string_view::npos;
    if (word_start && text.compare(at, 2, "-u") == 0 && at + 2 < text.size() && is_pair_blank(text[at + 2])) {
      after = skip_pair_blanks(text, at + 2);
    } else if (word_start && text.compare(at, 6, "--user") == 0 && at + 6 < text.size() &&
               (is_pair_blank(text[at + 6]) || text[at + 6] == '=')) {
      after = skip_pair_blanks(text, at + 7);
    }
    if (after == std::string_view::npos) {
      ++at;
      continue;
    }
    const Value value = value_at(text, after, closer);
    const size_t colon = text.substr(value.begin, value.end - value.begin).find(':');
    if (colon != std::string_view::npos) marks.mark(value.begin + colon + 1, value.end);
    at = std::max(value.after, at + 1);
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
  static constexpr std::array<std::string_view, 7> kSecretSegments = {
      "auth", "pwd", "signature", "passphrase", "jwt", "otp", "subscriptionkey"};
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
  mark_user_passwords(text, marks);
  return marks.apply(text);
}

}  // namespace gw::ledger
