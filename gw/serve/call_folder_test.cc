/*
 * Runs call_folder against real folders on disk and compares the resolved path or the refusal's
 * text. The fixture builds two trees, the served project and its surroundings, and one table gives
 * for each path the result expected of the three reaches. got() makes the call and turns its
 * answer into a Want, the same form in which at(), inside() and refused() state what is expected.
 * Further tests cover a call without a path, a served project that is gone, and the reach of named
 * tools.
 */
#include "gw/serve/call_folder.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "gw/core/test_tree.h"
#include "gw/i18n/catalog.h"
#include "gw/serve/tools.h"

namespace gw::serve {
namespace {

namespace fs = std::filesystem;

/// Runs the test from another working folder and goes back after it.
class InFolder {
 public:
  // back_ is set before the body changes folder, so it holds the old one. The working folder
  // belongs to the whole process, so two of these must not overlap on different threads.
  explicit InFolder(const fs::path& folder) : back_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(back_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path back_;
};

/// What one call gets: the folder it works on, or the refusal's text.
struct Want {
  bool ok;
  std::string text;  // the folder's resolved path, or the refusal
};

class CallFolder : public ::testing::Test {
 protected:
  CallFolder() {
    // The served project, with a project nested in it and folders that are none.
    served_.mkdir(".gantrywell/spec");
    served_.write(".gantrywell/spec.toml", "[project]\nname = \"served\"\n");
    served_.mkdir("src/domain");
    served_.write("src/domain/order.ts", "export const order = 1;\n");
    served_.write("notes.txt", "x");
    served_.write("nested/.gantrywell/spec.toml", "[project]\nname = \"nested\"\n");
    // An empty spec.lock is enough to make this a project root, as the table expects of
    // `approved`.
    served_.write("approved/.gantrywell/spec.lock", "");
    served_.mkdir("bare/.gantrywell");  // a data folder holding no design
    served_.write("packages/web/package.json", "{}");
    served_.mkdir("blank");
    // The link's own name says nothing of the data folder, so it takes the resolved path to refuse
    // it.
    served_.symlink(".gantrywell", "records");
    // Beside it: repositories, a folder that is none, empty folders, a home folder.
    beside_.mkdir("repo/.git");
    beside_.mkdir("repo/src");
    // Empty, but the .git one level up makes it part of a project, so Founds must refuse it while
    // `empty` passes.
    beside_.mkdir("repo/empty");
    beside_.write("marked/Cargo.toml", "");
    beside_.mkdir("known/.gantrywell");
    beside_.write("plain/readme.txt", "x");
    beside_.mkdir("empty");
    // A repository by its .git, so for Reads the refusal can come only from the folder being
    // hidden in home.
    beside_.mkdir("home/.hidden/.git");
    beside_.mkdir("home/code/app/.git");
    beside_.mkdir("home/code/blank");
    // Lies in the project by name and outside it once resolved, so the rules for outside apply.
    served_.symlink((beside_ / "repo").string(), "escape");
  }

  // call_folder answers with the links resolved, so the expected path is resolved too; the tree's
  // own root may lie behind a link.
  Want at(std::string_view rel) const { return {true, fs::canonical(beside_ / rel).string()}; }
  Want inside(std::string_view rel) const { return {true, fs::canonical(served_ / rel).string()}; }
  // Fills `path` as the call spelled it, not as resolved. `project` is given for every key, though
  // some of the refusals are built from `path` alone.
  Want refused(std::string_view key, const std::string& path) const {
    return {false, i18n::message(key, {{"path", path}, {"project", served_.root().string()}})};
  }
  // `home` is a folder of the tree, so the result does not depend on the home of whoever runs the
  // test.
  Want got(const std::optional<std::string>& path, ToolReach reach) const {
    auto folder = call_folder(served_.root(), path, reach, beside_ / "home");
    return folder ? Want{true, folder->string()} : Want{false, folder.error()};
  }

  // Pins the language of the messages looked up on this thread, which the expected and the
  // returned texts share.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  core::testing::TestTree served_;
  core::testing::TestTree beside_;
};

TEST_F(CallFolder, EachPathAndReach) {
  // Relative paths are taken against the working folder, not the project.
  InFolder in(beside_.root());
  const std::string served = served_.root().string();
  const std::string home = (beside_ / "home").string();
  auto records = [&](const std::string& p) { return refused("mcp.inside-record", p); };
  auto missing = [&](const std::string& p) { return refused("serve.no-folder", p); };
  auto not_root = [&](const std::string& p) { return refused("mcp.not-a-project-root", p); };
  auto outside = [&](const std::string& p) { return refused("mcp.outside-project", p); };
  auto off_limits = [&](const std::string& p) { return refused("mcp.off-limits", p); };
  auto no_repository = [&](const std::string& p) { return refused("mcp.not-a-repository", p); };
  auto not_blank = [&](const std::string& p) { return refused("mcp.found-not-blank", p); };
  // A NUL refusal carries no path, so this one is the same for all rows with a NUL.
  const Want nul{false, i18n::message("mcp.path-nul")};
  struct Case {
    std::string path;
    // One result per reach, in the order in which the loop below pairs them with Reads, Writes and
    // Founds.
    Want reads, writes, founds;
  };
  // A row reads across the reaches: `repo` may be read, is outside for a write, and is not blank
  // for founding. Paths keep their spelling in the refusals, so "./repo/../repo" is expected back
  // unchanged, while the accepted folder is its resolved form.
  const Case cases[] = {
      // The served project and the projects nested in it, for every tool.
      {served, inside(""), inside(""), inside("")},
      {served + "/src/..", inside(""), inside(""), inside("")},
      {served + "/nested", inside("nested"), inside("nested"), inside("nested")},
      {served + "/approved", inside("approved"), inside("approved"), inside("approved")},
      // Any other folder inside it would get a .gantrywell of its own.
      {served + "/src", not_root(served + "/src"), not_root(served + "/src"), not_root(served + "/src")},
      {served + "/src/domain", not_root(served + "/src/domain"), not_root(served + "/src/domain"),
       not_root(served + "/src/domain")},
      {served + "/bare", not_root(served + "/bare"), not_root(served + "/bare"), not_root(served + "/bare")},
      {served + "/packages/web", not_root(served + "/packages/web"), not_root(served + "/packages/web"),
       not_root(served + "/packages/web")},
      {served + "/blank", not_root(served + "/blank"), not_root(served + "/blank"), not_root(served + "/blank")},
      // The records of a project, named or reached through a link.
      {served + "/.gantrywell", records(served + "/.gantrywell"), records(served + "/.gantrywell"),
       records(served + "/.gantrywell")},
      {served + "/.gantrywell/spec", records(served + "/.gantrywell/spec"), records(served + "/.gantrywell/spec"),
       records(served + "/.gantrywell/spec")},
      {served + "/nested/.gantrywell", records(served + "/nested/.gantrywell"),
       records(served + "/nested/.gantrywell"), records(served + "/nested/.gantrywell")},
      {served + "/records", records(served + "/records"), records(served + "/records"),
       records(served + "/records")},
      {served + "/.gantrywell/none", records(served + "/.gantrywell/none"), records(served + "/.gantrywell/none"),
       records(served + "/.gantrywell/none")},
      {"known/.gantrywell", records("known/.gantrywell"), records("known/.gantrywell"), records("known/.gantrywell")},
      // A NUL would cut the path short: "src" and a folder made there.
      {std::string("src\0x", 5), nul, nul, nul},
      {served + std::string("/src\0/.gantrywell", 17), nul, nul, nul},
      // Another repository: read, never written; relative to the working folder.
      {"repo", at("repo"), outside("repo"), not_blank("repo")},
      {"./repo/../repo", at("repo"), outside("./repo/../repo"), not_blank("./repo/../repo")},
      {served + "/escape", at("repo"), outside(served + "/escape"), not_blank(served + "/escape")},
      {"marked", at("marked"), outside("marked"), not_blank("marked")},
      {"known", at("known"), outside("known"), not_blank("known")},
      {"home/code/app", at("home/code/app"), outside("home/code/app"), not_blank("home/code/app")},
      // A folder that is no repository, and empty folders.
      {"plain", no_repository("plain"), outside("plain"), not_blank("plain")},
      {"repo/src", no_repository("repo/src"), outside("repo/src"), not_blank("repo/src")},
      {"empty", no_repository("empty"), outside("empty"), at("empty")},
      {"home/code/blank", no_repository("home/code/blank"), outside("home/code/blank"), at("home/code/blank")},
      {"repo/empty", no_repository("repo/empty"), outside("repo/empty"), not_blank("repo/empty")},
      // Off limits, repository or not.
      {"/", off_limits("/"), outside("/"), off_limits("/")},
      {home, off_limits(home), outside(home), off_limits(home)},
      {"home/.hidden", off_limits("home/.hidden"), outside("home/.hidden"), off_limits("home/.hidden")},
      {".", off_limits("."), outside("."), off_limits(".")},  // the folder above home
      {"", off_limits(""), outside(""), off_limits("")},      // the working folder
      // Missing folders and files.
      {"src", missing("src"), missing("src"), missing("src")},
      {"none/deeper", missing("none/deeper"), missing("none/deeper"), missing("none/deeper")},
      {served + "/notes.txt", refused("cli.not-a-folder", served + "/notes.txt"),
       refused("cli.not-a-folder", served + "/notes.txt"), refused("cli.not-a-folder", served + "/notes.txt")},
  };
  for (const Case& c : cases) {
    const std::pair<ToolReach, const Want*> reaches[] = {
        {ToolReach::Reads, &c.reads}, {ToolReach::Writes, &c.writes}, {ToolReach::Founds, &c.founds}};
    for (const auto& [reach, want] : reaches) {
      Want g = got(c.path, reach);
      EXPECT_EQ(g.ok, want->ok) << c.path << " reach " << static_cast<int>(reach) << ": " << g.text;
      EXPECT_EQ(g.text, want->text) << c.path << " reach " << static_cast<int>(reach);
    }
  }
  // Nothing was laid out anywhere.
  EXPECT_FALSE(fs::exists(served_ / "src/.gantrywell"));
  EXPECT_FALSE(fs::exists(served_ / "src/domain/.gantrywell"));
  // `src` exists in the served project alone; as a relative path it was looked for here, under the
  // working folder.
  EXPECT_FALSE(fs::exists(beside_ / "src"));
  EXPECT_FALSE(fs::exists(beside_ / "none"));
}

TEST_F(CallFolder, WithoutAPathTheServedProjectAsGiven) {
  for (ToolReach reach : {ToolReach::Reads, ToolReach::Writes, ToolReach::Founds}) {
    Want g = got(std::nullopt, reach);
    EXPECT_TRUE(g.ok);
    // The root as the tree spells it, without canonical(): with no path the project is not handed
    // back resolved.
    EXPECT_EQ(g.text, served_.root().string());
  }
  // A served project removed since the start is refused, path or not.
  core::testing::TestTree gone;
  const fs::path lost = gone / "lost";
  const std::string refusal = i18n::message("serve.no-folder", {{"path", lost.string()}});
  // With "/" the refusal still names the lost project, which shows that the project is checked
  // before the path.
  for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional<std::string>("/")}) {
    auto folder = call_folder(lost, path, ToolReach::Reads, std::nullopt);
    // error() may be read only when there is no value, so the test stops here otherwise.
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), refusal);
  }
}

// Names go through find_tool, so the test covers the table's own `writes` and `op` entries
// together with tool_reach.
TEST(ToolReachOfTheTable, OnlyFoundLaysOutABlankFolder) {
  const std::pair<std::string_view, ToolReach> cases[] = {
      {"gantrywell_check", ToolReach::Reads},     {"gantrywell_brief", ToolReach::Reads},
      {"gantrywell_context", ToolReach::Reads},   {"gantrywell_stopped", ToolReach::Reads},
      {"gantrywell_found", ToolReach::Founds},    {"gantrywell_adopt", ToolReach::Writes},
      {"gantrywell_decided", ToolReach::Writes},  {"gantrywell_emit", ToolReach::Writes},
      {"gantrywell_park", ToolReach::Writes},     {"gantrywell_start", ToolReach::Writes},
      {"gantrywell_finish", ToolReach::Writes},
  };
  for (const auto& [name, reach] : cases) {
    const ToolSpec* tool = find_tool(name);
    // Stops before the dereference below when the table has no tool of that name.
    ASSERT_NE(tool, nullptr) << name;
    EXPECT_EQ(tool_reach(*tool), reach) << name;
  }
}

}  // namespace
}  // namespace gw::serve
