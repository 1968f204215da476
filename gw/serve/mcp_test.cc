/*
 * Checks the server at two levels: single lines handed to answer_line, whose replies are compared,
 * and whole streams run through mcp_serve over real pipes and files. In nearly all of it a stub
 * stands where the engine would be, so a test sees which project root and operation a tool call
 * came to and chooses the envelope that comes back. Each test gets its own temporary tree as the
 * project root, and what initialize leaves behind is read from .gantrywell/seen.json in that tree.
 * Replies are compared as raw text where key order and exact bytes matter, and as parsed JSON
 * elsewhere.
 */
#include "gw/serve/mcp.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/core/json.h"
#include "gw/core/test_tree.h"
#include "gw/engine/files/time_text.h"
#include "gw/engine/wiring/doctor.h"
#include "gw/i18n/catalog.h"
#include "gw/serve/seen.h"

namespace gw::serve {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

/// Runs nothing: records each call and answers with the envelope it holds.
struct StubRunner {
  // One entry for each operation that got as far as the runner, in call order, with the root
  // chosen after any path argument was judged. An empty list therefore proves that a call was
  // refused earlier.
  std::vector<std::pair<fs::path, engine::Op>> calls;
  // Tests replace this before a call to choose success or failure. Its op is overwritten on the
  // way out, so only the rest has to fit the tool under test.
  core::Envelope answer = core::Envelope::success("check", json{{"b", 2}, {"a", 1}}, 1, 2);
};

// The server with its stub and its project tree. Nothing is created in the tree beforehand, so a
// test that needs a .gantrywell folder makes it itself.
class Mcp : public ::testing::Test {
 protected:
  // The lambda holds `this` and looks at stub_ only when a call runs, so an answer set after
  // construction is the one used.
  Mcp() : server_(tree_.root(), [this](const fs::path& root, const engine::Op& op) {
            stub_.calls.emplace_back(root, op);
            core::Envelope e = stub_.answer;
            // The copy is named after the operation that really arrived, as the engine would name
            // it; stub_.answer itself stays as the test set it.
            e.op = std::string(engine::op_name(op));
            return e;
          }) {}

  std::optional<std::string> answer(std::string_view line) const { return server_.answer_line(line); }
  /// The reply to a line, read back as JSON.
  json reply(std::string_view line) const {
    // A missing reply is reported here with its line and becomes a null value, so the checks that
    // follow fail on missing members and need no test of their own for silence.
    auto text = answer(line);
    EXPECT_TRUE(text.has_value()) << line;
    return text ? json::parse(*text) : json();
  }
  json call(const json& params) const {
    // The request goes through text and the parser like a client's would, so a call built from
    // json values still covers the reading of the line.
    return reply(core::json_compact(json{{"id", 1}, {"method", "tools/call"}, {"params", params}}));
  }
  // The status is that of the entry itself, so even a link that leads nowhere counts as written.
  bool seen_written() const { return fs::exists(fs::symlink_status(tree_ / ".gantrywell/seen.json")); }
  std::string seen_text() const {
    // A missing or unreadable record reads as empty text.
    return core::read_regular_file(tree_ / ".gantrywell/seen.json", true).value_or("");
  }

  // The expected replies are spelled out in English, and the server takes its texts in the calling
  // thread's language.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  // The order of these members matters: the constructor reads tree_.root() to build server_, so
  // the tree must be declared before it. Destruction runs the other way, and the server goes
  // before the stub its runner points into.
  core::testing::TestTree tree_;
  StubRunner stub_;
  McpServer server_;
};

// `depth` must be at least 1, since depth - 1 would wrap around at 0. nested(3) gives
// "params":[[]]: one object and two arrays. The tests use 127, which is kMaxMcpNesting and still
// answered, and 128, which is refused.
std::string nested(size_t depth) {
  // depth levels in all: the message object and depth - 1 arrays inside it.
  return R"({"id":1,"method":"ping","params":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST_F(Mcp, LinesAndTheirReplies) {
  // The id is null because a line that cannot be parsed yields none to repeat.
  const std::string bad_json = R"({"error":{"code":-32700,"message":"Cannot be read as JSON"},"id":null,"jsonrpc":"2.0"})";
  auto unknown_method = [](std::string id) {
    return R"({"error":{"code":-32601,"message":"Unknown method"},"id":)" + id + R"(,"jsonrpc":"2.0"})";
  };
  // The id is pasted in as JSON, so a text id has to bring its own quotes.
  auto pong = [](std::string id) { return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})"; };
  struct Case {
    std::string line;
    // None means silence, which is different from an error reply.
    std::optional<std::string> reply;
  };
  // What earns a reply is the presence of an id, not its value: an id of null is answered, while a
  // batch has no id of its own and gets silence. Ids come back as values, not as the bytes sent:
  // 12345678901234567890 is too large for a signed 64-bit integer but fits an unsigned one and
  // returns exactly, and the keys of an object id return sorted, {"z":1,"a":[true]} as
  // {"a":[true],"z":1}.
  const Case cases[] = {
      {"", std::nullopt},
      {" \t  ", std::nullopt},
      {"\u3000\u00a0", std::nullopt},  // Unicode blanks count too
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", std::nullopt},  // a batch
      {R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},           // no id
      {R"(3)", std::nullopt},
      {R"("ping")", std::nullopt},
      {R"({"jsonrpc":"2.0","id":3,"method":"ping"})", pong("3")},
      {R"({"id":null,"method":"ping"})", pong("null")},
      {R"({"id":"a\nb","method":"ping","params":[1]})", pong(R"("a\nb")")},
      {R"({"id":12345678901234567890,"method":"ping"})", pong("12345678901234567890")},
      {R"({"id":-9223372036854775808,"method":"ping"})", pong("-9223372036854775808")},
      {R"({"id":{"z":1,"a":[true]},"method":"ping"})", pong(R"({"a":[true],"z":1})")},
      {" \t{\"id\":4,\"method\":\"ping\"}\r\t ", pong("4")},
      {R"({"id":1,"method":"Ping"})", unknown_method("1")},
      {R"({"id":1})", unknown_method("1")},
      {R"({"id":1,"method":7})", unknown_method("1")},
      {R"({"id":1,"method":"notifications/initialized"})", unknown_method("1")},
      {R"({"id":1,"method":"ping"}{"id":2,"method":"ping"})", bad_json},
      {R"({"id":1,"method":"ping"} x)", bad_json},
      {R"({"id":1,"method":"ping",})", bad_json},
      {R"({"id":1,"method":"ping"} // note)", bad_json},
      {"\xEF\xBB\xBF{\"id\":1,\"method\":\"ping\"}", bad_json},
      // An escaped lone surrogate reads as U+FFFD: the request keeps its id.
      {R"({"id":1,"method":"\ud800"})", unknown_method("1")},
      {R"({"id":"\udc00","method":"ping"})", pong("\"\uFFFD\"")},
      {"not json", bad_json},
      {nested(127), pong("1")},
      {nested(128), bad_json},
      // Brackets inside strings are no nesting.
      {R"({"id":1,"method":"ping","params":")" + std::string(200, '[') + R"("})", pong("1")},
      {R"({"id":1,"method":"tools/call","params":{"name":"gantrywell_nothing"}})",
       R"({"error":{"code":-32602,"message":"No such tool"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"tools/call","params":{"name":"Gantrywell_check"}})",
       R"({"error":{"code":-32602,"message":"No such tool"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"tools/call"})",
       R"({"error":{"code":-32602,"message":"No such tool"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"tools/call","params":{"name":"gantrywell_start"}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"task is required","type":"text"}],"isError":true}})"},
  };
  // The line is cut to 120 bytes in the failure message because the nesting cases are far longer.
  for (const Case& c : cases) EXPECT_EQ(answer(c.line), c.reply) << c.line.substr(0, 120);
  // The tool calls in the table stop before the runner: two by an unknown name, one by having no
  // name, and gantrywell_start by its missing task.
  EXPECT_TRUE(stub_.calls.empty());
  EXPECT_FALSE(seen_written());
}

TEST_F(Mcp, InitializeEchoesTheProtocolVersion) {
  struct Case {
    std::string params;
    std::string version;
  };
  // A text is echoed as it stands, even an empty one or a version the server does not know. A
  // number, a missing member and params that are no object all give kMcpProtocolVersion.
  const Case cases[] = {
      {R"({"protocolVersion":"2099-01-01"})", "2099-01-01"},
      {R"({"protocolVersion":""})", ""},
      {R"({"protocolVersion":20250618})", "2025-06-18"},
      {R"({})", "2025-06-18"},
      {R"([])", "2025-06-18"},
      {R"(null)", "2025-06-18"},
  };
  for (const Case& c : cases) {
    json r = reply(R"({"id":7,"method":"initialize","params":)" + c.params + "}");
    EXPECT_EQ(r["result"]["protocolVersion"], c.version) << c.params;
    EXPECT_EQ(r["id"], 7);
  }
  // Here params is absent altogether, which is read like null.
  json result = reply(R"({"id":1,"method":"initialize"})")["result"];
  EXPECT_EQ(result["capabilities"], (json{{"tools", {{"listChanged", false}}}}));
  // The version is written out, so this line has to change together with core::kToolVersion.
  EXPECT_EQ(result["serverInfo"], (json{{"name", "gantrywell"}, {"version", "0.1.4"}}));
  EXPECT_EQ(result["instructions"], i18n::lookup_message("mcp.instructions"));
}

TEST_F(Mcp, ToolsListHasEveryToolInTableOrder) {
  // The cursor has no effect: the whole table comes in one reply, hence no nextCursor below.
  auto text = answer(R"({"id":2,"method":"tools/list","params":{"cursor":"x"}})");
  ASSERT_TRUE(text);
  // Compared before parsing, because the order of the keys and the compact form are lost once the
  // text is a json value.
  EXPECT_TRUE(text->starts_with(R"({"id":2,"jsonrpc":"2.0","result":{"tools":[{"annotations":{"destructiveHint":false,"readOnlyHint":true},"description":")"))
      << text->substr(0, 200);
  json tools = json::parse(*text)["result"]["tools"];
  // A new tool changes this count and perhaps the last index, 18, below. It is an ASSERT because
  // the lines after it index into the array.
  ASSERT_EQ(tools.size(), 19u);
  EXPECT_EQ(tools[0]["name"], "gantrywell_check");
  EXPECT_EQ(tools[2]["name"], "gantrywell_found");
  EXPECT_EQ(tools[2]["annotations"]["readOnlyHint"], false);
  EXPECT_EQ(tools[18]["name"], "gantrywell_adopt");
  EXPECT_FALSE(json::parse(*text)["result"].contains("nextCursor"));
}

TEST_F(Mcp, ACallRunsItsOperationAndAnswersTheEnvelope) {
  json r = call({{"name", "gantrywell_check"}});
  ASSERT_EQ(stub_.calls.size(), 1u);
  EXPECT_EQ(stub_.calls[0].first, tree_.root());
  EXPECT_TRUE(stub_.calls[0].second == engine::Op(engine::ops::Check{}));
  // The stub's answer is already named "check", the name the fixture gives this call, so the two
  // envelopes print alike.
  core::Envelope expected = stub_.answer;
  EXPECT_EQ(r["result"], (json{{"content", {{{"text", core::envelope_json_pretty(expected)}, {"type", "text"}}}},
                               {"isError", false}}));

  // A path argument picks the root of a project nested in the served one for
  // that call only, resolved through links; one that is no text is ignored.
  tree_.write("sub/.gantrywell/spec.toml", "[project]\nname = \"sub\"\n");
  tree_.symlink("sub", "shortcut");
  // A path argument comes back resolved, while a call without a usable one gets the root exactly
  // as the server was given it. The two differ when the temporary folder itself lies behind a
  // link, so each expectation below uses its own form.
  const fs::path real = fs::canonical(tree_.root());
  call({{"name", "gantrywell_scan"}, {"arguments", {{"path", (tree_ / "sub").string()}}}});
  call({{"name", "gantrywell_scan"}, {"arguments", {{"path", (tree_ / "shortcut").string()}}}});
  call({{"name", "gantrywell_scan"}, {"arguments", {{"path", tree_.root().string()}}}});
  call({{"name", "gantrywell_scan"}, {"arguments", {{"path", 3}}}});
  call({{"name", "gantrywell_scan"}});
  // The check above and the five scans.
  ASSERT_EQ(stub_.calls.size(), 6u);
  EXPECT_EQ(stub_.calls[1].first, real / "sub");
  EXPECT_EQ(stub_.calls[2].first, real / "sub");
  EXPECT_EQ(stub_.calls[3].first, real);
  EXPECT_EQ(stub_.calls[4].first, tree_.root());
  EXPECT_EQ(stub_.calls[5].first, tree_.root());

  // Arguments that are no object run the operation all the same.
  call({{"name", "gantrywell_check"}, {"arguments", nullptr}});
  EXPECT_EQ(stub_.calls.size(), 7u);
}

TEST_F(Mcp, ARefusedPathIsTheToolsFailingEnvelopeAndNothingRuns) {
  // A second tree, outside the served project, for paths that lead out of it.
  core::testing::TestTree other;
  other.mkdir("repo/.git");
  tree_.mkdir(".gantrywell/spec");
  tree_.mkdir("src/domain");
  const std::string project = tree_.root().string();
  const std::string repo = (other / "repo").string();
  // Builds the expected text from the catalog, so the test pins which message is chosen and what
  // it names, not its wording.
  auto refusal = [&](std::string_view key, const std::string& path) {
    return i18n::message(key, {{"path", path}, {"project", project}});
  };
  struct Case {
    std::string tool;
    std::string path;
    std::string error;
  };
  // The same folder can get different answers: for `repo`, decided is refused as outside the
  // project and found because the folder is not blank, while check may read it, as the end of this
  // test shows. The NUL case gives its length, 6, because a string built from the bare literal
  // would end after "/src" and test an ordinary path.
  const Case cases[] = {
      {"gantrywell_adopt", project + "/.gantrywell/spec", refusal("mcp.inside-record", project + "/.gantrywell/spec")},
      {"gantrywell_adopt", project + "/src/domain", refusal("mcp.not-a-project-root", project + "/src/domain")},
      {"gantrywell_decided", project + "/src", refusal("mcp.not-a-project-root", project + "/src")},
      {"gantrywell_check", project + "/src", refusal("mcp.not-a-project-root", project + "/src")},
      {"gantrywell_check", project + std::string("/src\0x", 6), i18n::message("mcp.path-nul")},
      {"gantrywell_decided", repo, refusal("mcp.outside-project", repo)},
      {"gantrywell_found", repo, refusal("mcp.found-not-blank", repo)},
      {"gantrywell_check", (other / "missing").string(), refusal("serve.no-folder", (other / "missing").string())},
  };
  for (const Case& c : cases) {
    // One set of arguments for every tool in the table. It must satisfy what each of them
    // requires, since arguments are read before the path is judged and a missing one would give
    // another error.
    json arguments = {{"template", "clean"}, {"what", "w"}, {"why", "y"}, {"path", c.path}};
    arguments.update({{"name", "n"}, {"intent", "i"}, {"design", "template = \"clean\""}});
    json r = call({{"name", c.tool}, {"arguments", arguments}});
    EXPECT_EQ(r["result"]["isError"], true) << c.tool << " " << c.path;
    json envelope = json::parse(r["result"]["content"][0]["text"].get<std::string>());
    // "gantrywell_" is 11 characters long, so "gantrywell_adopt" leaves "adopt".
    EXPECT_EQ(envelope["op"], c.tool.substr(11)) << c.path;
    EXPECT_EQ(envelope["ok"], false) << c.path;
    EXPECT_EQ(envelope["error"], c.error) << c.tool << " " << c.path;
  }
  EXPECT_TRUE(stub_.calls.empty());

  // A path with a lone surrogate escape is judged as any other path, and
  // the answer carries the request's id.
  json broken = json::parse(answer(R"({"id":7,"method":"tools/call","params":{"name":"gantrywell_check",)"
                                   R"("arguments":{"path":")" + project + R"(/src\ud800"}}})")
                                .value_or("null"));
  EXPECT_EQ(broken["id"], 7);
  ASSERT_TRUE(broken["result"].is_object()) << broken;
  EXPECT_EQ(broken["result"]["isError"], true);
  // The escape is mended to U+FFFD before parsing, and no folder of that name exists, so the
  // refusal names the mended path.
  EXPECT_EQ(json::parse(broken["result"]["content"][0]["text"].get<std::string>())["error"],
            refusal("serve.no-folder", project + "/src\uFFFD"));
  EXPECT_TRUE(stub_.calls.empty());

  // A tool that only reads may name another repository.
  json r = call({{"name", "gantrywell_check"}, {"arguments", {{"path", repo}}}});
  EXPECT_EQ(r["result"]["isError"], false);
  ASSERT_EQ(stub_.calls.size(), 1u);
  EXPECT_EQ(stub_.calls[0].first, fs::canonical(repo));
}

// A failed operation is still a successful JSON-RPC exchange: the error sits in the envelope
// inside the result, and the reply has no error member of its own.
TEST_F(Mcp, AFailingEnvelopeIsAToolResultWithIsError) {
  stub_.answer = core::Envelope::failure("check", "Input/output error: gone");
  json r = call({{"name", "gantrywell_check"}});
  EXPECT_EQ(r["result"]["isError"], true);
  EXPECT_FALSE(r.contains("error"));
  json envelope = json::parse(r["result"]["content"][0]["text"].get<std::string>());
  EXPECT_EQ(envelope["ok"], false);
  EXPECT_EQ(envelope["error"], "Input/output error: gone");
}

TEST_F(Mcp, AContractIsItsMarkdownWhenItWorked) {
  stub_.answer = core::Envelope::success("contract", json{{"contract", "# Contract\n\n- keep it\n"}});
  json r = call({{"name", "gantrywell_contract"}, {"arguments", {{"task", "t"}}}});
  // The bare Markdown, with no envelope around it.
  EXPECT_EQ(r["result"]["content"][0]["text"], "# Contract\n\n- keep it\n");
  EXPECT_EQ(r["result"]["isError"], false);

  // Data without the contract text, or a failure: the envelope.
  for (const core::Envelope& e : {core::Envelope::success("contract", json{{"contract", 3}}),
                                  core::Envelope::failure("contract", "There is no spec yet.")}) {
    stub_.answer = e;
    // No task is given here and the call still reaches the runner, unlike gantrywell_start, which
    // refuses without one.
    r = call({{"name", "gantrywell_contract"}});
    EXPECT_EQ(r["result"]["content"][0]["text"], core::envelope_json_pretty(e));
    // The first envelope is a success whose contract is a number, so it falls back to the envelope
    // without becoming an error.
    EXPECT_EQ(r["result"]["isError"], !e.ok);
  }
}

TEST_F(Mcp, AdoptRefusesOverADesignInPlace) {
  json adopt = {{"name", "gantrywell_adopt"}, {"arguments", {{"template", "clean"}}}};
  // An empty record folder is no design; only spec.toml or spec inside it counts.
  tree_.mkdir(".gantrywell");
  call(adopt);
  ASSERT_EQ(stub_.calls.size(), 1u);  // no design yet: it runs

  auto refused = [&](const json& arguments, std::string_view what) {
    json r = call({{"name", "gantrywell_adopt"}, {"arguments", arguments}});
    EXPECT_EQ(r["result"]["isError"], true) << what;
    json envelope = json::parse(r["result"]["content"][0]["text"].get<std::string>());
    EXPECT_EQ(envelope["op"], "adopt");
    EXPECT_EQ(envelope["error"], i18n::lookup_message("mcp.adopt-over-design")) << what;
  };
  // Projects nested in the server's own are reached by path.
  const std::pair<std::string, std::string> designs[] = {{"nested-spec", ".gantrywell/spec.toml"},
                                                          {"nested-chain", ".gantrywell/spec/0001-first.toml"}};
  for (const auto& [project, design] : designs) {
    tree_.write(project + "/" + design, "[project]\nname = \"x\"\n");
    refused({{"template", "clean"}, {"path", (tree_ / project).string()}}, design);
  }
  // A dangling link in the spec's place counts as a design too.
  fs::create_symlink(tree_ / "nowhere.toml", tree_ / ".gantrywell/spec.toml");
  // The check looks at the link itself. Following it would find nothing and let the adoption run
  // over a spec that is in place.
  refused({{"template", "clean"}}, "a dangling link");
  // Still the one call from the start, so no refusal reached the runner.
  EXPECT_EQ(stub_.calls.size(), 1u);
}

TEST_F(Mcp, InitializeRecordsTheClient) {
  // The record goes only into a folder that already exists.
  tree_.mkdir(".gantrywell");
  auto initialize = [&](const json& client_info) {
    json params = {{"protocolVersion", "2025-06-18"}, {"clientInfo", client_info}};
    return reply(core::json_compact(json{{"id", 1}, {"method", "initialize"}, {"params", params}}));
  };
  // The time of the record must fall between this reading and one taken after the reply.
  const int64_t before = engine::now_seconds();
  initialize({{"name", "  claude-code \t"}, {"version", " 1.0.3 "}});
  json seen = json::parse(seen_text());
  // Raw text again, to pin the order of the keys, which parsing would hide.
  EXPECT_TRUE(seen_text().starts_with(R"({"client":"claude-code","version":"1.0.3","at":)")) << seen_text();
  EXPECT_GE(seen["at"].get<int64_t>(), before);
  EXPECT_LE(seen["at"].get<int64_t>(), engine::now_seconds());
  EXPECT_FALSE(seen_text().ends_with("\n"));
  // What the doctor reads back.
  std::optional<engine::Seen> read = engine::read_seen_client(tree_.root());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->client, "claude-code");
  EXPECT_EQ(read->version, "1.0.3");
  EXPECT_EQ(read->at, seen["at"].get<uint64_t>());

  // Cut by characters, not bytes; a version that is no text is empty.
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "é";
  initialize({{"name", long_name}, {"version", 3}});
  seen = json::parse(seen_text());
  // The limit is 64 characters. "é" takes two bytes in UTF-8, so the 200 bytes sent are cut to
  // 128; a cut at 64 bytes would leave only 32 characters.
  EXPECT_EQ(seen["client"], long_name.substr(0, 64 * 2));
  EXPECT_EQ(seen["version"], "");
  initialize({{"name", "c"}, {"version", std::string(40, 'v')}});
  // The version has its own limit: 32 of the 40 characters stay.
  EXPECT_EQ(json::parse(seen_text())["version"], std::string(32, 'v'));

  // Blank or missing names leave the last client as it was.
  initialize({{"name", " \u3000 "}});
  initialize({{"version", "1"}});
  // A clientInfo that is no object has no name either.
  initialize("claude");
  EXPECT_EQ(json::parse(seen_text())["client"], "c");
}

// initialize is answered all the same, but it does not create .gantrywell in a project that has
// none.
TEST_F(Mcp, NoFolderNoRecord) {
  reply(R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"c"}}})");
  EXPECT_FALSE(fs::exists(tree_ / ".gantrywell"));
}

TEST_F(Mcp, TheRecordIsNeverWrittenThroughALink) {
  core::testing::TestTree outside;
  outside.write("target.json", "keep");
  outside.mkdir("folder");
  tree_.mkdir(".gantrywell");
  fs::create_symlink(outside / "target.json", tree_ / ".gantrywell/seen.json");
  reply(R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"c"}}})");
  EXPECT_EQ(core::read_regular_file(outside / "target.json").value_or(""), "keep");
  // The link has given way to a regular file, while the file it pointed to keeps its text.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tree_ / ".gantrywell/seen.json")));
  EXPECT_EQ(json::parse(seen_text())["client"], "c");

  // A linked .gantrywell is not followed either.
  core::testing::TestTree linked;
  fs::create_symlink(outside / "folder", linked / ".gantrywell");
  // The engine's real runner is harmless here, since initialize runs no operation.
  McpServer server(linked.root(), run_engine_op);
  // The client gets its reply even though nothing could be recorded.
  EXPECT_TRUE(server.answer_line(R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"c"}}})"));
  EXPECT_FALSE(fs::exists(outside / "folder/seen.json"));
}

/// Serves `input` through real pipes; gives the result and everything written.
std::pair<core::Result<void>, std::string> serve_through_pipes(const McpServer& server, std::string input,
                                                               size_t max_line = kMaxMcpLineBytes) {
  // The server reads in[0] and writes out[1]; the two threads hold the far ends and close them
  // when done.
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  // Input and output each need a thread, because a pipe holds a limited number of bytes: feeding a
  // long input from this thread before the server reads would block for good. Closing the
  // descriptor at the end is what tells the server that the input is over.
  std::thread writer([fd = in[1], input = std::move(input)] {
    std::string_view rest = input;
    while (!rest.empty()) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
  });
  // Belongs to the reader thread until that is joined.
  std::string output;
  std::thread reader([fd = out[0], &output] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    ::close(fd);
  });
  // Runs on the test's own thread, so the English set by the fixture applies to its replies.
  auto result = mcp_serve(server, in[0], out[1], max_line);
  ::close(out[1]);
  ::close(in[0]);
  // The joins come after the closes: the reader ends only when out[1] is closed, and joining it
  // earlier would wait forever.
  writer.join();
  reader.join();
  return {std::move(result), std::move(output)};
}

TEST_F(Mcp, LinesThroughPipes) {
  const std::string ping = R"({"id":1,"method":"ping"})";
  const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
  const std::string bad_json =
      R"({"error":{"code":-32700,"message":"Cannot be read as JSON"},"id":null,"jsonrpc":"2.0"})";
  // A small limit stands for the real one, which the end-to-end test meets.
  constexpr size_t kLimit = 64;
  // The request is 24 bytes, so 40 blanks bring it to 64. JSON allows white space after the value,
  // and the line stays a valid ping.
  const std::string at_limit = ping + std::string(kLimit - ping.size(), ' ');
  struct Case {
    std::string name;
    std::string input;
    std::string output;
  };
  // The limit excludes the line end. With 64 bytes and a carriage return, 65 are held, the return
  // is dropped and the line is answered. With 64 bytes and a blank, 65 are held as well, but
  // nothing is dropped and the length check at the line end refuses it. From 66 bytes on, the line
  // is let go while it is still being read, and its one error reply comes at its line feed or at
  // the end of the input.
  const Case cases[] = {
      {"nothing", "", ""},
      {"blank lines", "\n \n\t\r\n", ""},
      {"a last line without line end", ping, pong + "\n"},
      {"line ends of both kinds", ping + "\r\n" + ping + "\n", pong + "\n" + pong + "\n"},
      {"a notification between requests", ping + "\n{\"method\":\"ping\"}\n" + ping, pong + "\n" + pong + "\n"},
      {"a line at the limit", at_limit + "\n" + ping + "\n", pong + "\n" + pong + "\n"},
      {"a line at the limit and a carriage return", at_limit + "\r\n", pong + "\n"},
      {"a line one byte over", at_limit + " \n" + ping + "\n", bad_json + "\n" + pong + "\n"},
      {"an overlong last line", std::string(kLimit * 1000, '{'), bad_json + "\n"},
      // Its bytes are not held, so they are not judged either.
      {"an overlong line that is no UTF-8", std::string(kLimit + 2, '\xff') + "\n" + ping, bad_json + "\n" + pong + "\n"},
      {"two overlong lines", std::string(kLimit + 2, 'x') + "\n" + std::string(kLimit + 2, 'x') + "\n" + ping,
       bad_json + "\n" + bad_json + "\n" + pong + "\n"},
  };
  for (const Case& c : cases) {
    auto [result, output] = serve_through_pipes(server_, c.input, kLimit);
    EXPECT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(output, c.output) << c.name;
  }
}

// Unlike bad JSON, which is answered and passed over, a line within the limit that is not UTF-8
// ends the serving with an error.
TEST_F(Mcp, BytesThatAreNoUtf8StopTheServer) {
  const std::string ping = R"({"id":1,"method":"ping"})";
  auto [result, output] = serve_through_pipes(server_, ping + "\n{\"id\":2,\"method\":\"\xff\"}\n" + ping + "\n");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().detail_text(), "stream did not contain valid UTF-8");
  // The first reply was written before the bad line was reached; the bad line and the valid
  // request after it get none.
  EXPECT_EQ(output, R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n");
}

TEST_F(Mcp, AReadOrWriteFailureStopsTheServer) {
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, writing to a pipe that has no reader returns an error; by default the
  // signal would end the whole test program. The setting holds for the process, not just for this
  // test.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);  // nobody reads the replies
  core::testing::TestTree files;
  // One valid request is enough: the read succeeds, and the failure comes from writing its reply.
  files.write("in", "{\"id\":1,\"method\":\"ping\"}\n");
  int in = ::open((files / "in").c_str(), O_RDONLY);
  auto result = mcp_serve(server_, in, out[1]);
  EXPECT_FALSE(result.has_value());
  ::close(in);
  ::close(out[1]);

  // A folder cannot be read as a stream.
  int folder = ::open(files.root().c_str(), O_RDONLY | O_DIRECTORY);
  // Opening a folder works but reading from it fails, so the server stops before it has anything
  // to write to standard error.
  result = mcp_serve(server_, folder, STDERR_FILENO);
  EXPECT_FALSE(result.has_value());
  ::close(folder);
}

}  // namespace
}  // namespace gw::serve
