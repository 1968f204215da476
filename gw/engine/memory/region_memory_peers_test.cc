// Tests of decided records and handoff notes against outside peers: tomllib and b3sum agree.
// Every generated text must read back equal through our reader and through
// Python's tomllib, and file stems must be the BLAKE3 hashes b3sum computes.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "gw/core/test_command.h"
#include "gw/engine/memory/decided.h"
#include "gw/engine/memory/handoff.h"
#include "gw/engine/memory/record_decision.h"
#include "gw/engine/testing/test_project.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr size_t kTexts = 1000;

// Texts made to test every string form: quotes and apostrophes alone and in
// runs of three, line feeds, tabs, backslashes, every control character and
// non-ASCII text.
std::vector<std::string> generated_texts() {
  std::vector<std::string> pieces = {
      "\"", "'", "'''", "\"\"\"", "\"\"", "''", "\n", "\t", "\\", " ", "\u3000", "a", "Zz", "é", "日本語", "😀",
      "\u2028", "\uFEFF", "\u0085", "\r", "\r\n", "#", "=", "[", "]", "{", "}", "\\u0041", "\\n", "$x", "0x1F",
  };
  for (int c = 0; c < 0x20; ++c) pieces.emplace_back(1, static_cast<char>(c));
  pieces.emplace_back("\x7f");
  std::mt19937 rng(20260304);
  std::vector<std::string> out;
  for (size_t i = 0; i < kTexts; ++i) {
    std::string text;
    size_t length = rng() % 14;
    for (size_t k = 0; k < length; ++k) text += pieces[rng() % pieces.size()];
    out.push_back(std::move(text));
  }
  return out;
}

// What `command` prints; a command that fails fails the test.
std::string run(const std::string& command) {
  int status = 0;
  std::string out = core::testing::command_output(command, &status);
  if (status != 0) ADD_FAILURE() << command << " failed";
  return out;
}

// Every .toml file of `folder` as Python's tomllib reads it, by file name.
json python_reads(const fs::path& folder) {
  fs::path script = folder.parent_path() / "read.py";
  std::ofstream(script) << R"(import json, pathlib, sys, tomllib
out = {}
for p in sorted(pathlib.Path(sys.argv[1]).glob("*.toml")):
    with open(p, "rb") as f:
        out[p.name] = tomllib.load(f)
print(json.dumps(out))
)";
  return json::parse(run("python3 " + script.string() + " " + folder.string()));
}

class Peers : public TestProject {
 protected:
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
  std::vector<std::string> texts_ = generated_texts();
  const std::string& text(size_t i) const { return texts_[i % texts_.size()]; }
};

TEST_F(Peers, DecidedRecordsReadBackEqualByUsAndByTomllib) {
  std::vector<Decision> held;
  fs::path folder = decided_region_dir(root_, "round/trip");
  fs::create_directories(folder);
  for (size_t i = 0; i < kTexts; ++i) {
    Decision d{.id = static_cast<uint32_t>(i + 1),
               .what = text(i),
               .why = text(i + 1),
               .about = {text(i + 2), text(i + 3)},
               .at = text(i + 4),
               .by = "ai",
               .task = i % 3 == 0 ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(i)),
               .kind = i % 5 == 0 ? text(i + 5) : ""};
    // The header names the region as given: any text without control characters.
    std::ofstream(folder / (decision_file_stem(d) + ".toml"), std::ios::binary) << decided_file_text("round/trip", d);
    held.push_back(std::move(d));
  }
  EXPECT_EQ(load_decisions(root_, "round/trip"), held);

  json read = python_reads(folder);
  ASSERT_EQ(read.size(), held.size());
  for (const Decision& d : held) {
    const json& table = read[decision_file_stem(d) + ".toml"]["decision"][0];
    EXPECT_EQ(table["id"], d.id);
    EXPECT_EQ(table["what"], d.what);
    EXPECT_EQ(table["why"], d.why);
    EXPECT_EQ(table["about"], d.about);
    EXPECT_EQ(table["at"], d.at);
    EXPECT_EQ(table.value("kind", ""), d.kind);
    EXPECT_EQ(table.contains("task"), d.task.has_value());
  }
}

TEST_F(Peers, HandoffNotesReadBackEqualByUsAndByTomllib) {
  fs::path folder = handoff_dir(root_);
  fs::create_directories(folder);
  std::vector<Handoff> held;
  for (size_t i = 0; i < kTexts; ++i) {
    // A region holds no control character: the writer refuses those.
    Handoff note{.region = region_name_unusable(text(i)) ? "r" : text(i),
                 .done = std::vector<std::string>{text(i + 1), text(i + 2), text(i + 3)},
                 .next = text(i + 4),
                 .by = "ai",
                 .task = i % 2 == 0 ? std::optional<int64_t>(-static_cast<int64_t>(i)) : std::nullopt,
                 .at = text(i + 5)};
    note.done.resize(i % 4);
    std::ofstream(folder / fmt::format("n{}.toml", i), std::ios::binary) << handoff_file_text(note);
    held.push_back(std::move(note));
  }
  json read = python_reads(folder);
  ASSERT_EQ(read.size(), held.size());
  for (size_t i = 0; i < kTexts; ++i) {
    const Handoff& note = held[i];
    EXPECT_EQ(read_handoff(root_, fmt::format("n{}", i)), note) << i;
    const json& got = read[fmt::format("n{}.toml", i)];
    EXPECT_EQ(got["region"], note.region);
    EXPECT_EQ(got["done"], note.done);
    EXPECT_EQ(got["next"], note.next);
    EXPECT_EQ(got["at"], note.at);
    EXPECT_EQ(got.contains("task"), note.task.has_value());
  }
}

TEST_F(Peers, WrittenThroughTheOperationsToo) {
  // Trimming aside (the texts are fenced), what the writers store is what comes back.
  for (size_t i = 0; i < 40; ++i) {
    std::string fenced = "<" + text(i) + ">";
    auto outcome = record_decision(root_, "ops", fenced, fenced, {text(i), std::to_string(i)}, {}, std::nullopt,
                                   i % 2 ? "" : std::string(kDeadEnd));
    ASSERT_TRUE(outcome.has_value());
    // Equal texts in `about` may refuse a later one: then nothing is written.
    if (auto* d = std::get_if<Decision>(&*outcome)) {
      std::vector<Decision> loaded = load_decisions(root_, "ops");
      EXPECT_EQ(loaded.back(), *d);
    }
    std::string region = "ops" + std::to_string(i);
    ASSERT_TRUE(write_handoff(root_, region, {fenced, text(i + 1)}, fenced, 1).has_value());
    auto note = read_handoff(root_, region);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->done.front(), fenced);
    EXPECT_EQ(note->next, fenced);
  }
  json read = python_reads(decided_region_dir(root_, "ops"));
  for (const Decision& d : load_decisions(root_, "ops")) {
    EXPECT_EQ(read[decision_file_stem(d) + ".toml"]["decision"][0]["what"], d.what);
  }
}

TEST_F(Peers, StemsAreTheHashesB3sumComputes) {
  fs::path inputs = root_ / "hashed";
  fs::create_directories(inputs);
  std::vector<Decision> decisions;
  std::string names;
  for (size_t i = 0; i < kTexts; ++i) {
    Decision d{.id = static_cast<uint32_t>(i), .what = text(i), .why = text(i + 1), .at = text(i + 2),
               .by = text(i + 3), .kind = text(i + 4)};
    std::string bytes;
    for (const std::string* field : {&d.what, &d.why, &d.at, &d.by, &d.kind}) bytes += *field + "\x01";
    fs::path file = inputs / std::to_string(i);
    std::ofstream(file, std::ios::binary) << bytes;
    names += fmt::format(" {}", file.string());
    decisions.push_back(std::move(d));
  }
  std::string sums = run("b3sum --no-names" + names);
  ASSERT_EQ(sums.size(), kTexts * 65) << sums.substr(0, 200);
  for (size_t i = 0; i < kTexts; ++i) {
    std::string stem = decision_file_stem(decisions[i]);
    EXPECT_EQ(stem.substr(stem.find('-') + 1), sums.substr(i * 65, 8)) << i;
  }
}

}  // namespace
}  // namespace gw::engine
