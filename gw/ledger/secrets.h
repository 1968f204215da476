// Which attribute values of a trace are secrets, so that the decoder never
// keeps them: values under keys that name a secret, at any depth of nesting,
// and the credentials standing inside any text (an Authorization header on a
// command line, a token in a URL, a DSN's password), the rest of the text
// kept. Token counts look like token keys and must survive, since the run's
// token sums are read from them; prompts and completions are what the ledger
// keeps, so prose that merely mentions a scheme ("Basic idea") stays.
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
/// sessionid, or a "token" that names a token rather than counts them or
/// their kind; and when one segment of the key (split at separators and
/// camel humps), or two read together, is auth, pwd, signature, passphrase,
/// jwt, otp or subscriptionkey, so that "author", "authority" and "footprint"
/// stay. KeepCount when every "token" in it is followed by "s" or "count"
/// (input_tokens, token_count); a "token" followed by "type" or "kind" names
/// a kind of tokens ("gen_ai.token.type" is input or output) and is kept; a
/// "tokeniz…" names a tokenizer and counts for nothing. The exact key
/// "session.id" is kept: it is the standard OpenTelemetry attribute that
/// tells one session from another, an identifier that grants nothing.
KeyRule key_rule(std::string_view key);

/// True when `key` names a secret (key_rule gives Redact).
bool is_secret_key(std::string_view key);

/// True when a value kept under a KeepCount key: an optional sign, then
/// ASCII digits only.
bool is_whole_number(std::string_view text);

/// `text` with each credential inside it replaced by kRedacted and every
/// other byte kept. A credential is:
/// - after the word Bearer or Basic and white space, in any letter case, a
///   run of at least 16 base64, base64url or '.' characters that is not a
///   plain word (it holds a digit, one of "+/=_", or a capital past its first
///   character); after "Authorization:" (with an optional scheme word) such
///   a run of any length;
/// - the value of a pair whose key key_rule redacts: key=value and query
///   parameters; key = value and key: value with blanks around the separator
///   (but not "key= value", a shell's empty setting); JSON members, also
///   inside a JSON string with their quotes escaped (\"key\": \"value\"). A
///   quoted value is taken inside its quotes, an unquoted one up to a blank
///   or one of &;,"'<>()[]{}|#`\. An unquoted "Authorization: …" is read by
///   the first rule, so that prose such as "Authorization: required" stays;
/// - the password of a URL's user part (scheme://user:password@host), and of
///   "-u user:password" or "--user user:password".
/// Linear in the length of `text`.
std::string redact_credentials(std::string_view text);

}  // namespace gw::ledger
