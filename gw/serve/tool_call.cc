/*
 * Turns the name and JSON arguments of a tool call into a typed engine operation or a refusal
 * text. tool_call_to_op finds the tool's row in the table and hands its op word to translate,
 * whose branches fill the operation through small readers. Those readers treat a member of the
 * wrong type like a missing one. Required arguments are refused when absent, while optional ones
 * fall back to none, false or an empty value. A new op in the table needs its own branch in
 * translate, or its calls end as an unknown tool.
 */
#include "gw/serve/tool_call.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "gw/arch/design.h"
#include "gw/i18n/catalog.h"
#include "gw/serve/tools.h"

namespace gw::serve {

namespace {

using nlohmann::json;
using Translation = std::expected<engine::Op, std::string>;

// The pointer leads into `arguments` and lives no longer than it does. A member holding a JSON
// null still gives a pointer, so callers have to check the type as well.
const json* member(const json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : &*it;
}

/// An array's strings, or one string as a list of one; else empty.
std::vector<std::string> text_list(const json& arguments, std::string_view key) {
  const json* value = member(arguments, key);
  if (value == nullptr) return {};
  if (value->is_string()) return {value->get<std::string>()};
  return json_string_list(*value);
}

/// Digits only after an optional sign ("+", or "-" for a signed T), in the
/// range of T; anything else (blanks, fractions, a bare sign) reads as none.
template <typename T>
std::optional<T> decimal(std::string_view text) {
  // `digits` is what gets checked and `text` is what gets parsed. std::from_chars takes a minus
  // but no plus, so "+" is cut from both and "-" from `digits` only. "+5" parses "5", "-3" checks
  // "3" and parses "-3", and "+-1" leaves "-1" to check, which is refused.
  std::string_view digits = text;
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    digits = text;
  } else if (std::is_signed_v<T> && !text.empty() && text.front() == '-') {
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  T out{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Pure digits can still be too large: "4294967296" passes the check above but overflows uint32_t
  // and sets ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

/// A JSON integer in the signed 64-bit range, or a string holding one.
std::optional<int64_t> integer(const json& arguments, std::string_view key) {
  const json* value = member(arguments, key);
  if (value == nullptr) return std::nullopt;
  // Unsigned numbers have to be handled first, because is_number_integer is true for them as well.
  // Read straight as int64_t, 9223372036854775808 would turn negative instead of being refused.
  if (value->is_number_unsigned()) {
    uint64_t n = value->get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_string()) return decimal<int64_t>(value->get_ref<const std::string&>());
  return std::nullopt;
}

// Only a JSON true counts: the string "true" and the number 1 both read as false.
bool flag(const json& arguments, std::string_view key) {
  const json* value = member(arguments, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::string required_text(std::string_view name) {
  return i18n::message("mcp.arg-required", {{"name", std::string(name)}});
}

/// Reads the required texts in order into `out`; the first absent one is the
/// refusal.
std::optional<std::string> take_required(const json& arguments,
                                         std::initializer_list<std::pair<std::string_view, std::string*>> fields) {
  // Fields before the absent one are already written when this returns, so callers drop the
  // half-filled operation. An empty string counts as present.
  for (auto [name, out] : fields) {
    auto value = json_member(arguments, name);
    if (!value) return required_text(name);
    *out = std::move(*value);
  }
  return std::nullopt;
}

// `op` is the short word from the tool table, such as "check", not the name the client sent.
Translation translate(std::string_view op, const json& args) {
  namespace ops = engine::ops;
  if (op == "check") return ops::Check{};
  if (op == "brief") {
    ops::Brief brief;
    if (auto refused = take_required(args, {{"intent", &brief.intent}})) return std::unexpected(*refused);
    return brief;
  }
  if (op == "found") {
    ops::Found found;
    // The design is read before the other two arguments, so a broken design is reported even when
    // the name is missing too.
    auto design = json_member(args, "design");
    if (!design) return std::unexpected(required_text("design"));
    auto read = arch::read_design_document(*design);
    if (!read) return std::unexpected(i18n::message("mcp.bad-design", {{"error", read.error()}}));
    found.design = std::move(*read);
    if (auto refused = take_required(args, {{"name", &found.name}, {"intent", &found.intent}})) {
      return std::unexpected(*refused);
    }
    return found;
  }
  // Always the writing form: an agent asks for the files to be written.
  if (op == "emit") return ops::Emit{.check = false};
  if (op == "decided") {
    ops::Decided decided;
    if (auto refused = take_required(args, {{"what", &decided.what}, {"why", &decided.why}})) {
      return std::unexpected(*refused);
    }
    decided.about = text_list(args, "about");
    for (const std::string& text : text_list(args, "supersedes")) {
      // Entries that are no uint32_t are dropped without a refusal: "3", "x" and "-6" leave just
      // 3. JSON numbers never get this far, since text_list keeps only strings.
      if (auto id = decimal<uint32_t>(text)) decided.supersedes.push_back(*id);
    }
    decided.region = json_member(args, "region");
    decided.deadend = flag(args, "deadend");
    return decided;
  }
  if (op == "park") {
    // `next` is required in the schema only: the park operation itself
    // refuses a handoff that says nothing.
    return ops::Park{.region = json_member(args, "region"),
                     .done = text_list(args, "done"),
                     .next = json_member(args, "next").value_or("")};
  }
  if (op == "context") {
    ops::Context context{.paths = text_list(args, "paths")};
    // A list without a single string, such as [1, 2], arrives empty here and is refused like an
    // absent one.
    if (context.paths.empty()) return std::unexpected(required_text("paths"));
    return context;
  }
  // An absent task and one of the wrong type, such as the number 3, both become empty text;
  // neither is refused.
  if (op == "contract") return ops::Contract{.task = json_member(args, "task").value_or("")};
  if (op == "place") {
    ops::Place place;
    if (auto refused = take_required(args, {{"kind", &place.kind}, {"name", &place.name}})) {
      return std::unexpected(*refused);
    }
    return place;
  }
  if (op == "start") {
    ops::Start start;
    if (auto refused = take_required(args, {{"task", &start.task}})) return std::unexpected(*refused);
    return start;
  }
  if (op == "finish") {
    // A malformed or overflowing id gets the same refusal as an absent one. Zero and negative ids
    // pass on to the operation.
    auto id = integer(args, "id");
    if (!id) return std::unexpected(required_text("id"));
    return ops::Finish{.id = *id};
  }
  if (op == "tasks") return ops::Tasks{};
  if (op == "behavior") return ops::Behavior{};
  if (op == "fit") return ops::Fit{};
  if (op == "templates") return ops::Templates{};
  if (op == "scan") return ops::Scan{};
  if (op == "diverged") return ops::Diverged{};
  // A limit in the arguments is not read: the operation's own default holds.
  if (op == "stopped") return ops::Stopped{};
  if (op == "adopt") {
    ops::Adopt adopt;
    if (auto refused = take_required(args, {{"template", &adopt.template_}})) return std::unexpected(*refused);
    // An absent name stays none, which the operation can tell apart from an empty one.
    adopt.name = json_member(args, "name");
    return adopt;
  }
  // Reached when a row of the table carries an op without a branch above; the client then sees the
  // same text as for an unknown name.
  return std::unexpected(std::string(i18n::lookup_message("mcp.unknown-tool")));
}

}  // namespace

std::optional<std::string> json_member(const json& arguments, std::string_view key) {
  const json* value = member(arguments, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::vector<std::string> json_string_list(const json& elements) {
  std::vector<std::string> out;
  if (!elements.is_array()) return out;
  for (const json& element : elements) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

std::expected<engine::Op, std::string> tool_call_to_op(std::string_view name, const json& arguments) {
  const ToolSpec* tool = find_tool(name);
  if (tool == nullptr) return std::unexpected(std::string(i18n::lookup_message("mcp.unknown-tool")));
  return translate(tool->op, arguments);
}

}  // namespace gw::serve
