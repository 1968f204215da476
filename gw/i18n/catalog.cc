#include "gw/i18n/catalog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <toml++/toml.h>

#include "gw/core/toml_parse.h"
#include "gw/core/white_space.h"
#include "gw/i18n/embedded.h"

namespace gw::i18n {

namespace {

using Catalogue = MessageBook::Catalogue;


std::array<LanguageRow, kLanguageCount> make_rows() {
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

// toml++ turns the CR LF line ends inside multi-line strings into LF, but the
// catalogue keeps them. Before parsing, each raw line end inside a multi-line
// basic string is written as the escapes \r\n (the line end right after the
// opening quotes is dropped, as TOML drops it).
std::string escape_multiline_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 256);
  enum class State { Outside, Comment, Basic, Literal, MultiBasic, MultiLiteral } st = State::Outside;
  size_t i = 0;
  auto starts = [&](std::string_view s) { return text.substr(i).starts_with(s); };
  while (i < text.size()) {
    char c = text[i];
    switch (st) {
      case State::Outside:
        if (c == '#') {
          st = State::Comment;
        } else if (starts("\"\"\"")) {
          out.append("\"\"\"");
          i += 3;
          if (starts("\r\n")) i += 2;
          else if (starts("\n")) i += 1;
          st = State::MultiBasic;
          continue;
        } else if (starts("'''")) {
          out.append("'''");
          i += 3;
          st = State::MultiLiteral;
          continue;
        } else if (c == '"') {
          st = State::Basic;
        } else if (c == '\'') {
          st = State::Literal;
        }
        out.push_back(c);
        ++i;
        break;
      case State::Comment:
        if (c == '\n') st = State::Outside;
        out.push_back(c);
        ++i;
        break;
      case State::Basic:
        if (c == '\\' && i + 1 < text.size()) {
          out.append(text.substr(i, 2));
          i += 2;
          continue;
        }
        if (c == '"' || c == '\n') st = State::Outside;
        out.push_back(c);
        ++i;
        break;
      case State::Literal:
        if (c == '\'' || c == '\n') st = State::Outside;
        out.push_back(c);
        ++i;
        break;
      case State::MultiBasic:
        if (c == '\\' && i + 1 < text.size()) {
          if (text[i + 1] == '\r' || text[i + 1] == '\n' || text[i + 1] == ' ' || text[i + 1] == '\t') {
            // A line-ending backslash: TOML drops it with the white space that follows.
            size_t j = i + 1;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) ++j;
            out.append(text.substr(i, j - i));
            i = j;
            continue;
          }
          out.append(text.substr(i, 2));
          i += 2;
          continue;
        }
        if (starts("\"\"\"")) {
          // Up to two further quotes may close the string as part of its value.
          size_t q = 3;
          while (q < 5 && i + q < text.size() && text[i + q] == '"') ++q;
          out.append(text.substr(i, q));
          i += q;
          st = State::Outside;
          continue;
        }
        if (starts("\r\n")) {
          out.append("\\r\\n");
          i += 2;
          continue;
        }
        if (c == '\n') {
          out.append("\\n");
          ++i;
          continue;
        }
        out.push_back(c);
        ++i;
        break;
      case State::MultiLiteral:
        if (starts("'''")) {
          out.append("'''");
          i += 3;
          st = State::Outside;
          continue;
        }
        out.push_back(c);
        ++i;
        break;
    }
  }
  return out;
}

void flatten(const toml::table& table, const std::string& prefix, Catalogue& map) {
  for (const auto& [name, node] : table) {
    std::string key = prefix.empty() ? std::string(name.str()) : prefix + "." + std::string(name.str());
    if (const toml::table* sub = node.as_table()) {
      flatten(*sub, key, map);
    } else if (const auto* s = node.as_string()) {
      map.emplace(std::move(key), s->get());
    }
  }
}

[[noreturn]] void broken_catalogue(std::string_view message) {
  std::fprintf(stderr, "言葉の辞書が壊れています: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::abort();
}

std::unique_ptr<Catalogue> load_catalogue(std::string_view text) {
  auto map = std::make_unique<Catalogue>();
  if (text.empty()) return map;
  auto doc = core::parse_toml(escape_multiline_line_ends(text));
  if (!doc) broken_catalogue(doc.error().message);
  flatten(*doc, "", *map);
  return map;
}

Language g_process_language = Language::En;
thread_local std::optional<Language> t_override;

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

std::optional<std::string_view> parse_lang_tag(std::string_view tag) {
  tag = core::trim_white_space(tag);
  std::string lowered(tag);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = lowered;
  rest = rest.substr(0, rest.find_first_of("-._@"));
  if (auto lang = language_index(rest)) return languages()[static_cast<size_t>(*lang)].code;
  return std::nullopt;
}

Language current_language() { return t_override.value_or(g_process_language); }

void set_process_language(Language lang) { g_process_language = lang; }

std::optional<Language> set_thread_language(std::optional<Language> lang) {
  return std::exchange(t_override, lang);
}

MessageBook::MessageBook(std::array<std::string_view, kLanguageCount> texts) : texts_(texts) {}

const MessageBook::Catalogue& MessageBook::catalogue(Language lang) const {
  auto i = static_cast<size_t>(lang);
  std::call_once(once_[i], [&] { maps_[i] = load_catalogue(texts_[i]); });
  return *maps_[i];
}

std::string_view MessageBook::lookup(Language lang, std::string_view key) const {
  const Catalogue& map = catalogue(lang);
  if (auto it = map.find(key); it != map.end()) return it->second;
  if (lang != Language::En) {
    const Catalogue& en = catalogue(Language::En);
    if (auto it = en.find(key); it != en.end()) return it->second;
  }
  return miss_text(key);
}

std::vector<std::pair<std::string, std::string>> MessageBook::keys_with_prefix(
    Language lang, std::string_view prefix) const {
  std::string head = std::string(prefix) + ".";
  std::vector<std::string> keys;
  auto collect = [&](const Catalogue& map) {
    for (const auto& [k, v] : map) {
      if (std::string_view(k).starts_with(head)) keys.push_back(k);
    }
  };
  collect(catalogue(lang));
  collect(catalogue(Language::En));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(keys.size());
  for (std::string& k : keys) {
    std::string text(lookup(lang, k));
    out.emplace_back(std::move(k), std::move(text));
  }
  return out;
}

std::vector<std::string> MessageBook::keys(Language lang) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : catalogue(lang)) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

bool MessageBook::holds(Language lang, std::string_view key) const {
  const Catalogue& map = catalogue(lang);
  return map.find(key) != map.end();
}

const MessageBook& MessageBook::built_in() {
  static const MessageBook book({embedded_catalogue(0), embedded_catalogue(1), embedded_catalogue(2),
                                 embedded_catalogue(3), embedded_catalogue(4)});
  return book;
}

std::string_view lookup_message(std::string_view key) {
  return MessageBook::built_in().lookup(current_language(), key);
}

void preload_catalogues(Language lang) {
  const MessageBook& book = MessageBook::built_in();
  (void)book.holds(lang, {});
  if (lang != Language::En) (void)book.holds(Language::En, {});
}

bool current_catalogue_holds(std::string_view key) {
  return MessageBook::built_in().holds(current_language(), key);
}

std::string fill_slots(std::string_view text, const Slots& slots) {
  if (slots.empty() || text.find('{') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 32);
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
      out.push_back('{');
      continue;
    }
    std::string_view name = rest.substr(0, close);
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
  full += n == 1 ? ".one" : ".other";
  Slots all;
  all.reserve(slots.size() + 1);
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
    for (auto& [k, v] : keys_with_prefix(prefix)) out.emplace_back("screen." + k, std::move(v));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return a.first == b.first; }),
            out.end());
  return out;
}

std::vector<std::string> catalogue_keys(Language lang) { return MessageBook::built_in().keys(lang); }

}  // namespace gw::i18n
