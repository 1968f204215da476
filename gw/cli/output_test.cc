/*
 * Checks the exit status rules for envelopes and the exact wording of the warnings. Everything is
 * written to string streams, so each test can also show that the other stream stayed empty:
 * envelopes leave standard error alone, and warnings leave standard output alone. Where wording is
 * compared, the language is set for the current thread first, because the messages come from the
 * catalog.
 */
#include "gw/cli/output.h"

#include <sstream>

#include <gtest/gtest.h>

#include "gw/core/envelope.h"
#include "gw/i18n/catalog.h"

namespace gw::cli {
namespace {

TEST(PrintEnvelope, ExitStatusRules) {
  struct Case {
    core::Envelope envelope;
    EnvelopeRule rule;
    uint8_t status;
  };
  // The first two rows show that AlwaysZero ignores both blocking findings and a failure. In the
  // ci rows the third argument is the blocking count: 0 with a last argument of 5 still gives
  // status 0, while 1 with a last argument of 0 gives status 1. The final row fails without any
  // count being given.
  const Case cases[] = {
      {core::Envelope::success("check", nlohmann::json::object(), 3, 1), EnvelopeRule::AlwaysZero, 0},
      {core::Envelope::failure("check", "no spec"), EnvelopeRule::AlwaysZero, 0},
      {core::Envelope::success("ci", nlohmann::json::object(), 0, 5), EnvelopeRule::Ci, 0},
      {core::Envelope::success("ci", nlohmann::json::object(), 1, 0), EnvelopeRule::Ci, 1},
      {core::Envelope::failure("ci", "broken chain"), EnvelopeRule::Ci, 1},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    Output o{out, err, true};
    EXPECT_EQ(print_envelope(o, c.envelope, c.rule), c.status) << c.envelope.op;
    // The added line end comes from Output::line, which print_envelope uses for the JSON text.
    EXPECT_EQ(out.str(), core::envelope_json_pretty(c.envelope) + "\n");
    EXPECT_EQ(err.str(), "");
  }
}

TEST(PrintEnvelope, FailedWritesDoNotChangeTheOutcome) {
  std::ostringstream out, err;
  // With badbit set, each insertion fails without throwing, because a string stream has exceptions
  // switched off by default. The status must still be 0, and the failure must not be reported on
  // standard error.
  out.setstate(std::ios::badbit);  // as after writing into a closed pipe
  Output o{out, err, true};
  EXPECT_EQ(print_envelope(o, core::Envelope::success("scan", nullptr)), 0);
  o.line("report");
  EXPECT_EQ(err.str(), "");
}

// A database that cannot be used costs the recording, not the reading: the
// facts of unchanged files may still have been reused.
TEST(Warnings, AnUnusableDatabaseNamesOnlyWhatFailed) {
  using i18n::Language;
  // The database path and the error text are the same in every language; only the sentence around
  // them is translated.
  const std::pair<Language, std::string_view> cases[] = {
      {Language::En,
       "Warning: the database p/.gantrywell/gantrywell.db cannot be used (store error: database is locked). What "
       "this run had to record there may be missing.\n"},
      {Language::Ja,
       "注意: データベース p/.gantrywell/gantrywell.db が使えません（store error: database is locked）。"
       "この実行で記録するはずだったものが欠けているかもしれません。\n"},
      {Language::Zh,
       "注意：数据库 p/.gantrywell/gantrywell.db 无法使用（store error: database is locked）。"
       "本次运行应当记录的内容可能有缺失。\n"},
      {Language::De,
       "Warnung: Die Datenbank p/.gantrywell/gantrywell.db ist nicht nutzbar (store error: database is locked). Was "
       "dieser Lauf dort festhalten sollte, fehlt womöglich.\n"},
      {Language::Ko,
       "주의: 데이터베이스 p/.gantrywell/gantrywell.db을(를) 쓸 수 없습니다(store error: database is locked). "
       "이번 실행에서 기록해야 했던 내용이 빠졌을 수 있습니다.\n"},
  };
  for (const auto& [lang, want] : cases) {
    // The language is scoped to one round of the loop, so each case starts without the previous
    // one's setting.
    i18n::ScopedThreadLanguage scoped(lang);
    std::ostringstream out, err;
    Output o{out, err, false};
    warn_store(o, "p", std::string("store error: database is locked"));
    EXPECT_EQ(err.str(), want);
    EXPECT_EQ(out.str(), "");
  }
}

TEST(Warnings, OneLinePerPassedOverFile) {
  i18n::ScopedThreadLanguage english(i18n::Language::En);
  std::ostringstream out, err;
  Output o{out, err, false};
  // One file for each reason, and the warnings must keep this order. The second path contains a
  // raw escape byte, which has to appear as the visible characters \x1b so that a file name cannot
  // clear the screen.
  warn_passed_over(o, {{"package.json", core::JsonRefusal::TooDeep},
                       {"web/\x1b[2Jtsconfig.json", core::JsonRefusal::TooLarge},
                       {"sub/.gitignore", core::JsonRefusal::ReadInPart}});
  EXPECT_EQ(err.str(),
            "Warning: package.json nests deeper than 256 levels and was not read; nothing in it counts, as with a "
            "broken file.\n"
            "Warning: web/\\x1b[2Jtsconfig.json is larger than 16 MiB and was not read; nothing in it counts, as "
            "with a broken file.\n"
            "Warning: sub/.gitignore is larger than 16 MiB; only its first 16 MiB were read (the line cut there "
            "dropped), and the patterns after them do not count.\n");
  // A new error stream is used because the first already holds three warnings; an empty list must
  // add nothing to it.
  std::ostringstream none;
  Output quiet{out, none, false};
  warn_passed_over(quiet, {});
  EXPECT_EQ(none.str(), "");
}

TEST(Warnings, OneLineForTheChangedFilesDecidePassedOver) {
  i18n::ScopedThreadLanguage english(i18n::Language::En);
  std::ostringstream out, err;
  Output o{out, err, false};
  // Three calls write to the same stream: one path selects the singular text, two paths the plural
  // text with a comma between them, and the empty list adds nothing. Exactly two lines are
  // therefore expected, and the escape byte in the second path is again shown as visible text.
  warn_not_compared(o, {"gen/a.ts"});
  warn_not_compared(o, {"gen/a.ts", "gen/\x1b[2Jb.ts"});
  warn_not_compared(o, {});
  EXPECT_EQ(err.str(),
            "Warning: 1 changed source file is larger than 16 MiB before or after the change and was passed over "
            "unread (a generated file, most likely); what changed in it is not weighed: gen/a.ts\n"
            "Warning: 2 changed source files are larger than 16 MiB before or after the change and were passed over "
            "unread (generated files, most likely); what changed in them is not weighed: gen/a.ts, "
            "gen/\\x1b[2Jb.ts\n");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace gw::cli
