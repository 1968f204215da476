/*
 * Checks language choice, lookup, slot filling, plural forms and the packed tables, partly on
 * small books made from inline TOML and partly on the program's own catalogues. The first kind
 * holds whatever the real texts say; the second pins real wording and key counts, so editing a
 * catalogue can mean editing an expectation here. The process language and the thread override are
 * shared between tests: each test expects to start in English, and those that change either one
 * put it back through a guard or by hand.
 */
#include "gw/i18n/catalog.h"

#include <algorithm>
#include <array>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "gw/i18n/error_text.h"

namespace gw::i18n {
namespace {

// Restores the process language after a test changes it.
struct ProcessLanguage {
  explicit ProcessLanguage(Language l) { set_process_language(l); }
  // Goes back to English, not to the value found at construction, so two of these must not be
  // nested: the inner one would leave the outer scope in English.
  ~ProcessLanguage() { set_process_language(Language::En); }
};

TEST(LangTag, Table) {
  struct Case {
    const char* tag;
    const char* code;  // nullptr: none
  };
  // The rows expect outer white space to be dropped (U+3000, U+00A0, U+2003 and U+2029 included),
  // case to be ignored, and only the part before the first '_', '-', '.' or '@' to count. That
  // part must be a whole known code: "jaa" does not pass as "ja", and "-ja" has nothing before its
  // dash.
  const Case cases[] = {
      {"ja_JP.UTF-8", "ja"}, {" DE ", "de"},     {"zh-Hant-TW", "zh"}, {"EN", "en"},
      {"ko@euro", "ko"},     {"\u3000ja\u00A0", "ja"}, {"\u2003de\u2029", "de"},
      {"C", nullptr},        {"C.UTF-8", nullptr}, {"POSIX", nullptr},  {"eng", nullptr},
      {"pt_BR", nullptr},    {"", nullptr},        {"   ", nullptr},    {"-ja", nullptr},
      {"j", nullptr},        {"jaa", nullptr},
  };
  for (const Case& c : cases) {
    auto got = parse_lang_tag(c.tag);
    if (c.code == nullptr) {
      // The streamed *got is evaluated only when the expectation fails, that is, when there is a
      // value to read.
      EXPECT_FALSE(got.has_value()) << "'" << c.tag << "' gave " << *got;
    } else {
      // Must be an ASSERT: the next line dereferences the optional.
      ASSERT_TRUE(got.has_value()) << c.tag;
      EXPECT_EQ(*got, c.code) << c.tag;
    }
  }
  // Unlike the tag parser, which takes "EN" above, this lookup is exact.
  EXPECT_FALSE(language_index("EN").has_value());
  EXPECT_EQ(language_index("ko"), Language::Ko);
}

TEST(FillSlots, Table) {
  const Slots x1 = {{"x", "1"}};
  struct Case {
    const char* text;
    Slots slots;
    const char* want;
  };
  // The brace rows follow from reading a name from the first '{' to the next '}': in "{{x}" the
  // name is "{x", which no slot has, so the text stays as written. The {v} row shows that a
  // filled-in value is not scanned again, even though a slot x exists.
  const Case cases[] = {
      {"{x}", x1, "1"},
      {"{x}}", x1, "1}"},
      {"{{x}", x1, "{{x}"},
      {"{{x}}", x1, "{{x}}"},
      {"{y} and {}", x1, "{y} and {}"},
      {"ends in {x", x1, "ends in {x"},
      {"{a}{b}{a}", {{"a", "1"}}, "1{b}1"},
      {"{path}", {{"path", "first"}, {"path", "second"}}, "first"},
      {"{v}", {{"v", "{x}"}, {"x", "no"}}, "{x}"},
      {"keep {x} as is", {}, "keep {x} as is"},
      {"no braces", x1, "no braces"},
      {"日本{x}語", x1, "日本1語"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_slots(c.text, c.slots), c.want) << c.text;
}

TEST(Lookup, FallbackAndMiss) {
  // A book of its own, so the test holds whatever the built-in catalogues contain.
  MessageBook book({"[a]\r\nboth = \"en both\"\r\nonly-en = \"en only\"\r\n",
                    "[a]\r\nboth = \"ja both\"\r\n", "", "", ""});
  EXPECT_EQ(book.lookup(Language::En, "a.both"), "en both");
  EXPECT_EQ(book.lookup(Language::Ja, "a.both"), "ja both");
  EXPECT_EQ(book.lookup(Language::Ja, "a.only-en"), "en only");
  EXPECT_EQ(book.lookup(Language::Ko, "a.both"), "en both");  // empty catalogue
  for (Language l : {Language::En, Language::Ja, Language::Ko}) {
    EXPECT_EQ(book.lookup(l, "a.none"), "\u27EAa.none\u27EB");
  }
  EXPECT_EQ(book.lookup(Language::En, "a"), "\u27EAa\u27EB");  // a table is no text
  // Only a language's own catalogue counts as holding a key.
  EXPECT_TRUE(book.holds(Language::Ja, "a.both"));
  EXPECT_FALSE(book.holds(Language::Ja, "a.only-en"));
  EXPECT_TRUE(book.holds(Language::En, "a.only-en"));
  EXPECT_FALSE(book.holds(Language::En, "a.none"));
  // The prefix is passed without its dot, and the result merges both catalogues: a.both comes from
  // Japanese, a.only-en from English.
  auto keys = book.keys_with_prefix(Language::Ja, "a");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], (std::pair<std::string, std::string>{"a.both", "ja both"}));
  EXPECT_EQ(keys[1], (std::pair<std::string, std::string>{"a.only-en", "en only"}));
}

TEST(Lookup, BuiltInFallsBackToEnglish) {
  EXPECT_EQ(lookup_message("error.spec"), "The spec of record is written wrongly");
  EXPECT_EQ(lookup_message("no.such.key"), "\u27EAno.such.key\u27EB");
  // Declared halfway on purpose: the checks above run in English, those below in Japanese, where a
  // miss has to fail in two catalogues before the marker appears.
  ProcessLanguage ja(Language::Ja);
  EXPECT_EQ(lookup_message("lang.name"), "日本語");
  EXPECT_EQ(lookup_message("no.such.key"), "\u27EAno.such.key\u27EB");
}

TEST(Lookup, MultilineValuesKeepCrLf) {
  // In q the first of the four quotes belongs to the value and the other three close it; in c the
  // backslash swallows the line end and the blanks after it. Either form makes
  // read_plain_catalogue give up on the whole text, t.m included, which leaves it to the full
  // parser.
  MessageBook book({"[t]\r\nm = \"\"\"\r\none\r\ntwo \\n three\r\n\"\"\"\r\n"
                    "q = \"\"\"\r\nends in a quote\"\"\"\"\r\n"
                    "c = \"\"\"\r\nfirst \\\r\n   second\"\"\"\r\n"
                    "lit = 'C:\\x'\r\n",
                    "", "", "", ""});
  // Raw line ends stay CR LF, while the escaped \n gives a lone LF.
  EXPECT_EQ(book.lookup(Language::En, "t.m"), "one\r\ntwo \n three\r\n");
  EXPECT_EQ(book.lookup(Language::En, "t.q"), "ends in a quote\"");
  EXPECT_EQ(book.lookup(Language::En, "t.c"), "first second");
  EXPECT_EQ(book.lookup(Language::En, "t.lit"), "C:\\x");
}

TEST(Lookup, ThreadOverrideIsLocal) {
  std::optional<Language> previous = set_thread_language(Language::Ja);
  EXPECT_EQ(current_language(), Language::Ja);
  std::string other;
  // The new thread has no override, so it sees the process language. Joining in the same statement
  // makes `other` ready to read on the next line.
  std::thread([&] { other = std::string(lookup_message("lang.name")); }).join();
  EXPECT_EQ(other, "English");
  set_thread_language(previous);
  EXPECT_EQ(current_language(), Language::En);
  EXPECT_EQ(lookup_message("lang.name"), "English");
}

TEST(Lookup, ConcurrentFirstLookups) {
  constexpr int kThreads = 8;
  const Language langs[] = {Language::Ja, Language::Zh, Language::De, Language::Ko};
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element and nothing is reallocated
  // under them.
  std::vector<std::string> got(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // With eight threads and four languages, two threads share each language (0 and 4 both take
      // Japanese), so first use of one catalogue can happen from two threads at once.
      ScopedThreadLanguage lang(langs[i % 4]);
      got[i] = std::string(lookup_message("error.parse"));
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    ScopedThreadLanguage lang(langs[i % 4]);
    EXPECT_EQ(got[i], lookup_message("error.parse"));
    // Without this, a key missing in both rounds would compare equal as the same miss marker.
    EXPECT_FALSE(got[i].starts_with("\u27EA"));
  }
}

TEST(Plural, ChoosesFormAndPutsNFirst) {
  EXPECT_EQ(plural_message("plain.stop.now", 1), "1 problem appeared that was not there before.");
  EXPECT_EQ(plural_message("plain.stop.now", 0), "0 problems appeared that were not there before.");
  // The caller's n of 99 loses: the count is put first, and fill_slots takes the first slot of a
  // name.
  EXPECT_EQ(plural_message("plain.stop.now", 2, {{"n", "99"}}),
            "2 problems appeared that were not there before.");
  // error.io is a plain text without plural forms, so the miss shows the key with the suffix
  // already added.
  EXPECT_EQ(plural_message("error.io", 2), "\u27EAerror.io.other\u27EB");
}

TEST(Catalogue, LineEnds) {
  // Line ends must come through as each text has them: board.header carries CR LF, cli.new-next
  // only LF, so neither may be normalised.
  std::string_view header = lookup_message("board.header");
  EXPECT_TRUE(header.starts_with("# \u2500"));
  EXPECT_NE(header.find("board\r\n#\r\n"), std::string_view::npos);
  EXPECT_TRUE(header.ends_with("\u2500\r\n"));
  std::string_view next = lookup_message("cli.new-next");
  EXPECT_EQ(next.find('\r'), std::string_view::npos);
  EXPECT_NE(next.find("Next:\n  gantrywell assign"), std::string_view::npos);
}

TEST(Catalogue, KeysWithPrefix) {
  auto errors = keys_with_prefix("error");
  std::vector<std::string> keys;
  for (auto& [k, v] : errors) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"error.io", "error.parse", "error.spec",
                                            "error.unknown-emit"}));
  EXPECT_EQ(errors[0].second, "Input/output error");

  // A table whose name merely begins like the prefix is not under it.
  MessageBook book({"[error]\r\nio = \"a\"\r\n[errors]\r\nio = \"b\"\r\n[error.deep]\r\nx = \"c\"\r\n",
                    "", "", "", ""});
  // errors.io is left out because the match includes the dot. The order is by key, not by place in
  // the text: error.deep.x precedes error.io since 'd' sorts before 'i'.
  auto under = book.keys_with_prefix(Language::En, "error");
  ASSERT_EQ(under.size(), 2u);
  EXPECT_EQ(under[0].first, "error.deep.x");
  EXPECT_EQ(under[1].first, "error.io");
}

TEST(Catalogue, ScreenDictionaryIsSortedAndUnique) {
  auto dict = screen_dictionary();
  // Strictly less, so this proves both the order and that no key occurs twice.
  for (size_t i = 1; i < dict.size(); ++i) EXPECT_LT(dict[i - 1].first, dict[i].first);
  size_t guard = 0, doctor = 0;
  for (auto& [k, v] : dict) {
    EXPECT_TRUE(std::string_view(k).starts_with("screen.")) << k;
    guard += std::string_view(k).starts_with("screen.guard.");
    doctor += std::string_view(k).starts_with("screen.doctor.");
  }
  // The total is the sum of the three sources: 194 screen keys + 14 guard + 91 doctor = 299.
  // Adding or removing a text in one of those tables changes its own count and this one.
  EXPECT_EQ(dict.size(), 299u);
  EXPECT_EQ(guard, 14u);
  EXPECT_EQ(doctor, 91u);
  EXPECT_EQ(keys_with_prefix("screen").size(), 194u);
  auto find = [&](std::string_view key) {
    // The binary search relies on the order checked above. It stops at the first key not less than
    // the wanted one, hence the equality test; "(absent)" also differs from the miss marker, so a
    // key missing on both sides still fails.
    auto it = std::lower_bound(dict.begin(), dict.end(), key,
                               [](const auto& e, std::string_view k) { return e.first < k; });
    return it != dict.end() && it->first == key ? it->second : std::string("(absent)");
  };
  EXPECT_EQ(find("screen.guard.calls"), lookup_message("guard.calls"));
  EXPECT_EQ(find("screen.doctor.head"), lookup_message("doctor.head"));
  EXPECT_EQ(find("screen.ago-minutes"), "{n} min ago");
}

// The tables packed at build time hold exactly what the TOML files say: the
// same keys, and texts byte for byte (multi-line texts with their CR LF line
// ends, quotes, backslashes, non-ASCII).
TEST(Catalogue, PackedTablesMatchTheFiles) {
  std::array<std::string_view, kLanguageCount> texts;
  for (size_t i = 0; i < kLanguageCount; ++i) texts[i] = languages()[i].catalogue;
  const MessageBook parsed(texts);
  const MessageBook& packed = MessageBook::built_in();
  for (size_t i = 0; i < kLanguageCount; ++i) {
    auto lang = static_cast<Language>(i);
    auto keys = parsed.keys(lang);
    ASSERT_FALSE(keys.empty()) << languages()[i].code;
    // Key lists are compared before texts because lookup falls back to English, which could hide a
    // key lost from a packed table.
    EXPECT_EQ(packed.keys(lang), keys) << languages()[i].code;
    for (const std::string& k : keys) ASSERT_EQ(packed.lookup(lang, k), parsed.lookup(lang, k)) << k;
  }
  EXPECT_EQ(packed.lookup(Language::En, "no.such.key"), "\u27EAno.such.key\u27EB");
}

TEST(ErrorText, DescribedInCurrentLanguage) {
  EXPECT_EQ(describe_core_error(core::CoreError::spec("x")),
            "The spec of record is written wrongly: x");
  // 2 is ENOENT, and the part after the colon is the system's own wording for it.
  EXPECT_EQ(describe_core_error(core::CoreError::io(2)),
            "Input/output error: No such file or directory (os error 2)");
  ProcessLanguage ja(Language::Ja);
  std::string kind(lookup_message("error.spec"));
  // Makes sure Japanese has its own text here; with an English fallback the next check would prove
  // nothing about the language.
  EXPECT_NE(kind, "The spec of record is written wrongly");
  EXPECT_EQ(describe_core_error(core::CoreError::spec("x")), kind + ": x");
}

}  // namespace
}  // namespace gw::i18n
