// Tests of decided records: names, stems and text, loading without links, and recording decisions.
#include "gw/engine/memory/decided.h"

#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/engine/memory/golden_testing.h"
#include "gw/engine/memory/record_decision.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using testing::golden;
using testing::time_aside;

// The worked record of region app/billing, recorded under ticket 12.
Decision worked_record() {
  // Two tests compare against the golden file made from this record, so its texts, the golden and
  // the arguments in TheWorkedRecordTimeAside have to change together. supersedes, superseded_by
  // and kind stay at their defaults.
  return Decision{.id = 1,
                  .what = "Invoices are never edited after issue",
                  .why = "Corrections are new invoices, so totals stay auditable",
                  .about = {"Invoice", "issue_invoice"},
                  .at = "2026-03-04T05:06:07.123456Z",
                  .by = "ai",
                  .task = 12};
}

TEST(DecidedFiles, SlugsAndTheRegionsThatCannotKeepRecords) {
  EXPECT_EQ(region_file_slug("app/billing"), "app-billing");
  EXPECT_EQ(region_file_slug("web/app:ui\\core"), "web-app-ui-core");
  EXPECT_EQ(region_file_slug("Upper Case.v2 日本"), "Upper Case.v2 日本");
  EXPECT_EQ(region_file_slug(""), "");
  EXPECT_EQ(decided_region_dir("/p", "app/billing"), fs::path("/p/.gantrywell/decided/app-billing"));

  struct Case {
    std::string region;
    bool usable;
  };
  // The check looks at the slug, not the raw name: "/" turns into "-" and "./" into ".-", so both
  // can name a folder, while "." and ".." pass unchanged and are refused. The NUL case gives its
  // length of 7, since a plain literal would end at the NUL and be the usable name "nul".
  const Case cases[] = {
      {"app/billing", true}, {"/", true},           {"./", true},          {"...", true},
      {"", false},           {".", false},          {"..", false},         {"a\nb", false},
      {"a\rb", false},       {"tab\there", false},  {"del\x7f", false},    {std::string("nul\0cut", 7), false},
      {"bad\xff", false},    {"日本", true},
  };
  for (const Case& c : cases) EXPECT_EQ(decided_region_usable(c.region), c.usable) << c.region;
  // A handoff file may be named by an empty or dotted region; not by a control character.
  EXPECT_FALSE(region_name_unusable(""));
  EXPECT_FALSE(region_name_unusable(".."));
  EXPECT_TRUE(region_name_unusable("a\nb"));
}

TEST(DecidedFiles, StemFromIdAndTheHashedTexts) {
  Decision d = worked_record();
  std::string stem = decision_file_stem(d);
  EXPECT_TRUE(std::regex_match(stem, std::regex("0001-[0-9a-f]{8}"))) << stem;
  // about, supersedes, superseded_by and task are not hashed; the id is only the prefix.
  Decision other = d;
  other.about = {"Else"};
  other.supersedes = {4};
  other.superseded_by = 9;
  other.task = std::nullopt;
  other.id = 10000;
  // substr(5) drops "0001-" and leaves the eight hash digits. 10000 needs five digits, so the
  // prefix grows rather than being cut to four.
  EXPECT_EQ(decision_file_stem(other), "10000-" + stem.substr(5));
  // One character is appended to one hashed field at a time, on a fresh copy, so a field missing
  // from the hash shows up by itself. kind is empty in the worked record and goes from "" to "x".
  for (std::string Decision::*field : {&Decision::what, &Decision::why, &Decision::at, &Decision::by, &Decision::kind}) {
    Decision changed = d;
    changed.*field += "x";
    EXPECT_NE(decision_file_stem(changed), stem);
  }
  // Each text ends at its 0x01: moving a character across the border changes the stem.
  Decision shifted = d;
  shifted.what += shifted.why.front();
  // what now ends in "issueC" and why begins with "orrections"; joined without a separator, the
  // texts would be the same as before.
  shifted.why.erase(0, 1);
  EXPECT_NE(decision_file_stem(shifted), stem);
}

TEST(DecidedFiles, WorkedRecordByteForByte) {
  // The header lines follow the current language, so it is pinned before the text is compared with
  // the golden.
  i18n::ScopedThreadLanguage english(i18n::Language::En);
  EXPECT_EQ(decided_file_text("app/billing", worked_record()), golden("decided-app-billing.toml"));

  // The optional keys, one-element lists and a dead end.
  Decision d{.id = 3, .what = "w", .why = "y", .about = {"A"}, .supersedes = {2}, .superseded_by = 7,
             .at = "t", .by = "ai", .kind = std::string(kDeadEnd)};
  std::string text = decided_file_text("r", d);
  // Only the end is compared, which leaves the language-dependent header out. task is unset and so
  // has no line between by and kind.
  EXPECT_TRUE(text.ends_with("[[decision]]\nid = 3\nwhat = \"w\"\nwhy = \"y\"\nabout = [\"A\"]\nsupersedes = [2]\n"
                             "superseded_by = 7\nat = \"t\"\nby = \"ai\"\nkind = \"deadend\"\n"))
      << text;
  // Reading the text back compares every field through the defaulted ==, so a key that is written
  // but not read, or read into the wrong field, fails here.
  auto back = parse_decided_file(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, std::vector<Decision>{d});

  // The later scope is the one in force, so the same region now gets a Japanese header. It is
  // named there as app/billing, not by its slug.
  i18n::ScopedThreadLanguage japanese(i18n::Language::Ja);
  EXPECT_TRUE(decided_file_text("app/billing", d).starts_with("# 「app/billing」で決まったこと\n# `gantrywell decided`"));
}

// more lands after what and still inside the table, so it can add keys or open a further table.
// Values are pasted unescaped: a quote or backslash in what would change the TOML.
std::string rec(uint32_t id, const std::string& what, const std::string& more = "") {
  return "[[decision]]\nid = " + std::to_string(id) + "\nwhat = \"" + what + "\"\n" + more;
}

// Builds a dotted key of the given depth: 3 gives "a.a.a = 1". In TOML each dot opens another
// table, so a long key is enough to make very deep nesting. Anything below 1 still gives one
// level.
std::string deep_key(int levels) {
  std::string key = "a";
  for (int i = 1; i < levels; ++i) key += ".a";
  return key + " = 1\n";
}

// One set of files and what both readers should make of it for one region. load keeps superseded
// records and follows load order; live leaves them out and runs from the highest id down.
struct LoadCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // under .gantrywell/decided
  std::string region;
  std::vector<std::string> load;  // "id what", with " >N" when superseded by N
  std::vector<uint32_t> live;
};

// Folds superseded_by into the text, so a single string comparison checks id, text and
// replacement: record 4 replaced by 5 reads "4 d4 >5".
std::string shown(const Decision& d) {
  std::string s = std::to_string(d.id) + " " + d.what;
  if (d.superseded_by) s += " >" + std::to_string(*d.superseded_by);
  return s;
}

// Adds nothing to TestProject; TEST_F uses the class name as the suite name, so the loading tests
// get a group of their own.
class Loading : public TestProject {};

TEST_F(Loading, Cases) {
  // Several cases set file names against the expected order. Records 2 and 3 both supersede 1, and
  // a.toml with 3 comes first by name, yet load order puts 2 first, so 1 shows ">2". For equal ids
  // the at text decides: a missing one is empty and sorts before "x", giving "5 b" before "5 a".
  // 4294967295 is the last value a uint32_t holds, 4294967296 the first beyond it.
  const LoadCase cases[] = {
      {"no decided folder", {}, "r", {}, {}},
      {"file order is not load order",
       {{"r/0002-aaaa0000.toml", rec(2, "two")}, {"r/0001-bbbb0000.toml", rec(1, "one")}},
       "r",
       {"1 one", "2 two"},
       {2, 1}},
      {"a later record supersedes",
       {{"r/1.toml", rec(1, "one")}, {"r/2.toml", rec(2, "two", "supersedes = [1]\n")}},
       "r",
       {"1 one >2", "2 two"},
       {2}},
      {"the first in load order is the replacement",
       {{"r/a.toml", rec(3, "three", "supersedes = [1]\n")},
        {"r/b.toml", rec(2, "two", "supersedes = [1]\n")},
        {"r/c.toml", rec(1, "one")}},
       "r",
       {"1 one >2", "2 two", "3 three"},
       {3, 2}},
      {"a record naming itself stays live", {{"r/4.toml", rec(4, "four", "supersedes = [4]\n")}}, "r", {"4 four"}, {4}},
      {"duplicate ids load by time and both go when named",
       {{"r.toml", rec(5, "single", "at = \"2026-01-02\"\n")},
        {"r/5.toml", rec(5, "folder", "at = \"2026-01-01\"\n")},
        {"r/6.toml", rec(6, "six", "supersedes = [5]\n")}},
       "r",
       {"5 folder >6", "5 single >6", "6 six"},
       {6}},
      {"duplicate ids, both live", {{"r.toml", rec(5, "b")}, {"r/5.toml", rec(5, "a", "at = \"x\"\n")}}, "r",
       {"5 b", "5 a"}, {5, 5}},
      {"one bad table voids its file only",
       {{"r/bad.toml", rec(1, "good") + "[[decision]]\nid = -1\n"},
        {"r/ok.toml", rec(2, "kept")}},
       "r",
       {"2 kept"},
       {2}},
      {"an id past the unsigned 32-bit range voids its file",
       {{"r/big.toml", "[[decision]]\nid = 4294967296\n"}, {"r/max.toml", rec(4294967295u, "max")}},
       "r",
       {"4294967295 max"},
       {4294967295u}},
      {"a key twice voids its file", {{"r/twice.toml", rec(1, "a", "what = \"b\"\n")}, {"r/ok.toml", rec(2, "b")}}, "r",
       {"2 b"}, {2}},
      {"wrong types void their file",
       {{"r/a.toml", rec(1, "a", "about = \"Invoice\"\n")},
        {"r/b.toml", rec(2, "b", "supersedes = [\"1\"]\n")},
        {"r/c.toml", rec(3, "c", "task = \"12\"\n")},
        {"r/d.toml", rec(4, "d", "at = 2026-03-04T05:06:07Z\n")},
        {"r/e.toml", "decision = [1]\n"},
        {"r/f.toml", rec(6, "f")}},
       "r",
       {"6 f"},
       {6}},
      {"an empty table is a record with id 0", {{"r/0.toml", "[[decision]]\n"}, {"r/1.toml", rec(1, "one")}}, "r",
       {"0 ", "1 one"}, {1, 0}},
      {"a single [decision] table is not an array", {{"r/x.toml", "[decision]\nid = 1\n"}}, "r", {}, {}},
      {"only names with the extension toml are read",
       {{"r/notes.TOML", rec(1, "upper")},
        {"r/noext", rec(2, "none")},
        {"r/.toml", rec(3, "dot")},
        {"r/anything.toml", rec(4, "read")},
        {"r/sub.toml/5.toml", rec(5, "in a subfolder")},
        {"r/4.toml.tmp-1-2", rec(6, "a temporary file")}},
       "r",
       {"4 read"},
       {4}},
      {"unknown keys are ignored, documents without decision hold none",
       {{"r/a.toml", "title = 1\n" + rec(1, "a", "colour = \"red\"\n")}, {"r/b.toml", "[other]\nx = 1\n"}},
       "r",
       {"1 a"},
       {1}},
      {"a stored superseded_by stays, even naming no record", {{"r/1.toml", rec(1, "one", "superseded_by = 9\n")}}, "r",
       {"1 one >9"}, {}},
      {"web/ui and web:ui share web-ui", {{"web-ui/1.toml", rec(1, "shared")}}, "web:ui", {"1 shared"}, {1}},
      {"a copied record loads twice, single file first",
       {{"r/0001-x.toml", rec(1, "same")}, {"r.toml", rec(1, "same")}},
       "r",
       {"1 same", "1 same"},
       {1, 1}},
      {"supersession never crosses regions", {{"r/1.toml", rec(1, "one")}, {"s/2.toml", rec(2, "two", "supersedes = [1]\n")}},
       "r", {"1 one"}, {1}},
      {"an empty region would read every region's single file", {{"other.toml", rec(1, "other")}}, "", {}, {}},
      {"a region with a control character reads nothing", {{"a\tb/1.toml", rec(1, "tab")}}, "a\tb", {}, {}},
      {"a file nested past the bound is skipped", {{"r/deep.toml", rec(1, "deep", deep_key(50'000))}, {"r/2.toml", rec(2, "two")}},
       "r", {"2 two"}, {2}},
  };
  for (const LoadCase& c : cases) {
    // Many cases share region r, so records left from the case before would be loaded together
    // with this one's.
    fs::remove_all(root_ / ".gantrywell");
    for (const auto& [rel, text] : c.files) put(".gantrywell/decided/" + rel, text);
    std::vector<std::string> got;
    for (const Decision& d : load_decisions(root_, c.region)) got.push_back(shown(d));
    EXPECT_EQ(got, c.load) << c.name;
    std::vector<uint32_t> live;
    for (const Decision& d : live_decisions(root_, c.region)) live.push_back(d.id);
    EXPECT_EQ(live, c.live) << c.name;
  }
}

TEST_F(Loading, TheFolderAboveIsNeverRead) {
  // The slug ".." would make the region's folder .gantrywell itself.
  put(".gantrywell/x.toml", rec(1, "not a decided file"));
  // ".." with ".toml" appended is "...toml", the single file that region would have beside its
  // folder. Both places hold a valid record, so an empty result comes from refusing the name, not
  // from finding nothing.
  put(".gantrywell/decided/...toml", rec(2, "not a single file either"));
  EXPECT_TRUE(load_decisions(root_, "..").empty());
}

TEST_F(Loading, AFileOverTheLimitIsSkipped) {
  std::string record = rec(1, "big");
  // One TOML comment longer than the limit, so the texts stay valid wherever it is cut and size
  // alone decides.
  std::string padding = "# " + std::string(kMaxDecidedFileBytes, 'x') + "\n";
  // Lands exactly on the limit: 33 bytes of record, 1048542 of padding and the line break make
  // 1048576, which is still read. The next file is 39 bytes over and is skipped.
  put(".gantrywell/decided/r/1.toml", record + padding.substr(0, kMaxDecidedFileBytes - record.size() - 1) + "\n");
  put(".gantrywell/decided/r/2.toml", rec(2, "bigger") + padding);
  std::vector<uint32_t> ids;
  for (const Decision& d : load_decisions(root_, "r")) ids.push_back(d.id);
  EXPECT_EQ(ids, std::vector<uint32_t>{1});
}

TEST_F(Loading, NoLinkBelowTheRootIsFollowed) {
  // The root is a parameter because the same records are also read through a link to the project.
  auto ids = [&](const fs::path& root) {
    std::vector<uint32_t> out;
    for (const Decision& d : load_decisions(root, "r")) out.push_back(d.id);
    return out;
  };
  put("elsewhere/decided/r/9.toml", rec(9, "outside the data folder"));
  put("elsewhere/decided/r.toml", rec(8, "a single file outside"));
  put("inside.toml", rec(7, "a file of the project, linked"));
  put(".gantrywell/decided/r/1.toml", rec(1, "kept"));
  // Both links lead to a valid record 7, one inside the region's folder and one as its single
  // file, so following either would add a 7 to the result.
  fs::create_symlink(root_ / "inside.toml", root_ / ".gantrywell/decided/r/7.toml");
  fs::create_symlink(root_ / "inside.toml", root_ / ".gantrywell/decided/r.toml");
  EXPECT_EQ(ids(root_), std::vector<uint32_t>{1});  // a record file that is a link is skipped

  // The root itself may be reached through a link.
  fs::create_symlink(root_, root_.parent_path() / (root_.filename().string() + "-link"));
  EXPECT_EQ(ids(root_.parent_path() / (root_.filename().string() + "-link")), std::vector<uint32_t>{1});
  // This link lies beside the project folder, not in it, so the test removes it itself.
  fs::remove(root_.parent_path() / (root_.filename().string() + "-link"));

  // A linked region folder, decided folder or data folder holds no records.
  const std::pair<std::string, std::string> links[] = {
      {".gantrywell/decided/r", "elsewhere/decided/r"},
      {".gantrywell/decided", "elsewhere/decided"},
      {".gantrywell", "elsewhere"},
  };
  for (const auto& [at, to] : links) {
    // remove_all deletes a link itself and not what it points to, so elsewhere survives from one
    // round to the next.
    fs::remove_all(root_ / ".gantrywell");
    put(".gantrywell/decided/r/1.toml", rec(1, "kept"));
    // The real folder makes way for the link. If followed, the first link would give record 9 and
    // the other two 8 and 9, so an empty list shows that reading stopped at the link.
    fs::remove_all(root_ / at);
    fs::create_symlink(root_ / to, root_ / at);
    EXPECT_EQ(ids(root_), std::vector<uint32_t>{}) << at;
  }
}

TEST_F(Loading, ALargeRegionLoadsInTheSameOrderAsASmallOne) {
  // Forty records, named against their ids, every fifth superseding the one
  // before; then the same with enough comment to be parsed in parallel.
  auto write_region = [&](size_t padding) {
    fs::remove_all(root_ / ".gantrywell");
    for (uint32_t id = 1; id <= 40; ++id) {
      // Records 5, 10 and so on up to 40 each supersede the id just before, so 5 replaces 4.
      std::string more = id % 5 == 0 ? "supersedes = [" + std::to_string(id - 1) + "]\n" : "";
      std::string text = rec(id, "d" + std::to_string(id), more) + "# " + std::string(padding, 'x') + "\n";
      // Ids 1 to 40 become 99.toml down to 60.toml, so going by name meets them in reverse and the
      // sort has to put them right.
      put(".gantrywell/decided/r/" + std::to_string(100 - id) + ".toml", text);
    }
    // A second record 7 brings the total to 41 and ties with the first in id and at, so the stem
    // has to settle their order the same way in both runs.
    put(".gantrywell/decided/r.toml", rec(7, "single"));
    std::vector<std::string> got;
    for (const Decision& d : load_decisions(root_, "r")) got.push_back(shown(d));
    return got;
  };
  std::vector<std::string> small = write_region(0);
  // Stops here on a wrong count, since the checks below index into the list.
  ASSERT_EQ(small.size(), 41u);
  EXPECT_EQ(small.front(), "1 d1");
  EXPECT_EQ(small[3], "4 d4 >5");
  // 1048576 / 40 + 1 is 26215, and forty such paddings come to 1048600 bytes, just past the
  // threshold even without the records, while each file stays far below the size limit.
  EXPECT_EQ(write_region(kParallelDecidedBytes / 40 + 1), small);
}

TEST(DecidedFiles, SortHighestIdFirstKeepingOrderAmongEquals) {
  // 4294967295 taken as a signed 32-bit number would be -1 and sort last. b and e share an id, as
  // do a and c, so their order shows whether the sort is stable.
  std::vector<Decision> list{{.id = 1, .what = "a"}, {.id = 3, .what = "b"}, {.id = 1, .what = "c"},
                             {.id = 4294967295u, .what = "d"}, {.id = 3, .what = "e"}};
  sort_decisions(list);
  std::string order;
  for (const Decision& d : list) order += d.what;
  EXPECT_EQ(order, "dbeac");
}

TEST(DecidedFiles, DecisionRecordOfAnAnswer) {
  Decision d = worked_record();
  // nlohmann::json keeps object keys sorted, so the dumped text does not depend on the order in
  // which fields are added. kind is empty here and has no key, while superseded_by is present as
  // null.
  std::string text = nlohmann::json(encode_decision(d)).dump();
  EXPECT_EQ(text,
            R"({"about":["Invoice","issue_invoice"],"at":"2026-03-04T05:06:07.123456Z","by":"ai","id":1,)"
            R"("superseded_by":null,"supersedes":[],"task":12,)"
            R"("what":"Invoices are never edited after issue","why":"Corrections are new invoices, so totals stay auditable"})");
  d.kind = std::string(kDeadEnd);
  d.task = std::nullopt;
  d.superseded_by = 2;
  nlohmann::json j = encode_decision(d);
  EXPECT_EQ(j["kind"], "deadend");
  EXPECT_EQ(j["task"], nullptr);
  EXPECT_EQ(j["superseded_by"], 2);
}

// ---- recording ----------------------------------------------------------------

class Recording : public TestProject {
 protected:
  // Refusal texts are compared word for word, so English is set before a test body runs and holds
  // as long as the fixture lives.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};

  // The defaults make an ordinary decision: no names, nothing superseded, no ticket, empty kind. A
  // call can end in three ways, which the helpers below tell apart: an error, a list of problems
  // or the recorded Decision.
  core::Result<DecisionOutcome> record(std::string_view region, std::string_view what, std::string_view why,
                                       std::vector<std::string> about = {}, std::vector<uint32_t> supersedes = {},
                                       std::optional<int64_t> task = std::nullopt, std::string_view kind = "") {
    return record_decision(root_, region, what, why, about, supersedes, task, kind);
  }
  // Checks the error first and then which outcome is held, since reading the value of a failed
  // result or the wrong alternative is not allowed. Fatal ASSERTs need a void function, so a
  // failure is added and a default Decision with id 0 returned; the test itself goes on.
  Decision recorded(const core::Result<DecisionOutcome>& r) {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().detail_text());
    if (!r || !std::holds_alternative<Decision>(*r)) {
      ADD_FAILURE() << "refused";
      return {};
    }
    return std::get<Decision>(*r);
  }
  // Counterpart of recorded: here a written decision is the failure. Problems come back as display
  // text in the order they were reported, so tests compare both wording and order.
  std::vector<std::string> refused(const core::Result<DecisionOutcome>& r) {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().detail_text());
    if (!r || !std::holds_alternative<std::vector<DecidedProblem>>(*r)) {
      ADD_FAILURE() << "recorded";
      return {};
    }
    return decided_problem_text(std::get<std::vector<DecidedProblem>>(*r));
  }
  std::vector<uint32_t> live(std::string_view region) {
    std::vector<uint32_t> ids;
    for (const Decision& d : live_decisions(root_, region)) ids.push_back(d.id);
    return ids;
  }
  // Takes the folder's slug, app-billing rather than app/billing. Every entry counts, so a
  // leftover temporary or lock file raises the number. A missing folder gives 0, because the
  // iterator would throw on it.
  size_t files_in(std::string_view slug) {
    fs::path dir = root_ / ".gantrywell/decided" / slug;
    if (!fs::exists(dir)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
};

TEST_F(Recording, TheWorkedRecordTimeAside) {
  Decision d = recorded(record("app/billing", "  Invoices are never edited after issue ",
                               "Corrections are new invoices, so totals stay auditable", {"Invoice", "issue_invoice"},
                               {}, 12));
  EXPECT_EQ(d.id, 1u);
  EXPECT_EQ(d.what, "Invoices are never edited after issue");  // trimmed, and hashed trimmed
  EXPECT_EQ(d.by, "ai");
  EXPECT_TRUE(std::regex_match(d.at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)"))) << d.at;
  // The stem hashes at, so the file name changes from run to run and is worked out from the
  // returned record.
  fs::path file = root_ / ".gantrywell/decided/app-billing" / (decision_file_stem(d) + ".toml");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(files_in("app-billing"), 1u);  // no temporary file left beside it
  // The golden holds the fixed time of worked_record, so time_aside has to bring this run's time
  // to that same text first.
  EXPECT_EQ(time_aside(get(".gantrywell/decided/app-billing/" + decision_file_stem(d) + ".toml")),
            golden("decided-app-billing.toml"));
  // The record handed to the caller equals the one a later load reads, field for field.
  EXPECT_EQ(load_decisions(root_, "app/billing"), std::vector<Decision>{d});
}

TEST_F(Recording, NumbersFollowTheHighestIdOfAnyRecord) {
  put(".gantrywell/decided/r/a.toml", rec(1, "one"));
  put(".gantrywell/decided/r/b.toml", rec(3, "three", "supersedes = [1]\n"));
  // Two records exist and 2 is free, yet the new id is 3 + 1 = 4: the highest id counts, not the
  // number of records or a gap.
  Decision d = recorded(record("r", "four", "y"));
  EXPECT_EQ(d.id, 4u);
  // Empty lists are written out as [], whereas an unset task has no key at all.
  EXPECT_TRUE(get(".gantrywell/decided/r/" + decision_file_stem(d) + ".toml").find("\nabout = []\nsupersedes = []\n") !=
              std::string::npos);
  EXPECT_TRUE(get(".gantrywell/decided/r/" + decision_file_stem(d) + ".toml").find("task") == std::string::npos);
}

TEST_F(Recording, EveryProblemAtOnceAndNothingWritten) {
  put(".gantrywell/decided/r/2.toml", rec(2, "Invoices are immutable", "why = \"audit\"\nabout = [\"Invoice\"]\n"));
  // Spaces alone count as no text, since what is trimmed. Decision 9 does not exist; 2 does and is
  // superseded by this request, so its claim on Invoice raises no problem.
  EXPECT_EQ(refused(record("r", "   ", "", {"Invoice", "Other", "Invoice"}, {9, 2})),
            (std::vector<std::string>{
                "You did not say what you decided.",
                "You did not say why. That is the part the next person reads.",
                "There is no decision #9.",
            }));
  std::string already =
      "This has already been decided for \"Invoice\". To decide again, name the prior one with `--supersedes <id>`:\n"
      "    #2  Invoices are immutable  （audit）";
  // Invoice is named twice and reported twice, once per entry of about; Other has no holder and
  // adds nothing.
  EXPECT_EQ(refused(record("r", "w", "y", {"Invoice", "Other", "Invoice"})),
            (std::vector<std::string>{already, already}));
  // The one file is the 2.toml put there above; neither refusal added another.
  EXPECT_EQ(files_in("r"), 1u);
}

TEST_F(Recording, SupersedingLiftsAClaimAndDeadEndsAreApart) {
  put(".gantrywell/decided/r/2.toml", rec(2, "Invoices are immutable", "why = \"audit\"\nabout = [\"Invoice\"]\n"));
  // A dead end is only blocked by dead ends.
  Decision dead = recorded(record("r", "tried editing in place", "locks", {"Invoice"}, {}, std::nullopt, kDeadEnd));
  EXPECT_EQ(dead.id, 3u);
  EXPECT_EQ(dead.kind, "deadend");
  // Dead end 3 now holds Invoice among the dead ends, so a second one about it is refused.
  EXPECT_EQ(refused(record("r", "again", "y", {"Invoice"}, {}, std::nullopt, kDeadEnd)).size(), 1u);

  // Superseding 2 frees Invoice. Dead end 3 is about the same name but does not stand in the way
  // of an ordinary decision.
  Decision next = recorded(record("r", "Invoices may be voided", "refunds", {"Invoice"}, {2}));
  EXPECT_EQ(next.id, 4u);
  EXPECT_EQ(live("r"), (std::vector<uint32_t>{4, 3}));
  // A superseded holder no longer blocks, a live one does; naming one already
  // superseded again is allowed.
  EXPECT_EQ(refused(record("r", "x", "y", {"Invoice"})).size(), 1u);
  // 2 was already replaced by 4, so the claim to lift is that of 4, the live holder. The refused
  // request before took no number, so this one gets 5.
  Decision again = recorded(record("r", "Invoices are immutable again", "audit", {"Invoice"}, {2, 4}));
  EXPECT_EQ(again.id, 5u);
  EXPECT_EQ(live("r"), (std::vector<uint32_t>{5, 3}));
}

TEST_F(Recording, NoNumberAfterTheHighestThereIs) {
  put(".gantrywell/decided/r/max.toml", rec(4294967295u, "last"));
  // One more than 4294967295 would wrap to 0 in a uint32_t, so the request is refused. This comes
  // as a problem to show the caller, not as an error.
  EXPECT_EQ(refused(record("r", "w", "y")),
            std::vector<std::string>{
                "Decision #4294967295 has the highest number there is; this part cannot number another decision."});
  EXPECT_EQ(files_in("r"), 1u);
}

TEST_F(Recording, RegionsThatCannotNameAFolderAreRefusedBeforeAnything) {
  // These names give an Io error instead of a list of problems, though the what and why passed
  // with them are fine. The NUL name needs its explicit length of 3 to keep the part after the
  // NUL.
  for (std::string region : {std::string(""), std::string("."), std::string(".."), std::string("a\nb"),
                             std::string("x\0y", 3), std::string("bad\xff")}) {
    auto r = record(region, "w", "y");
    ASSERT_FALSE(r.has_value()) << region;
    EXPECT_EQ(r.error().kind, core::ErrorKind::Io);
    EXPECT_EQ(r.error().detail_text(), i18n::lookup_message("decided.bad-region"));
  }
  // The refusal comes before the data folder is made, so the project is left without one.
  EXPECT_FALSE(has(".gantrywell"));
}

// Requests at once take turns on the region's folder: each reads every
// decision written before it, so ids stay unique and a name is claimed once.
TEST_F(Recording, RequestsAtOnceTakeTurns) {
  constexpr int kRequests = 16;
  // One slot per request, made beforehand so that the threads write to separate elements and need
  // no lock. Each starts as an error, so a slot left unfilled fails the check below.
  std::vector<core::Result<DecisionOutcome>> outcomes(kRequests, std::unexpected(core::CoreError::io(0)));
  {
    // The jthreads join at the end of this block, so outcomes is read only after every request has
    // finished.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kRequests; ++i) {
      // i is captured by value because the loop goes on changing it while the threads run.
      threads.emplace_back([&, i] {
        // Every other request claims the same name; the rest a name of their own.
        std::string name = i % 2 == 0 ? "Engine" : "Other" + std::to_string(i);
        outcomes[i] = record_decision(root_, "r", "use engine " + std::to_string(i), "y", {name}, {}, std::nullopt, "");
      });
    }
  }
  size_t written = 0, refusals = 0;
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome.has_value()) << outcome.error().detail_text();
    (std::holds_alternative<Decision>(*outcome) ? written : refusals) += 1;
  }
  // The even i from 0 to 14 make 8 claims on Engine, of which one wins and 7 are refused. The 8
  // odd ones have names of their own, so 8 + 1 = 9 are written. Which Engine request wins is left
  // open.
  EXPECT_EQ(written, 9u);
  EXPECT_EQ(refusals, 7u);
  std::vector<uint32_t> ids;
  size_t claims = 0;
  for (const Decision& d : load_decisions(root_, "r")) {
    ids.push_back(d.id);
    claims += d.about == std::vector<std::string>{"Engine"} ? 1 : 0;
  }
  // The ids have no gaps, as a refused request uses up no number.
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(claims, 1u);
  EXPECT_EQ(files_in("r"), 9u);  // the lock adds no file of its own
}

// The folder's lock is taken without following links, and whoever takes it
// clears what a killed writer left.
TEST_F(Recording, TheRegionFolderIsLockedWhereItIs) {
  // Named like the temporary file of a writer that stopped partway. It does not end in .toml, so
  // it is not loaded and the new record gets id 1; the file count of 1 shows that it was removed.
  put(".gantrywell/decided/r/0001-0badf00d.toml.tmp-4242-7", "[[decision]]\nid = ");
  Decision d = recorded(record("r", "w", "y"));
  EXPECT_EQ(d.id, 1u);
  EXPECT_EQ(files_in("r"), 1u);

  extract::testing::TestTree outside;
  // The region's folder is a link to an existing folder outside the project. Recording has to fail
  // on it, and the outside folder staying empty shows that nothing was written through the link.
  tree_.symlink(outside.root().string(), ".gantrywell/decided/linked");
  auto r = record("linked", "w", "y");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, core::ErrorKind::Io);
  EXPECT_TRUE(fs::is_empty(outside.root()));
}

TEST_F(Recording, AFolderThatCannotBeMadeIsAnIoError) {
  // With a plain file at this path, no region folder can be created below it.
  put(".gantrywell/decided", "a file where the folder goes");
  auto r = record("r", "w", "y");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, core::ErrorKind::Io);
}

}  // namespace
}  // namespace gw::engine
