// Tests of handoff notes: the written file, done entries, reading, taking, and the text told.
#include "gw/engine/memory/handoff.h"

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/core/test_tree.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/memory/golden_testing.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using testing::golden;
using testing::time_aside;

// Dotted keys nest one table per part: deep_key(3) gives "a.a.a = 1". The depth grows while the
// text stays on one line.
std::string deep_key(int levels) {
  std::string key = "a";
  for (int i = 1; i < levels; ++i) key += ".a";
  return key + " = 1\n";
}

// Each test gets its own fixture object, and the files are reached through the project root that
// TestProject provides.
class Handoffs : public TestProject {
 protected:
  // The header and the error texts come from the message catalog, so the language is fixed for the
  // whole test; the golden file would not match in another.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};

  // Takes the file's slug, not the region's name: "app-billing" for app/billing.
  std::string note_file(std::string_view region) { return get(".gantrywell/handoff/" + std::string(region) + ".toml"); }
};

TEST_F(Handoffs, TheWorkedNoteByteForByteTimeAside) {
  Handoff worked{.region = "app/billing",
                 .done = {"moved the invoice writer behind the port", "added tests for the port"},
                 .next = "wire the payment adapter",
                 .by = "ai",
                 .task = 7,
                 .at = "2026-03-04T05:06:07.123456Z"};
  // The time is fixed in the struct, so this text can be compared without setting the time aside.
  EXPECT_EQ(handoff_file_text(worked), golden("handoff-app-billing.toml"));

  // The stray blanks and the tab must be trimmed away, as the file is compared with the same
  // golden copy as the clean note above.
  auto path = write_handoff(root_, "app/billing",
                            {"  moved the invoice writer behind the port", "added tests for the port\t"},
                            " wire the payment adapter ", 7);
  ASSERT_TRUE(path.has_value()) << path.error().detail_text();
  EXPECT_EQ(*path, root_ / ".gantrywell/handoff/app-billing.toml");
  EXPECT_EQ(time_aside(note_file("app-billing")), golden("handoff-app-billing.toml"));
  // Nothing but the note in the folder: it was written through a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / ".gantrywell/handoff"), fs::directory_iterator()), 1);

  auto back = read_handoff(root_, "app/billing");
  ASSERT_TRUE(back.has_value());
  // The time of writing is not known beforehand, so it is copied over and the comparison covers
  // the other fields.
  worked.at = back->at;
  EXPECT_EQ(*back, worked);
}

TEST_F(Handoffs, DoneEntriesBlankOnesDroppedBeforeThreeAreKept) {
  struct Case {
    std::vector<std::string> done;
    std::string next;
    std::string written;  // the done and next lines
  };
  const Case cases[] = {
      // Three blanks ahead of a real entry: the real one is kept.
      {{"", "  ", "\t", "x"}, "", "done = [\"x\"]\nnext = \"\"\n"},
      {{" a ", "b "}, "n", "done = [\n    \"a\",\n    \"b\",\n]\nnext = \"n\"\n"},
      {{"one"}, "", "done = [\"one\"]\nnext = \"\"\n"},
      {{"1", "", "2", "3", "4"}, "", "done = [\n    \"1\",\n    \"2\",\n    \"3\",\n]\nnext = \"\"\n"},
      {{}, "  only a next move\u3000", "done = []\nnext = \"only a next move\"\n"},
  };
  for (const Case& c : cases) {
    // All cases share region "r", so each write also replaces the note of the case before.
    ASSERT_TRUE(write_handoff(root_, "r", c.done, c.next, std::nullopt).has_value());
    std::string text = note_file("r");
    // The expected piece runs from the end of the header to the opening quote of the time. With by
    // directly followed by at, it also shows that no task line is written.
    EXPECT_NE(text.find("\nregion = \"r\"\n" + c.written + "by = \"ai\"\nat = \""), std::string::npos) << text;
  }
}

TEST_F(Handoffs, AnEmptyNoteIsNeverWrittenOverARealOne) {
  ASSERT_TRUE(write_handoff(root_, "r", {"real work"}, "", 3).has_value());
  std::string before = note_file("r");
  // Every entry and the next move are blank once trimmed, "\n" included, so nothing is left to
  // say.
  auto r = write_handoff(root_, "r", {"", " "}, "\n", std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().detail_text(), i18n::lookup_message("handoff.empty"));
  // Comparing the whole text also covers the time and the task, which a rewrite would have
  // changed.
  EXPECT_EQ(note_file("r"), before);
}

TEST_F(Handoffs, PathsAndRegionsThatCannotNameAFile) {
  EXPECT_EQ(handoff_path(root_, "web/app:ui\\core"), root_ / ".gantrywell/handoff/web-app-ui-core.toml");
  EXPECT_EQ(handoff_path(root_, ""), root_ / ".gantrywell/handoff/.toml");
  // The suffix turns ".." into the plain file name "...toml", so the path does not climb to the
  // parent folder.
  EXPECT_EQ(handoff_path(root_, ".."), root_ / ".gantrywell/handoff/...toml");
  // An empty region is usable: its note is written to ".toml" and read back from there.
  ASSERT_TRUE(write_handoff(root_, "", {"x"}, "", std::nullopt).has_value());
  EXPECT_EQ(read_handoff(root_, "")->done, std::vector<std::string>{"x"});

  // The length 3 is needed for the second name, since a string built from the bare literal would
  // end at the NUL.
  for (std::string region : {std::string("a\nb"), std::string("a\0b", 3), std::string("bell\a"), std::string("\xff")}) {
    auto r = write_handoff(root_, region, {"x"}, "", std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, core::ErrorKind::Io);
    EXPECT_EQ(r.error().detail_text(), i18n::lookup_message("handoff.bad-region"));
  }
  // "a" is what a NUL would have cut the name down to.
  EXPECT_FALSE(has(".gantrywell/handoff/a.toml"));
  // A valid note is placed under the refused name, so the empty results below come from the name
  // and not from a missing file.
  put(".gantrywell/handoff/a\nb.toml", "region = \"a\\nb\"\n");
  EXPECT_FALSE(read_handoff(root_, "a\nb").has_value());
  EXPECT_FALSE(take_handoff(root_, "a\nb").has_value());
  // Taking must not delete what it refused to read.
  EXPECT_TRUE(has(".gantrywell/handoff/a\nb.toml"));
}

TEST_F(Handoffs, ReadingTakesWhatItCanAndNothingElse) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<Handoff> note;
  };
  const Case cases[] = {
      {"only a region", "region = \"r\"\n", Handoff{.region = "r"}},
      {"CRLF line ends", "region = \"r\"\r\ndone = [\r\n    \"a\",\r\n    \"b\",\r\n]\r\nnext = \"n\"\r\ntask = 4\r\n",
       Handoff{.region = "r", .done = {"a", "b"}, .next = "n", .task = 4}},
      {"more than three entries by hand, unknown keys",
       "colour = 1\ndone = [\"1\", \"2\", \"3\", \"4\"]\nby = \"person\"\n",
       Handoff{.done = {"1", "2", "3", "4"}, .by = "person"}},
      {"a number in done", "region = \"r\"\ndone = [1]\n", std::nullopt},
      {"a text as task", "task = \"7\"\n", std::nullopt},
      {"not TOML", "region = \n", std::nullopt},
      {"not UTF-8", "region = \"\xff\"\n", std::nullopt},
      {"nested past the bound", "region = \"r\"\n" + deep_key(50'000), std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file, so the files are put directly and can hold text that
    // write_handoff would not produce.
    put(".gantrywell/handoff/r.toml", c.text);
    EXPECT_EQ(read_handoff(root_, "r"), c.note) << c.name;
  }
  fs::remove(root_ / ".gantrywell/handoff/r.toml");
  EXPECT_FALSE(read_handoff(root_, "r").has_value());
  // A folder standing where the note should be also reads as none.
  fs::create_directories(root_ / ".gantrywell/handoff/r.toml");
  EXPECT_FALSE(read_handoff(root_, "r").has_value());
  fs::remove(root_ / ".gantrywell/handoff/r.toml");
  // The long line is a comment, so the text is valid TOML and only its size rules it out: 13 bytes
  // of region line, '#', 1,048,576 times 'x' and a line feed make 1,048,591, which is 15 over the
  // bound.
  put(".gantrywell/handoff/r.toml", "region = \"r\"\n#" + std::string(kMaxHandoffFileBytes, 'x') + "\n");
  EXPECT_FALSE(read_handoff(root_, "r").has_value());
  // A link out of the project is not read; one that stays inside is.
  core::testing::TestTree outside;
  outside.write("note.toml", "region = \"r\"\n");
  fs::remove(root_ / ".gantrywell/handoff/r.toml");
  fs::create_symlink(outside / "note.toml", root_ / ".gantrywell/handoff/r.toml");
  EXPECT_FALSE(read_handoff(root_, "r").has_value());
  fs::remove(root_ / ".gantrywell/handoff/r.toml");
  put("notes/r.toml", "region = \"r\"\n");
  // A relative link is resolved from the folder it lies in, so two steps up from
  // .gantrywell/handoff lead to the root and then to notes/r.toml.
  fs::create_symlink("../../notes/r.toml", root_ / ".gantrywell/handoff/r.toml");
  EXPECT_EQ(read_handoff(root_, "r"), Handoff{.region = "r"});
}

TEST_F(Handoffs, TakingDeletesTheNote) {
  ASSERT_TRUE(write_handoff(root_, "app/billing", {"a"}, "b", 2).has_value());
  auto taken = take_handoff(root_, "app/billing");
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->next, "b");
  EXPECT_EQ(taken->task, 2);
  EXPECT_FALSE(has(".gantrywell/handoff/app-billing.toml"));
  // A note serves one taker: the second call finds no file and gives none.
  EXPECT_FALSE(take_handoff(root_, "app/billing").has_value());
}

TEST(HandoffText, WhatAnArrivingAgentReads) {
  i18n::ScopedThreadLanguage english(i18n::Language::En);
  Handoff note{.region = "app/billing", .done = {"a", "b"}, .next = "c", .by = "ai", .task = 7, .at = "t"};
  EXPECT_EQ(handoff_text(note),
            "Handoff from your predecessor (app/billing / ai):\n  \u30FBa\n  \u30FBb\n  \u2192 Next move: c\n");
  // With no done entries and no next move only the head is left, and an empty author shows as "?".
  EXPECT_EQ(handoff_text(Handoff{.region = "r"}), "Handoff from your predecessor (r / ?):\n");

  // nlohmann::json keeps object keys sorted, so the dumped text is stable and can be compared as a
  // string.
  EXPECT_EQ(nlohmann::json(encode_handoff(note)).dump(),
            R"({"at":"t","by":"ai","done":["a","b"],"next":"c","region":"app/billing","task":7})");
  EXPECT_EQ(encode_handoff(Handoff{})["task"], nullptr);
}

TEST(TimestampText, MicrosecondsBeforeTheZ) {
  // The second argument is in nanoseconds: 5000 of them are 5 microseconds, padded to six digits.
  EXPECT_EQ(utc_timestamp_text(0, 5000), "1970-01-01T00:00:00.000005Z");
  // The digits past the microsecond are cut, not rounded: 123456789 gives .123456, where rounding
  // would give .123457.
  EXPECT_EQ(utc_timestamp_text(1772600767, 123456789), "2026-03-04T05:06:07.123456Z");
  // A time before 1970 gives the epoch itself, and 999 nanoseconds are less than one microsecond,
  // so the fraction is zero.
  EXPECT_EQ(utc_timestamp_text(-1, 999), "1970-01-01T00:00:00.000000Z");
  // Without arguments the current time is used, so only the shape can be checked.
  EXPECT_TRUE(std::regex_match(utc_timestamp_text(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")));
}

}  // namespace
}  // namespace gw::engine
