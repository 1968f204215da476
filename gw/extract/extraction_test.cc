#include "gw/extract/extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "gw/core/test_tree.h"

namespace gw::extract {
namespace {

using core::testing::TestTree;

// A facts cache kept in memory, standing in for the database.
struct MemoryCache {
  CachedFactsMap rows;
  int loads = 0;
  std::vector<std::vector<std::string>> saves;  // paths of each save

  FactsLoader loader() {
    return [this] {
      ++loads;
      return rows;
    };
  }
  FactsSaver saver() {
    return [this](const std::vector<FactsRow>& batch) {
      std::vector<std::string> paths;
      for (const FactsRow& r : batch) {
        rows[r.path] = {r.stamp,
                        CachedFacts{r.imports, r.mods, r.nonliteral, r.loc, r.hash, r.test_marker, r.extraction}};
        paths.push_back(r.path);
      }
      saves.push_back(paths);
    };
  }
};

Extraction extract(const TestTree& t, MemoryCache* cache = nullptr) {
  MemoryCache none;
  MemoryCache& c = cache ? *cache : none;
  return extract_repository(t.root(), c.loader(), c.saver());
}

std::vector<std::tuple<std::string, std::string, uint16_t, uint8_t>> edges(const Extraction& ex) {
  std::vector<std::tuple<std::string, std::string, uint16_t, uint8_t>> out;
  const core::CsrGraph& g = ex.graph;
  for (uint32_t v = 0; v < g.node_count; ++v) {
    for (uint32_t p = g.offsets[v]; p < g.offsets[v + 1]; ++p) {
      out.emplace_back(ex.files.text(v), ex.files.text(g.targets[p]), g.weights[p], g.kinds[p]);
    }
  }
  return out;
}

TEST(Extraction, EmptyOrMissingRoot) {
  TestTree t;
  MemoryCache cache;
  Extraction ex = extract(t, &cache);
  EXPECT_EQ(ex.files.length(), 0u);
  EXPECT_EQ(ex.graph.node_count, 0u);
  EXPECT_EQ(cache.loads, 1);
  EXPECT_TRUE(cache.saves.empty());
  Extraction missing = extract_repository(t / "nope", cache.loader(), cache.saver());
  EXPECT_EQ(missing.files.length(), 0u);
  EXPECT_EQ(missing.resolved + missing.unresolved + missing.external, 0u);
}

TEST(Extraction, ScriptOutcomes) {
  TestTree t;
  t.write("src/a.ts",
          "import { x } from './b';\n"
          "import { y, z } from './b';\n"
          "import './missing';\n"
          "import React from 'react';\n"
          "import ui from 'ui';\n"
          "import btn from 'ui/button';\n"
          "import kit from 'ui-kit/x';\n"
          "import self from './a';\n"
          "import e from '';\n");
  t.write("src/b.ts", "export const x = 1;\n");
  t.write("packages/ui/package.json", R"({"name": "ui", "main": "src/index.ts"})");
  t.write("packages/ui/src/index.ts", "export {};\n");
  t.write("packages/ui/button.ts", "export {};\n");
  t.write("packages/kit/package.json", R"({"name": "ui-kit", "main": "index.ts"})");
  t.write("packages/kit/x.ts", "export {};\n");
  Extraction ex = extract(t);
  auto e = edges(ex);
  EXPECT_EQ(e, (std::vector<std::tuple<std::string, std::string, uint16_t, uint8_t>>{
                   {"src/a.ts", "packages/kit/x.ts", 1, 0},
                   {"src/a.ts", "packages/ui/button.ts", 1, 0},
                   {"src/a.ts", "packages/ui/src/index.ts", 1, 0},
                   {"src/a.ts", "src/b.ts", 3, 0},  // two imports merged, weights added
               }));
  EXPECT_EQ(ex.resolved, 6u);  // b twice, ui, ui/button, ui-kit/x, self
  EXPECT_EQ(ex.external, 1u);  // react
  EXPECT_EQ(ex.unresolved, 2u);
  ASSERT_EQ(ex.unresolved_imports.size(), 2u);
  // The walk yields a file's top-level imports last first.
  EXPECT_EQ(ex.unresolved_imports[0], (UnresolvedImport{"", *ex.files.get("src/a.ts"), 2}));
  EXPECT_EQ(ex.unresolved_imports[1], (UnresolvedImport{"./missing", *ex.files.get("src/a.ts"), 1}));
  EXPECT_EQ(ex.loc[*ex.files.get("src/a.ts")], 10u);
}

TEST(Extraction, PathAliasWithoutFileIsUnresolvedOnlyWhenNothingElseAnswers) {
  TestTree t;
  t.write("tsconfig.json", R"({"compilerOptions": {"paths": {"app/*": ["src/*"]}}})");
  t.write("src/lib/a.ts", "export {};\n");
  t.write("main.ts", "import a from 'app/lib/a';\nimport b from 'app/lib/b';\n");
  Extraction ex = extract(t);
  EXPECT_EQ(ex.resolved, 1u);
  EXPECT_EQ(ex.unresolved + ex.external, 1u);
}

TEST(Extraction, CacheReuseAndSaves) {
  TestTree t;
  t.write("a.ts", "import './b';\n");
  t.write("b.ts", "import './c';\n");
  t.write("c.py", "import os\n");
  MemoryCache cache;
  Extraction first = extract(t, &cache);
  EXPECT_EQ(first.reused, 0u);
  ASSERT_EQ(cache.saves.size(), 1u);
  EXPECT_EQ(cache.saves[0], (std::vector<std::string>{"a.ts", "b.ts", "c.py"}));

  Extraction second = extract(t, &cache);
  EXPECT_EQ(second.reused, 3u);
  EXPECT_EQ(cache.saves.size(), 1u);  // nothing new to save
  EXPECT_EQ(edges(second), edges(first));
  EXPECT_EQ(second.digests, first.digests);
  EXPECT_EQ(second.loc, first.loc);

  // A new modification time makes exactly that file parse again.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (t / "b.ts").c_str(), times, 0), 0);
  Extraction third = extract(t, &cache);
  EXPECT_EQ(third.reused, 2u);
  ASSERT_EQ(cache.saves.size(), 2u);
  EXPECT_EQ(cache.saves[1], (std::vector<std::string>{"b.ts"}));
}

// Whether a Rust file mentions cfg(test) is learnt when it is read and comes
// back from the cache with its other facts; other files are never marked.
TEST(Extraction, TestMarkersOfRustFilesSurviveTheCache) {
  TestTree t;
  t.write("src/lib.rs", "mod a;\n// cfg(test) in a comment counts too\n");
  t.write("src/a.rs", "pub fn f() {}\n");
  t.write("b.ts", "// cfg(test)\n");
  MemoryCache cache;
  for (int round = 0; round < 2; ++round) {
    Extraction ex = extract(t, &cache);
    EXPECT_EQ(ex.reused, round == 0 ? 0u : 3u);
    auto marker = [&](std::string_view path) { return ex.test_markers[*ex.files.get(path)]; };
    EXPECT_EQ(marker("src/lib.rs"), TestMarker::Present);
    EXPECT_EQ(marker("src/a.rs"), TestMarker::Absent);
    EXPECT_EQ(marker("b.ts"), TestMarker::Unknown);
  }
  // A row that names no extraction version (the older form) is parsed again.
  for (auto& [path, row] : cache.rows) row.second.extraction = 0;
  Extraction again = extract(t, &cache);
  EXPECT_EQ(again.reused, 0u);
  ASSERT_EQ(cache.saves.size(), 2u);
  EXPECT_EQ(cache.saves[1], (std::vector<std::string>{"b.ts", "src/a.rs", "src/lib.rs"}));
  EXPECT_EQ(again.test_markers[*again.files.get("src/lib.rs")], TestMarker::Present);
}

// Facts that another version of the extraction made are never reused, so a
// warm extraction equals a cold one. Each row holds the facts an earlier
// version cached for one file, which this one reads differently.
TEST(Extraction, FactsOfAnotherVersionAreNotReused) {
  using Edges = std::vector<std::tuple<std::string, std::string, uint16_t, uint8_t>>;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string stale;  // the file whose cached facts an earlier version made
    CachedFacts old;    // what it made of them (hash, loc and version filled below)
    Edges edges;
  };
  const std::string cargo = "[package]\nname = \"app\"\nversion = \"0.1.0\"\n";
  const Case cases[] = {
      {"a module inside an inline module, once kept without its parent",
       {{"Cargo.toml", cargo}, {"src/lib.rs", "mod b { mod c; }\n"}, {"src/b/c.rs", ""}, {"src/c.rs", ""}},
       "src/lib.rs",
       {{}, {"c"}},
       {{"src/lib.rs", "src/b/c.rs", 1, 4}}},
      {"raw identifiers, once kept with their r#",
       {{"Cargo.toml", cargo}, {"src/lib.rs", "pub(crate) mod r#type;\nuse crate::r#type::Kind;\n"}, {"src/type.rs", ""}},
       "src/lib.rs",
       {{{"crate::r#type::Kind", 2, 1, ImportKind::Import}}, {"r#type"}},
       {{"src/lib.rs", "src/type.rs", 2, 0}}},  // the declaration and the use, merged
      {"import() of a template literal, once counted as no literal",
       {{"main.ts", "const lazy = import(`./lazy.js`);\n"}, {"lazy.ts", ""}},
       "main.ts",
       {{}, {}, 1},
       {{"main.ts", "lazy.ts", 1, 2}}},
      {"an escaped specifier, once read up to its first escape",
       {{"main.ts", "import { lib } from '\\u002e/lib';\n"}, {"lib.ts", ""}},
       "main.ts",
       {{{"/lib", 1, 1, ImportKind::Import}}},
       {{"main.ts", "lib.ts", 1, 0}}},
      {"a Python name spaced around its dots, once read with the blanks",
       {{"main.py", "from pkg . a import f\n"}, {"pkg/__init__.py", ""}, {"pkg/a.py", ""}},
       "main.py",
       {{{"pkg . a|pkg . a.f", 1, 1, ImportKind::Import}}},
       {{"main.py", "pkg/a.py", 1, 0}}},
  };
  for (const Case& c : cases) {
    TestTree t;
    for (const auto& [path, text] : c.files) t.write(path, text);
    MemoryCache cache;
    Extraction cold = extract(t, &cache);
    EXPECT_EQ(edges(cold), c.edges) << c.what;
    CachedFacts& row = cache.rows.at(c.stale).second;
    CachedFacts old = c.old;
    old.loc = row.loc;
    old.hash = row.hash;
    old.extraction = kExtractionVersion - 1;
    row = old;
    Extraction warm = extract(t, &cache);
    EXPECT_EQ(warm.reused, cold.files.length() - 1) << c.what;
    ASSERT_EQ(cache.saves.size(), 2u) << c.what;
    EXPECT_EQ(cache.saves[1], (std::vector<std::string>{c.stale})) << c.what;
    EXPECT_EQ(edges(warm), edges(cold)) << c.what;
    EXPECT_EQ(warm.resolved, cold.resolved) << c.what;
    EXPECT_EQ(warm.nonliteral, cold.nonliteral) << c.what;
    EXPECT_EQ(cache.rows.at(c.stale).second.extraction, kExtractionVersion) << c.what;
  }
}

// A from-import gives one edge per imported module; an asset imported by a
// script counts with the external imports.
TEST(Extraction, PythonNamesAndScriptAssets) {
  TestTree t;
  t.write("pkg/__init__.py", "");
  t.write("pkg/a.py", "");
  t.write("pkg/b.py", "");
  t.write("main.py", "import os\n\nfrom pkg import a, b, helper\nfrom pkg import helper\n");
  t.write("web/app.ts", "import './app.css';\nimport logo from './logo.svg';\nimport './gone';\n");
  Extraction ex = extract(t);
  EXPECT_EQ(edges(ex), (std::vector<std::tuple<std::string, std::string, uint16_t, uint8_t>>{
                           {"main.py", "pkg/__init__.py", 1, 0},
                           {"main.py", "pkg/a.py", 1, 0},
                           {"main.py", "pkg/b.py", 1, 0},
                       }));
  EXPECT_EQ(ex.resolved, 3u);
  EXPECT_EQ(ex.external, 3u);  // os and the two assets
  EXPECT_EQ(ex.unresolved_imports,
            (std::vector<UnresolvedImport>{{"./gone", *ex.files.get("web/app.ts"), 1}}));
}

TEST(Extraction, UnreadableFileIsParsedEmptyButNeverCached) {
  TestTree t;
  t.write("a.ts", "import './b';\n");
  t.write("b.ts", "");
  ASSERT_EQ(::chmod((t / "a.ts").c_str(), 0), 0);
  // What an extraction that cannot read a.ts must give: empty facts for it,
  // and a save that leaves it out.
  auto unread_scenario = [&] {
    MemoryCache cache;
    Extraction ex = extract(t, &cache);
    return ex.loc[0] == 1 && ex.digests[0] == core::blake3("") && edges(ex).empty() && cache.saves.size() == 1 &&
           cache.saves[0] == std::vector<std::string>{"b.ts"};
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(unread_scenario());
  } else {
    // Root reads every file: run the scenario in a child that has given up
    // its rights, on one thread (the pool must not be shared across fork).
    ASSERT_EQ(::chmod(t.root().c_str(), 0755), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
      ::_exit(unread_scenario() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong facts or save; 3: could not drop rights";
  }
  ::chmod((t / "a.ts").c_str(), 0644);
  MemoryCache cache;
  Extraction again = extract(t, &cache);
  EXPECT_EQ(edges(again).size(), 1u);  // its imports come back once it is readable
  EXPECT_EQ(cache.saves.at(0), (std::vector<std::string>{"a.ts", "b.ts"}));
}

TEST(Extraction, AFileOverTheSizeLimitIsListedUnparsedAndNeverCached) {
  TestTree t;
  t.write("a.ts", "import './b';\nimport './gen/bundle';\n");
  t.write("b.ts", "import './a';\n");
  t.write("gen/bundle.ts", "import '../b';\n");
  // Sparse: the walk sees its size, nothing is held on disk.
  ASSERT_EQ(::truncate((t / "gen/bundle.ts").c_str(), static_cast<off_t>(kMaxParsedFileBytes + 1)), 0);
  MemoryCache cache;
  // Facts cached for it earlier, with its present stamp, are not taken either.
  Extraction first = extract(t, &cache);
  EXPECT_EQ(first.too_large, std::vector<std::string>{"gen/bundle.ts"});
  EXPECT_EQ(cache.saves.at(0), (std::vector<std::string>{"a.ts", "b.ts"}));
  core::FileId bundle = 2;
  ASSERT_EQ(first.files.text(bundle), "gen/bundle.ts");
  cache.rows["gen/bundle.ts"] = {first.stamps[bundle], CachedFacts{{{"../b", 1, 1, ImportKind::Import}}}};
  Extraction again = extract(t, &cache);
  EXPECT_EQ(again.too_large, std::vector<std::string>{"gen/bundle.ts"});
  EXPECT_EQ(again.digests[bundle], core::blake3(""));
  // The rest is analysed as before: a.ts and b.ts import each other and the bundle.
  EXPECT_EQ(edges(again), (std::vector<std::tuple<std::string, std::string, uint16_t, uint8_t>>{
                              {"a.ts", "b.ts", 1, 0}, {"a.ts", "gen/bundle.ts", 1, 0}, {"b.ts", "a.ts", 1, 0}}));
  // Once small again, it is parsed as usual.
  t.write("gen/bundle.ts", "import '../b';\n");
  EXPECT_TRUE(extract(t).too_large.empty());
}

TEST(Extraction, OneThreadAndManyGiveTheSameResult) {
  TestTree t;
  for (int i = 0; i < 300; ++i) {
    std::string body;
    for (int j = 1; j <= 3; ++j) body += "import { v" + std::to_string(j) + " } from './f" + std::to_string((i * 7 + j * 13) % 300) + "';\n";
    if (i % 17 == 0) body += "import x from './none" + std::to_string(i) + "';\n";
    t.write("src/f" + std::to_string(i) + ".ts", body);
  }
  Extraction many = extract(t);
  Extraction one;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = extract(t);
  }
  EXPECT_EQ(edges(one), edges(many));
  EXPECT_EQ(one.unresolved_imports, many.unresolved_imports);
  EXPECT_EQ(one.digests, many.digests);
  EXPECT_EQ(one.resolved, many.resolved);
}

}  // namespace
}  // namespace gw::extract
