// One hook event through the gate's reader. Besides not crashing:
// - the lenient text is UTF-8, and reading it leniently again changes nothing;
// - an event that is strict JSON within the nesting bound is always read, so
//   no well-formed write goes unjudged as "unreadable";
// - two readings agree;
// - cutting long strings keeps a strict JSON text strict JSON of the same
//   shape, every string no longer than the bound kept whole and every longer
//   one cut to a prefix still longer than the bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/replay.h"
#include "gw/core/paths.h"
#include "gw/core/project_json.h"
#include "gw/core/white_space.h"
#include "gw/engine/gate/hook_protocol.h"

namespace {

[[noreturn]] void broken(const char* what, std::string_view event) {
  std::fprintf(stderr, "hook_event: %s for an event of %zu bytes\n", what, event.size());
  std::abort();
}

// Pieces that make a mutation likely to reach deep into the reader.
constexpr std::string_view kTokens[] = {
    "{", "}", "[", "]", ",", ":", "\"tool_name\"", "\"Write\"", "\"MultiEdit\"", "\"tool_input\"",
    "\"file_path\"", "\"content\"", "\"edits\"", "\"new_string\"", "\"cwd\"", "\"hook_event_name\"",
    "\"PostToolUse\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud83d\\ude00\"", "\\u0041", "\\\"", "\\\\", "\\n",
    "\xff", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\xa0\x80", "null", "1e400", " ", "\n", "\"",
};

// What a SAX reading sees, in order: a kind letter and, for names and
// strings, the text.
struct Seen : nlohmann::json_sax<nlohmann::json> {
  std::vector<std::pair<char, std::string>> events;
  bool null() override { return add('n'); }
  bool boolean(bool b) override { return add(b ? 't' : 'f'); }
  bool number_integer(number_integer_t) override { return add('#'); }
  bool number_unsigned(number_unsigned_t) override { return add('#'); }
  bool number_float(number_float_t, const string_t&) override { return add('#'); }
  bool string(string_t& s) override { return add('s', s); }
  bool binary(binary_t&) override { return add('b'); }
  bool start_object(std::size_t) override { return add('{'); }
  bool key(string_t& s) override { return add('k', s); }
  bool end_object() override { return add('}'); }
  bool start_array(std::size_t) override { return add('['); }
  bool end_array() override { return add(']'); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  bool add(char kind, std::string text = {}) {
    events.emplace_back(kind, std::move(text));
    return true;
  }
};

std::optional<std::vector<std::pair<char, std::string>>> seen(std::string_view text) {
  Seen sax;
  if (!nlohmann::json::sax_parse(text, &sax)) return std::nullopt;
  return std::move(sax.events);
}

void check_cut(std::string_view text, size_t bound) {
  auto whole = seen(text);
  if (!whole) return;
  auto cut = gw::engine::cut_long_strings(text, bound);
  if (!cut) return;
  auto read = seen(*cut);
  if (!read) broken("the cut text is no JSON", text);
  if (read->size() != whole->size()) broken("the cut text has another shape", text);
  for (size_t i = 0; i < whole->size(); ++i) {
    const auto& [kind, full] = (*whole)[i];
    const auto& [cut_kind, part] = (*read)[i];
    if (kind != cut_kind) broken("the cut text has another shape", text);
    if (full.size() <= bound ? part != full : (part.size() <= bound || !full.starts_with(part))) {
      broken("a string is not cut to a prefix past the bound", text);
    }
  }
}

}  // namespace

std::span<const std::string_view> gw::fuzz::tokens() { return kTokens; }

// A long string somewhere in the event, so that the cut is reached.
std::string gw::fuzz::reshape(std::string event, std::mt19937_64& rng) {
  std::string piece = "\"" + std::string(20 + rng() % 60, 'x') + "\\u00e9\\ud83d\\ude00\"";
  event.insert(event.empty() ? 0 : rng() % (event.size() + 1), piece);
  return event;
}

std::string gw::fuzz::first_body() {
  return R"({"tool_name":"Write","tool_input":{"file_path":"src/a.ts","content":"import x from '../b';"}})";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view event(reinterpret_cast<const char*>(data), size);
  const std::string lenient = gw::engine::lenient_json_text(event);
  if (!gw::core::is_utf8(lenient)) broken("the lenient text is not UTF-8", event);
  if (gw::engine::lenient_json_text(lenient) != lenient) broken("a second lenient reading changes the text", event);

  auto first = gw::engine::parse_hook_input(event);
  auto second = gw::engine::parse_hook_input(event);
  if (first.has_value() != second.has_value()) broken("two readings disagree", event);
  if (first && (first->tool_name != second->tool_name || first->session_id != second->session_id ||
                first->cwd != second->cwd || first->tool_input != second->tool_input ||
                first->post_tool_use != second->post_tool_use)) {
    broken("two readings disagree", event);
  }
  if (!first && !gw::core::is_blank(lenient) && !gw::core::json_too_deep(lenient) &&
      nlohmann::json::accept(lenient)) {
    broken("a well-formed event is read as unreadable", event);
  }
  // Bounds small enough for the cut to be reached by short events.
  check_cut(lenient, size == 0 ? 1 : 1 + data[0] % 24);
  return 0;
}
