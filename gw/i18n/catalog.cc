/*
 * Finds the text of a message key in the current language and fills in its slots. A MessageBook
 * holds one sorted table per language, either ready-made or parsed from text on first use, and
 * lookup tries the asked language, then English, then a visible marker for the missing key. The
 * free functions use the shared built_in book with current_language, which is the calling thread's
 * override if set and otherwise the process language. The numeric value of a Language indexes the
 * rows, texts and tables alike, so all of them must keep the same order.
 */
#include "gw/i18n/catalog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "gw/core/white_space.h"
#include "gw/i18n/catalogue_text.h"
#include "gw/i18n/embedded.h"

namespace gw::i18n {

namespace {



std::array<LanguageRow, kLanguageCount> make_rows() {
  // The position of a row is its Language value, and the same number picks its embedded catalogue.
  // A new language needs the same place in the enum, here and in built_in.
  return {{
      {"en", "English", embedded_catalogue(0), "Arial, Helvetica, sans-serif"},
      {"ja", "日本語", embedded_catalogue(1),
       "\"Hiragino Kaku Gothic ProN\", \"Yu Gothic\", \"Noto Sans JP\", Meiryo, Arial, sans-serif"},
      {"zh", "中文", embedded_catalogue(2),
       "\"PingFang SC\", \"Microsoft YaHei\", \"Noto Sans SC\", \"Source Han Sans SC\", Arial, "
       "sans-serif"},
      {"de", "Deutsch", embedded_catalogue(3), "Arial, Helvetica, sans-serif"},
      {"ko", "한국어", embedded_catalogue(4),
       "\"Apple SD Gothic Neo\", \"Malgun Gothic\", \"Noto Sans KR\", \"Pretendard\", Arial, "
       "sans-serif"},
  }};
}

[[noreturn]] void broken_catalogue(std::string_view message) {
  // The length is passed explicitly because a string_view need not end in a zero byte.
  std::fprintf(stderr, "言葉の辞書が壊れています: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::abort();
}

// The first entry of a sorted table whose key is not below `key`.
const PackedEntry* lower_entry(const PackedTable& table, std::string_view key) {
  // A binary search by key bytes; on a table that is not sorted by key it would miss entries that
  // exist.
  return std::lower_bound(table.entries.data(), table.entries.data() + table.entries.size(), key,
                          [&](const PackedEntry& e, std::string_view k) { return table.key(e) < k; });
}

// The entry of `key` in a sorted table, or none.
const PackedEntry* find_entry(const PackedTable& table, std::string_view key) {
  const PackedEntry* it = lower_entry(table, key);
  // The search may stop at the end or at the next larger key, so both are checked, the end first
  // because there is no entry to read there.
  if (it == table.entries.data() + table.entries.size() || table.key(*it) != key) return nullptr;
  return it;
}

Language g_process_language = Language::En;
// Empty means that this thread follows the process language.
thread_local std::optional<Language> t_override;

// Returns the key between the brackets U+27EA and U+27EB, so a missing message shows up on screen
// by its key. The view must outlive the call, so the text is kept in a static set: its elements
// keep their address when the set grows, nothing is erased, and a repeated miss reuses its entry.
// The lock covers threads that miss at the same time.
std::string_view miss_text(std::string_view key) {
  static std::mutex mu;
  static std::unordered_set<std::string> misses;
  std::string text = "\u27EA" + std::string(key) + "\u27EB";
  std::lock_guard lock(mu);
  return *misses.insert(std::move(text)).first;
}

}  // namespace

const std::array<LanguageRow, kLanguageCount>& languages() {
  static const std::array<LanguageRow, kLanguageCount> rows = make_rows();
  return rows;
}

std::optional<Language> language_index(std::string_view code) {
  const auto& rows = languages();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].code == code) return static_cast<Language>(i);
  }
  return std::nullopt;
}

// Reduces a locale tag to a known language code: " ja_JP.UTF-8" is trimmed, lowered and cut at the
// first separator to "ja". An unknown language gives none.
std::optional<std::string_view> parse_lang_tag(std::string_view tag) {
  tag = core::trim_white_space(tag);
  std::string lowered(tag);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = lowered;
  rest = rest.substr(0, rest.find_first_of("-._@"));
  // Returns the code from the static table and not `rest`, which points into a local string that
  // ends with this call.
  if (auto lang = language_index(rest)) return languages()[static_cast<size_t>(*lang)].code;
  return std::nullopt;
}

Language current_language() { return t_override.value_or(g_process_language); }

void set_process_language(Language lang) { g_process_language = lang; }

// Hands back the previous override, so a caller can restore it afterwards; passing none returns
// the thread to the process language.
std::optional<Language> set_thread_language(std::optional<Language> lang) {
  return std::exchange(t_override, lang);
}

struct MessageBook::Parsed : PackedText {};

// Only the views are stored, and a text is parsed when its language is first asked for, so the
// characters behind them must stay alive until then.
MessageBook::MessageBook(std::array<std::string_view, kLanguageCount> texts) : texts_(texts) {}

MessageBook::MessageBook(Packed, std::array<PackedTable, kLanguageCount> tables)
    : packed_(tables), is_packed_(true) {}

PackedTable MessageBook::table(Language lang) const {
  auto i = static_cast<size_t>(lang);
  if (is_packed_) return packed_[i];
  // Parses a language once even when several threads ask for it together; the others wait until
  // the result is stored. A malformed catalogue ends the process instead of giving partial
  // results.
  std::call_once(once_[i], [&] {
    auto entries = parse_catalogue_text(texts_[i]);
    if (!entries) broken_catalogue(entries.error());
    auto packed = pack_entries(*entries);
    if (!packed) broken_catalogue("over 4 GiB of text");
    auto parsed = std::make_shared<Parsed>(std::move(*packed));
    parsed_[i] = std::move(parsed);
  });
  // The table only points into the parsed data owned by this book, so it must not be used after
  // the book is gone.
  return {parsed_[i]->entries, parsed_[i]->chars.data()};
}

// The view returned points into the book's table or, for a missing key, into the store of
// miss_text, so no text is copied.
std::string_view MessageBook::lookup(Language lang, std::string_view key) const {
  PackedTable own = table(lang);
  if (const PackedEntry* e = find_entry(own, key)) return own.text(*e);
  if (lang != Language::En) {
    PackedTable en = table(Language::En);
    if (const PackedEntry* e = find_entry(en, key)) return en.text(*e);
  }
  return miss_text(key);
}

std::vector<std::pair<std::string, std::string>> MessageBook::keys_with_prefix(
    Language lang, std::string_view prefix) const {
  // The dot keeps neighbours out: the prefix "guard" takes "guard.title" but not "guards.title".
  std::string head = std::string(prefix) + ".";
  std::vector<std::string_view> keys;
  auto collect = [&](const PackedTable& t) {
    const PackedEntry* end = t.entries.data() + t.entries.size();
    // In a sorted table, keys with a common beginning stand together, so the scan starts at the
    // first candidate and stops at the first key that differs.
    for (const PackedEntry* it = lower_entry(t, head); it != end && t.key(*it).starts_with(head); ++it) {
      keys.push_back(t.key(*it));
    }
  };
  collect(table(lang));
  // English keys are added so that untranslated messages appear too; lookup then gives them their
  // English text. Keys found in both languages are reduced to one by the sort and unique below.
  if (lang != Language::En) collect(table(Language::En));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(keys.size());
  for (std::string_view k : keys) out.emplace_back(std::string(k), std::string(lookup(lang, k)));
  return out;
}

std::vector<std::string> MessageBook::keys(Language lang) const {
  std::vector<std::string> out;
  PackedTable t = table(lang);
  for (const PackedEntry& e : t.entries) out.emplace_back(t.key(e));
  return out;
}

// Looks at the language's own table only, so a message that lookup would take from English counts
// as not held.
bool MessageBook::holds(Language lang, std::string_view key) const {
  return find_entry(table(lang), key) != nullptr;
}

const MessageBook& MessageBook::built_in() {
  static const MessageBook book(Packed{}, {packed_catalogue(0), packed_catalogue(1), packed_catalogue(2),
                                          packed_catalogue(3), packed_catalogue(4)});
  return book;
}

std::string_view lookup_message(std::string_view key) {
  return MessageBook::built_in().lookup(current_language(), key);
}

bool current_catalogue_holds(std::string_view key) {
  return MessageBook::built_in().holds(current_language(), key);
}

std::string fill_slots(std::string_view text, const Slots& slots) {
  // Without slots or braces there is nothing to replace, and the text is returned as it stands.
  if (slots.empty() || text.find('{') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 32);
  // A single pass from left to right. Inserted values are not scanned again, so a value containing
  // "{n}" is printed literally.
  std::string_view rest = text;
  while (true) {
    size_t open = rest.find('{');
    if (open == std::string_view::npos) {
      out.append(rest);
      break;
    }
    out.append(rest.substr(0, open));
    rest.remove_prefix(open + 1);
    size_t close = rest.find('}');
    if (close == std::string_view::npos) {
      // An opening brace without a closing one is kept as text, and the loop goes on behind it.
      out.push_back('{');
      continue;
    }
    std::string_view name = rest.substr(0, close);
    // The first slot of a name wins. An unknown name is written back with its braces: with only n
    // = 3, "{n} of {total}" becomes "3 of {total}".
    auto slot = std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.name == name; });
    if (slot != slots.end()) {
      out.append(slot->value);
    } else {
      out.push_back('{');
      out.append(name);
      out.push_back('}');
    }
    rest.remove_prefix(close + 1);
  }
  return out;
}

std::string message(std::string_view key, const Slots& slots) {
  return fill_slots(lookup_message(key), slots);
}

std::string plural_message(std::string_view key, uint64_t n, const Slots& slots) {
  std::string full(key);
  // Exactly 1 takes the ".one" key; 0 and larger numbers take ".other". The rule is the same in
  // every language, so each message needs both keys even where the two texts are equal.
  full += n == 1 ? ".one" : ".other";
  Slots all;
  all.reserve(slots.size() + 1);
  // The count goes in front of the caller's slots; since the first match wins, a caller's own "n"
  // cannot replace it.
  all.push_back({"n", std::to_string(n)});
  all.insert(all.end(), slots.begin(), slots.end());
  return fill_slots(lookup_message(full), all);
}

std::vector<std::pair<std::string, std::string>> keys_with_prefix(std::string_view prefix) {
  return MessageBook::built_in().keys_with_prefix(current_language(), prefix);
}

std::vector<std::pair<std::string, std::string>> screen_dictionary() {
  auto out = keys_with_prefix("screen");
  for (std::string_view prefix : {"guard", "doctor"}) {
    // Puts the guard and doctor messages under the screen namespace: "guard.title" becomes
    // "screen.guard.title".
    for (auto& [k, v] : keys_with_prefix(prefix)) out.emplace_back("screen." + k, std::move(v));
  }
  // unique drops only neighbours, so the sort has to come first. Pairs sort by key and then by
  // text, so if a moved key meets an existing one, the entry with the smaller text stays.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return a.first == b.first; }),
            out.end());
  return out;
}

std::vector<std::string> catalogue_keys(Language lang) { return MessageBook::built_in().keys(lang); }

}  // namespace gw::i18n
