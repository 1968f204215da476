// Tests of connect: tools found by their signs, their files merged, reruns, dry runs, the report.
#include "gw/engine/wiring/connect.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/fs.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/engine/testing/fake_home_testing.h"
#include "gw/engine/wiring/tool_files.h"

namespace gw::engine {
namespace {

using Kind = ConnectOutcome::Kind;
using nlohmann::json;

// Runs connect_agents against a throwaway home folder and project, then checks both the outcomes
// and the bytes left on disk. A tool counts as installed once its sign exists under home/, so a
// test picks its tools by making folders or files there before it connects. Connect finds the home
// folder through the environment, which is why two tests also set variables. The last test feeds
// hand-made outcomes to the report functions instead.
std::string read(const std::filesystem::path& p) { return core::read_regular_file(p).value(); }

// Makes the parent folders first, as the tests write into folders that do not exist yet or were
// just removed.
void write(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  core::write_file_atomic(p, text).value();
}

class Connect : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(project_); }
  /// The entry connect writes for this project.
  json entry() const {
    // nlohmann reads a braced list of pairs that start with a string as an object, and any other
    // list as an array. The two strings after "args" therefore form an array, as connect writes
    // it.
    return {{"args", {"mcp", core::canonical_path_string(project_)}}, {"command", program_path_text()}};
  }
  testing::FakeHome fake_;
  // Has to stay below fake_: members are initialised in the order of declaration, and this one
  // calls it.
  std::filesystem::path project_ = fake_.scratch("work/app");
};

// Each row puts one state of .cursor/mcp.json in place, connects, and checks the outcome and the
// file. Foreign servers and members have to survive. In the last row the person's "env" goes,
// because our entry is replaced as a whole and not merged.
TEST_F(Connect, CursorInTheProjectFromEachStateOfItsFile) {
  fake_.tree().mkdir("home/.cursor");
  const std::filesystem::path file = project_ / ".cursor/mcp.json";
  json ours = {{"mcpServers", {{"gantrywell", entry()}}}};
  struct Case {
    std::string_view name;
    std::optional<std::string> text;  // none: no file
    Kind outcome;
    std::optional<json> after;  // none: the file is left as it was
  } cases[] = {
      {"absent", std::nullopt, Kind::Added, ours},
      {"blank", " \n", Kind::Added, ours},
      {"an array", "[]", Kind::Unreadable, std::nullopt},
      {"not json", "{mcpServers:", Kind::Unreadable, std::nullopt},
      {"servers an array", R"({"mcpServers": []})", Kind::Unreadable, std::nullopt},
      {"foreign servers and members",
       R"({"z": 1, "mcpServers": {"other": {"command": "x"}}})", Kind::Added,
       json{{"z", 1}, {"mcpServers", {{"other", {{"command", "x"}}}, {"gantrywell", entry()}}}}},
      {"ours already", ours.dump(), Kind::Same, std::nullopt},
      {"ours elsewhere, with a person's env",
       R"({"mcpServers": {"gantrywell": {"command": "/old/gantrywell", "args": ["mcp", "."], "env": {"A": "1"}}}})",
       Kind::Updated, ours},
  };
  for (const Case& c : cases) {
    // Clears what the previous row left. Cursor is still found, since its sign is the folder under
    // home, not the one in the project.
    std::filesystem::remove_all(project_ / ".cursor");
    // The "absent" row skips this, so connect has to create the .cursor folder as well as the
    // file.
    if (c.text) write(file, *c.text);
    std::vector<ConnectOutcome> outcomes = connect_agents(project_, false);
    ASSERT_EQ(outcomes.size(), 1u) << c.name;
    EXPECT_EQ(outcomes[0].agent, "Cursor");
    EXPECT_EQ(outcomes[0].outcome, c.outcome) << c.name;
    EXPECT_EQ(outcomes[0].restart, Restart::Reopen);
    EXPECT_EQ(outcomes[0].config, core::canonical_path_string(file));
    if (c.after) {
      std::string text = read(file);
      // Parsing checks the content; the comparison after it also fixes the layout, pretty-printed
      // with one newline at the end.
      EXPECT_EQ(json::parse(text), *c.after) << c.name;
      EXPECT_EQ(text, core::json_pretty(*c.after) + "\n") << c.name;
    } else {
      // Every row without an "after" has a text, so the dereference holds. "ours already" is
      // compact JSON from dump(), which shows that Same does not even reformat the file.
      EXPECT_EQ(read(file), *c.text) << c.name;
    }
  }
}

TEST_F(Connect, ASecondRunIsSameAndADryRunWritesNothing) {
  fake_.tree().mkdir("home/.cursor");
  fake_.tree().mkdir("home/.config/Claude");
  // The dry run comes first, while neither file exists; after a real run it would report Same and
  // show nothing about writing.
  std::vector<ConnectOutcome> dry = connect_agents(project_, true);
  ASSERT_EQ(dry.size(), 2u);
  EXPECT_EQ(dry[0].outcome, Kind::Added);
  EXPECT_EQ(dry[1].outcome, Kind::Added);
  // Not even the folder may be created.
  EXPECT_FALSE(std::filesystem::exists(project_ / ".cursor"));
  EXPECT_FALSE(std::filesystem::exists(fake_.home() / ".config/Claude/claude_desktop_config.json"));

  std::vector<ConnectOutcome> first = connect_agents(project_, false);
  std::string desktop = read(fake_.home() / ".config/Claude/claude_desktop_config.json");
  std::string cursor = read(project_ / ".cursor/mcp.json");
  // Rewriting equal bytes would pass the content checks, so the modification time is compared too.
  auto stamp = std::filesystem::last_write_time(project_ / ".cursor/mcp.json");
  std::vector<ConnectOutcome> second = connect_agents(project_, false);
  for (const ConnectOutcome& o : second) EXPECT_EQ(o.outcome, Kind::Same) << o.agent;
  EXPECT_EQ(read(fake_.home() / ".config/Claude/claude_desktop_config.json"), desktop);
  EXPECT_EQ(read(project_ / ".cursor/mcp.json"), cursor);
  EXPECT_EQ(std::filesystem::last_write_time(project_ / ".cursor/mcp.json"), stamp);
}

// Each row makes a single sign and expects exactly one tool, with its file, servers key and
// restart advice. Claude Code has two signs, a file and a folder, and either one is enough.
TEST_F(Connect, ToolsFoundByTheirSigns) {
  struct Case {
    std::string_view sign;
    bool folder;
    std::string_view agent;
    std::filesystem::path config;  // under the project when relative
    std::string_view key;
    Restart restart;
  } cases[] = {
      {".claude.json", false, "Claude Code", ".mcp.json", "mcpServers", Restart::NextRun},
      {".claude", true, "Claude Code", ".mcp.json", "mcpServers", Restart::NextRun},
      {"Library/Application Support/Code", true, "VS Code", ".vscode/mcp.json", "servers", Restart::Reopen},
      {".config/Code", true, "VS Code", ".vscode/mcp.json", "servers", Restart::Reopen},
      {".codeium/windsurf", true, "Windsurf", "", "mcpServers", Restart::Reopen},
  };
  for (const Case& c : cases) {
    // Both folders are cleared, so no sign from an earlier row adds a second outcome and no
    // earlier file turns Added into Same.
    std::filesystem::remove_all(fake_.home());
    std::filesystem::remove_all(project_);
    std::filesystem::create_directories(project_);
    if (c.folder) fake_.tree().mkdir("home/" + std::string(c.sign));
    else fake_.tree().write("home/" + std::string(c.sign), "{}");
    std::vector<ConnectOutcome> outcomes = connect_agents(project_, false);
    ASSERT_EQ(outcomes.size(), 1u) << c.sign;
    EXPECT_EQ(outcomes[0].agent, c.agent);
    EXPECT_EQ(outcomes[0].restart, c.restart);
    EXPECT_EQ(outcomes[0].outcome, Kind::Added);
    // Windsurf's row has no config path because its file lies in the home folder and not in the
    // project.
    std::filesystem::path file =
        c.config.empty() ? fake_.home() / ".codeium/windsurf/mcp_config.json" : project_ / c.config;
    json written = json::parse(read(file));
    ASSERT_TRUE(written.contains(c.key)) << c.sign;
    // One entry under the right key; its name is not checked, as it differs between user and
    // project files.
    EXPECT_EQ(written[c.key].size(), 1u);
  }
  // VS Code through APPDATA.
  std::filesystem::remove_all(fake_.home());
  // The new home folder is empty, so VS Code can be found through APPDATA alone.
  std::filesystem::create_directories(fake_.home());
  fake_.tree().mkdir("appdata/Code");
  ::setenv("APPDATA", fake_.scratch("appdata").c_str(), 1);
  // A dry run is enough, since this part is about finding the tool.
  std::vector<ConnectOutcome> outcomes = connect_agents(project_, true);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].agent, "VS Code");
}

TEST_F(Connect, NothingWithoutAHomeFolder) {
  // The sign is there, so an empty result can come only from the missing home folder, not from a
  // lack of tools.
  fake_.tree().mkdir("home/.cursor");
  ::setenv("HOME", "", 1);
  EXPECT_TRUE(connect_agents(project_, false).empty());
  EXPECT_FALSE(std::filesystem::exists(project_ / ".cursor"));
}

TEST_F(Connect, UserFilesNameEachProjectApart) {
  fake_.tree().mkdir("home/.config/Claude");
  // Two ways for names to clash: x/app and y/app share the folder name, while "a b" and "a.b"
  // differ but both turn into "a-b".
  std::filesystem::path x = fake_.scratch("x/app"), y = fake_.scratch("y/app");
  std::filesystem::path blank = fake_.scratch("a b"), dot = fake_.scratch("a.b");
  for (const auto& p : {x, y, blank, dot}) {
    std::filesystem::create_directories(p);
    // Added on each of the four runs: the entry of an earlier project is not taken for this one's.
    ASSERT_EQ(connect_agents(p, false).at(0).outcome, Kind::Added) << p;
  }
  json servers = json::parse(read(fake_.home() / ".config/Claude/claude_desktop_config.json"))["mcpServers"];
  // All four entries stand in the one file, so no run overwrote another's.
  EXPECT_EQ(servers.size(), 4u);
  for (const auto& p : {x, y, blank, dot}) {
    std::string name = user_server_name(p);
    ASSERT_TRUE(servers.contains(name)) << name;
    EXPECT_EQ(servers[name]["args"][1], core::canonical_path_string(p));
  }
  EXPECT_TRUE(user_server_name(x).starts_with("gantrywell-app-"));
  EXPECT_TRUE(user_server_name(blank).starts_with("gantrywell-a-b-"));
  EXPECT_TRUE(user_server_name(dot).starts_with("gantrywell-a-b-"));
  // The 8 is the length of the digest part.
  EXPECT_EQ(user_server_name(x).size(), std::string("gantrywell-app-").size() + 8);
  // The blank and the "Ü" give one '-' each, though "Ü" takes two bytes in UTF-8. A third '-'
  // follows as the separator before the digest.
  EXPECT_TRUE(user_server_name(fake_.scratch("Mein Ü")).starts_with("gantrywell-Mein--"));
  // The root folder has no name, so the digest follows the prefix directly, with no doubled '-'.
  EXPECT_EQ(user_server_name("/").size(), std::string("gantrywell-").size() + 8);
}

TEST_F(Connect, FilesKeepTheirBitsAndLinksAreHandledByWhoOwnsThem) {
  fake_.tree().mkdir("home/.cursor");
  fake_.tree().mkdir("home/.codeium/windsurf");
  // The user's file is a link into a dotfiles folder: replaced at its target.
  write(fake_.scratch("dotfiles/mcp_config.json"), R"({"mcpServers": {}})");
  ::chmod(fake_.scratch("dotfiles/mcp_config.json").c_str(), 0600);
  std::filesystem::create_symlink(fake_.scratch("dotfiles/mcp_config.json"),
                                  fake_.home() / ".codeium/windsurf/mcp_config.json");
  // The project's file is a link: never written through.
  write(fake_.scratch("elsewhere/mcp.json"), "{}");
  // The link needs its folder to exist; its target already holds "{}", a file connect could
  // otherwise merge into.
  std::filesystem::create_directories(project_ / ".cursor");
  std::filesystem::create_symlink(fake_.scratch("elsewhere/mcp.json"), project_ / ".cursor/mcp.json");

  std::vector<ConnectOutcome> outcomes = connect_agents(project_, false);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].agent, "Cursor");
  // Reading through the link works, so the outcome would have been Added; it is the write that
  // refuses and makes it Failed.
  EXPECT_EQ(outcomes[0].outcome, Kind::Failed);
  EXPECT_NE(outcomes[0].why.find("symbolic link"), std::string::npos) << outcomes[0].why;
  EXPECT_EQ(read(fake_.scratch("elsewhere/mcp.json")), "{}");
  // One tool's failure does not stop the walk: Windsurf comes after Cursor and is still connected.
  EXPECT_EQ(outcomes[1].agent, "Windsurf");
  EXPECT_EQ(outcomes[1].outcome, Kind::Added);
  // The report names the file that really changed, the target of the link.
  EXPECT_EQ(outcomes[1].config, core::canonical_path_string(fake_.scratch("dotfiles/mcp_config.json")));
  // Replacing a file by renaming over the link's own path would turn the link into a plain file.
  EXPECT_TRUE(std::filesystem::is_symlink(fake_.home() / ".codeium/windsurf/mcp_config.json"));
  EXPECT_NE(read(fake_.scratch("dotfiles/mcp_config.json")).find(user_server_name(project_)), std::string::npos);
  // The keyword struct is needed because the function stat hides the type of that name. Starting
  // from zero, a failed call would leave mode 0 and fail the check below.
  struct stat st{};
  ::stat(fake_.scratch("dotfiles/mcp_config.json").c_str(), &st);
  // The mask drops the file type bits. 0600 shows that the new content did not widen who may read
  // the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Connect, ReportLinesAndWiredMember) {
  std::vector<std::string> none = print_connect({}, false);
  EXPECT_EQ(none, (std::vector<std::string>{"Connect to your AI",
                                            "  No AI tool was found on this machine to connect to.",
                                            "  Install Claude Desktop, Claude Code, Cursor, VS Code, or Windsurf, "
                                            "then run this again."}));
  // With nothing to connect, the dry-run line is left out as well.
  EXPECT_EQ(print_connect({}, true), none);

  std::vector<ConnectOutcome> outcomes = {
      {"Cursor", "/p/.cursor/mcp.json", Kind::Added, "", Restart::Reopen},
      {"Windsurf", "/h/mcp_config.json", Kind::Failed, "Permission denied", Restart::Reopen},
  };
  // The restart line appears because Cursor was added, even though Windsurf failed; a single
  // changed tool is enough.
  EXPECT_EQ(print_connect(outcomes, false),
            (std::vector<std::string>{"Connect to your AI", "  Connected to Cursor (/p/.cursor/mcp.json)",
                                      "  Could not write to Windsurf (/h/mcp_config.json): Permission denied", "",
                                      "Close and reopen the AI tool for this to take effect.",
                                      "From here the AI asks Gantrywell directly. You do not have to paste any "
                                      "instructions."}));
  std::vector<std::string> dry = print_connect(outcomes, true);
  EXPECT_EQ(dry.back(), "This was a dry run. Nothing was written.");
  // Same alone: no file was changed, so there is nothing to restart for.
  std::vector<ConnectOutcome> same = {{"Cursor", "/p/.cursor/mcp.json", Kind::Same, "", Restart::Reopen}};
  std::vector<std::string> quiet = print_connect(same, false);
  EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "Close and reopen the AI tool for this to take effect."), 0);

  json answer = json::object();
  encode_connect_outcomes(answer, outcomes);
  // dump() without arguments writes compact JSON. A failure becomes an object that carries its
  // reason, while the other outcomes are plain strings.
  EXPECT_EQ(answer.dump(),
            R"({"wired":[{"agent":"Cursor","config":"/p/.cursor/mcp.json","outcome":"added","restart":"reopen"},)"
            R"({"agent":"Windsurf","config":"/h/mcp_config.json","outcome":{"failed":"Permission denied"},)"
            R"("restart":"reopen"}]})");
  // One failure among several outcomes is enough for true.
  EXPECT_TRUE(any_unconnected(outcomes));
  EXPECT_FALSE(any_unconnected(same));
}

}  // namespace
}  // namespace gw::engine
