// Which attribute values of a trace are secrets, so that the decoder never
// keeps them: values under keys that name a secret, at any depth of nesting,
// and HTTP credentials under any key. Token counts look like token keys and
// must survive, since the run's token sums are read from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gw::ledger {

/// What a secret is stored as.
inline constexpr std::string_view kRedacted = "[redacted]";

/// What becomes of the value under a key.
enum class KeyRule : uint8_t {
  Keep,       // an ordinary key
  Redact,     // the key names a secret: the value is never read
  KeepCount,  // the key names a count of tokens: kept when a whole number
};

/// The rule of `key`. The key is read normalised: every character that is
/// not an ASCII letter or digit dropped and the letters lower-cased, so that
/// case, separators and camel humps do not matter ("x-api-key", "apiKey" and
/// "API_KEY" all read "apikey"). Redact when that holds secret, password,
/// passwd, authorization, cookie, credential, apikey, privatekey or
/// sessionid, or a "token" that names a token rather than counts them;
/// KeepCount when every "token" in it is followed by "s" or "count"
/// (input_tokens, token_count); a "tokeniz…" names a tokenizer and counts for
/// nothing. The exact key "session.id" is kept: it is the standard
/// OpenTelemetry attribute that tells one session from another, an
/// identifier that grants nothing.
KeyRule key_rule(std::string_view key);

/// True when `key` names a secret (key_rule gives Redact).
bool is_secret_key(std::string_view key);

/// True when a value kept under a KeepCount key: an optional sign, then
/// ASCII digits only.
bool is_whole_number(std::string_view text);

/// True when `text` is an HTTP credential: it begins, after any blanks, with
/// the scheme Bearer or Basic (in any letter case) and a blank.
bool is_credential_text(std::string_view text);

}  // namespace gw::ledger
