/*
 * Checks the facts cache from its text forms up to the database. The codec tests pass one sample
 * row through the JSON or packed writer and back through the matching reader, then feed each
 * reader input that is almost valid to pin down what it refuses. The last test saves rows into a
 * real store, damages some with plain SQL and looks at which ones a load gives back. The order of
 * its saves and updates matters, since each builds on the table left by the one before.
 */
#include "gw/store/cache.h"

#include <limits>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"

namespace gw::store {
namespace {

using core::testing::TestTree;

// Only the stamp, path and hash differ between rows; the facts are the same for every path, so a
// test can rebuild a row's facts from its path alone.
extract::FactsRow row(std::string path, uint64_t mtime, uint64_t size) {
  extract::FactsRow r;
  r.stamp = {mtime, size};
  r.path = std::move(path);
  // The quote and backslash need escaping in JSON. The values stand in the order specifier, line,
  // used symbols, kind, which is not the order of the JSON keys.
  r.imports = {{"./b\"q\\", 3, 2, extract::ImportKind::TypeOnly}, {"os|os.path", 1, 1, extract::ImportKind::Import}};
  r.mods = {"net", "日本"};
  // Hashes the member, because the parameter was moved from above and its content can no longer be
  // relied on.
  r.hash = core::blake3(r.path);
  r.nonliteral = 4;
  r.loc = 17;
  return r;
}

TEST(FactsJson, RoundTripsAndIsCompact) {
  extract::FactsRow r = row("a.ts", 1, 2);
  std::string json = facts_json(r.imports, r.mods, r.nonliteral, r.loc, r.hash);
  EXPECT_TRUE(json.starts_with(R"({"imports":[{"specifier":"./b\"q\\","used_symbols":2,"kind":"TypeOnly","line":3},)"))
      << json;
  // Holds only while no sample string contains a space itself.
  EXPECT_EQ(json.find(' '), std::string::npos);
  auto back = parse_facts_json(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (extract::CachedFacts{r.imports, r.mods, r.nonliteral, r.loc, r.hash}));
}

TEST(FactsJson, InvalidUtf8IsWrittenLossilyNotThrown) {
  extract::FactsRow r = row("a.ts", 1, 2);
  r.mods = {"a\xff"};
  std::string json = facts_json(r.imports, r.mods, r.nonliteral, r.loc, r.hash);
  auto back = parse_facts_json(json);
  ASSERT_TRUE(back) << json;
  // 0xFF never occurs in UTF-8, so it comes back as U+FFFD, three bytes for one; such a name does
  // not survive the round trip unchanged.
  EXPECT_EQ(back->mods, std::vector<std::string>{"a\xEF\xBF\xBD"});
}

TEST(FactsJson, StrictReading) {
  std::string h;
  // Gives "0,1,...,31". The first number is a single digit, so h.substr(1) cuts exactly that
  // number and a case can put another in its place, still with 32 in all.
  for (int i = 0; i < 32; ++i) h += (i ? "," : "") + std::to_string(i);
  // An empty hash argument selects the valid list, and extra lands after the hash array, so it has
  // to bring its own leading comma.
  auto doc = [&](std::string imports, std::string extra = "", std::string hash = "") {
    return "{\"imports\":" + imports + ",\"mods\":[],\"nonliteral\":0,\"loc\":1,\"hash\":[" +
           (hash.empty() ? h : hash) + "]" + extra + "}";
  };
  std::string good_import = R"([{"line":1,"kind":"Import","used_symbols":1,"specifier":"x"}])";
  struct Case {
    std::string text;
    bool ok;
  };
  // Unknown keys are accepted whatever they nest, while a known key may appear once only. The
  // numeric cases sit one past the limit: 256 for a byte, 65536 for 16 bits, 4294967296 for 32
  // bits.
  const Case cases[] = {
      {doc("[]"), true},
      {doc(good_import), true},  // keys in any order
      {doc("[]", ",\"extra\":{\"deep\":[1,{\"x\":2}]}"), true},
      {doc("[]") + "  \n", true},
      {doc("[]", ",\"loc\":2"), false},  // a repeated key
      {doc("[]", "", "1,2,3"), false},   // 31 numbers short
      {doc("[]", "", h + ",5"), false},  // 33 numbers
      {doc("[]", "", "256" + h.substr(1)), false},
      {doc(R"([{"line":1,"kind":"import","used_symbols":1,"specifier":"x"}])"), false},
      {doc(R"([{"line":1,"kind":"Import","used_symbols":65536,"specifier":"x"}])"), false},
      {doc(R"([{"line":1,"kind":"Import","specifier":"x"}])"), false},
      {doc(R"([{"line":1,"kind":"Import","used_symbols":1,"specifier":"x","line":2}])"), false},
      {doc(R"([{"line":-1,"kind":"Import","used_symbols":1,"specifier":"x"}])"), false},
      {doc(R"([{"line":1.5,"kind":"Import","used_symbols":1,"specifier":"x"}])"), false},
      {"{\"imports\":[],\"mods\":[],\"nonliteral\":0,\"hash\":[" + h + "]}", false},  // no loc
      {doc("[]") + "x", false},
      {"", false},
      {"[]", false},
      {doc("{}"), false},
      // Records are objects only: the array form of the same fields is refused.
      {doc(R"([["x",1,"Import",1]])"), false},
      {"[[],[],0,1,[" + h + "]]", false},
      {"{\"imports\":[],\"mods\":[],\"nonliteral\":4294967296,\"loc\":1,\"hash\":[" + h + "]}", false},
      {"{\"imports\":[],\"mods\":[1],\"nonliteral\":0,\"loc\":1,\"hash\":[" + h + "]}", false},
      {"{\"imports\":[],\"mods\":\"net\",\"nonliteral\":0,\"loc\":1,\"hash\":[" + h + "]}", false},
      {doc("[]", "", "-1" + h.substr(1)), false},
      {doc("[]", "", "0.0" + h.substr(1)), false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_facts_json(c.text).has_value(), c.ok) << c.text;
}

TEST(FactsJson, MtimeText) {
  EXPECT_EQ(parse_mtime_text("+123"), 123);
  EXPECT_EQ(parse_mtime_text("-5"), -5);
  EXPECT_EQ(parse_mtime_text("170141183460469231731687303715884105727").has_value(), true);
  EXPECT_FALSE(parse_mtime_text("170141183460469231731687303715884105728"));
  // The negative range reaches one further than the positive, so this magnitude is valid only with
  // the minus sign.
  EXPECT_EQ(parse_mtime_text("-170141183460469231731687303715884105728"), std::numeric_limits<__int128>::min());
  EXPECT_FALSE(parse_mtime_text("-170141183460469231731687303715884105729"));
  // About ten times the maximum, which overflows even an unsigned 128-bit accumulator.
  EXPECT_FALSE(parse_mtime_text("1701411834604692317316873037158841057270"));
  EXPECT_FALSE(parse_mtime_text(" 1"));
  EXPECT_FALSE(parse_mtime_text(""));
  EXPECT_FALSE(parse_mtime_text("-"));
  EXPECT_FALSE(parse_mtime_text("1e3"));
}

TEST(PackedFacts, RoundTripsWhatTheJsonFormGivesBack) {
  extract::FactsRow r = row("a.rs", 1, 2);
  r.mods.push_back("a\xff");
  // Edge values together: an empty specifier and the largest symbol count that fits 16 bits.
  r.imports.push_back({"", 7, 65535, extract::ImportKind::Contains});
  for (auto marker : {extract::TestMarker::Unknown, extract::TestMarker::Absent, extract::TestMarker::Present}) {
    auto back = unpack_facts(packed_facts(r.imports, r.mods, r.nonliteral, r.loc, r.hash, marker));
    ASSERT_TRUE(back);
    auto json = parse_facts_json(facts_json(r.imports, r.mods, r.nonliteral, r.loc, r.hash));
    ASSERT_TRUE(json);
    // The JSON text carries no marker, so it is set by hand before the two results can be equal.
    json->test_marker = marker;
    EXPECT_EQ(*back, *json);
  }
}

// Every cut of a packed record, a byte too many, another tag and each field
// out of its range are refused, never half read.
TEST(PackedFacts, StrictReading) {
  extract::FactsRow r = row("a.ts", 1, 2);
  std::string good = packed_facts(r.imports, r.mods, r.nonliteral, r.loc, r.hash, extract::TestMarker::Absent);
  ASSERT_TRUE(unpack_facts(good));
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(unpack_facts(good.substr(0, n))) << n;
  EXPECT_FALSE(unpack_facts(good + '\0'));
  // Swaps the four-byte tag and keeps the body valid, so the tag alone causes the refusal.
  EXPECT_FALSE(unpack_facts("GWf2" + good.substr(4)));
  // One import whose fields are written by hand: kind 5 and 65536 symbols are out of range.
  auto one = [](uint8_t used_lo, uint8_t used_hi, uint8_t kind) {
    std::string s = "GWf1";
    s += '\x01';             // one import
    s += '\x01';             // specifier of one byte
    s += 'x';
    s += static_cast<char>(used_lo);
    // A count below 128 takes one byte; a zero written after it would be read as the kind.
    if (used_hi != 0) s += static_cast<char>(used_hi);
    s += static_cast<char>(kind);
    s += '\x03';             // line
    s += '\x00';             // no mods
    s += '\x00';             // nonliteral
    s += '\x01';             // loc
    s += '\x00';             // marker
    s += std::string(32, '\x07');
    return s;
  };
  // Kind 4 is the highest accepted.
  EXPECT_TRUE(unpack_facts(one(2, 0, 4)));
  EXPECT_FALSE(unpack_facts(one(2, 0, 5)));
  EXPECT_TRUE(unpack_facts(one(0xFF, 0x7F, 0)));  // 16383 symbols, in two bytes
  std::string big = one(0, 0, 0);
  // Replaces the single zero count after the specifier. Seven bits per byte, lowest first: 0 + 0 +
  // 4 * 16384 = 65536.
  big.replace(big.find('x') + 1, 1, "\x80\x80\x04");  // used_symbols 65536
  EXPECT_FALSE(unpack_facts(big));
}

class CacheTest : public ::testing::Test {
 protected:
  TestTree tree_;
};

TEST_F(CacheTest, SaveAndLoadSkipBadRows) {
  auto c = open_store(tree_.root());
  ASSERT_TRUE(c);
  EXPECT_TRUE(load_file_facts(*c).empty());
  save_file_facts(*c, {row("a.ts", 10, 20), row("b.ts", 11, 21)});
  save_file_facts(*c, {row("a.ts", 12, 22)});  // replaced by path
  // The columns packed and extraction stay NULL here. SQLite keeps 'big' as text in an INTEGER
  // column, so the insert succeeds and the bad size only shows on reading.
  ASSERT_TRUE(c->exec(
      "INSERT INTO file_facts(path, mtime_ns, size, content_hash, loc, facts) VALUES ('bad-json.ts', '1', 1, x'00', 1, '{}');"
      "INSERT INTO file_facts(path, mtime_ns, size, content_hash, loc, facts) VALUES ('bad-mtime.ts', ' 1', 1, x'00', 1, '{}');"
      "INSERT INTO file_facts(path, mtime_ns, size, content_hash, loc, facts) VALUES ('bad-size.ts', '1', 'big', x'00', 1, '{}');"));
  // A row of the older form: the JSON text alone (version 0 whatever it names).
  {
    extract::FactsRow old = row("b.ts", 11, 21);
    // The extraction column keeps the version from the first save, so the 0 expected below must
    // come from reading the JSON form, not from the column.
    auto st = c->prepare("UPDATE file_facts SET packed = NULL, facts = ?1 WHERE path = 'b.ts'");
    ASSERT_TRUE(st);
    // The temporary string may die after this statement because bind has SQLite copy the text.
    ASSERT_TRUE(st->bind(1, std::string_view(facts_json(old.imports, old.mods, old.nonliteral, old.loc, old.hash))));
    ASSERT_TRUE(st->run());
  }
  // Rows are written without the JSON text: one that lost its packed form has nothing.
  save_file_facts(*c, {row("c.ts", 13, 23)});
  ASSERT_TRUE(c->exec("UPDATE file_facts SET packed = NULL WHERE path = 'c.ts'"));
  auto map = load_file_facts(*c);
  // Six rows are in the table; the three inserted by hand and c.ts drop out.
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("a.ts").second.extraction, extract::kExtractionVersion);
  EXPECT_EQ(map.at("a.ts").first, (extract::FileStamp{12, 22}));
  EXPECT_EQ(map.at("b.ts").second.loc, 17u);
  EXPECT_EQ(map.at("b.ts").second.extraction, 0u);
}

}  // namespace
}  // namespace gw::store
