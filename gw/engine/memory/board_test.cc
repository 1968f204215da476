// Tests of the board file: seats filtered, ordered and rounded, the golden file, lenient reading.
#include "gw/engine/memory/board.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/engine/answer/answer.h"
#include "gw/engine/memory/golden_testing.h"
#include "gw/engine/ops/op_decode.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

class BoardFile : public TestProject {
 protected:
  // The header line comes from the message catalogue, so the language is fixed; otherwise the
  // comparison with the golden file would depend on the language in force.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};

  /// The seat lines the file holds below its "version = 1" line.
  std::string seat_lines() const {
    std::string text = get(".gantrywell/board.toml");
    size_t at = text.find("version = 1\n");
    return at == std::string::npos ? "<no version line>" : text.substr(at + 12);
  }
};

Seat seat(std::string region, std::string name = "", std::optional<double> x = {}, std::optional<double> y = {}) {
  return Seat{.region = std::move(region), .name = std::move(name), .x = x, .y = y};
}

TEST_F(BoardFile, SeatsAreFilteredOrderedQuotedAndRounded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<Seat> seats;
    std::string lines;  // below "version = 1"; empty: no file
  };
  // The blank region mixes a space, a tab and the wide space U+3000, so a check for ASCII blanks
  // alone would keep that seat. A lone x is enough to keep a seat although no coordinate is
  // written, whereas a region with nothing else leaves no file.
  const Case cases[] = {
      {"no seats", {}, ""},
      {"a region and nothing else", {seat("api")}, ""},
      {"a blank region", {seat(" \t\u3000", "ann")}, ""},
      {"b, a, a keeps the two a seats in their order",
       {seat("b", "third"), seat("a", "first"), seat("a", "second")},
       "\n[[seat]]\nregion = \"a\"\nname = \"first\"\n\n[[seat]]\nregion = \"a\"\nname = \"second\"\n"
       "\n[[seat]]\nregion = \"b\"\nname = \"third\"\n"},
      {"halves away from zero", {seat("web", "", 2.5, -2.5)}, "\n[[seat]]\nregion = \"web\"\nx = 3\ny = -3\n"},
      {"whole numbers", {seat("web", "", 12, 40.4)}, "\n[[seat]]\nregion = \"web\"\nx = 12\ny = 40\n"},
      {"only x given: kept, no coordinate line", {seat("web", "", 7.0)}, "\n[[seat]]\nregion = \"web\"\n"},
      {"beyond the range and NaN", {seat("web", "", 1e300, nan)},
       "\n[[seat]]\nregion = \"web\"\nx = 9223372036854775807\ny = 0\n"},
      {"escapes", {seat("web", "say \"hi\" \\ \t\nnext")},
       "\n[[seat]]\nregion = \"web\"\nname = \"say \\\"hi\\\" \\\\ \\t\\nnext\"\n"},
      {"a carriage return and U+007F become blanks", {seat("web", "a\rb\x7f" "c")},
       "\n[[seat]]\nregion = \"web\"\nname = \"a b c\"\n"},
      {"a padded region is written as given",
       {Seat{.region = " api ", .agent = "claude", .task = "t", .group = "g"}},
       "\n[[seat]]\nregion = \" api \"\nagent = \"claude\"\ntask = \"t\"\ngroup = \"g\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An old file is put there before each case, so the empty cases have something to remove and
    // the others something to replace.
    put(".gantrywell/board.toml", "old");
    ASSERT_TRUE(write_board(root_, c.seats).has_value());
    if (c.lines.empty()) {
      EXPECT_FALSE(has(".gantrywell/board.toml"));
      // Nothing to remove is no failure either.
      EXPECT_TRUE(write_board(root_, c.seats).has_value());
      continue;
    }
    EXPECT_EQ(seat_lines(), c.lines);
    // What was written reads back as written, in the written order.
    Board back = read_board(root_);
    EXPECT_EQ(back.version, 1u);
    // Only the number of seats is compared, because the file does not hold each value as given:
    // 2.5 comes back as 3, and a lone x does not come back.
    EXPECT_EQ(back.seats.size(), arranged_seats(c.seats).size());
  }
}

TEST_F(BoardFile, OneSeatIsTheGoldenFile) {
  ASSERT_TRUE(write_board(root_, {seat("app/billing", "Ann", 120.0, 48.6)}).has_value());
  EXPECT_EQ(get(".gantrywell/board.toml"), testing::golden("board-one-seat.toml"));
  EXPECT_TRUE(get(".gantrywell/board.toml").starts_with(i18n::lookup_message("board.header")));
  Board back = read_board(root_);
  ASSERT_EQ(back.seats.size(), 1u);
  // 48.6 was rounded on writing, so the seat read back has 49; 120 is whole and unchanged.
  EXPECT_EQ(back.seats[0], seat("app/billing", "Ann", 120.0, 49.0));
}

TEST_F(BoardFile, ReadingGivesTheEmptyBoardForAnythingMalformed) {
  const Board empty;
  struct Case {
    const char* what;
    std::string text;
    Board want;
  };
  // In the case of the seat without region, the first seat is sound and yet lost with the second:
  // one misfit empties the board. 4294967296 is 2^32, one more than the 32-bit version can hold.
  // The well-formed case shows that reading neither sorts nor rounds: b stays ahead of a, and y
  // stays 2.5.
  const Case cases[] = {
      {"invalid TOML", "version = = 1\n", empty},
      {"a string version", "version = \"1\"\n", empty},
      {"a negative version", "version = -1\n", empty},
      {"a version beyond 32 bits", "version = 4294967296\n", empty},
      {"a seat without region", "[[seat]]\nregion = \"a\"\n[[seat]]\nname = \"b\"\n", empty},
      {"a region that is no string", "[[seat]]\nregion = 3\n", empty},
      {"a name that is no string", "[[seat]]\nregion = \"a\"\nname = 1\n", empty},
      {"a coordinate that is no number", "[[seat]]\nregion = \"a\"\nx = \"1\"\n", empty},
      {"seat that is no array of tables", "seat = 3\n", empty},
      {"a key given twice", "[[seat]]\nregion = \"a\"\nregion = \"b\"\n", empty},
      {"no version, extra keys, unsorted and unfiltered",
       "theme = \"dark\"\n[[seat]]\nregion = \"b\"\nmood = 1\nx = 3\ny = 2.5\n[[seat]]\nregion = \"a\"\n",
       Board{.version = 1, .seats = {seat("b", "", 3.0, 2.5), seat("a")}}},
      {"version 2", "version = 2\n", Board{.version = 2}},
  };
  EXPECT_EQ(read_board(root_), empty);  // no file
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(".gantrywell/board.toml", c.text);
    EXPECT_EQ(read_board(root_), c.want);
  }
  // The byte 0xFF cannot occur in UTF-8, so the text is refused although its first line is a valid
  // version.
  put(".gantrywell/board.toml", "version = 1\n\xff\n");
  EXPECT_EQ(read_board(root_), empty);  // not UTF-8
}

TEST_F(BoardFile, TheOperationAnswersWhatReadsBack) {
  // Takes the request as JSON text through decoding and answering, so the test covers the way from
  // the request body to the file.
  auto run = [this](std::string body) {
    auto op = decode_op(body);
    EXPECT_TRUE(op.has_value()) << body;
    return answer_op(root_, *op);
  };
  // Three seats are sent and two counted: "lone" carries nothing but its region and is dropped
  // before writing.
  core::Envelope two = run(R"({"op":"board","seats":[{"region":"web","name":"w"},{"region":"api","x":1,"y":2},
                                                  {"region":"lone"}]})");
  ASSERT_TRUE(two.ok) << two.error.value_or("");
  EXPECT_EQ(two.op, "board");
  EXPECT_EQ(*two.data, (nlohmann::json{{"arranged", true}, {"seats", 2}}));
  EXPECT_EQ(two.blocking, 0u);
  EXPECT_EQ(two.warnings, 0u);
  // api was sent second and comes first, which shows that the stored order is the sorted one.
  EXPECT_EQ(read_board(root_).seats.front().region, "api");

  // The only seat says nothing beyond its region, so the board ends up empty. The answer reports
  // that as success with arranged false, and the file of the run before is removed.
  core::Envelope none = run(R"({"op":"board","seats":[{"region":"api"}]})");
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(*none.data, (nlohmann::json{{"arranged", false}, {"seats", 0}}));
  EXPECT_FALSE(has(".gantrywell/board.toml"));
  // Leaving the seats out is accepted as well, and with the file already gone there is nothing to
  // remove.
  EXPECT_TRUE(run(R"({"op":"board"})").ok);

  // A linked data folder is refused, and nothing lands where it points.
  std::filesystem::remove_all(root_ / ".gantrywell");
  // The link leads to a folder inside the same root, so the refusal must come from the link itself
  // and not from a path that leaves the project.
  std::filesystem::create_directories(root_ / "elsewhere");
  std::filesystem::create_directory_symlink(root_ / "elsewhere", root_ / ".gantrywell");
  core::Envelope linked = run(R"({"op":"board","seats":[{"region":"web","name":"w"}]})");
  EXPECT_FALSE(linked.ok);
  // Besides the failed answer, the folder has to be empty: an error reported after the file had
  // been written through the link would not be enough.
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "elsewhere"));
}

}  // namespace
}  // namespace gw::engine
