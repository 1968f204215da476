// The five built-in message catalogues: language choice, lookup with English
// fallback, slot filling and plural choice.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gw/core/interner.h"
#include "gw/i18n/packed.h"

namespace gw::i18n {

enum class Language : uint8_t { En = 0, Ja = 1, Zh = 2, De = 3, Ko = 4 };
inline constexpr size_t kLanguageCount = 5;

struct LanguageRow {
  std::string_view code;
  std::string_view native_name;
  std::string_view catalogue;  // the whole TOML document, built into the program
  std::string_view font_stack;
};

/// The language table, in Language order.
const std::array<LanguageRow, kLanguageCount>& languages();

/// The language whose code is exactly `code` ("en", "ja", ...); no case folding.
std::optional<Language> language_index(std::string_view code);

/// The code of the language a tag names ("ja_JP.UTF-8" gives "ja"), or none.
std::optional<std::string_view> parse_lang_tag(std::string_view tag);

Language current_language();
/// Called once by the command line, before any other thread starts.
void set_process_language(Language lang);
/// Sets the calling thread's override and gives back the previous one.
std::optional<Language> set_thread_language(std::optional<Language> lang);

/// Sets a thread override for the life of the guard.
class ScopedThreadLanguage {
 public:
  explicit ScopedThreadLanguage(Language lang) : previous_(set_thread_language(lang)) {}
  ~ScopedThreadLanguage() { set_thread_language(previous_); }
  ScopedThreadLanguage(const ScopedThreadLanguage&) = delete;
  ScopedThreadLanguage& operator=(const ScopedThreadLanguage&) = delete;

 private:
  std::optional<Language> previous_;
};

/// Five catalogues, read-only once made. The program's own are packed at
/// build time; tests may make books from TOML texts, each parsed on first use.
class MessageBook {
 public:
  explicit MessageBook(std::array<std::string_view, kLanguageCount> texts);
  static const MessageBook& built_in();

  /// The key's text in `lang`, else in English, else "⟪key⟫"; valid for the process.
  std::string_view lookup(Language lang, std::string_view key) const;
  /// Every key under `prefix.` in `lang` or English, sorted, with its text.
  std::vector<std::pair<std::string, std::string>> keys_with_prefix(Language lang,
                                                                    std::string_view prefix) const;
  /// Every key of one language's own catalogue, sorted.
  std::vector<std::string> keys(Language lang) const;
  /// Whether `lang`'s own catalogue, not the English fallback, holds the key.
  bool holds(Language lang, std::string_view key) const;

 private:
  struct Packed {};
  MessageBook(Packed, std::array<PackedTable, kLanguageCount> tables);
  struct Parsed;
  PackedTable table(Language lang) const;

  std::array<std::string_view, kLanguageCount> texts_{};
  std::array<PackedTable, kLanguageCount> packed_{};
  bool is_packed_ = false;
  mutable std::array<std::once_flag, kLanguageCount> once_;
  mutable std::array<std::shared_ptr<const Parsed>, kLanguageCount> parsed_;
};

/// The text of a dotted key in the current language, else English, else "⟪key⟫".
/// The text stays valid for the life of the process.
std::string_view lookup_message(std::string_view key);

struct Slot {
  std::string name;
  std::string value;
};
using Slots = std::vector<Slot>;

/// `text` with each {name} replaced by the first slot of that name; unknown
/// names stay as written; there is no escape for braces.
std::string fill_slots(std::string_view text, const Slots& slots);

/// Whether the current language's own catalogue (no fallback) holds the key.
bool current_catalogue_holds(std::string_view key);

/// lookup_message then fill_slots.
std::string message(std::string_view key, const Slots& slots = {});

/// The key's ".one" form when n is 1, else ".other", with slot n put first.
std::string plural_message(std::string_view key, uint64_t n, const Slots& slots = {});

/// Every key under `prefix.` with its text, sorted by key bytes.
std::vector<std::pair<std::string, std::string>> keys_with_prefix(std::string_view prefix);

/// The texts the web screen needs: screen.*, and guard.* and doctor.* as screen.guard.*
/// and screen.doctor.*.
std::vector<std::pair<std::string, std::string>> screen_dictionary();

/// Every key of one language's catalogue, sorted; for consistency checks.
std::vector<std::string> catalogue_keys(Language lang);

}  // namespace gw::i18n
