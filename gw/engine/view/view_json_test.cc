// Tests of the screen data: the two JSON renderings, their key orders, nulls and omissions.
#include "gw/engine/view/view_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gw/core/json.h"

namespace gw::engine {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Strings = std::vector<std::string>;

/// A model that reaches every null and omission of the screen data.
ViewModel fixture() {
  // The tests below look for exact pieces of text made from these values, so changing one here can
  // break an expectation further down.
  ViewModel v;
  // The tab must come out escaped as \t, while the Japanese text goes out as it stands; the empty
  // description must still be written as "".
  v.project = {"tab\there 日本語", ""};
  v.signal = "caution";
  v.headline = "now";
  v.cause = "";
  v.next = "next";
  v.observations = {3, kObservationsNeeded, false};
  v.measurement.files = 12;
  v.measurement.total_pairs = 144;
  // JSON has no NaN, so both renderings have to show null here.
  v.measurement.coverage = std::nan("");
  // A whole number in a double field: it must print as 1.0, not as 1.
  v.measurement.propagation = 1;
  v.measurement.cyclic_ratio = 0.25;
  ViewModule ui{"ui", "ui", "draws", 3, {"src/ui/index.ts"}, 0, 0, true};
  // The second terrace has no modules, which covers the empty array inside a list.
  v.terraces = {Terrace{"app", "", {ui}}, Terrace{"empty", "nothing here", {}}};
  v.unplaced = {ViewModule{"loose", "loose", "", 0, {}, 0, 0, false}};
  v.orphans = {"tools/x.ts"};
  v.flows = {Flow{"ui", "core", 3, FlowKind::Gate}};
  v.contributors = {Contributor{"src/core/a.ts", "", 4, 0, 7, 1.0}};
  v.problems = {Problem{"stop", "wall", "t", "d", "i", {"core", "ui"}, {"src/ui/a.ts", "src/core/b.ts"}}};
  v.history = {HistoryPoint{100, 12, 0.5, 1, 0}, HistoryPoint{200, 13, 0.125, 0, 2}};
  v.changes = ChangeSet{"HEAD", true, 2, false, true, {ChangeRow{"src/a.ts", "f", "◆", false, true, 0}}};
  // One pair is absent and the other present, so a single row shows both "guards":null and
  // "branches":[2,1].
  v.copies = {CopyPair{"a.ts", "f", 3, "b.ts", "g", 9, 0.9, std::nullopt, std::pair(2u, 1u)}};
  v.ready = true;
  v.seen = std::nullopt;

  // This record leaves its optional fields unset and so gives the nulls of a stopped row.
  StoppedEntry open;
  open.id = 7;
  open.kind = "layer-breach";
  open.opened_ts = 50;
  open.what = "ui uses infra";
  open.against = Against{"layers", "ui", "", {Decided{4, "keep", "why"}}};
  open.reach = Reach{"src/infra/db.ts", 2, {"a.ts"}, std::nullopt};
  // Starts as a copy of the open record and then fills the optional fields, so the same keys are
  // seen once as null and once with values.
  StoppedEntry fixed = open;
  fixed.id = 6;
  fixed.opened_sha = "abc123";
  fixed.closed_ts = 60;
  fixed.outcome = store::Outcome::Fixed;
  fixed.attempt = Attempt{"src/ui/a.ts", "HEAD", {"import x"}, true};
  fixed.reach.together = 1.5;
  fixed.certainty = Certainty::Exact;
  fixed.certainty_text = "exact";
  fixed.removed = {"import x"};
  v.stopped = {open, fixed};
  v.doctor.root = "proj";
  v.doctor.checks.push_back(DoctorCheck{"spec", "Spec", "found", "", Verdict::Ok});  // no fix: no key
  v.doctor.checks.push_back(DoctorCheck{"hooks", "Hooks", "none", "install them", Verdict::Bad});
  v.doctor.bad = 1;
  // An empty tally has no first and no last, so neither key may appear in the gate object.
  v.gate = GateTally{};
  Note stop;
  stop.at = "2026-01-02T03:04:05Z";
  stop.answer = GuardAnswer::Deny;
  stop.tool = "Write";
  v.gate_stops = {stop};
  v.stopped_tally = StoppedSummary{{}, 2, 1, 1, 0, 0, 1};

  TeamRegion live_no_ticket;
  live_no_ticket.name = "core";
  // Live work without a ticket: the live object is written, but without that key. The other region
  // has no live work at all.
  live_no_ticket.live = LiveWork{std::nullopt, "", false, 0, 2, 30, 400};
  live_no_ticket.seat.x = 1.0;  // only x: neither is written
  TeamRegion placed;
  placed.name = "ui";
  placed.wave = 1;
  placed.seat = TeamSeat{"s", "a", "t", "g", 2.0, 3.5};
  v.team.available = true;
  v.team.regions = {live_no_ticket, placed};
  v.team.waves = {{"core"}, {"ui"}};
  v.team.max_parallel = 1;
  v.lang = "en";
  v.langs = {ViewLanguage{"en", "English"}, ViewLanguage{"ja", "日本語"}};
  // Listed out of order on purpose of the check: the std::map puts screen.a before screen.b.
  v.i18n = {{"screen.b", "B"}, {"screen.a", "A\tx"}};
  v.elapsed_ms = 42;
  return v;
}

std::string text_of(const ViewModel& v) {
  std::string out;
  // A failed expectation is recorded but does not stop the test, so the text is still returned to
  // the caller.
  EXPECT_TRUE(write_view_json(v, out));
  return out;
}

// Walks with iterators because they offer key(). The order is that of the container: sorted for
// json, as written for ordered_json.
Strings keys_of(const auto& object) {
  Strings out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(ViewJson, BothRenderingsGiveTheSameDocument) {
  ViewModel v = fixture();
  auto value = encode_view(v);
  ASSERT_TRUE(value);
  // Read back with sorted keys, as `jq -S` would.
  EXPECT_EQ(core::json_compact(json::parse(text_of(v))), core::json_compact(*value));

  // A default model takes the paths the fixture does not, such as empty lists and a team without
  // regions.
  ViewModel empty;
  auto empty_value = encode_view(empty);
  ASSERT_TRUE(empty_value);
  EXPECT_EQ(core::json_compact(json::parse(text_of(empty))), core::json_compact(*empty_value));
}

TEST(ViewJson, TopLevelKeysComeInByteOrderAsValueAndInTableOrderAsText) {
  ViewModel v = fixture();
  EXPECT_EQ(keys_of(*encode_view(v)),
            (Strings{"cause", "changes", "contributors", "copies", "doctor", "elapsed_ms", "flows", "gate",
                     "gate_stops", "headline", "history", "i18n", "lang", "langs", "measurement", "next",
                     "observations", "orphans", "problems", "project", "ready", "seen", "signal", "stopped",
                     "stopped_tally", "team", "terraces", "unplaced"}));
  // ordered_json keeps the order of the parsed text; plain json would sort the keys and hide a
  // wrong order.
  EXPECT_EQ(keys_of(ordered_json::parse(text_of(v))),
            (Strings{"project", "signal", "headline", "cause", "next", "observations", "measurement", "terraces",
                     "unplaced", "orphans", "flows", "contributors", "problems", "history", "changes", "copies",
                     "ready", "seen", "stopped", "doctor", "gate", "gate_stops", "stopped_tally", "team", "lang",
                     "langs", "i18n", "elapsed_ms"}));
}

TEST(ViewJson, NullsAndOmissionsAsTheScreenReadsThem) {
  std::string text = text_of(fixture());
  // The pieces are raw fragments with their punctuation, so they pin the order of neighbouring
  // keys too. The brace after "share":1.0, for example, shows that no key follows it.
  const std::vector<std::string> present = {
      R"("project":{"name":"tab\there 日本語","description":""})",
      R"("seen":null)",
      R"("coverage":null)",
      R"("propagation":1.0,)",
      R"("share":1.0})",
      R"("guards":null,"branches":[2,1])",
      R"("opened_sha":null,"closed_ts":null,"outcome":null)",
      R"("attempt":null)",
      R"("opened_sha":"abc123","closed_ts":60,"outcome":"fixed")",
      R"("together":1.5)",
      R"("gate":{"calls":0,"stops":0})",
      R"("gate_stops":[{"at":"2026-01-02T03:04:05Z","when":"before","answer":"deny","tool":"Write"}])",
      R"("live":{"task":"","failed":false,"attempts":0,"runs":2,"tokens":30,"cost_micro":400})",
      R"("seat":{"name":"","agent":"","task":"","group":""})",
      R"("seat":{"name":"s","agent":"a","task":"t","group":"g","x":2.0,"y":3.5})",
      R"("i18n":{"screen.a":"A\tx","screen.b":"B"})",
      R"("mark":"◆")",
      R"("elapsed_ms":42})",
      R"("doctor":{"checks":[{"id":"spec","name":"Spec","verdict":"ok","says":"found"},)",
      R"({"id":"hooks","name":"Hooks","verdict":"bad","says":"none","fix":"install them"}],)",
      R"("sources":{"docs":[]},"bad":1,"warn":0,"root":"proj"})",
  };
  for (const std::string& piece : present) EXPECT_NE(text.find(piece), std::string::npos) << piece;
  // Looked up in the parsed team object, because the fixture also uses why as the text of a
  // decision, which a search of the whole text could hit.
  EXPECT_FALSE(json::parse(text)["team"].contains("why"));
  EXPECT_EQ(text.find("\"ticket\""), std::string::npos);
}

TEST(ViewJson, ElapsedBeyondSixtyFourBitsFailsOnlyAsAValue) {
  ViewModel v;
  // The cast has to come before the addition: in 64 bits the sum would wrap to 0 and encode_view
  // would succeed.
  v.elapsed_ms = static_cast<unsigned __int128>(std::numeric_limits<uint64_t>::max()) + 1;
  EXPECT_FALSE(encode_view(v));
  std::string text = text_of(v);
  // The closing brace in the piece also shows that elapsed_ms is the last key and that no digit
  // was cut off.
  EXPECT_NE(text.find(R"("elapsed_ms":18446744073709551616})"), std::string::npos);
}

TEST(ViewJson, DictionaryKeepsItsKeysInByteOrder) {
  // Byte order puts capitals first: A is 0x41, a is 0x61 and b is 0x62, so screen.A leads although
  // it is given second.
  json d = encode_dictionary({{"screen.b", "2"}, {"screen.A", "1"}, {"screen.a", "3"}});
  EXPECT_EQ(core::json_compact(d), R"({"screen.A":"1","screen.a":"3","screen.b":"2"})");
}

}  // namespace
}  // namespace gw::engine
