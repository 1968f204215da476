/*
 * Exercises the trace intake from its small helpers up to whole exports posted into a real ledger.
 * The first tests call span classification, token counts, attribute lookup and path matching on
 * hand-built records, with no database. The fixture tests encode an export as protobuf bytes, post
 * it through `ingest_traces` or `collect_op`, and compare the returned counts with the rows then
 * read back. Those rows come out as quoted text, so a whole table compares as a list of strings.
 * Row ids appear in the expected strings, which makes the order of spans within an export part of
 * what is checked.
 */
#include "gw/ledger/collect.h"

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "gw/core/envelope.h"
#include "gw/history/test_repo.h"
#include "gw/i18n/catalog.h"
#include "gw/ledger/deflate_testing.h"
#include "gw/ledger/wire_testing.h"
#include "gw/store/db.h"

namespace gw::ledger {
namespace {

using namespace testing;
using history::testing::TestRepo;
using Strings = std::vector<std::string>;

// Raw 16-byte trace ids as they travel in the body. The ledger stores them as lowercase hex, and a
// byte 0xaa prints as "aa", so `kHexA` is simply 32 letters 'a'.
const std::string kTraceA(16, '\xaa');
const std::string kTraceB(16, '\xbb');
const std::string kHexA = std::string(32, 'a');
const std::string kHexB = std::string(32, 'b');

// An 8-byte span id whose last byte is `n`: `id8(2)` is stored as '0000000000000002'. Only one
// byte carries the number, so `n` must stay within 0 to 255 for ids to remain distinct.
std::string id8(int n) { return std::string(7, '\0') + static_cast<char>(n); }

// A span with its ids, name, times and attributes.
Pb span_with(const std::string& trace, int id, std::string_view name, uint64_t start, uint64_t end,
             std::initializer_list<Pb> attributes = {}) {
  // Field numbers follow the OTLP Span message: 7 is the start time, 8 the end time, both fixed
  // 64-bit nanoseconds, and 9 the repeated attributes. Tests append field 4 (parent span id) and
  // field 11 (event) themselves where they need them.
  Pb s = span(trace, id8(id), name).fixed64(7, start).fixed64(8, end);
  for (const Pb& kv : attributes) s.msg(9, kv);
  return s;
}

// Writes each pair as one entry of field 1, the repeated attributes of an OTLP Resource. Values
// are text here; a test that needs nested values builds the resource by hand.
Pb resource_of(std::initializer_list<std::pair<std::string, std::string>> attributes) {
  Pb r;
  for (const auto& [k, v] : attributes) r.msg(1, key_value(k, any_string(v)));
  return r;
}

// A gzip member of stored blocks.
std::string gzip_of(std::string_view content) {
  // Packs without compressing, so no compressor is needed and the packed bytes are predictable. A
  // stored block gives its length in 16 bits, hence the cut at 65535 bytes: content of 70000 bytes
  // becomes one block of 65535 and a last one of 4465.
  std::string deflate;
  std::string_view raw = content;
  // The body runs once even for empty content, because a deflate stream needs a final block; that
  // block then has length 0.
  do {
    const size_t n = std::min<size_t>(raw.size(), 65535);
    const bool last = n == raw.size();
    // Bit 0 marks the final block and the two type bits above it are zero for "stored". The other
    // bits are padding, since the length starts on a byte boundary.
    deflate += static_cast<char>(last ? 1 : 0);
    // The length and then its one's complement, each low byte first. For n = 5 the four bytes are
    // 05 00 FA FF.
    for (uint16_t v : {static_cast<uint16_t>(n), static_cast<uint16_t>(~n)}) {
      deflate += static_cast<char>(v & 0xFF);
      deflate += static_cast<char>(v >> 8);
    }
    deflate += raw.substr(0, n);
    raw.remove_prefix(n);
  } while (!raw.empty());
  return gzip_member(deflate, content);
}

// Builds a decoded span directly, so the helper tests do not depend on the wire decoder. The
// resource pointer is set even when the map is empty; the null case has to be made by hand, as
// `SpanText` does.
SpanRecord record(std::string name, AttributeMap attributes = {}, AttributeMap resource = {}) {
  SpanRecord r;
  r.trace_id = kHexA;
  r.name = std::move(name);
  r.attributes = std::move(attributes);
  r.resource = std::make_shared<const AttributeMap>(std::move(resource));
  return r;
}

TEST(ClassifySpan, ByNameThenToolAttribute) {
  struct Case {
    std::string name;
    bool tool_attribute;
    MomentKind kind;
  };
  // Read together, the rows fix the precedence: an agent name beats the tool attribute, while that
  // attribute beats both a permission name and a chat name. "invoke_agentfixer" shows that the
  // operation name needs no word boundary after it, and "my chat" that chat must stand at the
  // start of the name.
  const Case cases[] = {
      {"Chat claude-sonnet-4", false, MomentKind::Chat},
      {"chat", false, MomentKind::Chat},
      {"text_completion gpt", false, MomentKind::Chat},
      {"GENERATE_CONTENT gemini", false, MomentKind::Chat},
      {"execute_tool edit_file now", false, MomentKind::Tool},
      {"ask_permission", false, MomentKind::Permission},
      {"await approval", false, MomentKind::Permission},
      {"Authorize bash", false, MomentKind::Permission},
      {"invoke_agentfixer", false, MomentKind::Agent},
      {"create_agent", true, MomentKind::Agent},  // the name wins over the attribute
      {"invoke_agent", true, MomentKind::Agent},
      {"chat", true, MomentKind::Tool},  // the attribute comes before chat
      {"ask_permission", true, MomentKind::Tool},
      {"", true, MomentKind::Tool},
      {"my chat", false, MomentKind::Other},
      {"", false, MomentKind::Other},
  };
  for (const Case& c : cases) {
    AttributeMap attributes;
    if (c.tool_attribute) attributes["gen_ai.tool.name"] = "bash";
    EXPECT_EQ(classify_span(record(c.name, attributes)), c.kind) << c.name << " " << c.tool_attribute;
  }
  // Only the span's own attributes make a tool.
  EXPECT_EQ(classify_span(record("x", {}, {{"gen_ai.tool.name", "bash"}})), MomentKind::Other);
  // Case is ignored in span names but not in attribute keys, so the upper-case key makes no tool.
  EXPECT_EQ(classify_span(record("x", {{"GEN_AI.TOOL.NAME", "bash"}})), MomentKind::Other);
  EXPECT_EQ(moment_kind_text(MomentKind::Permission), "permission");
}

TEST(AttrCount, SignedDecimalsOnly) {
  struct Case {
    AttributeMap attributes;
    int64_t count;
  };
  const std::string key = "gen_ai.usage.input_tokens";
  const std::string fallback = "gen_ai.usage.prompt_tokens";
  // A number outside the 64-bit range counts 0 and is not clamped to the nearest limit. The rows
  // one step on either side of both limits pin this down; clamping happens only later, when counts
  // are summed into a run.
  const Case cases[] = {
      {{{key, "1200"}}, 1200},
      {{{key, "n/a"}, {fallback, "12"}}, 0},  // the key is present: its value alone decides
      {{{fallback, "12"}}, 12},
      {{{key, "+7"}}, 7},
      {{{key, "-5"}}, -5},
      {{{key, "7.0"}}, 0},
      {{{key, ""}}, 0},
      {{{key, "+"}}, 0},
      {{{key, "-"}}, 0},
      {{{key, "+-5"}}, 0},
      {{{key, "--5"}}, 0},
      {{{key, " 7"}}, 0},
      {{{key, "7 "}}, 0},
      {{{key, "0x10"}}, 0},
      {{{key, "007"}}, 7},
      {{{key, "9223372036854775807"}}, std::numeric_limits<int64_t>::max()},
      {{{key, "9223372036854775808"}}, 0},
      {{{key, "-9223372036854775808"}}, std::numeric_limits<int64_t>::min()},
      {{{key, "-9223372036854775809"}}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    // Labels a failure with the first value in key order. The empty map needs its own branch
    // because `begin()` must not be dereferenced there.
    const std::string shown = c.attributes.empty() ? "" : c.attributes.begin()->second;
    EXPECT_EQ(attr_count(c.attributes, key, fallback), c.count) << shown;
  }
}

TEST(SpanText, SpanThenResource) {
  // The key "a" is on both sides to show that the span wins. The empty agent name has no
  // counterpart on the resource, so the lookup below can only be answered by the span's own empty
  // text, as distinct from no value.
  const SpanRecord s = record("x", {{"gen_ai.agent.name", ""}, {"a", "own"}},
                              {{"a", "resource"}, {"gen_ai.request.model", "m"}});
  EXPECT_EQ(span_text(s, "a"), "own");
  EXPECT_EQ(span_text(s, "gen_ai.request.model"), "m");
  EXPECT_EQ(span_text(s, "gen_ai.agent.name"), "");  // empty is a text
  EXPECT_EQ(span_text(s, "missing"), std::nullopt);
  SpanRecord bare = record("x", {{"a", "own"}});
  // A span without any resource must be treated like one whose resource lacks the key.
  bare.resource = nullptr;
  EXPECT_EQ(span_text(bare, "b"), std::nullopt);
}

TEST(TouchedPaths, WordsNamingKnownFiles) {
  // The set is picked for the limits: "a/b" has exactly the minimum of 3 bytes, and "README.md"
  // has no slash, so it can be found only when the text spells it with one.
  const KnownPaths known = {"src/a.ts", "src/b.ts", "src/app.ts", "lib/x.rs", "README.md", "a/b"};
  struct Case {
    std::string text;
    Strings paths;
  };
  // For "/home/dev/project/src/app.ts" the word is tried whole, then after each slash in turn,
  // until "src/app.ts" is known. "./README.md" passes because the slash is looked for before the
  // leading "./" is dropped. "src/a.ts!" fails since "!" neither ends a word nor is stripped from
  // its end, and "src/A.ts" fails because case counts.
  const Case cases[] = {
      {"Edited \"src/a.ts\", and src/b.ts.", {"src/a.ts", "src/b.ts"}},
      {"./src/app.ts.", {"src/app.ts"}},
      {"(see src/a.ts).), then src/a.ts again", {"src/a.ts"}},
      {"/home/dev/project/src/app.ts", {"src/app.ts"}},
      {"C:\\work\\src/app.ts", {"src/app.ts"}},  // the backslash ends a word
      {"other/checkout/lib/x.rs:12:4", {"lib/x.rs"}},
      {"{\"path\":\"./src/b.ts\",\"old\":\"a\\tb\"}", {"src/b.ts"}},
      {"[\"src/app.ts\",\"lib/x.rs\"]", {"src/app.ts", "lib/x.rs"}},
      {"a/b", {"a/b"}},
      {"a/", {}},             // shorter than 3 bytes
      {"README.md", {}},      // no slash
      {"./README.md", {"README.md"}},
      {".//src/a.ts", {"src/a.ts"}},  // one "./" only, then the suffix after the next slash
      {"src/A.ts src/c.ts", {}},
      {"src/a.ts\u3000src/b.ts\u00a0lib/x.rs\u2003a/b", {"src/a.ts", "src/b.ts", "lib/x.rs", "a/b"}},
      {"x=src/a.ts|src/b.ts;`lib/x.rs`<a/b>", {"src/a.ts", "src/b.ts", "lib/x.rs", "a/b"}},
      {"src/a.ts'src/b.ts", {"src/a.ts", "src/b.ts"}},
      {"src/a.ts!", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(touched_paths(record("t", {{"k", c.text}}), known), c.paths) << c.text;
  }
  // Span values in key order, then the resource's.
  const SpanRecord s = record("t", {{"b", "src/b.ts"}, {"a", "src/a.ts src/b.ts"}}, {{"r", "lib/x.rs src/a.ts"}});
  // "a" is read before "b" although it was listed second, giving src/a.ts and src/b.ts. The value
  // of "b" and the second word of the resource repeat known results, so the resource adds only
  // lib/x.rs.
  EXPECT_EQ(touched_paths(s, known), (Strings{"src/a.ts", "src/b.ts", "lib/x.rs"}));
  EXPECT_TRUE(touched_paths(s, KnownPaths{}).empty());
}

// The rows of a table, each as the quoted texts of its columns: a number
// stored as a real shows as one.
Strings table(store::Connection& c, const std::string& name, const std::string& columns, const std::string& order) {
  // Turns "agent,model" into `quote(agent) || '|' || quote(model)`. SQLite's `quote` puts text in
  // single quotes and shows a null as NULL, so an empty text ('') and a missing one stay
  // distinguishable. The list is cut at every comma, so a column may not be an expression
  // containing one, nor have spaces that matter.
  std::string expr;
  size_t at = 0;
  // The bound is `<=` because the last column has no comma after it: there `comma` becomes the
  // size and `at` one more, which ends the loop. For "agent,model" `at` goes 0, 6, 12 against a
  // size of 11.
  while (at <= columns.size()) {
    size_t comma = columns.find(',', at);
    if (comma == std::string::npos) comma = columns.size();
    if (!expr.empty()) expr += " || '|' || ";
    expr += "quote(" + columns.substr(at, comma - at) + ")";
    at = comma + 1;
  }
  // `order` goes into the statement as written, so a caller can add more than a column, such as
  // "id DESC LIMIT 1" for the newest row.
  auto st = c.prepare("SELECT " + expr + " FROM " + name + " ORDER BY " + order);
  // An ASSERT would return without a value, which this function cannot do. The loop below
  // therefore tests `st` again, and a failed statement yields an empty list.
  EXPECT_TRUE(st) << name;
  Strings out;
  while (st && st->step().value()) out.push_back(st->text(0).value());
  return out;
}

// What an intake leaves in the database, every table that it writes.
struct Rows {
  // Member-wise equality lets a test compare the ledger before and after a post in one step, and
  // `Rows{}` stands for three empty tables. `file_facts` is left out, as the fixture itself fills
  // it.
  Strings run, moment, touch;
  bool operator==(const Rows&) const = default;
};

// Gives each test its own repository with one commit and three known paths, so run and moment ids
// start at 1 in every test.
class IntakeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { history::testing::isolate_git_config(); }
  void SetUp() override {
    repo_ = std::make_unique<TestRepo>();
    repo_->write("src/a.ts", "export const a = 1;\n");
    // Kept because a run created while this commit is HEAD stores its id in `base_sha`.
    head_ = repo_->commit("first");
    // Only src/a.ts exists on disk. Touches are matched against the facts rows, not the file
    // system, so the other two count as known just the same.
    known({"src/a.ts", "src/b.ts", "src/app.ts"});
  }
  const std::filesystem::path& root() const { return repo_->dir(); }
  // Opens a new connection at each call. On failure the test is marked failed and an empty
  // connection is returned, so the caller still gets a value.
  store::Connection db() {
    auto c = store::open_ledger(root());
    EXPECT_TRUE(c) << c.error().text();
    return c ? std::move(*c) : store::Connection();
  }
  void exec(const std::string& sql) {
    auto r = db().exec(sql);
    ASSERT_TRUE(r) << r.error().text() << "\n" << sql;
  }
  void known(const Strings& paths) {
    // The path is pasted into the SQL text, so it must hold no single quote. The other columns are
    // fillers, as the intake tests depend only on which paths are present.
    for (const std::string& p : paths) {
      exec("INSERT INTO file_facts(path, mtime_ns, size, content_hash, loc, facts) VALUES ('" + p +
           "', '0', 0, x'00', 0, '{}')");
    }
  }
  Rows rows() {
    store::Connection c = db();
    // Runs and moments are sorted by id, and touches by rowid, which gives the order of insertion.
    // The column order here is the order of the fields in every expected row string.
    return {table(c, "run",
                  "id,trace_id,started_ns,ended_ns,agent,model,base_sha,head_sha,in_tokens,out_tokens,cost_micro,"
                  "verdict,spans,resource",
                  "id"),
            table(c, "moment", "id,run_id,span_id,parent,ts_ns,kind,name,payload,truncated,bytes", "id"),
            table(c, "touch", "run_id,path", "rowid")};
  }
  // For exports that must be accepted. A refusal fails the test but returns zero counts, so the
  // comparison in the caller still runs.
  IngestCounts take(const Pb& body, std::string_view encoding = "") {
    auto r = ingest_traces(root(), body.str(), encoding);
    EXPECT_TRUE(r) << r.error().detail;
    return r.value_or(IngestCounts{});
  }

  std::unique_ptr<TestRepo> repo_;
  std::string head_;
};


// One agent run as an exporter sends it: the agent on the resource, a chat
// with tokens, a tool naming files, a permission request, the agent span.
Pb one_run() {
  // The agent span comes last, as a parent that ends after its children would, and is the only one
  // without field 4. It therefore gets moment id 4 and a NULL parent. Its times, 100 to 300,
  // enclose the others and become those of the run.
  return export_of(
      resource_of({{"service.name", "agent-cli"}, {"gen_ai.agent.name", "coder"}}),
      {span_with(kTraceA, 2, "chat claude-sonnet-4", 110, 190,
                 {key_value("gen_ai.request.model", any_string("claude-sonnet-4")),
                  key_value("gen_ai.usage.input_tokens", any_int(1200)),
                  key_value("gen_ai.usage.output_tokens", any_int(345))})
           .bytes(4, id8(1)),
       span_with(kTraceA, 3, "execute_tool edit_file", 200, 220,
                 {key_value("gen_ai.tool.name", any_string("edit_file")),
                  key_value("gen_ai.tool.call.arguments", any_string("{\"path\":\"./src/app.ts\"}")),
                  key_value("tool.paths", any_array({any_string("src/app.ts"), any_string("/tmp/x/src/a.ts")}))})
           .bytes(4, id8(1)),
       span_with(kTraceA, 4, "ask_permission", 230, 240, {key_value("permission.command", any_string("npm test"))})
           .bytes(4, id8(1)),
       span_with(kTraceA, 1, "invoke_agent fixer", 100, 300)});
}

TEST_F(IntakeTest, OneRunIsRecordedAndASecondPostChangesNothing) {
  // Three words name files, but "./src/app.ts" and "src/app.ts" are the same known path and
  // "/tmp/x/src/a.ts" matches by its suffix, so two touch rows result.
  EXPECT_EQ(take(one_run()), (IngestCounts{.runs = 1, .skipped = 0, .spans = 4, .touched = 2}));
  const Rows first = rows();
  const std::string resource = "'{\"gen_ai.agent.name\":\"coder\",\"service.name\":\"agent-cli\"}'";
  // The agent comes from the resource and the model from the chat span. `head_sha` and `verdict`
  // stay NULL and `cost_micro` 0 after an intake.
  EXPECT_EQ(first.run, (Strings{"1|'" + kHexA + "'|100|300|'coder'|'claude-sonnet-4'|'" + head_ +
                                "'|NULL|1200|345|0|NULL|4|" + resource}));
  ASSERT_EQ(first.moment.size(), 4u);
  // The payload is JSON with sorted keys and every value as text, even the integer 1200. The last
  // number is the payload's length in bytes: 112 here, and 2 for the '{}' of the agent span.
  EXPECT_EQ(first.moment[0],
            "1|1|'0000000000000002'|'0000000000000001'|110|'chat'|'chat claude-sonnet-4'|"
            "'{\"gen_ai.request.model\":\"claude-sonnet-4\",\"gen_ai.usage.input_tokens\":\"1200\","
            "\"gen_ai.usage.output_tokens\":\"345\"}'|0|112");
  EXPECT_EQ(first.moment[2],
            "3|1|'0000000000000004'|'0000000000000001'|230|'permission'|'ask_permission'|"
            "'{\"permission.command\":\"npm test\"}'|0|33");
  EXPECT_EQ(first.moment[3], "4|1|'0000000000000001'|NULL|100|'agent'|'invoke_agent fixer'|'{}'|0|2");
  EXPECT_EQ(first.touch, (Strings{"1|'src/app.ts'", "1|'src/a.ts'"}));

  // The same export again, plain or packed: every span skipped, no row changed.
  EXPECT_EQ(take(one_run()), (IngestCounts{.runs = 1, .skipped = 4, .spans = 0, .touched = 0}));
  // `raw` carries the gzip bytes through `take` without adding any protobuf framing.
  EXPECT_EQ(take(Pb().raw(gzip_of(one_run().str())), "gzip"),
            (IngestCounts{.runs = 1, .skipped = 4, .spans = 0, .touched = 0}));
  EXPECT_EQ(rows(), first);
}

TEST_F(IntakeTest, Encodings) {
  const std::string plain = one_run().str();
  const std::string packed = gzip_of(plain);
  struct Case {
    std::string encoding;
    const std::string* body;
    bool taken;
  };
  // The last row shows that trimming is left to the caller: "identity" with a trailing space is an
  // unknown encoding. A list such as "gzip, identity" is not taken apart either.
  const Case cases[] = {
      {"", &plain, true},           {"identity", &plain, true}, {"IDENTITY", &plain, true},
      {"GZip", &packed, true},      {"gzip", &packed, true},    {"deflate", &packed, false},
      {"gzip, identity", &packed, false}, {"x-gzip", &packed, false}, {"identity ", &plain, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    auto r = ingest_traces(root(), *c.body, c.encoding);
    if (c.taken) {
      ASSERT_TRUE(r) << r.error().detail;
      // All cases share one ledger, so the first accepted post inserts four spans and the later
      // ones skip four. Only the sum is the same for each.
      EXPECT_EQ(r->spans + r->skipped, 4u);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, core::ErrorKind::Parse);
    EXPECT_EQ(r.error().detail, "unknown encoding: " + c.encoding);
  }
}

TEST_F(IntakeTest, RefusedBodiesWriteNothing) {
  // Nothing is written, nor even the database made, for a body refused before it.
  TestRepo fresh;
  // The encoding is judged before the ledger is opened, so the refusal must not leave even the
  // folder that opening creates.
  const core::Envelope refused = collect_op(fresh.dir(), one_run().str(), "deflate");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Could not read this: unknown encoding: deflate");
  EXPECT_FALSE(std::filesystem::exists(fresh.dir() / ".gantrywell"));

  // A broken gzip body: the Parse text, then the decoder's own words.
  const core::Envelope broken = collect_op(fresh.dir(), "not gzip at all", "gzip");
  // Only the leading phrase follows the current language. The decoder's detail is passed through
  // unchanged, so it appears in Japanese even after the English phrase.
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.error, "Could not read this: gzip の印が無い");
  EXPECT_FALSE(broken.data);
  EXPECT_EQ(core::envelope_json_compact(broken).find("\"data\""), std::string::npos);
  {
    // The language is switched for this block alone; the checks after it expect English again.
    i18n::ScopedThreadLanguage ja(i18n::Language::Ja);
    // Forty bytes reach past the headers but end inside the first stored block, so the fault
    // reported is a block body cut short, not a missing gzip mark.
    const core::Envelope in_japanese = collect_op(fresh.dir(), gzip_of(one_run().str()).substr(0, 40), "gzip");
    EXPECT_EQ(in_japanese.error, "読み取れませんでした: 無圧縮区画の本体が切れている");
  }
  EXPECT_FALSE(std::filesystem::exists(fresh.dir() / ".gantrywell"));

  // A database that cannot be made: the store's own error.
  TestRepo blocked;
  // A plain file where the ledger folder should be makes opening fail. The body is valid here, so
  // the decoding step passes and the error is the store's own kind, not Parse.
  blocked.write(".gantrywell", "a file, not a folder");
  const core::Envelope no_db = collect_op(blocked.dir(), one_run().str(), "");
  EXPECT_FALSE(no_db.ok);
  EXPECT_TRUE(no_db.error->starts_with("Input/output error: ")) << *no_db.error;
}

TEST_F(IntakeTest, AnswerEnvelope) {
  const core::Envelope e = collect_op(root(), one_run().str(), "");
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.op, "collect");
  const std::string json = core::envelope_json_compact(e);
  // Matches a run of the compact JSON, which fixes the order of the fields as well as their
  // values.
  EXPECT_NE(json.find("\"op\":\"collect\",\"ok\":true,\"data\":{\"runs\":1,\"skipped\":0,\"spans\":4,\"touched\":2},"
                      "\"blocking\":0,\"warnings\":0"),
            std::string::npos)
      << json;
  EXPECT_EQ(json.find("\"error\""), std::string::npos);
}

TEST_F(IntakeTest, EmptyBodyCommitsNothing) {
  // Zero bytes are a valid protobuf message with no fields, so this is an accepted export of
  // nothing, not a decoding failure.
  EXPECT_EQ(take(Pb()), IngestCounts{});
  // A well-formed export that holds no span: a resource and an empty scope.
  EXPECT_EQ(take(export_of(resource_of({{"service.name", "cli"}}), {})), IngestCounts{});
  // A resource alone makes no run: runs come from spans.
  EXPECT_EQ(rows(), Rows{});
}

// A body that does not decode is refused whole, whatever it held before the
// fault, plain or packed; nothing is stored, nor the database made.
TEST_F(IntakeTest, BodiesThatDoNotDecodeAreRefused) {
  const std::string run = one_run().str();
  std::string random(512, '\0');
  // A xorshift generator with a fixed seed, so the "random" bytes are the same in every test run.
  // The seed must not be 0, since shifts and exclusive-ors would then yield 0 for ever.
  uint32_t x = 2463534242u;
  for (char& c : random) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  struct Case {
    const char* what;
    std::string body;
    std::string_view encoding;
    std::string detail;
  };
  // Cutting the tail makes the outermost length, at byte 0, claim more than is left, so the fault
  // is placed there and not near the cut. In the packed case the gzip layer is intact and the
  // offset counts unpacked bytes. In the last case the whole run decodes first, so the fault lies
  // at `run.size()`; the spans before it must still not be stored.
  const Case cases[] = {
      {"the last 5 bytes cut", run.substr(0, run.size() - 5), "", "protobuf wire error at byte 0: length past the end of its message"},
      {"packed, the last 5 bytes cut", gzip_of(run.substr(0, run.size() - 5)), "gzip",
       "protobuf wire error at byte 0: length past the end of its message"},
      {"random bytes", random, "", ""},  // wherever its first fault lies
      {"a group after the spans", run + Pb().key(5, 3).str(), "",
       "protobuf wire error at byte " + std::to_string(run.size()) + ": group (wire type 3 or 4), which is not supported"},
  };
  TestRepo fresh;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const core::Envelope refused = collect_op(fresh.dir(), c.body, c.encoding);
    EXPECT_FALSE(refused.ok);
    ASSERT_TRUE(refused.error);
    // An empty detail means that just the start of the message is checked, because the offset
    // depends on the generated bytes.
    if (c.detail.empty()) {
      EXPECT_TRUE(refused.error->starts_with("Could not read this: protobuf wire error at byte ")) << *refused.error;
    } else {
      EXPECT_EQ(refused.error, "Could not read this: " + c.detail);
    }
    // The same body goes to the fixture's ledger too, which already exists. The fresh repository
    // shows that no database is made, this one that no row is added to an existing database.
    auto r = ingest_traces(root(), c.body, c.encoding);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, core::ErrorKind::Parse);
  }
  EXPECT_FALSE(std::filesystem::exists(fresh.dir() / ".gantrywell"));
  EXPECT_EQ(rows(), Rows{});
}

TEST_F(IntakeTest, ALaterExportWidensTheRunButKeepsItsBaseAndResource) {
  take(export_of(resource_of({{"r", "first"}}), {span_with(kTraceA, 1, "chat", 500, 600)}));
  repo_->write("src/b.ts", "export const b = 2;\n");
  const std::string second_head = repo_->commit("second");
  ASSERT_NE(second_head, head_);
  // Run A goes from 500..600 to 400..700: the earliest start is 400 and the latest end 700, taken
  // from different spans. `runs` is 2 because it counts the old run A as well as the new run B.
  EXPECT_EQ(take(export_of(resource_of({{"r", "second"}}),
                           {span_with(kTraceA, 2, "chat", 400, 550), span_with(kTraceA, 3, "chat", 450, 700),
                            span_with(kTraceB, 1, "chat", 1, 2)})),
            (IngestCounts{.runs = 2, .skipped = 0, .spans = 3, .touched = 0}));
  const Strings run = rows().run;
  ASSERT_EQ(run.size(), 2u);
  // The base commit and resource are fixed when the run is created, so run A keeps the first
  // commit although HEAD has moved. Run B, created by the second export, gets the second commit.
  EXPECT_EQ(run[0], "1|'" + kHexA + "'|400|700|NULL|NULL|'" + head_ + "'|NULL|0|0|0|NULL|3|'{\"r\":\"first\"}'");
  EXPECT_EQ(run[1], "2|'" + kHexB + "'|1|2|NULL|NULL|'" + second_head + "'|NULL|0|0|0|NULL|1|'{\"r\":\"second\"}'");
}

TEST_F(IntakeTest, AgentAndModelAreTheFirstMet) {
  // The first new span names the agent with the empty text: it stays.
  take(export_of(resource_of({{"gen_ai.agent.name", "from-resource"}}),
                 {span_with(kTraceA, 1, "chat", 1, 2,
                            {key_value("gen_ai.agent.name", any_string("")),
                             key_value("gen_ai.response.model", any_string("response-model"))}),
                  span_with(kTraceA, 2, "chat", 1, 2,
                            {key_value("gen_ai.agent.name", any_string("later")),
                             key_value("gen_ai.request.model", any_string("later-model"))}),
                  span_with(kTraceB, 1, "chat", 1, 2,
                            {key_value("gen_ai.request.model", any_string("asked")),
                             key_value("gen_ai.response.model", any_string("answered"))})}));
  // In run A the empty agent name counts as found, so neither the resource nor the later span
  // replaces it, and the response model stands in where the first span has no request model. In
  // run B the agent falls back to the resource, and the request model is preferred to the response
  // model.
  store::Connection c = db();
  EXPECT_EQ(table(c, "run", "agent,model", "id"),
            (Strings{"''|'response-model'", "'from-resource'|'asked'"}));
}

TEST_F(IntakeTest, RepeatsAndTouches) {
  // `tool` is a tool by its name and `again` by its attribute. `chat` names a known file too, but
  // adds no touch because it is not a tool span.
  const Pb tool = span_with(kTraceA, 1, "execute_tool", 1, 2, {key_value("p", any_string("src/a.ts"))});
  const Pb again = span_with(kTraceA, 2, "run", 1, 2,
                             {key_value("gen_ai.tool.name", any_string("x")), key_value("p", any_string("src/a.ts"))});
  const Pb chat = span_with(kTraceA, 3, "chat", 1, 2, {key_value("p", any_string("src/b.ts"))});
  // The repeated span is skipped within the same export, just as it would be in a later one.
  // `again` is a new moment naming the same file, and a path is recorded once per run, so
  // `touched` stays 1.
  EXPECT_EQ(take(export_of(Pb(), {tool, tool, again, chat})),
            (IngestCounts{.runs = 1, .skipped = 1, .spans = 3, .touched = 1}));
  EXPECT_EQ(rows().touch, (Strings{"1|'src/a.ts'"}));

  // With no file known, no tool span touches anything.
  exec("DELETE FROM file_facts");
  EXPECT_EQ(take(export_of(Pb(), {span_with(kTraceB, 1, "execute_tool", 1, 2, {key_value("p", any_string("src/b.ts"))})})),
            (IngestCounts{.runs = 1, .skipped = 0, .spans = 1, .touched = 0}));
}

TEST_F(IntakeTest, TokenSumsStopAtTheLimits) {
  // Output goes under "completion_tokens", the fallback key, so these sums also cover the fallback
  // lookup. The counts are sent as text to allow signs and malformed values.
  auto tokens = [](int id, std::string_view in, std::string_view out) {
    return span_with(kTraceA, id, "chat", 1, 2,
                     {key_value("gen_ai.usage.input_tokens", any_string(in)),
                      key_value("gen_ai.usage.completion_tokens", any_string(out))});
  };
  take(export_of(Pb(), {tokens(1, "+7", "-5"), tokens(2, "7.0", "n/a")}));
  // Stays open across the posts below; each call of `table` prepares a new statement and so sees
  // the rows committed since.
  store::Connection c = db();
  EXPECT_EQ(table(c, "run", "in_tokens,out_tokens", "id"), (Strings{"7|-5"}));

  // The input sum goes from 7 to 9223372036854775007, and the next addition would overflow, so it
  // stops at the largest 64-bit value. The output sum stops at the smallest in the same way.
  take(export_of(Pb(), {tokens(3, "9223372036854775000", "-9223372036854775000"),
                        tokens(4, "9223372036854775000", "-9223372036854775000")}));
  EXPECT_EQ(table(c, "run", "in_tokens,out_tokens", "id"), (Strings{"9223372036854775807|-9223372036854775808"}));
  // A negative count still subtracts from a full sum, and a positive one adds.
  take(export_of(Pb(), {tokens(5, "-5", "+5")}));
  // Counting goes on from the limit itself, as the excess is not remembered: ...807 less 5 is
  // ...802, and -...808 plus 5 is -...803.
  EXPECT_EQ(table(c, "run", "in_tokens,out_tokens", "id"), (Strings{"9223372036854775802|-9223372036854775803"}));
}

TEST_F(IntakeTest, SecretsAreRedactedBeforeTheyAreStored) {
  take(export_of(resource_of({{"service.name", "cli"}, {"llm.api_key", "sk-live-1"}}),
                 {span_with(kTraceA, 1, "chat", 1, 2,
                            {key_value("http.request.header.authorization", any_string("Bearer abc")),
                             key_value("gen_ai.usage.input_tokens", any_int(10)),
                             key_value("session.token", any_string("t0k")),
                             key_value("gen_ai.agent.name", any_string("coder"))})
                      .msg(11, event("login", {key_value("password", any_string("hunter2"))}))}));
  store::Connection c = db();
  // Event attributes join the payload under the event's name, as "login.password". The token count
  // stays readable although its key contains "token", since the run's sum needs it. The 170 bytes
  // are measured on the redacted text.
  EXPECT_EQ(table(c, "moment", "payload,bytes,truncated", "id"),
            (Strings{"'{\"gen_ai.agent.name\":\"coder\",\"gen_ai.usage.input_tokens\":\"10\","
                     "\"http.request.header.authorization\":\"[redacted]\",\"login.password\":\"[redacted]\","
                     "\"session.token\":\"[redacted]\"}'|170|0"}));
  EXPECT_EQ(table(c, "run", "resource,in_tokens,agent", "id"),
            (Strings{"'{\"llm.api_key\":\"[redacted]\",\"service.name\":\"cli\"}'|10|'coder'"}));

  // A long secret that pushed the payload past its limit no longer does.
  take(export_of(Pb(), {span_with(kTraceB, 1, "chat", 1, 2,
                                  {key_value("a.secret", any_string(std::string(300000, 's'))),
                                   key_value("b", any_string("kept"))})}));
  // Redaction comes before the size limit is applied, so the 300000-byte value shrinks to a short
  // mark, "b" is kept and the truncated flag stays 0.
  EXPECT_EQ(table(c, "moment", "payload,truncated", "id DESC LIMIT 1"),
            (Strings{"'{\"a.secret\":\"[redacted]\",\"b\":\"kept\"}'|0"}));
}

// Secrets planted at every level are stored in none of their clear forms, and
// the token sums are those of the counts.
TEST_F(IntakeTest, PlantedSecretsAreNotStoredAndTokenSumsStay) {
  // Each value is distinct, so a failure names the exact place it came from. They sit in nested
  // maps, in a map inside an array, in an event, and in a bearer text under the harmless key
  // "note".
  const std::vector<std::string> planted = {"pw-1", "pk-2", "ak-3", "sid-4", "at-5", "bt-6", "bt-7", "tk-8", "ck-9"};
  take(export_of(
      Pb().msg(1, key_value("deploy", any_kvlist({key_value("password", any_string("pw-1")),
                                                  key_value("privateKey", any_string("pk-2")),
                                                  key_value("api.key", any_string("ak-3")),
                                                  key_value("sessionid", any_string("sid-4")),
                                                  key_value("access_token_id", any_string("at-5"))}))),
      {span_with(kTraceA, 1, "chat", 1, 2,
                 {key_value("headers", any_kvlist({key_value("Authorization", any_string("Bearer bt-6"))})),
                  key_value("note", any_string("Bearer bt-7.0123456789abcdef")),
                  key_value("calls", any_array({any_kvlist({key_value("token", any_string("tk-8"))})})),
                  key_value("gen_ai.usage.input_tokens", any_int(1200)),
                  key_value("gen_ai.usage.output_tokens", any_string("345"))})
           .msg(11, event("login", {key_value("cookie", any_string("ck-9"))})),
       span_with(kTraceA, 2, "chat", 3, 4,
                 {key_value("gen_ai.usage.prompt_tokens", any_int(30)),
                  key_value("gen_ai.usage.completion_tokens", any_int(-5))})}));
  const Rows stored = rows();
  // The loop variable hides the function `table` inside this loop only; the call after it reaches
  // the function again.
  for (const std::vector<std::string>* table : {&stored.run, &stored.moment, &stored.touch}) {
    for (const std::string& row : *table) {
      for (const std::string& secret : planted) EXPECT_EQ(row.find(secret), std::string::npos) << secret << " in " << row;
    }
  }
  store::Connection c = db();
  // 1200 + 30 = 1230 and 345 - 5 = 340. The second span uses the fallback keys, and the text "345"
  // counts like an integer.
  EXPECT_EQ(table(c, "run", "in_tokens,out_tokens,spans", "id"), (Strings{"1230|340|2"}));
}

TEST_F(IntakeTest, AFailingStatementLeavesNoRowOfTheExport) {
  // The trigger lets the first two spans through and refuses the third, so by then rows for both
  // runs and a touch have been written. ABORT undoes just the failing statement; the earlier rows
  // vanish only because the intake rolls back its whole transaction.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON moment WHEN NEW.name = 'bad' "
       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  auto r = ingest_traces(root(),
                         export_of(Pb(), {span_with(kTraceA, 1, "execute_tool", 1, 2,
                                                    {key_value("p", any_string("src/a.ts"))}),
                                          span_with(kTraceB, 1, "chat", 1, 2), span_with(kTraceB, 2, "bad", 1, 2)})
                             .str(),
                         "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, core::ErrorKind::Parse);
  // A database failure during the writing is reported as Parse with the prefix "store error: ",
  // unlike a failure to open the database, which keeps the store's own kind.
  EXPECT_EQ(r.error().detail, "store error: refused by test");
  EXPECT_EQ(rows(), Rows{});
  // The database is free again: the next export goes in.
  exec("DROP TRIGGER refuse");
  // Trace A with span id 1 was part of the refused export. Four new spans, none skipped, confirm
  // that nothing of it stayed behind.
  EXPECT_EQ(take(one_run()).spans, 4u);
}

TEST_F(IntakeTest, OutsideAGitRepositoryTheBaseIsNull) {
  // A bare folder has no HEAD to read. That must not refuse the export: the run is stored with a
  // NULL base.
  history::testing::TempDir plain;
  auto r = ingest_traces(plain.dir(), one_run().str(), "");
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(r->touched, 0u);  // no facts cache: no file is known
  auto c = store::open_ledger(plain.dir());
  ASSERT_TRUE(c);
  EXPECT_EQ(table(*c, "run", "base_sha", "id"), (Strings{"NULL"}));
}

}  // namespace
}  // namespace gw::ledger
