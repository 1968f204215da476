// Writing the docker-agent team file: agent keys, quoted values, and a wave's assignees.
#include "gw/engine/memory/team_file.h"

#include <map>
#include <set>

#include <fmt/format.h>

#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {

namespace {

/// The key of the coordinating agent, which no region may take.
constexpr std::string_view kRootKey = "root";

/// A text for one line of a literal block: bytes that are not UTF-8 become
/// U+FFFD and every control character and line or paragraph separator a
/// visible escape, since a YAML reader refuses the ones and breaks the line at
/// the others.
std::string literal_line(std::string_view text) {
  std::string out = core::terminal_text(core::utf8_lossy(text));
  for (std::string_view sep : {"\u2028", "\u2029", "\uFFFE", "\uFFFF"}) {
    for (size_t at = out.find(sep); at != std::string::npos; at = out.find(sep, at)) {
      char32_t cp = core::code_point_at(out, at).first;
      std::string shown = fmt::format("\\u{{{:04x}}}", static_cast<uint32_t>(cp));
      out.replace(at, sep.size(), shown);
      at += shown.size();
    }
  }
  return out;
}

/// The instruction block: "|" with its lines six blanks in. A first line that
/// begins with a blank would set a deeper indentation for the whole block, so
/// then the indentation is stated.
void add_instruction(std::string& out, const std::vector<std::string>& lines) {
  bool stated = !lines.empty() && (lines.front().starts_with(' ') || lines.front().empty());
  out += stated ? "    instruction: |2\n" : "    instruction: |\n";
  for (const std::string& line : lines) out += "      " + line + "\n";
}

}  // namespace

std::vector<std::string> team_agent_keys(const std::vector<std::string>& names) {
  std::set<std::string, std::less<>> taken{std::string(kRootKey)};
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) {
    std::string key = name;
    for (char& c : key) {
      if (c == '/' || c == '-' || c == '.') c = '_';
    }
    if (taken.contains(key)) {
      for (size_t n = 2;; ++n) {
        std::string numbered = fmt::format("{}_{}", key, n);
        if (!taken.contains(numbered)) {
          key = std::move(numbered);
          break;
        }
      }
    }
    taken.insert(key);
    keys.push_back(std::move(key));
  }
  return keys;
}

std::string render_docker_agent_team(const Plan& plan, size_t wave, std::string_view model) {
  using i18n::lookup_message;
  std::map<std::string_view, const PlanRegion*> by_name;
  for (const PlanRegion& r : plan.regions) by_name[r.name] = &r;  // a later equal name wins
  static const std::vector<std::string> kNoWave;
  const std::vector<std::string>& names = wave < plan.waves.size() ? plan.waves[wave] : kNoWave;
  const std::vector<std::string> keys = team_agent_keys(names);
  const std::string quoted_model = core::yaml_quote(model);

  std::string out;
  out += "# gantrywell plan --emit docker-agent\n";
  out += "# " + i18n::message("emit.wave", {{"i", std::to_string(wave + 1)}}) + "\n";
  out += "version: \"2\"\n";
  out += "agents:\n";
  out += "  root:\n";
  out += "    model: " + quoted_model + "\n";
  out += "    description: " + core::yaml_quote(lookup_message("emit.root-desc")) + "\n";
  add_instruction(out, {literal_line(lookup_message("emit.root-1")), literal_line(lookup_message("emit.root-2")),
                        literal_line(lookup_message("emit.root-3"))});
  out += "    sub_agents: [";
  for (size_t i = 0; i < keys.size(); ++i) out += (i > 0 ? ", " : "") + core::yaml_quote(keys[i]);
  out += "]\n";
  out += "    toolsets:\n      - type: think\n      - type: todo\n";

  for (size_t i = 0; i < names.size(); ++i) {
    auto found = by_name.find(names[i]);
    if (found == by_name.end()) continue;  // listed above, but there is nothing to tell it
    const PlanRegion& region = *found->second;
    out += "\n  " + core::yaml_quote(keys[i]) + ":\n";
    out += "    model: " + quoted_model + "\n";
    out += "    description: " + core::yaml_quote(i18n::message("emit.sub-desc", {{"name", region.name}})) + "\n";
    std::vector<std::string> lines;
    for (const std::string& prefix : region.prefixes) {
      lines.push_back(literal_line(i18n::message("emit.only-under", {{"pre", prefix}})));
    }
    lines.push_back(literal_line(lookup_message("emit.read-only-outside")));
    lines.push_back(literal_line(lookup_message("emit.place-first")));
    lines.push_back(literal_line(i18n::message("emit.read-assignment", {{"name", region.name}})));
    add_instruction(out, lines);
    out += "    toolsets:\n      - type: filesystem\n      - type: shell\n";
  }
  if (names.empty()) out += "\n# " + std::string(lookup_message("emit.empty")) + "\n";
  return out;
}

}  // namespace gw::engine
