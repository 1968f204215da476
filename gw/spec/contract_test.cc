/*
 * Pins the contract text exactly for the English catalog, and checks in Japanese that headings
 * follow the language while the list shape stays. Whole-text comparisons are put together from a
 * constant head, a constant tail and the blocks expected between them; narrower tests search for
 * fragments. The fixture fixes the thread's language, on which the wording depends. Sentences for
 * findings are fetched from violation_instruction, so these tests check where a finding stands and
 * not how it is worded.
 */
#include "gw/spec/contract.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "gw/i18n/catalog.h"
#include "gw/spec/texts.h"

namespace gw::spec {
namespace {

// The blocks every contract carries, from the propose block to the end.
constexpr std::string_view kTail =
    "## If you believe the spec itself is wrong\n"
    "\n"
    "A spec is only the earliest sketch. You will learn things while building, and your proposal may well be "
    "right. But **you may not change what you have not read.**\n"
    "1. Run `gantrywell spec show` to read the effective spec and its digest.\n"
    "2. Edit `.gantrywell/spec.toml`, then stack a revision: `gantrywell spec propose --title ... --why ... "
    "--based-on <digest> --evidence <evidence>`.\n"
    "3. To drop an existing promise, name it with `--remove <clause-id>`. **Adding is free; removing must be "
    "named.**\n"
    "\n"
    "Write `why` in plain language a non-engineer can read. The original is kept, and the history stays in "
    "`gantrywell spec log`.\n"
    "\n"
    "## Forbidden\n"
    "\n"
    "- Do not silently rewrite the spec of record (`.gantrywell/spec.toml`). **Changing it is allowed. Changing "
    "it silently is not.**\n"
    "- Do not add features, refactor or reformat anything you were not asked to.\n"
    "- Do not work around the check (hiding a cycle behind a dynamic import, casting types, loosening a rule).\n"
    "- Do not create new files that belong to no module in the spec of record.\n"
    "\n"
    "## Done when\n"
    "\n"
    "1. `gantrywell check` reports zero blocking violations.\n"
    "2. All existing tests pass.\n"
    "3. Nothing under \"Not to make worse\" has gone up.\n";

// Stops after the blank line under the task heading, so a test appends the task text itself before
// the next block.
constexpr std::string_view kHead =
    "# Gantrywell work contract\n"
    "\n"
    "Gantrywell generated this from the spec of record. These constraints are approved by a human.\n"
    "\n"
    "## Task\n"
    "\n";

// The last two values are the same for every breach; only the paths tell two of them apart.
Violation breach(std::string from, std::string to) {
  return {Severity::Blocking, LayerBreach{std::move(from), std::move(to), "domain", "app"}};
}
Violation unreachable(std::string path, Severity s = Severity::Warning) { return {s, Unreachable{std::move(path)}}; }

class Contract : public ::testing::Test {
 protected:
  // A member of the fixture, so English is in force before the test body starts and until it has
  // ended.
  i18n::ScopedThreadLanguage english_{i18n::Language::En};
};

// With nothing to list, each optional block has to vanish together with its blank line, and the
// empty task has to be replaced by the default sentence.
TEST_F(Contract, BareSpecGivesTheFixedBlocksOnly) {
  EXPECT_EQ(work_contract(Spec{}, {}, "", {}),
            std::string(kHead) + "Close the gap against the spec of record.\n\n" + std::string(kTail));
}

TEST_F(Contract, EveryBlockInOrder) {
  Spec spec;
  spec.project.description = "A shop.\nIt sells things.";
  spec.layers = {{"ui", {"src/ui/**", "src/main.ts"}, ""}, {"domain", {"src/domain/**"}, ""}};
  spec.modules = {{"orders", {"src/orders/**"}, "Takes orders.", {"src/orders/index.ts", "src/orders/api.ts"}},
                  {"shared", {"src/shared/**"}, "", {}}};
  // The severities are mixed so that both filtering and order show: the blocking findings at
  // indexes 1 and 3 become items 1 and 2, the warnings at 0 and 4 become bullets, and the Info
  // finding at 2 must disappear.
  std::vector<Violation> findings = {unreachable("src/old.ts"), breach("src/domain/a.ts", "src/app/b.ts"),
                                     unreachable("src/info.ts", Severity::Info), breach("src/domain/c.ts", "src/app/d.ts"),
                                     unreachable("src/dead.ts")};
  // The widths exercise the rounding inside the full text: 2.5 is a tie and goes to the even 2,
  // and 0.4 goes to 0.
  std::vector<PlaceWeight> weights = {{"src/domain/a.ts", 2.5, 12}, {"src/app/b.ts", 0.4, 3}};
  std::string want = std::string(kHead) + "fix login\n\n" +
                     "## What this project is for\n\nA shop.\nIt sells things.\n\n"
                     "## To fix (no commit passes while these remain)\n\n"
                     "1. " + violation_instruction(findings[1]) + "\n"
                     "2. " + violation_instruction(findings[3]) + "\n\n"
                     "## Not to make worse\n\n"
                     "- " + violation_instruction(findings[0]) + "\n"
                     "- " + violation_instruction(findings[4]) + "\n\n"
                     "## Weight of the places you are touching (measured from git history)\n\n"
                     "- `src/domain/a.ts` — changed 12 times; each change pulled in a median of 2 other files\n"
                     "- `src/app/b.ts` — changed 3 times; each change pulled in a median of 0 other files\n\n"
                     "The effect does not stay local. Keep the change minimal and check what it reaches.\n\n"
                     "## Layer direction (outer may depend on inner only)\n\n"
                     "1. **ui** — src/ui/**, src/main.ts\n"
                     "2. **domain** — src/domain/**\n\n"
                     "## What each module is responsible for\n\n"
                     "- **orders** — Takes orders. (entry from outside: src/orders/index.ts, src/orders/api.ts)\n"
                     "- **shared** — (not written down)\n\n" +
                     i18n::message("contract.modules-blank", {{"n", "1"}, {"names", "shared"}}) + "\n\n" +
                     std::string(kTail);
  // Uses the default for shown, so the text is compared in its exact form.
  std::string got = work_contract(spec, findings, "fix login", weights);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.find("src/info.ts"), std::string::npos);  // Info findings appear nowhere
}

TEST_F(Contract, WarningsOnlyHaveNoFixBlock) {
  std::vector<Violation> findings = {unreachable("src/old.ts")};
  std::string got = work_contract(Spec{}, findings, "", {});
  EXPECT_EQ(got.find("## To fix"), std::string::npos);
  // The searched text runs from the heading through the single bullet to the start of the propose
  // heading, which proves that nothing else is printed between them.
  EXPECT_NE(got.find("## Not to make worse\n\n- " + violation_instruction(findings[0]) + "\n\n## If you"),
            std::string::npos);
}

TEST_F(Contract, BlankDuties) {
  Spec spec;
  // Blanks only: printed as written, yet still a duty nobody decided. A full-width
  // space counts as a blank too.
  spec.modules = {{"a", {}, "", {}}, {"b", {}, "", {}}, {"c", {}, "  ", {}}, {"d", {}, "\u3000", {}}, {"e", {}, "x", {}}};
  std::string got = work_contract(spec, {}, "", {});
  // The two blanks of module c are kept behind the usual space after the dash, so its line ends in
  // three spaces. Only the truly empty duties of a and b are replaced by the "not written down"
  // text.
  EXPECT_NE(got.find("- **a** — (not written down)\n- **b** — (not written down)\n- **c** —   \n"
                     "- **d** — \u3000\n- **e** — x\n\n"),
            std::string::npos)
      << got;
  // Four of the five duties count as blank: two are empty, one holds plain spaces and one a
  // full-width space. Only "x" is a duty, so e is left out of the names.
  EXPECT_NE(got.find(i18n::message("contract.modules-blank", {{"n", "4"}, {"names", "a / b / c / d"}}) + "\n\n"),
            std::string::npos)
      << got;
}

TEST_F(Contract, AllDutiesWrittenHaveNoBlankNotice) {
  Spec spec;
  spec.modules = {{"a", {}, "does a", {}}};
  // The absence of these words stands for the absence of the notice, so they must be kept in step
  // with the English message.
  EXPECT_EQ(work_contract(spec, {}, "", {}).find("still blank"), std::string::npos);
}

// Renders the same input twice, exact and for a terminal, with control characters planted in the
// task, description, layer, module, findings and weight, so that a field passed on unconverted
// would show up in the count.
TEST_F(Contract, OnTerminalNoControlButLineFeeds) {
  Spec spec;
  spec.project.description = "two\nlines\x1b[2J";
  spec.layers = {{"ui\x07", {"src/\x1b]0;x\x07/**"}, ""}};
  spec.modules = {{"m\x7f", {"src/**"}, "duty\x1b", {"src/index\x1b.ts"}}};
  const Violation findings[] = {breach("src/\x1b[31m.ts", "b.ts"), unreachable("u\x07.ts")};
  const PlaceWeight weights[] = {{"w\x1b.ts", 3, 9}};
  std::string exact = work_contract(spec, findings, "fix\x1b it\nnow", weights);
  std::string shown = work_contract(spec, findings, "fix\x1b it\nnow", weights, Shown::OnTerminal);
  // Bytes of multibyte characters such as the em dash are negative where char is signed, and the
  // test for c >= 0 keeps them from being counted. DEL (0x7f) lies outside the range below 0x20
  // and needs its own test.
  auto controls = [](const std::string& text) {
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7f; });
  };
  // Shows that the input really carries control characters into the exact text; without this the
  // zero below would prove nothing.
  EXPECT_GT(controls(exact), 0);
  EXPECT_EQ(controls(shown), 0) << shown;
  // The task and the description keep their own line breaks.
  EXPECT_NE(shown.find("fix\\x1b it\nnow\n"), std::string::npos) << shown;
  // The escape byte turns into the four visible characters \x1b, and the rest of the sequence
  // stays as ordinary text.
  EXPECT_NE(shown.find("two\nlines\\x1b[2J\n"), std::string::npos) << shown;
  // Nothing else changes: the same number of lines.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), std::count(exact.begin(), exact.end(), '\n'));
}

// The ties show the rule: 0.5 and 2.5 go down to 0 and 2, while 1.5 and 3.5 go up to 2 and 4.
// Values off a tie, such as 0.4 and 2.6, go to the nearest whole number.
TEST(WholeWidth, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double w;
    std::string_view text;
  } cases[] = {{0.4, "0"}, {0.5, "0"}, {1.5, "2"}, {2.5, "2"}, {3.5, "4"}, {2.6, "3"}, {0.0, "0"}, {17.0, "17"}};
  for (const Case& c : cases) EXPECT_EQ(whole_width(c.w), c.text) << c.w;
}

TEST_F(Contract, OtherLanguagesUseTheirHeadingsAndTheSameListTemplates) {
  // Takes over from the fixture's English for the rest of this test. As a local object it is
  // destroyed before the fixture's guard, so the two unwind in the right order.
  i18n::ScopedThreadLanguage ja(i18n::Language::Ja);
  Spec spec;
  spec.layers = {{"ui", {"src/ui/**"}, ""}};
  std::string got = work_contract(spec, {}, "", {});
  EXPECT_TRUE(got.starts_with(std::string(i18n::lookup_message("contract.heading")) + "\n\n")) << got;
  // Only the heading is looked up; the numbered layer line is spelled out, since it must be the
  // same as in English.
  EXPECT_NE(got.find(std::string(i18n::lookup_message("contract.layers")) + "\n\n1. **ui** — src/ui/**\n\n"),
            std::string::npos);
}

}  // namespace
}  // namespace gw::spec
