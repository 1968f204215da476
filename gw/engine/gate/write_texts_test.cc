// Tests of the text a write leaves: edits formed as the editor forms them, why a text cannot be formed, what is judged.
#include "gw/engine/gate/write_texts.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/engine/gate/backflow.h"
#include "gw/engine/testing/test_project.h"

namespace gw::engine {
namespace {

using Json = nlohmann::json;

std::optional<std::string> text_of(const std::string* text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

TEST(EditedText, FormedLikeTheEditorWouldFormIt) {
  using Edits = std::vector<TextEdit>;
  struct Case {
    std::optional<std::string> current;
    Edits edits;
    std::optional<std::string> want;  // none: not formed
  } cases[] = {
      {"a b a", {{"a", "c"}}, std::nullopt},  // not unique
      {"a b a", {{"a", "c", true}}, "c b c"},
      {"a b", {{"b", "d"}}, "a d"},
      {"a b", {{"x", "d"}}, std::nullopt},
      {std::nullopt, {{"", "new"}}, "new"},
      {std::nullopt, {{"a", "new"}}, std::nullopt},
      {"a", {{"", "new"}}, std::nullopt},  // an empty old_string edits no existing file
      // Line ends CR LF read as LF, in the text and the edits.
      {"x = 1\r\ny = 2\r\n", {{"x = 1\ny", "x = 3\ny"}}, "x = 3\ny = 2\n"},
      {"x = 1\r\ny = 2\r\n", {{"x = 1\r\ny", "x = 4\r\ny"}}, "x = 4\ny = 2\n"},
      // Bytes that are not UTF-8 read as U+FFFD.
      {"a\xff b", {{"b", "c"}}, "a\uFFFD c"},
      // A MultiEdit: in order, each on what the one before left.
      {"one two", {{"one", "1"}, {"1 two", "1 2"}}, "1 2"},
      {"one two", {{"one", "1"}, {"one", "x"}}, std::nullopt},
      {std::nullopt, {{"", "a b"}, {"b", "c"}}, "a c"},
  };
  for (const Case& c : cases) {
    auto got = edited_text(c.current, c.edits);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.want) << c.current.value_or("(new)");
    if (!got) {
      EXPECT_EQ(got.error(), Unformed::NotApplied);
    }
  }
}

TEST(EditedText, ATextGrownPastTheLimitIsNotFormed) {
  std::vector<TextEdit> grow = {{"a", std::string(1000, 'b'), true}};
  auto got = edited_text(std::string(2000, 'a'), grow, 1 << 20);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), Unformed::TooLarge);
  EXPECT_TRUE(edited_text(std::string(1000, 'a'), grow, 1 << 20));  // exactly 1000000 bytes
}

TEST(ToolEdits, EditAndMultiEdit) {
  auto edit = tool_edits("Edit", {{"old_string", "a"}, {"new_string", "b"}, {"replace_all", true}});
  ASSERT_TRUE(edit);
  ASSERT_EQ(edit->size(), 1u);
  EXPECT_TRUE((*edit)[0].all);
  auto multi = tool_edits("MultiEdit", {{"edits", {{{"old_string", "a"}, {"new_string", "b"}},
                                                   {{"old_string", "c"}, {"new_string", "d"}}}}});
  ASSERT_TRUE(multi);
  EXPECT_EQ(multi->size(), 2u);
  EXPECT_EQ((*multi)[1].to, "d");
  EXPECT_FALSE(tool_edits("MultiEdit", {{"edits", {{{"old_string", "a"}}}}}));  // no new_string
  EXPECT_FALSE(tool_edits("Edit", {{"new_string", "b"}}));
  EXPECT_FALSE(tool_edits("Write", {{"old_string", "a"}, {"new_string", "b"}}));
}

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

TEST_F(WriteTextsOf, WhyTheTextCannotBeFormed) {
  const std::string huge(kMaxJudgedTextBytes + 1, 'x');
  struct Case {
    std::string name, tool, file;
    Json input;
    std::optional<Unformed> why;  // none: formed
  } cases[] = {
      {"a write", "Write", "docs/a.md", {{"content", "x"}}, std::nullopt},
      {"a write without content", "Write", "docs/a.md", Json::object(), Unformed::NoContent},
      {"a write past the limit", "Write", "docs/a.md", {{"content", huge}}, Unformed::TooLarge},
      {"an edit", "Edit", "docs/a.md", {{"old_string", "one"}, {"new_string", "uno"}}, std::nullopt},
      {"an edit without old_string", "Edit", "docs/a.md", {{"new_string", "x"}}, Unformed::NoContent},
      {"an edit not found", "Edit", "docs/a.md", {{"old_string", "three"}, {"new_string", "x"}}, Unformed::NotApplied},
      {"an edit found twice", "Edit", "docs/a.md", {{"old_string", "two"}, {"new_string", "x"}}, Unformed::NotApplied},
      {"an edit of a file past the limit", "Edit", "src/big.ts", {{"old_string", "\n"}, {"new_string", "x"}},
       Unformed::TooLarge},
      {"an edit growing past the limit", "Edit", "docs/a.md",
       {{"old_string", "two"}, {"new_string", huge}, {"replace_all", true}}, Unformed::TooLarge},
      {"an edit of a folder", "Edit", "src/folder.ts", {{"old_string", ""}, {"new_string", "x"}},
       Unformed::NotApplied},
      {"an edit creating a file", "Edit", "docs/new.md", {{"old_string", ""}, {"new_string", "x"}}, std::nullopt},
      {"a notebook edit", "NotebookEdit", "docs/a.ipynb", {{"new_source", "x"}}, Unformed::NotTold},
  };
  for (Case& c : cases) {
    WriteText text(root_ / c.file, c.tool, c.input);
    const auto& after = text.after();
    EXPECT_EQ(after ? std::nullopt : std::optional(after.error()), c.why) << c.name;
  }
}

TEST_F(WriteTextsOf, TheTextJudgedOfASourceFile) {
  const std::string huge(kMaxJudgedTextBytes / 2, 'x');
  struct Case {
    std::string name, tool, file;
    Json input;
    std::optional<std::string> written, current, formed;
    bool too_large = false;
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
      {"edit without old_string", "Edit", "src/a.ts", {{"new_string", "x"}}, "x", std::nullopt, std::nullopt},
      // A file the edit would leave past the limit is marked: in a layer it is not judged by its fragments.
      {"edit growing past the limit", "Edit", "src/a.ts",
       {{"old_string", "two"}, {"new_string", huge}, {"replace_all", true}}, huge, std::nullopt, std::nullopt, true},
      {"edit of a file over the limit", "Edit", "src/big.ts", {{"old_string", "\n"}, {"new_string", "x"}}, "x",
       std::nullopt, std::nullopt, true},
      // Files that are not read.
      {"write over a folder", "Write", "src/folder.ts", {{"content", "x"}}, "x", std::nullopt, std::nullopt},
      {"edit of no source", "Edit", "docs/a.md", {{"old_string", "one"}, {"new_string", "uno"}}, "uno", std::nullopt,
       std::nullopt},
      {"notebook", "NotebookEdit", "src/a.ts", {{"new_source", "x"}}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (Case& c : cases) {
    WriteText text(root_ / c.file, c.tool, c.input);
    JudgedText judged = source_text(text);
    EXPECT_EQ(text.written(), c.written) << c.name;
    EXPECT_EQ(text_of(judged.current), c.current) << c.name;
    EXPECT_EQ(text_of(judged.text), c.formed ? c.formed : c.written) << c.name;
    EXPECT_EQ(judged.too_large, c.too_large) << c.name;
    if (text.is_edit() && c.formed) {
      ASSERT_TRUE(text.after()) << c.name;
      EXPECT_EQ(*text.after(), *c.formed) << c.name;
    }
  }
}

}  // namespace
}  // namespace gw::engine
