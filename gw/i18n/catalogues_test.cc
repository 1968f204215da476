// Consistency of the built-in catalogues: every catalogue that holds any text
// must agree with the English one on keys, slots, plural pairs and layout.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "gw/core/lines.h"
#include "gw/core/toml_parse.h"
#include "gw/i18n/catalog.h"

namespace gw::i18n {
namespace {

// Languages whose catalogue claims to hold every key. A translation joins this
// list once it is complete; until then it may hold a subset of the English keys.
constexpr Language kComplete[] = {Language::En, Language::Ja, Language::Zh, Language::De,
                                   Language::Ko};

// EnglishLayout compares this with the dotless single-bracket headers that top_tables finds in the
// English file, so adding or removing a top-level table there means changing the number here as
// well.
constexpr size_t kTopTables = 40;

// Keys whose text must span several lines and end in CR LF. MultilineValuesKeepCrLf lets a partial
// language lack one of them, but not a language listed in kComplete.
constexpr std::string_view kMultiline[] = {"mcp.instructions", "found.brief-head",
                                           "found.brief-templates", "found.brief-parts",
                                           "board.header"};

// Base keys, without the ".one" or ".other" that PluralPairs appends to them.
constexpr std::string_view kPlurals[] = {
    "plain.caution.now",          "plain.stop.now",
    "screen.new-deviations",      "violation.decisions-disagree.human",
    "violation.support-withdrawn.human", "violation.unspecified.human"};

// The enum value serves as the index into languages(), so that table must stay in the order of the
// Language enumerators. raw_text relies on the same order.
std::string_view code(Language lang) { return languages()[static_cast<size_t>(lang)].code; }
// The TOML source as written, with its comments, line ends and table order. Tests of the file's
// form read this; tests of keys and texts go through the MessageBook or catalogue_keys.
std::string_view raw_text(Language lang) {
  return languages()[static_cast<size_t>(lang)].catalogue;
}

// The catalogues that hold any text, English first.
std::vector<Language> present() {
  std::vector<Language> out;
  for (size_t i = 0; i < kLanguageCount; ++i) {
    auto lang = static_cast<Language>(i);
    // A language with an empty catalogue is left out altogether, so the tests that loop over
    // present() put no demand on it.
    if (!raw_text(lang).empty()) out.push_back(lang);
  }
  return out;
}

// Decides whether a missing key is a failure: a language outside kComplete may lack keys, one
// inside it may not.
bool is_complete(Language lang) {
  return std::find(std::begin(kComplete), std::end(kComplete), lang) != std::end(kComplete);
}

// The slot names of a text, read the way slot filling reads them: from a '{'
// to the next '}'.
std::set<std::string> slot_names(std::string_view text) {
  // A set, so a slot used twice counts once and order is lost: "{a} {b} {a}" gives a and b. A
  // translation may therefore repeat or reorder slots freely.
  std::set<std::string> out;
  while (true) {
    size_t open = text.find('{');
    if (open == std::string_view::npos) break;
    size_t close = text.find('}', open + 1);
    // A '{' that is never closed ends the scan, and what follows it is plain text.
    if (close == std::string_view::npos) break;
    // In "x {n} y" the braces are at 2 and 4, so one character from 3 is taken, "n", and the scan
    // goes on with " y". An empty pair "{}" gives the empty name, which well_formed_slot rejects.
    out.emplace(text.substr(open + 1, close - open - 1));
    text.remove_prefix(close + 1);
  }
  return out;
}

// A name a caller can fill: snake_case, or a single letter.
bool well_formed_slot(std::string_view name) {
  // The first character must be a letter, so a leading underscore fails. Digits and capitals fail
  // in every position: "from_layer" and "n" pass, "Name" and "item2" do not.
  if (name.empty() || name.front() < 'a' || name.front() > 'z') return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// Joins names for a failure message; the set's sorted order makes equal sets read the same.
std::string join(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The own keys of a language's catalogue with their texts.
std::vector<std::pair<std::string, std::string>> own_entries(Language lang) {
  std::vector<std::pair<std::string, std::string>> out;
  const MessageBook& book = MessageBook::built_in();
  for (std::string& k : book.keys(lang)) {
    // The text is looked up and copied before the key is moved into the pair, since the lookup
    // still needs k.
    std::string text(book.lookup(lang, k));
    out.emplace_back(std::move(k), std::move(text));
  }
  return out;
}

// A set gives the key tests quick membership checks and problem lists in sorted order.
std::set<std::string> own_keys(Language lang) {
  auto keys = catalogue_keys(lang);
  return {keys.begin(), keys.end()};
}

// Names of the top-level table headers, in file order.
std::vector<std::string> top_tables(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a line end still counts: it runs to the end of the text, and the step to
    // end + 1 then leaves the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // The files use CR LF, so without this the last character would be '\r' and no header would
    // match the ']' test below.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Accepts "[board]" as "board". The second character rules out arrays of tables such as
    // "[[x]]", the search for a dot rules out subtables such as "[board.header]", and the size
    // check rules out "[]".
    if (line.size() > 2 && line.front() == '[' && line.back() == ']' && line[1] != '[' &&
        line.find('.') == std::string_view::npos) {
      out.emplace_back(line.substr(1, line.size() - 2));
    }
    pos = end + 1;
  }
  return out;
}

// The lines of a catalogue that give a key its text ("name = ..."), outside
// multi-line texts: counted from the file itself, so that adding a message
// changes no number here.
size_t key_lines(std::string_view text) {
  size_t count = 0;
  bool in_multiline = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    size_t eq = line.find(" = ");
    // The text before the first " = " must be made up of bare key characters and dots, so an
    // indented line or a comment is not counted, while a dotted key such as "a.b = " is.
    bool bare_key = eq != std::string_view::npos && eq > 0 &&
                    std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(eq), [](char c) {
                      // The cast is needed because isalnum is undefined for negative values, which
                      // bytes of UTF-8 text can have where char is signed.
                      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                    });
    // Counted before the state changes below, so the line that opens a multi-line text still
    // counts as that key's line.
    if (!in_multiline && bare_key) ++count;
    size_t quotes = 0;
    for (size_t at = line.find("\"\"\""); at != std::string_view::npos; at = line.find("\"\"\"", at + 3)) ++quotes;
    // An odd number of triple quotes opens or closes a multi-line text. A line x = """ has one and
    // opens it; x = """a""" has two and leaves the state as it was.
    if (quotes % 2 == 1) in_multiline = !in_multiline;
    pos = end + 1;
  }
  return count;
}

// Reports a whole list as one failure: the full count, then at most the first 20 entries. It uses
// EXPECT, so the calling test goes on to the next language.
void expect_no_problems(const std::vector<std::string>& problems, std::string_view what) {
  std::string shown;
  for (size_t i = 0; i < problems.size() && i < 20; ++i) shown += "\n  " + problems[i];
  EXPECT_TRUE(problems.empty()) << problems.size() << " " << what << ":" << shown;
}

// Parses the raw file because the catalogue reader passes over values that are neither strings nor
// tables. A number or an array would otherwise just be absent from the packed catalogue.
TEST(CatalogueText, EveryValueIsAString) {
  for (Language lang : present()) {
    std::vector<std::string> problems;
    auto parsed = core::parse_toml(raw_text(lang));
    if (!parsed) {
      ADD_FAILURE() << code(lang) << " does not parse: " << parsed.error().message;
      continue;
    }
    const toml::table& doc = *parsed;
    // A lambda cannot name itself, so it is passed in as self. The written return type is needed
    // because the recursive call comes before a type could be deduced.
    auto walk = [&](auto& self, const toml::table& table, const std::string& prefix) -> void {
      for (const auto& [name, node] : table) {
        std::string key = prefix.empty() ? std::string(name.str()) : prefix + "." + std::string(name.str());
        // Tables are descended into and not reported; an array is neither a table nor a string, so
        // its key is listed.
        if (const toml::table* sub = node.as_table()) {
          self(self, *sub, key);
        } else if (!node.is_string()) {
          problems.push_back(key);
        }
      }
    };
    walk(walk, doc, "");
    expect_no_problems(problems, std::string(code(lang)) + " values that are not strings");
  }
}

TEST(CatalogueText, LinesEndInCrLf) {
  for (Language lang : present()) {
    std::string_view text = raw_text(lang);
    size_t line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
      bool lf = text[i] == '\n';
      // Both halves of a broken pair are looked for: an LF with no CR before it, and a CR with no
      // LF after it. The index checks cover the first and last characters.
      bool bare_lf = lf && (i == 0 || text[i - 1] != '\r');
      bool bare_cr = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
      if (bare_lf || bare_cr) {
        ADD_FAILURE() << code(lang) << " line " << line << " does not end in CR LF";
        // One report per language is enough, since a file saved with plain LF would otherwise fail
        // on every line.
        break;
      }
      // Counted after the checks, so an LF belongs to the line it ends and the message names that
      // line.
      if (lf) ++line;
    }
    // The loop only judges the line ends that exist; this also demands one after the last line.
    EXPECT_TRUE(text.ends_with("\r\n")) << code(lang);
  }
}

// Checks the texts as the program serves them, after parsing and packing. toml++ alone would turn
// these line ends into LF, so the test fails if the escaping step before the parse is lost.
TEST(CatalogueText, MultilineValuesKeepCrLf) {
  const MessageBook& book = MessageBook::built_in();
  for (Language lang : present()) {
    std::set<std::string> keys = own_keys(lang);
    for (std::string_view key : kMultiline) {
      if (!keys.contains(std::string(key))) {
        EXPECT_FALSE(is_complete(lang)) << code(lang) << " lacks " << key;
        continue;
      }
      std::string_view text = book.lookup(lang, key);
      EXPECT_NE(text.find("\r\n"), std::string_view::npos) << code(lang) << " " << key << " is one line";
      EXPECT_TRUE(text.ends_with("\r\n")) << code(lang) << " " << key;
      // A leading line end would mean that the one right after the opening quotes was not dropped.
      EXPECT_FALSE(text.starts_with("\r\n")) << code(lang) << " " << key;
      std::string without_crlf(text);
      // With the CR LF pairs taken out, an LF that remains had no CR of its own: "a\r\nb\n"
      // becomes "ab\n" and fails.
      for (size_t p; (p = without_crlf.find("\r\n")) != std::string::npos;) without_crlf.erase(p, 2);
      EXPECT_EQ(without_crlf.find('\n'), std::string::npos) << code(lang) << " " << key << " has a bare LF";
    }
  }
}

TEST(CatalogueKeys, EnglishLayout) {
  // Every key line of the file is one key of the catalogue: none is lost or
  // merged away in reading.
  EXPECT_EQ(catalogue_keys(Language::En).size(), key_lines(raw_text(Language::En)));
  auto tables = top_tables(raw_text(Language::En));
  EXPECT_EQ(tables.size(), kTopTables);
  // Repeated names collapse in the set, so a smaller size than the vector's shows a duplicate
  // header.
  std::set<std::string> unique(tables.begin(), tables.end());
  EXPECT_EQ(unique.size(), tables.size()) << "a top-level table is written twice";
  EXPECT_TRUE(raw_text(Language::En).starts_with("# ")) << "the house rules open the file";
}

// The keys are compared in both directions as sets, so their order is free within a table. English
// is in kComplete too and simply matches itself.
TEST(CatalogueKeys, CompleteLanguagesMatchEnglish) {
  std::set<std::string> english = own_keys(Language::En);
  auto english_tables = top_tables(raw_text(Language::En));
  for (Language lang : kComplete) {
    std::set<std::string> keys = own_keys(lang);
    std::vector<std::string> problems;
    for (const auto& k : english) {
      if (!keys.contains(k)) problems.push_back("missing " + k);
    }
    for (const auto& k : keys) {
      if (!english.contains(k)) problems.push_back("not in English " + k);
    }
    expect_no_problems(problems, std::string(code(lang)) + " key differences");
    // Compares vectors, so the top-level tables must have the same names in the same order as in
    // the English file.
    EXPECT_EQ(top_tables(raw_text(lang)), english_tables) << code(lang) << " table order";
  }
}

// Checks one direction only: a translation may lack English keys, but a key that English does not
// have is an error, for instance one left behind after a rename.
TEST(CatalogueKeys, PartialLanguagesAddNoKeys) {
  std::set<std::string> english = own_keys(Language::En);
  for (Language lang : present()) {
    std::vector<std::string> problems;
    for (const auto& k : own_keys(lang)) {
      if (!english.contains(k)) problems.push_back(k);
    }
    expect_no_problems(problems, std::string(code(lang)) + " keys English does not have");
  }
}

TEST(CatalogueKeys, PluralPairs) {
  for (Language lang : present()) {
    std::set<std::string> keys = own_keys(lang);
    std::vector<std::string> problems;
    for (const auto& k : keys) {
      std::string_view v = k;
      // Cuts off the 4 characters of ".one" to find the partner: "plain.stop.now.one" needs
      // "plain.stop.now.other". The check below does the reverse with the 6 characters of
      // ".other".
      if (v.ends_with(".one") && !keys.contains(std::string(v.substr(0, v.size() - 4)) + ".other")) {
        problems.push_back(k + " has no .other");
      }
      if (v.ends_with(".other") && !keys.contains(std::string(v.substr(0, v.size() - 6)) + ".one")) {
        problems.push_back(k + " has no .one");
      }
    }
    if (is_complete(lang)) {
      for (std::string_view base : kPlurals) {
        // Only ".one" is looked for, because the loop above already reports a ".one" that has no
        // ".other".
        if (!keys.contains(std::string(base) + ".one")) problems.push_back(std::string(base) + ".one missing");
      }
    }
    expect_no_problems(problems, std::string(code(lang)) + " plural problems");
  }
  for (std::string_view base : kPlurals) {
    for (uint64_t n : {1, 2}) {
      EXPECT_FALSE(plural_message(base, n).starts_with("\u27EA")) << base << " " << n;
    }
  }
}

// Checking English is enough for the other languages, because SameSlotsAsEnglish holds their slots
// to the English ones.
TEST(CatalogueSlots, EnglishSlotsAreFillable) {
  std::vector<std::string> problems;
  for (const auto& [key, text] : own_entries(Language::En)) {
    for (const auto& name : slot_names(text)) {
      if (!well_formed_slot(name)) problems.push_back(key + " {" + name + "}");
    }
  }
  expect_no_problems(problems, "English slots that cannot be filled");
}

TEST(CatalogueSlots, SameSlotsAsEnglish) {
  const MessageBook& book = MessageBook::built_in();
  std::set<std::string> english = own_keys(Language::En);
  for (Language lang : present()) {
    if (lang == Language::En) continue;
    std::vector<std::string> problems;
    for (const auto& [key, text] : own_entries(lang)) {
      if (!english.contains(key)) continue;  // reported by PartialLanguagesAddNoKeys
      // Both sides are sets, so word order and repeated slots may differ between languages; only
      // the names have to agree.
      std::set<std::string> want = slot_names(book.lookup(Language::En, key));
      std::set<std::string> got = slot_names(text);
      if (std::string_view(key).ends_with(".one")) {
        // The singular may write the number 1 where the plural has {n}.
        want.erase("n");
        // Removed from both sides, so either language may write the number out. "{n} file in
        // {dir}" and "1 Datei in {dir}" both come down to dir.
        got.erase("n");
      }
      if (got != want) problems.push_back(key + ": {" + join(got) + "} not {" + join(want) + "}");
    }
    expect_no_problems(problems, std::string(code(lang)) + " keys with other slots than English");
  }
}

// Inverting a layer breach: the interface goes into the layer that may not
// import the other, the one the import starts from. Put into the outer layer,
// the inner file would still have to import it and the breach would remain.
TEST(CatalogueTexts, LayerBreachInstructionPutsTheInterfaceOnTheImportingSide) {
  // Fills the two paths and the two layer names that the expected texts below contain.
  const Slots slots = {{"from", "src/domain/money.ts"}, {"to", "src/app/clock.ts"},
                       {"from_layer", "domain"},       {"to_layer", "app"}};
  struct Case {
    Language lang;
    const char* want;
  };
  // Whole texts after filling, compared exactly, so rewording this message in a catalogue means
  // changing its case here too.
  const Case cases[] = {
      {Language::En,
       "Remove the import from `src/domain/money.ts` to `src/app/clock.ts`. The domain layer cannot depend on the "
       "app layer. Pass the value in as an argument from the caller, or put an interface on the domain side, "
       "implement it on the app side and invert the dependency. Do not work around this by editing "
       "`src/app/clock.ts`."},
      {Language::Ja,
       "`src/domain/money.ts` から `src/app/clock.ts` への import を取り除いてください。domain 層は app "
       "層に依存できません。必要な値は呼び出し側から引数として渡すか、domain 側にインターフェースを置き、app "
       "側でそれを実装して依存の向きを逆にしてください。`src/app/clock.ts` "
       "を書き換えてこの指摘を回避してはいけません。"},
      {Language::Zh,
       "删除 `src/domain/money.ts` 中对 `src/app/clock.ts` 的 import。domain 层不能依赖 app "
       "层。请改为由调用方把值作为参数传入，或者在 domain 一侧放一个接口、在 app 一侧实现它，从而反转依赖。"
       "不要通过修改 `src/app/clock.ts` 来绕过这个问题。"},
      {Language::De,
       "Entfernen Sie den Import von `src/app/clock.ts` in `src/domain/money.ts`. Die Schicht domain darf nicht "
       "von der Schicht app abhängen. Übergeben Sie den Wert stattdessen vom Aufrufer als Argument, oder legen Sie "
       "auf der Seite von domain eine Schnittstelle an, implementieren Sie sie auf der Seite von app und kehren "
       "Sie so die Abhängigkeit um. Umgehen Sie das Problem nicht, indem Sie `src/app/clock.ts` ändern."},
      {Language::Ko,
       "`src/domain/money.ts` 파일에서 `src/app/clock.ts` 파일을 가져오는 import를 삭제하세요. domain 계층은 "
       "app 계층에 의존할 수 없습니다. 필요한 값은 호출하는 쪽에서 인수로 넘겨받거나, domain 계층 쪽에 "
       "인터페이스를 두고 app 계층 쪽에서 그것을 구현해 의존 방향을 뒤집으세요. `src/app/clock.ts` 파일을 "
       "고쳐서 이 문제를 우회하지 마세요."},
  };
  const MessageBook& book = MessageBook::built_in();
  for (const Case& c : cases) {
    EXPECT_EQ(fill_slots(book.lookup(c.lang, "violation.layer-breach.instruction"), slots), c.want) << code(c.lang);
  }
}

// Keys the program's texts are looked up by, kept as a plain list beside the tests.
TEST(CatalogueKeys, UsedKeysExistInEnglish) {
  std::ifstream in(GW_I18N_TESTDATA "/used_keys.txt");
  // ASSERT ends the test here; without the file the loop would read nothing and report no missing
  // key.
  ASSERT_TRUE(in) << "cannot read used_keys.txt";
  std::set<std::string> english = own_keys(Language::En);
  std::vector<std::string> problems;
  size_t count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    ++count;
    // A plural message is listed by its base key, so "plain.stop.now" passes only if both its
    // ".one" and ".other" exist.
    bool plural = english.contains(line + ".one") && english.contains(line + ".other");
    if (!english.contains(line) && !plural) problems.push_back(line);
  }
  // Keeps a list that is empty or holds only comments from passing without a single key checked.
  EXPECT_GT(count, 0u);
  expect_no_problems(problems, "used keys missing from English");
}

}  // namespace
}  // namespace gw::i18n
