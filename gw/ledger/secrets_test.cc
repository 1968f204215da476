#include "gw/ledger/secrets.h"

#include <gtest/gtest.h>

namespace gw::ledger {
namespace {

TEST(Secrets, KeyRules) {
  struct Case {
    std::string_view key;
    KeyRule rule;
  };
  const Case cases[] = {
      // Words that name a secret, in any case and with any separators.
      {"db.password", KeyRule::Redact},
      {"PASSWD", KeyRule::Redact},
      {"http.request.header.authorization", KeyRule::Redact},
      {"Authorization", KeyRule::Redact},
      {"Set-Cookie", KeyRule::Redact},
      {"aws.credentials", KeyRule::Redact},
      {"client_secret", KeyRule::Redact},
      {"llm.api_key", KeyRule::Redact},
      {"x-api-key", KeyRule::Redact},
      {"openai.ApiKey", KeyRule::Redact},
      {"api.key", KeyRule::Redact},
      {"API_KEY", KeyRule::Redact},
      {"ssh.private_key", KeyRule::Redact},
      {"privateKey", KeyRule::Redact},
      {"sessionid", KeyRule::Redact},
      {"x-session-id", KeyRule::Redact},
      {"sessionId", KeyRule::Redact},
      {"mcp.session.id", KeyRule::Redact},
      // A token anywhere, unless it is counted or names a tokenizer.
      {"session.token", KeyRule::Redact},
      {"github.Token", KeyRule::Redact},
      {"oauth.access_token", KeyRule::Redact},
      {"access_token_id", KeyRule::Redact},
      {"refreshToken", KeyRule::Redact},
      {"csrftoken", KeyRule::Redact},
      {"token", KeyRule::Redact},
      {"tokenizer.tokens_token", KeyRule::Redact},
      {"gen_ai.usage.input_tokens", KeyRule::KeepCount},
      {"gen_ai.usage.output_tokens", KeyRule::KeepCount},
      {"gen_ai.request.max_tokens", KeyRule::KeepCount},
      {"llm.token_count.prompt", KeyRule::KeepCount},
      {"token.count", KeyRule::KeepCount},
      {"access_tokens", KeyRule::KeepCount},
      // Tokens named as a kind: the value is a word such as input or output.
      {"gen_ai.token.type", KeyRule::Keep},
      {"oauth.token_type", KeyRule::Keep},
      {"tokenKind", KeyRule::Keep},
      {"tokenizer", KeyRule::Keep},
      // Short words count only as a whole segment of the key.
      {"auth", KeyRule::Redact},
      {"http.auth", KeyRule::Redact},
      {"basicAuth", KeyRule::Redact},
      {"HTTPAuth", KeyRule::Redact},
      {"X-Auth", KeyRule::Redact},
      {"db_pwd", KeyRule::Redact},
      {"PWD", KeyRule::Redact},
      {"aws.signature", KeyRule::Redact},
      {"requestSignature", KeyRule::Redact},
      {"ssh.passphrase", KeyRule::Redact},
      {"keyPassphrase", KeyRule::Redact},
      {"pass_phrase", KeyRule::Redact},
      {"auth.jwt", KeyRule::Redact},
      {"JWT", KeyRule::Redact},
      {"otp", KeyRule::Redact},
      {"mfa.otp_code", KeyRule::Redact},
      {"Ocp-Apim-Subscription-Key", KeyRule::Redact},
      {"subscriptionKey", KeyRule::Redact},
      {"subscriptionkey", KeyRule::Redact},
      {"author", KeyRule::Keep},
      {"git.authority", KeyRule::Keep},
      {"footprint", KeyRule::Keep},
      {"hotpath", KeyRule::Keep},
      {"jwts_seen", KeyRule::Keep},
      {"subscription.id", KeyRule::Keep},
      {"subscription.keys_used", KeyRule::Keep},
      {"oauth.flow", KeyRule::Keep},
      {"authentication.method", KeyRule::Keep},
      {"pwdless", KeyRule::Keep},
      {"signatures_checked", KeyRule::Keep},
      {"gen_ai.request.tokenizer", KeyRule::Keep},
      // The session attribute of OpenTelemetry is an identifier, not a credential.
      {"session.id", KeyRule::Keep},
      {"session.previous_id", KeyRule::Keep},
      {"gen_ai.agent.name", KeyRule::Keep},
      {"author", KeyRule::Keep},
      {"key", KeyRule::Keep},
      {"private", KeyRule::Keep},
      {"", KeyRule::Keep},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_rule(c.key), c.rule) << c.key;
    EXPECT_EQ(is_secret_key(c.key), c.rule == KeyRule::Redact) << c.key;
  }
}

TEST(Secrets, WholeNumbers) {
  for (std::string_view n : {"0", "1200", "+7", "-5", "007", "99999999999999999999"}) EXPECT_TRUE(is_whole_number(n)) << n;
  for (std::string_view n : {"", "+", "-", "7.0", "n/a", " 7", "1e3", "sk-123"}) EXPECT_FALSE(is_whole_number(n)) << n;
}

// The credential inside a text is redacted and the text around it kept;
// prose that only mentions a scheme or a key stays as written.
TEST(Secrets, CredentialsInsideText) {
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
  struct Case {
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      // After Authorization: or a scheme, with any white space, in any case.
      {"curl -H \"Authorization: Bearer " + jwt + "\" https://x",
       "curl -H \"Authorization: Bearer [redacted]\" https://x"},
      {"Bearer\t" + jwt, "Bearer\t[redacted]"},
      {"bearer \n  " + jwt + ", then", "bearer \n  [redacted], then"},
      {"BASIC dXNlcjpwYXNzd29yZA==", "BASIC [redacted]"},
      {"authorization:ghp_16charactersXY", "authorization:[redacted]"},
      {"Authorization: token ghp_0123456789abcdefghij", "Authorization: token [redacted]"},
      {"Authorization: abcdefghijklmnopQRST next", "Authorization: [redacted] next"},
      {"(Bearer 0123456789abcdef)", "(Bearer [redacted])"},
      {"Bearer " + jwt + " and Basic YWRtaW46YWRtaW4xMjM0", "Bearer [redacted] and Basic [redacted]"},
      // key=value and query parameters whose key names a secret.
      {"https://api.example.com/v1?user=ann&token=abc123&page=2",
       "https://api.example.com/v1?user=ann&token=[redacted]&page=2"},
      {"GET /cb#access_token=ya29.a0Af&expires_in=3599", "GET /cb#access_token=[redacted]&expires_in=3599"},
      {"PGPASSWORD=hunter2 psql -h db", "PGPASSWORD=[redacted] psql -h db"},
      {"deploy --api-key=k1 --region=eu", "deploy --api-key=[redacted] --region=eu"},
      {"export GITHUB_TOKEN='ghp x' && make", "export GITHUB_TOKEN='[redacted]' && make"},
      {"password=\"a b\\\"c\" done", "password=\"[redacted]\" done"},
      {"password=\"never closed", "password=\"[redacted] closed"},
      {"auth=s3cr3t; pwd=x; signature=0f9e", "auth=[redacted]; pwd=[redacted]; signature=[redacted]"},
      {"x=token=abc", "x=token=[redacted]"},
      // The password of a URL's user part.
      {"postgres://u:secret@h/db", "postgres://u:[redacted]@h/db"},
      {"redis://:p@ss@cache:6379/0", "redis://:[redacted]@cache:6379/0"},
      {"see https://ann:pw@git.example.com/r.git now", "see https://ann:[redacted]@git.example.com/r.git now"},
      {"https://u:pw@h/?token=t1", "https://u:[redacted]@h/?token=[redacted]"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_credentials(c.text), c.kept) << c.text;

  const std::string unchanged[] = {
      "Send `Authorization: Bearer <token>` with the token from the settings page.",
      "Basic idea",
      "bearer of news",
      "Bearers of good news",
      "Basic internationalization-support is planned",
      "Bearer 0123456789abcde",  // fifteen: too short to be a credential
      "the Basically 0123456789abcdef",
      "Authorization: required",
      "author=Jane authority=root tokens=12 max_tokens=5 token_type=Bearer",
      "gen_ai.token.type=input",
      "if token == other",
      "token= and password=",
      "https://git.example.com/r.git",
      "mailto://ann@example.com",
      "user@host:path",
      "Fix the failing test in src/app.ts",
      "",
  };
  for (const std::string& text : unchanged) EXPECT_EQ(redact_credentials(text), text) << text;
}

// The shapes agents print most: JSON (also as the text of a JSON string,
// the arguments of a tool call), YAML and headers, INI and credentials files,
// curl's user option. Only the value goes.
TEST(Secrets, ValuesOfPairsInEveryShape) {
  struct Case {
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      // JSON members, pretty or compact, quoted or not.
      {R"({"password": "hunter2", "user": "ann"})", R"({"password": "[redacted]", "user": "ann"})"},
      {R"({"token":"abc","n":1})", R"({"token":"[redacted]","n":1})"},
      {R"({"otp": 123456, "ok": true})", R"({"otp": [redacted], "ok": true})"},
      {R"({"Authorization": "Bearer abc"})", R"({"Authorization": "[redacted]"})"},
      {R"({'jwt': 'eyJ0', 'kind': 'x'})", R"({'jwt': '[redacted]', 'kind': 'x'})"},
      // JSON inside a JSON string, one and two levels down, an escaped quote
      // inside the value included.
      {R"({\"password\": \"hun\\\"ter\", \"user\": \"ann\"})",
       R"({\"password\": \"[redacted]\", \"user\": \"ann\"})"},
      {R"("{\"args\": \"{\\\"passphrase\\\":\\\"p w\\\"}\"}")",
       R"("{\"args\": \"{\\\"passphrase\\\":\\\"[redacted]\\\"}\"}")"},
      // YAML and headers.
      {"db:\n  password: hunter2\n  user: ann", "db:\n  password: [redacted]\n  user: ann"},
      {"X-Api-Key: k-123 sent", "X-Api-Key: [redacted] sent"},
      {"Ocp-Apim-Subscription-Key:\t0123abcd\r\n", "Ocp-Apim-Subscription-Key:\t[redacted]\r\n"},
      {"token:\"a b\"", "token:\"[redacted]\""},
      // An Authorization header keeps its scheme word; its credential goes
      // whatever its length.
      {"Authorization: s3cr3t", "Authorization: [redacted]"},
      {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic [redacted]"},
      {"Authorization: dXNlcjpwYXNz next", "Authorization: [redacted] next"},
      // INI and credentials files, with blanks around the separator.
      {"[default]\naws_secret_access_key = wJalr/K7\nregion = eu-west-1",
       "[default]\naws_secret_access_key = [redacted]\nregion = eu-west-1"},
      {"password =hunter2; next", "password =[redacted]; next"},
      {"token = \"a b\" # note", "token = \"[redacted]\" # note"},
      {"password := \"x\"", "password := \"[redacted]\""},
      // curl's user option.
      {"curl -u admin:s3cret https://x", "curl -u admin:[redacted] https://x"},
      {"curl --user admin:pw -s", "curl --user admin:[redacted] -s"},
      {"curl --user=admin:pw", "curl --user=admin:[redacted]"},
      {"curl -u \"ann:p w\" x", "curl -u \"ann:[redacted]\" x"},
      {R"({"command":"curl -u admin:pw https://x"})", R"({"command":"curl -u admin:[redacted] https://x"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_credentials(c.text), c.kept) << c.text;

  const std::string unchanged[] = {
      R"({"input_tokens": 1200, "gen_ai.token.type": "output", "author": "Ann"})",
      R"({"auth": {"user": "ann"}})",
      "use crate::auth::token::Store;",
      "https://auth.example.com:8443/cb",
      "npm run auth:login",
      "match kind { token => 1 }",
      "git push -u origin main",
      "the footprint: 12 MB",
      "PGPASSWORD= psql -h db",
  };
  for (const std::string& text : unchanged) EXPECT_EQ(redact_credentials(text), text) << text;
}

// Openings that are never closed: each value ends where an unquoted one
// would, and the text between them is kept.
TEST(Secrets, RepeatedOpeningsEndLikeUnquotedValues) {
  EXPECT_EQ(redact_credentials("password=\"password=\"password=\""), "password=\"[redacted]\"password=\"");
  EXPECT_EQ(redact_credentials("token=a=token=a=token=a="), "token=[redacted]");
  EXPECT_EQ(redact_credentials("bearer bearer bearer "), "bearer bearer bearer ");
  EXPECT_EQ(redact_credentials(R"(token: \\\"x token: \"y)"), R"(token: \\\"[redacted] token: \"[redacted])");
  EXPECT_EQ(redact_credentials("curl -u \"a:b -u 'c:d"), "curl -u \"a:[redacted] -u 'c:[redacted]");
}

}  // namespace
}  // namespace gw::ledger
