// Tests of the texts a write leaves: the file as it is, the file after an edit, or what the call writes.
#include "gw/engine/gate/write_texts.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "gw/engine/gate/backflow.h"
#include "gw/engine/testing/test_project.h"

namespace gw::engine {
namespace {

class WriteTextsOf : public TestProject {
 protected:
  WriteTextsOf() {
    put("src/a.ts", kFile);
    put("src/big.ts", std::string(kMaxJudgedTextBytes + 1, '\n'));
    put("docs/a.md", kFile);
    std::filesystem::create_directories(root_ / "src/folder.ts");
  }
  static constexpr const char* kFile = "one\ntwo\ntwo\n";
};

TEST_F(WriteTextsOf, TheFileBeforeAndAfter) {
  using Json = nlohmann::json;
  const std::string huge(kMaxJudgedTextBytes / 2, 'x');
  struct Case {
    std::string name, tool, file;
    Json input;
    std::optional<std::string> written, current, formed;
  } cases[] = {
      {"write over a file", "Write", "src/a.ts", {{"content", "new"}}, "new", kFile, std::nullopt},
      {"write a new file", "Write", "src/new.ts", {{"content", "new"}}, "new", std::nullopt, std::nullopt},
      {"edit", "Edit", "src/a.ts", {{"old_string", "one"}, {"new_string", "uno"}}, "uno", kFile, "uno\ntwo\ntwo\n"},
      {"edit all", "Edit", "src/a.ts", {{"old_string", "two"}, {"new_string", "dos"}, {"replace_all", true}}, "dos",
       kFile, "one\ndos\ndos\n"},
      {"edits in turn", "MultiEdit", "src/a.ts",
       {{"edits", {{{"old_string", "one"}, {"new_string", "x"}}, {{"old_string", "x\ntwo"}, {"new_string", "y"}}}}},
       "x\ny", kFile, "y\ntwo\n"},
      {"edit creating a file", "Edit", "src/new.ts", {{"old_string", ""}, {"new_string", "new"}}, "new", std::nullopt,
       "new"},
      // What the editor refuses or cannot form leaves the new strings alone.
      {"edit found twice", "Edit", "src/a.ts", {{"old_string", "two"}, {"new_string", "dos"}}, "dos", std::nullopt,
       std::nullopt},
      {"edit not found", "Edit", "src/a.ts", {{"old_string", "three"}, {"new_string", "x"}}, "x", std::nullopt,
       std::nullopt},
      {"second edit not found", "MultiEdit", "src/a.ts",
       {{"edits", {{{"old_string", "one"}, {"new_string", "x"}}, {{"old_string", "one"}, {"new_string", "y"}}}}},
       "x\ny", std::nullopt, std::nullopt},
      {"edit of a missing file", "Edit", "src/new.ts", {{"old_string", "one"}, {"new_string", "x"}}, "x", std::nullopt,
       std::nullopt},
      {"edit growing past the limit", "Edit", "src/a.ts",
       {{"old_string", "two"}, {"new_string", huge}, {"replace_all", true}}, huge, std::nullopt, std::nullopt},
      {"edit without old_string", "Edit", "src/a.ts", {{"new_string", "x"}}, "x", std::nullopt, std::nullopt},
      // Files that are not read.
      {"edit of a file over the limit", "Edit", "src/big.ts", {{"old_string", "\n"}, {"new_string", "x"}}, "x",
       std::nullopt, std::nullopt},
      {"write over a folder", "Write", "src/folder.ts", {{"content", "x"}}, "x", std::nullopt, std::nullopt},
      {"edit of no source", "Edit", "docs/a.md", {{"old_string", "one"}, {"new_string", "uno"}}, "uno", std::nullopt,
       std::nullopt},
      {"notebook", "NotebookEdit", "src/a.ts", {{"new_source", "x"}}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (Case& c : cases) {
    WriteTexts texts = write_texts(root_ / c.file, c.tool, c.input);
    EXPECT_EQ(texts.written, c.written) << c.name;
    EXPECT_EQ(texts.current, c.current) << c.name;
    EXPECT_EQ(texts.formed, c.formed) << c.name;
    EXPECT_EQ(texts.judged(), c.formed ? c.formed : c.written) << c.name;
  }
}

}  // namespace
}  // namespace gw::engine
