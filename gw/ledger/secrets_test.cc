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
      {"tokenizer", KeyRule::Keep},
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

TEST(Secrets, CountsAndCredentials) {
  for (std::string_view n : {"0", "1200", "+7", "-5", "007", "99999999999999999999"}) EXPECT_TRUE(is_whole_number(n)) << n;
  for (std::string_view n : {"", "+", "-", "7.0", "n/a", " 7", "1e3", "sk-123"}) EXPECT_FALSE(is_whole_number(n)) << n;

  for (std::string_view t : {"Bearer abc", "bearer abc", "BASIC dXNlcjpwdw==", "Basic x", "  Bearer x", "\tBasic x",
                             "Bearer "}) {
    EXPECT_TRUE(is_credential_text(t)) << t;
  }
  for (std::string_view t : {"Bearer", "Bearers of news", "Basically", "the Bearer abc", "Token abc", "", "Basic"}) {
    EXPECT_FALSE(is_credential_text(t)) << t;
  }
}

}  // namespace
}  // namespace gw::ledger
