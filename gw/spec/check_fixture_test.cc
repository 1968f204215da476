// The checker on a real project tree: tests/fixtures/check-shop holds three
// layers, gated modules, one example of every finding the checker makes,
// decision documents and a baseline. Its findings, with their paths,
// fingerprints, stored form and English and Japanese texts, must equal
// tests/fixtures/check-shop.golden. Set GW_UPDATE_GOLDEN=1 to rewrite it.
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/look/analysis.h"
#include "gw/spec/check.h"
#include "gw/spec/read.h"
#include "gw/spec/texts.h"
#include "gw/spec/violation_json.h"

namespace gw::spec {
namespace {

namespace fs = std::filesystem;

// Without GW_SOURCE_DIR the path is relative to the working directory, so the tests then have to
// run from the top of the source tree.
fs::path fixtures() {
  const char* top = std::getenv("GW_SOURCE_DIR");
  return fs::path(top ? top : ".") / "tests" / "fixtures";
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Turns a result into the text compared byte for byte with the golden file, so a change of format
// here means rewriting that file. The total counts findings before the baseline, while the
// sections below it list what is left after it. The two need not differ by the accepted count,
// because an unspecified finding is accepted file by file.
std::string render(const CheckResult& result) {
  std::string out;
  out += fmt::format("total {}\naccepted {}\nspec_coverage {}\n", result.all.size(), result.accepted,
                     result.spec_coverage);
  for (const auto& [path, ids] : result.justified) out += fmt::format("justified {} by {}\n", path, joined(ids));
  out += fmt::format("orphans {}\n", joined(result.orphans));
  for (const Violation& v : result.violations) {
    out += fmt::format("\n== {} {}\n", severity_text(v.severity), violation_tag(v));
    std::vector<std::string> paths;
    for (std::string_view p : violation_paths(v)) paths.emplace_back(p);
    out += fmt::format("paths: {}\n", joined(paths));
    for (const std::string& fp : violation_fingerprint(v)) out += fmt::format("fingerprint: {}\n", fp);
    out += fmt::format("json: {}\n", violation_json_text(v));
    for (i18n::Language lang : {i18n::Language::En, i18n::Language::Ja}) {
      // The text functions take no language argument, so the language has to be set before they
      // run and stay set for the three calls below.
      i18n::ScopedThreadLanguage scoped(lang);
      // The enum value is the index here, so the language table must keep the order of the enum.
      std::string_view code = i18n::languages()[static_cast<size_t>(lang)].code;
      out += fmt::format("{} title: {}\n", code, violation_title(v));
      out += fmt::format("{} human: {}\n", code, violation_text(v));
      out += fmt::format("{} instruction: {}\n", code, violation_instruction(v));
    }
  }
  return out;
}

TEST(CheckFixture, ShopGivesItsGoldenFindings) {
  const fs::path root = fixtures() / "check-shop";
  look::RepoAnalysis analysis = look::analyze_uncached(root);
  auto spec = parse_spec(root / ".gantrywell" / "spec.toml");
  ASSERT_TRUE(spec) << spec.error().detail;
  auto decisions = read_decisions(root);
  ASSERT_TRUE(decisions) << decisions.error().detail;
  auto baseline = read_baseline(root / ".gantrywell" / "baseline.toml");
  ASSERT_TRUE(baseline) << baseline.error().detail;

  // The input borrows the analysis, spec, decisions and baseline, so these locals must outlive the
  // check.
  CheckInput in = check_input(analysis, *spec);
  in.decisions = *decisions;
  in.baseline = &*baseline;
  in.approved_at = "2026-01-02T03:04:05Z";  // as the pipeline reports a spec changed since approval
  auto result = check_spec(in);
  ASSERT_TRUE(result) << result.error().detail;

  // Every kind the checker makes is there (the silent change is the pipeline's).
  std::set<std::string_view> kinds;
  // Tags come from the filtered list, so the baseline must leave at least one finding of each
  // wanted kind. A tag added to kViolationTags fails the comparison until the tree holds an
  // example of it.
  for (const Violation& v : result->violations) kinds.insert(violation_tag(v));
  std::set<std::string_view> want(kViolationTags.begin(), kViolationTags.end());
  want.erase("silent-change");
  EXPECT_EQ(kinds, want);
  EXPECT_EQ(result->accepted, 1u);  // tools/legacy.ts, accepted in the baseline

  std::string got = render(*result);
  const fs::path golden = fixtures() / "check-shop.golden";
  if (std::getenv("GW_UPDATE_GOLDEN") != nullptr) {
    // The temporary stream closes at the end of this statement, so the new text is on file before
    // it is read back below. Binary mode on both sides keeps line endings untouched.
    std::ofstream(golden, std::ios::binary) << got;
  }
  std::ifstream in_file(golden, std::ios::binary);
  ASSERT_TRUE(in_file) << "missing " << golden;
  std::stringstream text;
  text << in_file.rdbuf();
  EXPECT_EQ(got, text.str());
}

TEST(CheckFixture, BrokenDecisionDocumentStopsTheReading) {
  auto decisions = read_decisions(fixtures() / "decisions-broken");
  ASSERT_FALSE(decisions);
  EXPECT_EQ(decisions.error().kind, core::ErrorKind::Parse);
  // The whole message is compared, including the caret line and the hint on the table's shape, so
  // a rewording of either shows up here.
  EXPECT_EQ(decisions.error().detail,
            "0002-shape.md: TOML parse error at line 4, column 10\n"
            "4 | covers = \"snap/**\"\n"
            "  |          ^^^^^^^^^\n"
            "invalid type: string \"snap/**\", expected a sequence\n"
            "The table takes this shape: id is a string, status is one of draft/accepted/superseded/withdrawn, "
            "and covers is **an array of paths** (e.g. covers = [\"snap/**\"]). covers is not a version range.");
}

}  // namespace
}  // namespace gw::spec
