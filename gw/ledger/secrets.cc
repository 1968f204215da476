#include "gw/ledger/secrets.h"

#include <algorithm>
#include <array>

#include "gw/core/text_case.h"

namespace gw::ledger {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii_punctuation(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9');
}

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
  static constexpr std::string_view kToken = "token";
  bool counts = false;
  for (size_t at = norm.find(kToken); at != std::string::npos; at = norm.find(kToken, at + 1)) {
    const std::string_view after = std::string_view(norm).substr(at + kToken.size());
    if (after.starts_with("iz")) continue;  // tokenizer, tokenize
    if (after.starts_with('s') || after.starts_with("count")) {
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

bool is_credential_text(std::string_view text) {
  while (text.starts_with(' ') || text.starts_with('\t')) text.remove_prefix(1);
  for (std::string_view scheme : {std::string_view("bearer "), std::string_view("basic ")}) {
    if (core::ascii_equal_ignoring_case(text.substr(0, scheme.size()), scheme)) return true;
  }
  return false;
}

}  // namespace gw::ledger
