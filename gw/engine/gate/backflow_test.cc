// Tests of the design check of a write: refusals in order, imports through modules, paths.
#include "gw/engine/gate/backflow.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/engine/testing/layered_spec_testing.h"
#include "gw/engine/testing/test_project.h"
#include "gw/extract/test_tree.h"
#include "gw/spec/read.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;

using testing::kLayeredSpec;

constexpr const char* kAcceptedCoversPkg = "---\nid = \"0001\"\nstatus = \"accepted\"\ncovers = [\"pkg/**\"]\n---\n\n# Ship pkg\n";

// `want` a fragment of the refusal; empty: the write is let through.
void expect_answer(const std::optional<std::string>& refusal, const std::string& want, const std::string& where) {
  if (want.empty()) {
    EXPECT_FALSE(refusal) << where << ": " << refusal.value_or("");
  } else {
    ASSERT_TRUE(refusal) << where;
    EXPECT_NE(refusal->find(want), std::string::npos) << where << ": " << *refusal;
  }
}

class Backflow : public TestProject {
 protected:
  Backflow() {
    put(".gantrywell/spec.toml", kLayeredSpec);
    put("src/ui/button.ts", "export const b = 1;\n");
    put("src/domain/old.ts", "export const o = 1;\n");
    put("loose.ts", "export const l = 1;\n");
    put("crates/w/src/lib.rs",
        "mod widgets;\npub mod panels;\npub use widgets::Widget;\npub use widgets::{Gadget, Panel};\n"
        "pub use widgets::Thing as Other;\npub use a::b::Deep;\npub use panels::panels;\n"
        "pub use futures_core::Stream;\n");
    spec_ = *spec::parse_spec(root_ / ".gantrywell/spec.toml");
  }

  // The refusal for a write of `text` to `rel` (relative to the root, or an
  // absolute path), with the decisions given.
  std::optional<std::string> judge(const std::string& rel, const std::optional<std::string>& text,
                                   const std::vector<spec::DecisionDoc>& decisions = {}) {
    fs::path target = rel.starts_with('/') ? fs::path(rel) : root_ / rel;
    std::error_code ec;  // a loop of links is no file
    return check_backflow(spec_, decisions, root_, target, fs::exists(target, ec), text);
  }

  spec::Spec spec_;
};

TEST_F(Backflow, WritesJudgedInOrder) {
  fs::create_directory_symlink(root_ / ".gantrywell", root_ / "records");
  // Links whose targets do not exist yet: a write through them creates the target.
  fs::create_symlink("../../.gantrywell/baseline.toml", root_ / "src/ui/notes.ts");
  fs::create_symlink("../../.gantrywell/spec/0009.toml", root_ / "src/ui/next.ts");
  fs::create_symlink("../../.gantrywell/guard.jsonl", root_ / "src/ui/log.ts");
  fs::create_symlink("hop.ts", root_ / "src/ui/chain.ts");
  fs::create_symlink("../../.gantrywell/spec.lock", root_ / "src/ui/hop.ts");
  fs::create_symlink("loop-b.ts", root_ / "src/ui/loop-a.ts");
  fs::create_symlink("loop-a.ts", root_ / "src/ui/loop-b.ts");
  const std::string big(kMaxJudgedTextBytes + 1, '\n');
  struct Case {
    std::string path;
    std::optional<std::string> text;
    std::string want;  // a fragment of the refusal; empty: let through
  } cases[] = {
      // Gantrywell's own folder.
      {".gantrywell/decisions/0002-x.md", "anything", ""},
      {".gantrywell/decided/ui.toml", "", ""},
      {".gantrywell/handoff/ui.toml", "", ""},
      {".gantrywell/spec.toml", "", ""},
      {".gantrywell/spec/0001-first.toml", "", ".gantrywell/spec/0001-first.toml is **the record of approval**"},
      {".gantrywell/spec.lock", "", ".gantrywell/spec.lock is **the record of approval**"},
      {".gantrywell/guard.jsonl", "", ".gantrywell/guard.jsonl is Gantrywell's own bookkeeping"},
      // A data folder below this one's, or anywhere else in the project.
      {".gantrywell/decisions/.gantrywell/spec.toml", "[project]\n",
       ".gantrywell/decisions/.gantrywell/spec.toml is Gantrywell's own bookkeeping"},
      {"src/domain/.gantrywell/spec.lock", "", "src/domain/.gantrywell/spec.lock is Gantrywell's own bookkeeping"},
      {"src/domain/.gantrywell-notes.md", "", ""},
      // Reached through ".." or a link, the same files meet the same rule.
      {"src/../.gantrywell/spec.lock", "", ".gantrywell/spec.lock is **the record of approval**"},
      {"nothere/../.gantrywell/baseline.toml", "", ".gantrywell/baseline.toml is Gantrywell's own bookkeeping"},
      {"records/guard.jsonl", "", ".gantrywell/guard.jsonl is Gantrywell's own bookkeeping"},
      {"records/decisions/0002-x.md", "", ""},
      {"src/ui/notes.ts", "x", ".gantrywell/baseline.toml is Gantrywell's own bookkeeping"},
      {"src/ui/next.ts", "x", ".gantrywell/spec/0009.toml is **the record of approval**"},
      {"src/ui/log.ts", "x", ".gantrywell/guard.jsonl is Gantrywell's own bookkeeping"},
      {"src/ui/chain.ts", "x", ".gantrywell/spec.lock is **the record of approval**"},
      {"src/ui/loop-a.ts", "x", "leads through a loop of symbolic links"},
      // Layers only flow downward.
      {"src/domain/a.ts", "import { b } from '../ui/button';\n",
       "`../ui/button` belongs to ui (src/ui/button), while this file sits in domain"},
      {"src/domain/b.ts", "import { d } from '../infra/db';\nimport { u } from '../../../../ui/x';\n", ""},
      {"src/infra/c.ts", "export * from './other';\nimport './../ui/button';\n",
       "`./../ui/button` belongs to ui (src/ui/button), while this file sits in infra"},
      {"src/ui/d.ts", "import { o } from '../domain/old';\n", ""},
      // A source text in a layer too large to parse is refused unread; others need no parse.
      {"src/domain/big.ts", big, "src/domain/big.ts is too large for the gate to judge (more than 1 MiB)"},
      {"src/domain/big.json", big, ""},
      {"loose.ts", big, ""},
      // A Rust crate in a subfolder, reached back through its root.
      {"crates/w/src/panels/x.rs", "use crate::Widget;\n", "like `crate::widgets::Widget`"},
      {"crates/w/src/panels/y.rs", "fn f() -> crate::Panel { todo!() }\n", "like `crate::widgets::Panel`"},
      {"crates/w/src/panels/z.rs", "use crate::Other;\nuse crate::Thing;\nuse crate::Deep;\nuse crate::panels;\n", ""},
      {"crates/w/src/panels/c.rs", "// crate::Widget in a comment\nuse crate::widgets::Widget;\n", ""},
      {"crates/w/src/panels/s.rs", "use crate::Stream;\n", ""},  // another crate's item: no module of the root
      {"crates/w/src/lib.rs", "use crate::Widget;\n", ""},
      {"crates/w/src/main.rs", "use crate::Widget;\n", ""},
      // Crossings of new files.
      {"src/ui/package.json", "{}", "a new way out of the machine (npm) at src/ui/package.json"},
      {"src/domain/new.ts", std::nullopt, ""},
      {"docs/new.md", "# x", "docs/new.md belongs to no part of the design"},
      {"loose.ts", "export const l = 2;\n", ""},  // an edit of an existing file outside every module
      // Outside the project: a channel file is stopped, a scratch file is not.
      {"../elsewhere/Dockerfile", "FROM x", "a new way out of the machine (Docker)"},
      {"../scratch.ts", "let x = 1;\n", ""},
  };
  for (const Case& c : cases) expect_answer(judge(c.path, c.text), c.want, c.path);
}

TEST_F(Backflow, ImportsThatNameAModule) {
  put("src/ui/package.json", R"({"name": "@acme/ui", "main": "button.ts"})");
  put("src/infra/package.json", R"({"name": "@acme/store"})");
  struct Case {
    std::string path, text;
    std::string want;  // a fragment of the refusal; empty: let through
  } cases[] = {
      // Python: module names cut at '.', relative imports one package up per further dot.
      {"src/domain/calc.py", "from ui.button import b\n", "`ui.button` belongs to ui (src/ui/)"},
      {"src/domain/calc.py", "import ui.button.deep as d\n", "`ui.button.deep` belongs to ui (src/ui/)"},
      {"src/domain/calc.py", "from ..ui.button import b\n", "`..ui.button` belongs to ui (src/ui/button)"},
      {"src/domain/calc.py", "from .old import o\nfrom . import x\nimport infra.db\n", ""},
      {"src/domain/calc.py", "from .....far import y\n", ""},  // above the root
      // A name imported from a package is also a module below it.
      {"src/domain/calc.py", "from .. import ui\n", "`..` belongs to ui (src/ui)"},
      {"src/domain/calc.py", "from .. import old, ui\n", "`..` belongs to ui (src/ui)"},
      {"src/domain/calc.py", "from .. import domain, infra\n", ""},
      // An absolute dotted name is also a path from the project root.
      {"src/domain/calc.py", "from src.ui.button import b\n", "`src.ui.button` belongs to ui (src/ui/button)"},
      {"src/domain/calc.py", "import src.ui.button as b\n", "`src.ui.button` belongs to ui (src/ui/button)"},
      {"src/domain/calc.py", "from src import ui\n", "`src` belongs to ui (src/ui)"},
      {"src/domain/calc.py", "import src\nfrom src import infra\nimport os.path\nfrom json import loads\n", ""},
      // A folder lies in the layer of the files in it; src spans three and lies in none.
      {"src/domain/calc.py", "from ..ui import button\n", "`..ui` belongs to ui (src/ui)"},
      {"src/domain/a.ts", "import { b } from '../ui';\n", "`../ui` belongs to ui (src/ui)"},
      {"src/domain/a.ts", "import { b } from '../ui/';\n", "`../ui/` belongs to ui (src/ui)"},
      {"src/domain/a.ts", "import { b } from '..';\nimport { c } from '../';\nimport { d } from '../infra';\n", ""},
      // Scripts: a scoped package by its module's name, or the package.json in its folder.
      {"src/domain/a.ts", "import { b } from '@acme/ui';\n", "`@acme/ui` belongs to ui (src/ui/)"},
      {"src/domain/a.ts", "import { b } from '@acme/ui/button';\n", "`@acme/ui/button` belongs to ui (src/ui/)"},
      {"src/domain/a.ts", "import { b } from '@other/ui';\n", ""},
      {"src/domain/a.ts", "import { s } from '@acme/store';\n", ""},  // no module is named store
      {"src/domain/a.ts", "import { b } from 'ui';\n", "`ui` belongs to ui (src/ui/)"},
      {"src/domain/a.ts", "import { b } from 'ui.button';\n", ""},  // '.' cuts Python names only
      {"src/domain/lib.rs", "use ui::button;\n", "`ui::button` belongs to ui (src/ui/)"},
  };
  for (const Case& c : cases) expect_answer(judge(c.path, c.text), c.want, c.path + ": " + c.text);
}

TEST_F(Backflow, OnlyWhatTheWriteAddsToTheFile) {
  const std::string held = "import { b } from '../ui/button';\nexport const x = b;\n";
  const std::string py = "from ..ui import button\n";
  put("src/ui/package.json", R"({"name": "@acme/ui", "main": "button.ts"})");
  const std::string ring = "use crate::Widget;\n";
  const std::string typed = "import type { B } from '@acme/ui/types';\nexport const x: B = 1;\n";
  const std::string dotted = "from ui.button import b\n";
  // A file this long is parsed first, and the text after it only where it differs.
  std::string long_file;
  while (long_file.size() < 100'000) long_file += "export const padding = 1;\n";
  struct Case {
    std::string path;
    std::optional<std::string> current;  // none: a new file
    std::string text;
    std::string want;  // a fragment of the refusal; empty: let through
  } cases[] = {
      // An upward import the file already holds stays, however it is spelled again.
      {"src/domain/a.ts", held, held + "// a comment\n", ""},
      {"src/domain/a.ts", held, "import { b, c } from './../ui/button.js';\nexport const x = b;\n", ""},
      {"src/domain/a.py", py, "from src.ui import button  # the same module\n", ""},
      // A module name is compared by the import, not by its module's folder.
      {"src/domain/a.ts", typed, typed + "import { B as C } from '@acme/ui/types.js';\n", ""},
      {"src/domain/a.ts", typed, typed + "import { button } from '@acme/ui/button';\n",
       "`@acme/ui/button` belongs to ui (src/ui/)"},
      {"src/domain/a.ts", "import { b } from 'ui';\n", "import { b, c } from 'ui';\nexport * from 'ui';\n", ""},
      {"src/domain/a.ts", "import { b } from 'ui';\n", "import { b } from 'ui';\nimport '@acme/ui';\n",
       "`@acme/ui` belongs to ui (src/ui/)"},
      {"src/domain/a.ts", "import { b } from '../ui';\n", "import { b } from '../ui';\nimport '@acme/ui';\n",
       "`@acme/ui` belongs to ui (src/ui/)"},
      {"src/domain/a.py", dotted, dotted + "from ui.button import c\nimport ui.button\n", ""},
      {"src/domain/a.py", dotted, dotted + "from ui.other import c\n", "`ui.other` belongs to ui (src/ui/)"},
      // A value import beside the type-only one of the same target adds nothing.
      {"src/domain/a.ts", "import type { B } from '../ui/types';\n",
       "import type { B } from '../ui/types';\nimport { make } from '../ui/types';\n", ""},
      // One it does not hold is judged, beside it or in its place.
      {"src/domain/a.ts", held, held + "import { p } from '../ui/panel';\n", "`../ui/panel` belongs to ui (src/ui/panel)"},
      {"src/domain/a.ts", held, held + "export * from '../ui';\n", "`../ui` belongs to ui (src/ui)"},
      {"src/domain/a.ts", "import { db } from '../infra/db';\n", "import { db } from '../ui/db';\n",
       "`../ui/db` belongs to ui (src/ui/db)"},
      {"src/domain/a.py", py, "from ..ui import button, panel\n", "`..ui` belongs to ui (src/ui/panel)"},
      {"src/domain/a.ts", std::nullopt, held, "`../ui/button` belongs to ui"},
      {"src/domain/a.ts", held + long_file, held + long_file + "// a comment\n", ""},
      {"src/domain/a.ts", held + long_file, long_file + "import { p } from '../ui/panel';\n", "(src/ui/panel)"},
      {"src/domain/a.ts", long_file, long_file + "// a comment\n", ""},
      // A current text the extraction cannot read holds nothing.
      {"src/domain/a.ts", "\xff" + held, held, "`../ui/button` belongs to ui"},
      // The crate-root ring counts only the names the write adds.
      {"crates/w/src/panels/x.rs", ring, ring + "fn f() {}\n", ""},
      {"crates/w/src/panels/x.rs", ring, ring + "use crate::Panel;\n", "like `crate::widgets::Panel`"},
      {"crates/w/src/panels/x.rs", "\xff" + ring, ring, "like `crate::widgets::Widget`"},
  };
  for (const Case& c : cases) {
    expect_answer(check_backflow(spec_, {}, root_, root_ / c.path, c.current.has_value(), c.text, c.current), c.want,
                  c.path + ": " + c.text);
  }
}

TEST(ResolvedPath, AsAWriteLands) {
  extract::testing::TestTree tree;
  const fs::path root = fs::canonical(tree.root());
  fs::create_directories(root / "real/inner");
  fs::create_directory_symlink(root / "real", root / "abs");
  fs::create_directory_symlink("real/inner", root / "rel");
  fs::create_symlink("../gone/file.ts", root / "real/dangling.ts");
  fs::create_symlink("self", root / "self");
  struct Case {
    std::string path;
    std::optional<fs::path> want;
  } cases[] = {
      {"a/./b/../c", root / "a/c"},
      {"abs/x.ts", root / "real/x.ts"},
      {"rel/x.ts", root / "real/inner/x.ts"},
      {"rel/../x.ts", root / "real/x.ts"},  // ".." after a link leaves its target
      {"abs/dangling.ts", root / "gone/file.ts"},
      {"missing/../abs/y", root / "real/y"},
      {"self", std::nullopt},
      {"self/x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved_path(root / c.path), c.want) << c.path;
}

TEST_F(Backflow, TheNextLineAndCoveringDecisions) {
  const std::string next_none = "record the answer with `gantrywell decided`.";
  const std::string next = "Do not widen the design on your own.";
  auto refusal = judge("pkg/package.json", "{}");
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->starts_with("This would open a new way out of the machine (npm) at pkg/package.json."));
  EXPECT_TRUE(refusal->ends_with(fmt::format("\nThis project has no decisions recorded yet. Ask the author whether "
                                                     "this is wanted, and {}",
                                                     next_none)))
      << *refusal;

  // One decided record inside a region folder is enough for the other line.
  put(".gantrywell/decided/ui/0001-aaaa.toml", "");
  EXPECT_TRUE(judge("pkg/package.json", "{}")->ends_with(next));

  // A live decision covering the path lets it through; a draft does not.
  auto accepted = spec::parse_decision("0001-pkg.md", kAcceptedCoversPkg);
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(judge("pkg/package.json", "{}", {*accepted}));
  spec::DecisionDoc draft = *accepted;
  draft.live = false;
  EXPECT_TRUE(judge("pkg/package.json", "{}", {draft}));
  EXPECT_TRUE(judge("pkg/other.ts", "", {*accepted}) == std::nullopt);  // covered, so not unspecified either
}

TEST_F(Backflow, SpecsThatClaimNothingNewLetNewFilesThrough) {
  spec::Spec bare = spec_;
  bare.modules.clear();
  EXPECT_FALSE(check_backflow(bare, {}, root_, root_ / "docs/new.md", false, "x"));
  spec::Spec open = spec_;
  open.policy.forbid_unspecified_files = false;
  EXPECT_FALSE(check_backflow(open, {}, root_, root_ / "docs/new.md", false, "x"));
}

// A real crate: tokio's root re-exports `task::spawn` with `pub use`, so a
// generated file of one of its modules that names `crate::spawn` makes a ring;
// `crate::main`, which the root takes from another crate, does not.
TEST(BackflowOnARealCrate, ReExportOfTokio) {
  const fs::path registry = "/usr/share/cargo/registry";
  ASSERT_TRUE(fs::exists(registry / "tokio-1.24.2/src/lib.rs"))
      << "the tokio sources are missing (scripts/setup --test installs librust-tokio-dev)";
  spec::Spec spec;
  auto refusal = check_backflow(spec, {}, registry, registry / "tokio-1.24.2/src/fs/generated.rs", false,
                                "use crate::spawn;\n\npub(crate) fn go() { spawn(async {}); }\n");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, "tokio-1.24.2/src/fs/generated.rs writes `crate::spawn`. That reaches through the crate root "
                      "(`lib.rs`), which makes **the root and this file point at each other** — a ring. Write the "
                      "inner path directly instead, like `crate::task::spawn`.");
  EXPECT_FALSE(check_backflow(spec, {}, registry, registry / "tokio-1.24.2/src/fs/generated.rs", false,
                              "use crate::task::spawn;\n"));
  // Its root also re-exports `tokio_macros::main`, an item of another crate.
  EXPECT_FALSE(check_backflow(spec, {}, registry, registry / "tokio-1.24.2/src/fs/generated.rs", false,
                              "use crate::main;\n"));
}

TEST(RelativeSlashPath, ComponentByComponent) {
  EXPECT_EQ(relative_slash_path("/a/b", "/a/b/c/d.ts"), "c/d.ts");
  EXPECT_EQ(relative_slash_path("/a/b/", "/a/b"), "");
  EXPECT_EQ(relative_slash_path("/a/b", "/a/bc/d.ts"), std::nullopt);
  EXPECT_EQ(relative_slash_path("/a/b", "/a"), std::nullopt);
  // Lexical only: the resolved form is project_relative's.
  EXPECT_EQ(relative_slash_path("/a/b", "/a/b/../c"), "../c");
  EXPECT_EQ(project_relative("/a/b", "/a/b/../c"), std::nullopt);
  EXPECT_EQ(project_relative("/a/b", "/a/b/x/./../y"), "y");
}

TEST(LayerOfPath, MostSpecificFirst) {
  std::vector<spec::Layer> layers = {{"app", {"src/**"}, ""}, {"core", {"src/core/**"}, ""}, {"bad", {"[", "x/**"}, ""}};
  EXPECT_EQ(layer_of_path(layers, "src/core/a.ts"), 1u);
  EXPECT_EQ(layer_of_path(layers, "src/a.ts"), 0u);
  EXPECT_EQ(layer_of_path(layers, "x/a.ts"), std::nullopt);  // a layer whose globs do not compile
}

}  // namespace
}  // namespace gw::engine
