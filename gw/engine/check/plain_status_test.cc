// Tests of the plain status: its rules in order, and the signal names and labels.
#include "gw/engine/check/plain_status.h"

#include <vector>

#include <gtest/gtest.h>

#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

using Level = StatusFinding::Level;

// Checks the status rules through a table of inputs and complete expected results, then the signal
// names and labels through a second table. The expected sentences are English catalogue texts, so
// both tests fix the thread's language first. Many rows sit at a rule's boundary or where two
// rules could apply, so a change in threshold, rounding, order or wording makes a row fail. The
// constants here hold sentences that several rows share.
const std::string kStopNext =
    "The fix is handed to the AI automatically the next time it touches this place. There is nothing for you to do.";
const std::string kUntrustedCause = "Some references cannot be read. A path setting is usually the cause.";
const std::string kUntrustedNext = "Do not use this result to judge anything. Check the settings and run again.";

// silent fills silent_change, which plain_status counts apart from the level; rows that leave it
// out get false.
StatusFinding finding(Level level, std::string human, bool silent = false) {
  return {level, silent, std::move(human)};
}

TEST(PlainStatus, RulesInOrder) {
  // Catalogue lookups follow the current language; without this guard the sentences compared below
  // would depend on a language set elsewhere.
  i18n::ScopedThreadLanguage english(i18n::Language::En);
  // Case holds a complete PlainStatus, so a row also pins the fields that must stay empty or zero,
  // such as texts and accepted while learning.
  struct Case {
    std::string what;
    ReadFigures read;
    std::optional<StatusCheck> check;
    PlainStatus want;
  };
  // With no resolved and no unresolved imports, coverage counts as 1.0, so rows using these
  // figures get past the coverage rule and test what follows it.
  const ReadFigures clean{120, 30, 0, 0};
  // The braces fill fields by position: ReadFigures is files, edges, resolved, unresolved, and
  // PlainStatus is now, cause, next, texts, accepted, signal. So {8, 1, 5, 3} means 5 of 8 imports
  // resolved, or 62.5%, shown as 62. std::nullopt stands for no check at all, while StatusCheck{}
  // is a check that found nothing: with clean figures the first gives Learning and the second Ok.
  const std::vector<Case> cases = {
      {"no spec, no imports at all: never untrusted", clean, std::nullopt,
       {"120 files and 30 connections were read.", "This project has no design written down yet.",
        "A first draft of the design will be made. All you have to do is check it.", {}, 0, Signal::Learning}},
      {"9 of 10 resolved is trusted", {10, 4, 9, 1}, std::nullopt,
       {"10 files and 4 connections were read.", "This project has no design written down yet.",
        "A first draft of the design will be made. All you have to do is check it.", {}, 0, Signal::Learning}},
      {"89 of 100 resolved is untrusted", {50, 7, 89, 11}, StatusCheck{},
       {"50 files were read, but only 89% of the connections could be confirmed.", kUntrustedCause,
        kUntrustedNext, {}, 0, Signal::Learning}},
      {"62.5 rounds to the even 62", {8, 1, 5, 3}, std::nullopt,
       {"8 files were read, but only 62% of the connections could be confirmed.", kUntrustedCause,
        kUntrustedNext, {}, 0, Signal::Learning}},
      {"87.5 rounds to the even 88", {8, 1, 7, 1}, std::nullopt,
       {"8 files were read, but only 88% of the connections could be confirmed.", kUntrustedCause,
        kUntrustedNext, {}, 0, Signal::Learning}},
      {"untrusted comes before the findings", {3, 1, 1, 1},
       StatusCheck{{finding(Level::Blocking, "B")}, 2},
       {"3 files were read, but only 50% of the connections could be confirmed.", kUntrustedCause,
        kUntrustedNext, {}, 0, Signal::Learning}},
      {"one blocking after warnings", clean,
       StatusCheck{{finding(Level::Warning, "W1"), finding(Level::Warning, "W2", true), finding(Level::Blocking, "B1"),
                    finding(Level::Info, "I1")},
                   3},
       {"1 problem appeared that was not there before.", "B1", kStopNext, {"W1", "W2", "B1", "I1"}, 3,
        Signal::Stop}},
      {"two blocking", clean, StatusCheck{{finding(Level::Blocking, "B1"), finding(Level::Blocking, "B2")}, 0},
       {"2 problems appeared that were not there before.", "B1", kStopNext, {"B1", "B2"}, 0, Signal::Stop}},
      {"three warnings, two silent", clean,
       StatusCheck{{finding(Level::Warning, "W1"), finding(Level::Warning, "S1", true),
                    finding(Level::Warning, "S2", true)},
                   0},
       {"It matches the design, but 3 new things are worth a look.", "S1",
        "In 2 places the behaviour changed with no way to confirm it. Check that the change was intended, and if "
        "it was, have a test added.",
        {"W1", "S1", "S2"}, 0, Signal::Caution}},
      {"one warning, none silent: the first finding of any severity is the cause", clean,
       StatusCheck{{finding(Level::Info, "I1"), finding(Level::Warning, "W1")}, 1},
       {"It matches the design, but 1 new thing is worth a look.", "I1",
        "Nothing to fix now. Fix them next time you touch the same place.", {"I1", "W1"}, 1, Signal::Caution}},
      {"only info findings", clean, StatusCheck{{finding(Level::Info, "I1"), finding(Level::Info, "I2")}, 0},
       {"All 120 files match the design.", "", "Carry on.", {"I1", "I2"}, 0, Signal::Ok}},
      {"nothing new, four set aside", clean, StatusCheck{{}, 4},
       {"Nothing new differs from the design. (4 set aside)", "", "Carry on.", {}, 4, Signal::Ok}},
      {"nothing at all", clean, StatusCheck{},
       {"All 120 files match the design.", "", "Carry on.", {}, 0, Signal::Ok}},
  };
  // Fields are compared one by one instead of with operator==, so a failure shows which field
  // differs in which row, and EXPECT lets the remaining rows run.
  for (const Case& c : cases) {
    PlainStatus got = plain_status(c.read, c.check);
    EXPECT_EQ(got.now, c.want.now) << c.what;
    EXPECT_EQ(got.cause, c.want.cause) << c.what;
    EXPECT_EQ(got.next, c.want.next) << c.what;
    EXPECT_EQ(got.texts, c.want.texts) << c.what;
    EXPECT_EQ(got.accepted, c.want.accepted) << c.what;
    EXPECT_EQ(got.signal, c.want.signal) << c.what;
  }
}

TEST(PlainStatus, SignalNamesAndLabels) {
  i18n::ScopedThreadLanguage english(i18n::Language::En);
  // The first string is the fixed name, the second the label in English: Ok is "ok" in JSON but
  // reads "Clear" to a person.
  const std::pair<Signal, std::pair<std::string, std::string>> rows[] = {
      {Signal::Learning, {"learning", "Learning"}},
      {Signal::Ok, {"ok", "Clear"}},
      {Signal::Caution, {"caution", "Watch"}},
      {Signal::Stop, {"stop", "Act"}},
  };
  for (const auto& [signal, texts] : rows) {
    EXPECT_EQ(signal_name(signal), texts.first);
    EXPECT_EQ(signal_label(signal), texts.second);
  }
}

}  // namespace
}  // namespace gw::engine
