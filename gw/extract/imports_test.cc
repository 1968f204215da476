/*
 * Tests fact extraction from text, from an edited text and from disk. Fixed tables state the
 * expected digest inputs, line counts and import counts, while the threading and edit tests take a
 * plain parse_file_imports as their reference and compare against it. The disk tests build a small
 * folder of their own for each test and remove it afterwards.
 */
#include "gw/extract/imports.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/parallel_for.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gw/extract/imports_testing.h"

namespace gw::extract {
namespace {

// Empty text that the caller supplied is known text, so `unread` stays false, unlike the facts of
// a file that could not be read.
TEST(ParseFileImports, EmptyText) {
  FileFacts facts = parse_file_imports(7, "src/a.ts", "");
  EXPECT_TRUE(facts.imports.empty());
  EXPECT_TRUE(facts.mods.empty());
  EXPECT_EQ(facts.loc, 1u);
  EXPECT_EQ(facts.nonliteral, 0u);
  EXPECT_EQ(facts.language, FactsLanguage::Script);
  EXPECT_EQ(facts.digest, core::blake3(""));
  EXPECT_EQ(facts.file, 7u);
  EXPECT_FALSE(facts.unread);
}

TEST(ParseFileImports, DigestLineCountAndLanguage) {
  struct Case {
    const char* path;
    std::string text;
    uint32_t loc;
    FactsLanguage language;
    size_t imports;
  };
  // Line counts are newlines plus one: the Rust row has two newlines and gives 3. "\r\n" counts
  // once, because only '\n' is looked for. `mod c;` goes to `mods`, so that row has a single
  // import.
  const Case cases[] = {
      {"a.rs", "use a::b;\nmod c;\n", 3, FactsLanguage::Rust, 1},
      {"a.py", "import os\r\nimport sys", 2, FactsLanguage::Python, 2},
      {"a.js", "require('./x')", 1, FactsLanguage::Script, 1},
      // Not a source: digest and loc, nothing parsed.
      {"a.TS", "import x from './x';\n", 2, FactsLanguage::Script, 0},
      {"notes.txt", "import os\n\n\n", 4, FactsLanguage::Script, 0},
      // Not UTF-8: the path's language, no imports.
      {"a.py", "import os\n# \xff\xfe\n", 3, FactsLanguage::Python, 0},
      {"a.ts", "import x from './\xc0\xaf';", 1, FactsLanguage::Script, 0},
  };
  for (const Case& c : cases) {
    FileFacts facts = parse_file_imports(3, c.path, c.text);
    EXPECT_EQ(facts.digest, core::blake3(c.text)) << c.path;
    EXPECT_EQ(facts.loc, c.loc) << c.path;
    EXPECT_EQ(facts.language, c.language) << c.path;
    EXPECT_EQ(facts.imports.size(), c.imports) << c.path << ": " << c.text;
    EXPECT_EQ(facts.file, 3u);
  }
}

// Deeply nested input must neither overflow the stack nor lose the imports
// around it.
TEST(ParseFileImports, DeepNestingDoesNotCrash) {
  const size_t n = 100000;
  // Repeats `open` n times, then `inner`, then `close` n times; with n = 2, "[" and "]" would give
  // "[[]]". An empty `close` leaves brackets open or builds a long path such as a::a::z.
  auto nest = [&](std::string open, std::string close, std::string inner = "") {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += open;
    s += inner;
    for (size_t i = 0; i < n; ++i) s += close;
    return s;
  };
  struct Case {
    const char* path;
    std::string text;
    const char* want;  // an import that must still be found
  };
  // In most rows the wanted import stands before the nest. The `require(` row wants './r' from the
  // innermost call, so the walk has to get through all 100000 levels to find it.
  const Case cases[] = {
      {"a.ts", "import a from './a';\nx = " + nest("[", "]") + ";\n", "./a"},
      {"a.js", "import a from './a';\nx = " + nest("require(", ")", "'./r'") + ";\n", "./r"},
      {"a.ts", "import a from './a';\nx = " + nest("{", "}") + "\n", "./a"},
      {"a.py", "import a\nx = " + nest("(", ")") + "\n", "a"},
      {"a.py", "import a\nx = " + nest("f(", ")") + "\n", "a"},
      {"a.rs", "use a::b;\nfn f() " + nest("{", "}") + "\n", "a::b"},
      {"a.rs", "use a::" + nest("{", "}", "z") + ";\n", nullptr},
      {"a.rs", "use a::b;\n" + nest("mod m { ", "}") + "\n", "a::b"},
      {"a.rs", "fn f() { x = " + nest("a::", "", "z") + "; }\n", nullptr},
      {"a.ts", nest("(", ""), nullptr},
  };
  for (const Case& c : cases) {
    FileFacts facts = parse_file_imports(0, c.path, c.text);
    // Rows without a wanted import only have to return.
    if (c.want == nullptr) continue;
    bool found = false;
    for (const RawImport& i : facts.imports) found = found || i.specifier == c.want;
    EXPECT_TRUE(found) << c.path << " " << c.want;
  }
}

TEST(ParseFileImports, SameResultsOnEveryThread) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 400; ++i) {
    std::string n = std::to_string(i);
    // Neighbouring files differ in language, so a thread that works through a range of indexes has
    // to switch between grammars.
    switch (i % 4) {
      case 0:
        files.push_back({"f" + n + ".ts", "import a from './a" + n + "';\nimport type { T } from './t';"});
        break;
      case 1:
        files.push_back({"f" + n + ".js", "const x = require('./x" + n + "'); import('./d');"});
        break;
      case 2:
        files.push_back({"f" + n + ".rs", "use crate::m" + n + ";\nmod k;"});
        break;
      default:
        files.push_back({"f" + n + ".py", "from . import m" + n + "\nimport os"});
        break;
    }
  }
  // `parallel` gets its full size up front, so each task writes its own element and no lock is
  // needed.
  std::vector<FileFacts> serial, parallel(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    serial.push_back(parse_file_imports(i, files[i].first, files[i].second));
  }
  tbb::parallel_for(size_t{0}, files.size(), [&](size_t i) {
    parallel[i] = parse_file_imports(i, files[i].first, files[i].second);
  });
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(parallel[i].imports, serial[i].imports) << files[i].first;
    EXPECT_EQ(parallel[i].mods, serial[i].mods);
    EXPECT_EQ(parallel[i].file, i);
    // Without this check, two runs that both found nothing would pass as equal.
    EXPECT_FALSE(serial[i].imports.empty()) << files[i].first;
  }
}

// A change parsed only where it differs gives what a fresh parse of each text
// gives, also where the change turns the rest of the file into a comment or a
// string, or back into code.
TEST(ParseEditedImports, GivesWhatAFreshParseOfEachTextGives) {
  // Holds a live import, an import inside a comment and a character of two bytes, so that the
  // small edits below can expose, hide or split each of them.
  const std::string body = "import { a } from './a';\n/* import { c } from './c'; */\nexport const x = `é`;\n";
  // The byte FF occurs nowhere in valid UTF-8, so one of them spoils a whole text.
  const std::string bad = "\xff";
  // Long enough that the parse after the change reuses what it can.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "import { m" + std::to_string(i) + " } from './m" + std::to_string(i) + "';\n";
  // `many` is 1140 bytes, 10 lines of 27 and 30 of 29. The cut at 571 falls 11 bytes into the line
  // of m20, so `half` ends in "import { m2" and text put there lands inside a name.
  const std::string half = many.substr(0, many.size() / 2 + 1);
  // Starts with the "0" of m20. Dropping its first 30 bytes takes the 18 left of that line and
  // "import { m21" from the next, so the shortened row joins "import { m2" to " } from './m21';".
  const std::string rest = many.substr(many.size() / 2 + 1);
  struct Case {
    const char* path;
    std::string before;
    std::string after;
  };
  // The first rows cover no change, growth at either end, emptying and filling. Several rows come
  // in both directions, since opening a comment and closing it again affect reuse differently. The
  // .md row has no grammar and takes the path without a parser.
  const Case cases[] = {
      {"a.ts", body, body},
      {"a.ts", body, body + "import { b } from './b';\n"},
      {"a.ts", body, "import { b } from './b';\n" + body},
      {"a.ts", body, ""},
      {"a.ts", "", body},
      // The opener of the comment taken away: what it held is code now.
      {"a.ts", body, "import { a } from './a';\n import { c } from './c'; */\nexport const x = `é`;\n"},
      // An opened comment or template that runs to the end swallows the rest.
      {"a.ts", body, "/*" + body},
      {"a.ts", body, "const t = `" + body},
      // Changes that meet inside a character of several bytes.
      {"a.ts", body, "import { a } from './a';\n/* import { c } from './c'; */\nexport const x = `è`;\n"},
      {"a.ts", "const s = 'éa';\n", "const s = 'èa';\nimport './é';\n"},
      // Text that is not UTF-8, before or after.
      {"a.ts", bad + body, body},
      {"a.ts", body, bad + body},
      {"a.ts", many, half + "import { b } from './b';\n" + rest},
      {"a.ts", many, half + "/*" + rest},
      {"a.ts", half + "/*" + rest, many},
      {"a.ts", many, half + rest.substr(30)},
      {"a.ts", many + many, many + "x" + many},
      {"a.py", "import os\nfrom . import m\n", "import os\n'''\nfrom . import m\n"},
      {"a.py", "import os\n'''\nfrom . import m\n", "import os\nfrom . import m\n"},
      {"a.rs", "use crate::a;\nmod b;\n", "use crate::a;\n// mod b;\nuse super::c;\n"},
      {"a.md", "text", "more text"},
  };
  for (const Case& c : cases) {
    EditedFacts both = parse_edited_imports(3, c.path, c.before, c.after, [](const FileFacts&) { return true; });
    FileFacts before = parse_file_imports(3, c.path, c.before);
    FileFacts after = parse_file_imports(3, c.path, c.after);
    // Stops the test here when the facts are absent, because the next lines dereference them.
    ASSERT_TRUE(both.before.has_value());
    EXPECT_EQ(both.before->imports, before.imports) << c.path << "\n" << c.before;
    EXPECT_EQ(both.before->digest, before.digest) << c.before;
    // The same edit with a callback that declines: the facts before must then stay unset.
    EXPECT_FALSE(parse_edited_imports(3, c.path, c.before, c.after, [](const FileFacts&) { return false; }).before);
    EXPECT_EQ(both.after.imports, after.imports) << c.path << "\n" << c.after;
    EXPECT_EQ(both.after.mods, after.mods) << c.after;
    EXPECT_EQ(both.after.nonliteral, after.nonliteral) << c.after;
    EXPECT_EQ(both.after.digest, after.digest) << c.after;
    EXPECT_EQ(both.after.loc, after.loc) << c.after;
  }
}

// Gives each test a fresh folder under the system's temporary directory. The process id in its
// name keeps test processes that run at the same time from deleting each other's files.
class ReadFileImports : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("gw-read-imports-" + std::to_string(::getpid()));
    // Makes a directory with a source extension, so a path can look like a source and still not be
    // a regular file. It also creates `src`, which the next line writes into.
    std::filesystem::create_directories(root_ / "src" / "dir.ts");
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test reads it.
    std::ofstream(root_ / "src" / "a.ts") << "import b from './b';\n";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(ReadFileImports, ReadsTheFileUnderTheRoot) {
  FileFacts facts = read_file_imports(4, root_, "src/a.ts");
  EXPECT_FALSE(facts.unread);
  EXPECT_EQ(facts.file, 4u);
  EXPECT_EQ(facts.loc, 2u);
  EXPECT_EQ(facts.imports, (std::vector<RawImport>{{"./b", 1, 1, kImport}}));
}

// Covers a path that does not exist and one that names a directory. Both give the line count and
// digest of empty text, so `unread` is what sets them apart from an empty file.
TEST_F(ReadFileImports, UnreadableFileIsEmptyAndMarked) {
  for (const char* path : {"src/missing.ts", "src/dir.ts"}) {
    FileFacts facts = read_file_imports(5, root_, path);
    EXPECT_TRUE(facts.unread) << path;
    EXPECT_TRUE(facts.imports.empty());
    EXPECT_EQ(facts.loc, 1u);
    EXPECT_EQ(facts.digest, core::blake3(""));
    EXPECT_EQ(facts.file, 5u);
  }
}

}  // namespace
}  // namespace gw::extract
