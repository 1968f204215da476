/*
 * Checks the keys, slot values and finished texts of violations, with the language fixed for a
 * scope by ScopedThreadLanguage. Some tests compare exact wording or single slots; others run a
 * list of kinds through five languages and look for unfilled slots or missing facts. Because slots
 * can carry catalogue words, the guard has to be alive before slots or texts are built. Two small
 * helpers fetch one slot by name and make numbered file lists.
 */
#include "gw/spec/texts.h"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace gw::spec {
namespace {

using i18n::Language;
using i18n::ScopedThreadLanguage;
using Strings = std::vector<std::string>;

// Reads the slots in their exact, unescaped form. The marker returned for a missing name keeps it
// apart from a slot that is present but empty, which the reach check relies on.
std::string slot(const Violation& v, std::string_view name) {
  auto [key, slots] = violation_slots(v, "human");
  for (const auto& s : slots) {
    if (s.name == name) return s.value;
  }
  return "<none>";
}

// Names run from f0 to f(n-1), so a shortened list shows exactly where it was cut.
Strings files(size_t n) {
  Strings out;
  for (size_t i = 0; i < n; ++i) out.push_back(fmt::format("f{}", i));
  return out;
}

// True when `text` holds a byte below 0x20 other than LF, or DEL.
bool drives_terminal(std::string_view text) {
  // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for being
  // below 0x20. The check for c >= 0 keeps full-width parentheses and similar text from counting
  // as control characters.
  return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7f; });
}

// Each case puts the hostile path where the human sentence shows it. The exact text must therefore
// still hold raw control bytes, and the terminal text must hold their escaped form.
TEST(ViolationTexts, OnTerminalTheRepositorysTextsAreEscaped) {
  ScopedThreadLanguage en(Language::En);
  // A window-title sequence closed by BEL, followed by a clear-screen sequence, inside what
  // otherwise reads as a source path.
  const std::string evil = "src/\x1b]0;X\x07\x1b[2J.ts";
  // The reasons and the symbol carry control characters too, so the check reaches bracketed
  // reasons, file lists and quoted symbols as well as plain paths.
  const Violation cases[] = {
      {Severity::Blocking, Forbidden{evil, "b.ts", "\x1b[31mno\x7f"}},
      {Severity::Blocking, MissingRequired{evil, "line\none"}},
      {Severity::Warning, Unspecified{{evil, "ok.ts"}}},
      {Severity::Warning, SilentChange{evil, {"f\x1b"}, "HEAD", 2}},
  };
  for (const Violation& v : cases) {
    // Default arguments are not part of a function pointer's type, so the Shown value has to be
    // passed explicitly when calling through one.
    for (auto text : {&violation_text, &violation_instruction, &violation_title}) {
      std::string shown = text(v, Shown::OnTerminal);
      EXPECT_FALSE(drives_terminal(shown)) << shown;
    }
    // JSON and files keep the repository's texts exactly as written.
    EXPECT_TRUE(drives_terminal(violation_text(v))) << violation_text(v);
    // The escape is spelled out as a backslash, an x and two hex digits, so a reader can still
    // tell which bytes the path contains.
    EXPECT_NE(violation_text(v, Shown::OnTerminal).find("src/\\x1b]0;X\\x07"), std::string::npos);
  }
}

TEST(ViolationTexts, KeysAndSlotValues) {
  ScopedThreadLanguage en(Language::En);
  // The empty reason makes the default wording appear in both "reason" and "why", the second with
  // full-width parentheses around it.
  Violation forbidden{Severity::Blocking, Forbidden{"a.ts", "b.ts", ""}};
  EXPECT_EQ(violation_slots(forbidden, "title").first, "violation.forbidden.title");
  EXPECT_EQ(slot(forbidden, "reason"), "forbidden by the spec of record");
  EXPECT_EQ(slot(forbidden, "why"), "\uFF08forbidden by the spec of record\uFF09");
  EXPECT_EQ(violation_text(forbidden), "a.ts uses b.ts. This pairing is forbidden\uFF08forbidden by the spec of record\uFF09.");
  Violation reasoned{Severity::Blocking, Forbidden{"a.ts", "b.ts", "UI must not touch SQL"}};
  EXPECT_EQ(slot(reasoned, "why"), "\uFF08UI must not touch SQL\uFF09");
  EXPECT_EQ(slot(Violation{Severity::Blocking, MissingRequired{"README.md", ""}}, "reason"),
            "the spec of record requires it to exist");

  // Two public entries tell the slots apart: "public" lists both, "entry" takes just the first.
  Violation gate{Severity::Blocking, ModuleBoundary{"x.ts", "src/a/impl.ts", "a", {"src/a/index.ts", "src/a/api.ts"}}};
  EXPECT_EQ(slot(gate, "public"), "src/a/index.ts / src/a/api.ts");
  EXPECT_EQ(slot(gate, "entry"), "src/a/index.ts");
  // With no public entry the slot falls back to the catalogue's wording instead of reading the
  // front of an empty list.
  EXPECT_EQ(slot(Violation{Severity::Blocking, ModuleBoundary{"x", "y", "a", {}}}, "entry"), "the public entry");

  Violation ring{Severity::Blocking, Cycle{"**", {"a.ts", "b.ts", "c.ts"}}};
  EXPECT_EQ(slot(ring, "count"), "3");
  // The members are joined in the order given, and the first is not repeated at the end to close
  // the ring.
  EXPECT_EQ(slot(ring, "members"), "a.ts ⇄ b.ts ⇄ c.ts");
  EXPECT_EQ(violation_title(ring), "3 files in a ring");

  // 25 files exceed both limits, so the counts must stay at 25 while the two lists stop at 3 and
  // 20 names.
  Violation many{Severity::Warning, Unspecified{files(25)}};
  EXPECT_EQ(slot(many, "n"), "25");
  EXPECT_EQ(slot(many, "count"), "25");
  EXPECT_EQ(slot(many, "examples"), "f0, f1, f2");
  EXPECT_EQ(slot(many, "files"), "f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19");

  Violation withdrawn{Severity::Warning, SupportWithdrawn{{"a", "b"}, {"0001", "0002"}}};
  EXPECT_EQ(slot(withdrawn, "decisions"), "0001, 0002");
  // Four slots come from the file list and the fifth is "decisions".
  EXPECT_EQ(violation_slots(withdrawn, "human").second.size(), 5u);

  // 0.734 times 100 is about 73.4, which rounds down to 73.
  EXPECT_EQ(slot(Violation{Severity::Warning, LowCoverage{0.734, 0.9}}, "ratio"), "73");
  EXPECT_EQ(slot(Violation{Severity::Warning, LowCoverage{0.734, 0.9}}, "min"), "90");
  // 0.125 and 0.875 are exact in binary, so the products are true halves, 12.5 and 87.5. Each goes
  // to its even neighbour: 12 is below, 88 is above.
  EXPECT_EQ(slot(Violation{Severity::Warning, LowCoverage{0.125, 0.875}}, "ratio"), "12");  // half to even
  EXPECT_EQ(slot(Violation{Severity::Warning, LowCoverage{0.125, 0.875}}, "min"), "88");

  // A path without a slash is its own leaf.
  EXPECT_EQ(slot(Violation{Severity::Warning, Unreachable{"main.ts"}}, "leaf"), "main.ts");
  EXPECT_EQ(violation_title(Violation{Severity::Warning, Unreachable{"src/old/x.ts"}}), "x.ts is not used from anywhere");

  Violation cross{Severity::Warning, CrossSlice{"a", "b", "src/features/cart", "src/features/user"}};
  // The title shows the last part of each slice path, not the whole path.
  EXPECT_EQ(violation_title(cross), "cart reaching into its neighbour user");

  Violation misplaced{Severity::Warning, Misplaced{"src/features/cart/lib/x.ts", "src/features/cart", {"ui", "model"}}};
  EXPECT_EQ(slot(misplaced, "allowed"), "ui / model");
  EXPECT_EQ(slot(misplaced, "allowed_group"), "{ui / model}");
  // The braces come in with the slot's value and must survive slot filling right after the slice
  // and its slash.
  EXPECT_NE(violation_instruction(misplaced).find("`src/features/cart/{ui / model}/`"), std::string::npos);
}

TEST(ViolationTexts, SilentChangeReachAndSymbols) {
  ScopedThreadLanguage en(Language::En);
  // Five symbols go past the limit of three, and an impact of 0 leaves the reach slot empty.
  Violation quiet{Severity::Warning, SilentChange{"src/a.ts", {"f", "g", "h", "i", "j"}, "HEAD", 0}};
  EXPECT_EQ(slot(quiet, "count"), "5");
  EXPECT_EQ(slot(quiet, "symbols"), "`f`・`g`・`h`");
  EXPECT_EQ(slot(quiet, "reach"), "");
  // The blank in front of the reach slot belongs to the message and stays when the slot is empty,
  // hence the trailing space in the expected ending.
  EXPECT_TRUE(violation_text(quiet).ends_with("either. ")) << violation_text(quiet);
  Violation loud{Severity::Warning, SilentChange{"src/a.ts", {"f"}, "HEAD", 12}};
  EXPECT_TRUE(violation_text(loud).ends_with("either. This change reaches 12 files.")) << violation_text(loud);
  EXPECT_EQ(violation_title(loud), "a.ts changed quietly (1 places)");
}

TEST(ViolationTexts, PluralHumanTexts) {
  ScopedThreadLanguage en(Language::En);
  // A count of 1 selects the singular wording, "file is" and "made it".
  EXPECT_EQ(violation_text(Violation{Severity::Warning, Unspecified{{"docs/a.md"}}}),
            "1 file is not written down in the design (docs/a.md). Someone made it outside the spec.");
  // The number says 4 although only three names follow, since the sentence lists the shortened
  // examples.
  EXPECT_EQ(violation_text(Violation{Severity::Warning, Unspecified{{"a", "b", "c", "d"}}}),
            "4 files are not written down in the design (a, b, c). Someone made them outside the spec.");
  // Here the count is the number of claims, not of files.
  Violation disagree{Severity::Blocking, DecisionsDisagree{"auth", {"0001 = jwt", "0002 = cookie"}}};
  EXPECT_EQ(violation_text(disagree),
            "2 decisions answer the same question differently (auth): 0001 = jwt / 0002 = cookie. They cannot both "
            "stand.");
}

TEST(ViolationTexts, EveryKindHasItsTextsInEveryLanguage) {
  // SpecChanged appears with and without a revision because the two take different keys. The empty
  // reasons bring each language's default wording into the check. Nothing ties this list to the
  // set of kinds, so a new kind has to be added by hand.
  const std::vector<Violation> all = {
      {Severity::Blocking, LayerBreach{"a", "b", "app", "domain"}},
      {Severity::Blocking, Forbidden{"a", "b", ""}},
      {Severity::Blocking, ModuleBoundary{"a", "b", "m", {"m/index.ts"}}},
      {Severity::Blocking, Cycle{"**", {"a", "b"}}},
      {Severity::Warning, FanInExceeded{"t", 4, 3, ""}},
      {Severity::Warning, FileCountExceeded{"s/**", 11, 10, ""}},
      {Severity::Blocking, MissingRequired{"README.md", ""}},
      {Severity::Warning, Unspecified{{"a", "b"}}},
      {Severity::Blocking, DecisionsDisagree{"p", {"1 = x", "2 = y"}}},
      {Severity::Warning, SupportWithdrawn{{"a"}, {"1"}}},
      {Severity::Warning, LowCoverage{0.5, 0.9}},
      {Severity::Blocking, SpecChanged{"2026-01-01T00:00:00Z"}},
      {Severity::Blocking, SpecChanged{"2026-01-01T00:00:00Z", 3}},
      {Severity::Warning, NewDependency{"left-pad", "package.json", "dependencies"}},
      {Severity::Warning, Unreachable{"a"}},
      {Severity::Warning, SilentChange{"a", {"f"}, "HEAD", 1}},
      {Severity::Warning, CrossSlice{"a", "b", "s/x", "s/y"}},
      {Severity::Warning, Misplaced{"s/x/q/a", "s/x", {"ui"}}},
  };
  for (Language lang : {Language::En, Language::Ja, Language::Zh, Language::De, Language::Ko}) {
    ScopedThreadLanguage scoped(lang);
    for (const Violation& v : all) {
      for (std::string text : {violation_title(v), violation_text(v), violation_instruction(v)}) {
        EXPECT_EQ(text.find("\u27EA"), std::string::npos) << violation_tag(v) << ": " << text;
        // A brace left is a slot left unfilled, unless a slot's value brought it.
        for (const i18n::Slot& s : violation_slots(v, "human").second) {
          if (s.value.find('{') == std::string::npos) continue;
          // Removes each occurrence of a value that brought its own brace, such as "{ui}", so that
          // a brace found afterwards comes from an unfilled slot. The value is not empty, so every
          // erase shortens the text and the loop ends. The text is the loop's own copy and may be
          // cut freely.
          for (size_t at; (at = text.find(s.value)) != std::string::npos;) text.erase(at, s.value.size());
        }
        EXPECT_EQ(text.find('{'), std::string::npos) << violation_tag(v) << ": " << text;
      }
    }
  }
}

// A stack cut short before its approval is told apart from a silent rewrite:
// its own title, a text that names the revision and the approval on record,
// and `gantrywell approve` as the way to settle it, in every language.
TEST(ViolationTexts, ACutShortStackIsNotToldAsASilentRewrite) {
  // The two violations differ only in the unapproved revision, so a difference between their texts
  // comes from that alone.
  const Violation plain{Severity::Blocking, SpecChanged{"2026-01-01T00:00:00Z"}};
  const Violation cut_short{Severity::Blocking, SpecChanged{"2026-01-01T00:00:00Z", 7}};
  {
    ScopedThreadLanguage scoped(Language::En);
    EXPECT_EQ(violation_title(cut_short), "A change to the design stopped before its approval");
    EXPECT_EQ(violation_text(cut_short).find("rewrote it silently"), std::string::npos);
    // Shows that the phrase really occurs in the plain text. Without this, the check above would
    // still pass if the catalogue's wording changed.
    EXPECT_NE(violation_text(plain).find("rewrote it silently"), std::string::npos);
    EXPECT_TRUE(violation_text(cut_short).starts_with(
        "Revision 7 of the design holds the spec of record as it is now, but it was never approved: the approval on "
        "record is still the one of 2026-01-01T00:00:00Z."));
  }
  for (Language lang : {Language::En, Language::Ja, Language::Zh, Language::De, Language::Ko}) {
    ScopedThreadLanguage scoped(lang);
    EXPECT_NE(violation_title(cut_short), violation_title(plain));
    for (const std::string& text : {violation_text(cut_short), violation_instruction(cut_short)}) {
      // The approval time contains no 7, so it cannot satisfy the search for the revision number.
      for (std::string_view part : {"7", "2026-01-01T00:00:00Z", "`gantrywell approve`"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
      }
    }
  }
}

// The misplaced instruction names the allowed folders as one brace group
// right after the slice, in every language.
TEST(ViolationTexts, MisplacedInstructionNamesTheAllowedFoldersAsAGroup) {
  const Violation misplaced{Severity::Warning,
                            Misplaced{"features/cart/lib/price.ts", "features/cart", {"ui", "model"}}};
  // Whole instructions are compared, so a rewording in one of these five languages has to be
  // repeated here.
  const std::pair<Language, std::string_view> cases[] = {
      {Language::En,
       "Move `features/cart/lib/price.ts` into one of the places fixed for `features/cart`: "
       "`features/cart/{ui / model}/` (one folder directly under the slice). Do not create any other folder inside "
       "the slice, and do not change the segments in the spec of record."},
      {Language::Ja,
       "`features/cart/lib/price.ts` を、`features/cart` に決められた区分 `features/cart/{ui / model}/`"
       "（スライス直下のフォルダのどれか一つ）へ移してください。スライスの中にそれ以外のフォルダを作ってはいけません。"
       "仕様原本の区分を変えてもいけません。"},
      {Language::Zh,
       "把 `features/cart/lib/price.ts` 移到为 `features/cart` 规定的位置之一：`features/cart/{ui / model}/`"
       "（切片正下方的其中一个文件夹）。不要在这个切片里创建任何其他文件夹，也不要修改规格正本中的区段。"},
      {Language::De,
       "Verschieben Sie `features/cart/lib/price.ts` an einen der Orte, die für `features/cart` festgelegt sind: "
       "`features/cart/{ui / model}/` (einen der Ordner direkt unter der Scheibe). Legen Sie keinen anderen Ordner "
       "innerhalb der Scheibe an, und ändern Sie nicht die Fächer in der maßgeblichen Spezifikation."},
      {Language::Ko,
       "`features/cart/lib/price.ts` 파일을 `features/cart`에 정해진 자리 중 한 곳인 `features/cart/{ui / model}/`"
       "(슬라이스 바로 아래 폴더 중 하나)로 옮기세요. 슬라이스 안에 다른 폴더를 만들지 말고, 사양 원본의 구역도 바꾸지 "
       "마세요."},
  };
  for (const auto& [lang, want] : cases) {
    ScopedThreadLanguage scoped(lang);
    EXPECT_EQ(violation_instruction(misplaced), want);
  }
  // The person's sentence keeps the plain list.
  ScopedThreadLanguage en(Language::En);
  EXPECT_EQ(violation_text(misplaced),
            "features/cart/lib/price.ts is not in one of the places fixed for features/cart. Put it in ui / model.");
}

TEST(ViolationTexts, Japanese) {
  Violation breach{Severity::Blocking, LayerBreach{"src/domain/a.ts", "src/app/b.ts", "domain", "app"}};
  // Built before the Japanese guard exists, in the thread's language at that point. The last check
  // needs it to differ from the Japanese title.
  std::string english = violation_title(breach);
  ScopedThreadLanguage ja(Language::Ja);
  auto [key, slots] = violation_slots(breach, "title");
  // The title must be exactly what the catalogue makes of the "title" key and its slots, with
  // nothing added.
  EXPECT_EQ(violation_title(breach), i18n::message(key, slots));
  // The name comes from the violation, not from the catalogue, so it has to survive in any
  // language.
  EXPECT_NE(violation_title(breach).find("domain"), std::string::npos);
  EXPECT_NE(violation_title(breach), english);
}

}  // namespace
}  // namespace gw::spec
