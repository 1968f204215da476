// The found brief, the problems of a design an AI hands back, and that design laid as the spec.
#include "gw/engine/founding/found.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "gw/arch/templates.h"
#include "gw/core/text_case.h"
#include "gw/core/toml_text.h"
#include "gw/core/white_space.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {

namespace {

using i18n::lookup_message;

/// A value of the answer shape: "<" the text ">" between double quotes.
std::string shape_value(std::string_view text) { return "\"<" + std::string(text) + ">\""; }

// The keys are fixed text and only the hints between the angle brackets come from the catalogue,
// so an answer has the same keys in every language.
std::string answer_shape() {
  std::string out = "```toml\n";
  out += "template = " + shape_value("id") + "\n";
  out += "why      = " + shape_value(lookup_message("found.shape-why")) + "\n";
  out += "about    = " + shape_value(lookup_message("found.shape-about")) + "\n";
  out += "src      = \"src\"\n";
  out += "ext      = \"ts\"\n";
  out += "\n[[part]]\n";
  out += "name = " + shape_value(lookup_message("found.shape-name")) + "\n";
  out += "does = " + shape_value(lookup_message("found.shape-does")) + "\n";
  out += "```";
  return out;
}

/// The junk-name lists of all five catalogues, each text gathered once.
std::vector<std::string> catalogue_junk_names() {
  // Each text is copied into a string of its own while its language is set, and the splitting
  // below works on these copies.
  std::vector<std::string> texts;
  for (size_t i = 0; i < i18n::kLanguageCount; ++i) {
    i18n::ScopedThreadLanguage in(static_cast<i18n::Language>(i));
    std::string text(lookup_message("found.junk-names"));
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
  }
  std::vector<std::string> names;
  for (std::string_view text : texts) {
    size_t start = 0;
    while (true) {
      size_t comma = text.find(',', start);
      // Without a further comma the length is npos, which takes the rest of the text. So "a, b"
      // gives "a" and "b", and the last name needs no comma after it.
      names.emplace_back(core::trim_white_space(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return names;
}

/// `why` as it may stand in a comment line: every control character (line
/// breaks above all) a blank, so that it cannot end the comment and add keys
/// or tables to the spec that is approved.
std::string comment_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    auto u = static_cast<unsigned char>(text[at]);
    // U+0085, U+2028 and U+2029 end lines for some readers too.
    size_t n = text.substr(at).starts_with("\u0085") ? 2
               : text.substr(at).starts_with("\u2028") || text.substr(at).starts_with("\u2029") ? 3
                                                                                              : 0;
    // A whole matched sequence becomes one blank, while CR LF becomes two. Other bytes are copied
    // one at a time, which leaves the remaining UTF-8 sequences intact.
    if (n > 0 || u < 0x20 || u == 0x7f) {
      out += ' ';
      at += n > 0 ? n : 1;
    } else {
      out += text[at++];
    }
  }
  return out;
}

/// The module name of a slice folder: the capability, unless another folder
/// of the layout has the same capability; then the folder without its source
/// folder's first part (pages/billing for src/pages/billing), and the whole
/// folder when there is no source folder, so that names stay distinct.
std::string module_name(const NewLayout& layout, const std::pair<std::string, std::string>& part,
                        std::string_view src) {
  // The count includes the part itself, so 1 means that no other folder shares the capability.
  size_t same = std::count_if(layout.parts.begin(), layout.parts.end(),
                              [&](const auto& p) { return p.first == part.first; });
  if (same <= 1) return part.first;
  const std::string& folder = part.second;
  if (src.empty()) return folder;
  size_t slash = folder.find('/');
  // Only the text up to the first slash goes: app/src/pages/billing would give src/pages/billing.
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

/// The founding notes and modules added to the spec's text: the intent and the
/// reason after the project's name line, then one module per described part's
/// slice folder of the layout laid so far.
std::string with_founding_notes(std::string text, std::string_view intent, const arch::Design& design,
                                const NewLayout& layout) {
  std::vector<std::string> lines = spec_lines(text);
  // The first line that starts exactly like this is taken as the project's name. When there is
  // none the notes are left out, but the modules below are still added.
  auto name_line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("name = "); });
  if (name_line != lines.end()) {
    // The intent is a TOML value and is quoted as one. The reason stands in a comment, where
    // quoting does not help, so its line breaks are taken out instead.
    std::array<std::string, 3> notes = {
        "# " + std::string(lookup_message("found.intent-note")),
        "intent = " + core::toml_quote(intent),
        "# " + i18n::message("found.why-note", {{"why", comment_safe(design.why)}}),
    };
    // Inserting may move the lines in memory, so `name_line` must not be used after this.
    lines.insert(name_line + 1, notes.begin(), notes.end());
  }
  std::string out = join_spec_lines(lines);
  if (layout.parts.empty()) return out;
  out += "\n# " + std::string(lookup_message("found.parts-note")) + "\n";
  for (const auto& part : layout.parts) {
    // Names are trimmed here because found_project trims them before they become capabilities; an
    // untrimmed " billing" would find no folder.
    auto described = std::find_if(design.part.begin(), design.part.end(), [&](const arch::Part& p) {
      return core::trim_white_space(p.name) == part.first;
    });
    // A folder that matches no part of the design, or one without a description, gets no module.
    if (described == design.part.end() || core::is_blank(described->does)) continue;
    out += "\n[[module]]\n";
    out += "name = " + core::toml_quote(module_name(layout, part, design.src)) + "\n";
    out += "paths = [" + core::toml_quote(part.second + "/**") + "]\n";
    out += "responsibility = " + core::toml_quote(core::trim_white_space(described->does)) + "\n";
  }
  return out;
}

}  // namespace

// The text and the template cards are built in one pass over the templates, so both have the same
// templates in the same order.
FoundBrief found_brief(std::string_view intent) {
  FoundBrief brief;
  brief.intent = std::string(intent);
  std::string& text = brief.text;
  text += i18n::message("found.brief-head", {{"intent", std::string(intent)}}) + "\n\n";
  text += std::string(lookup_message("found.brief-role")) + "\n\n";
  text += std::string(lookup_message("found.brief-templates")) + "\n\n";
  for (const arch::Template& t : arch::all_templates()) {
    BriefTemplate card{std::string(t.id), std::string(lookup_message(t.name)), std::string(lookup_message(t.origin)),
                       std::string(lookup_message(t.summary)), {}};
    // The roles go into the card only; the text does not show them.
    for (const arch::TemplateLayer& layer : t.layers) card.roles.emplace_back(layer.name);
    text += "- **" + card.name + "** (`" + card.id + "`) \u2014 " + card.summary + "\n";
    text += "  " + card.origin + "\n";
    // The card is moved away last, since the lines above still read its fields.
    brief.templates.push_back(std::move(card));
  }
  text += "\n";
  text += std::string(lookup_message("found.brief-parts")) + "\n\n";
  text += std::string(lookup_message("found.brief-shape")) + "\n\n";
  text += answer_shape();
  // The answer shape ends at its closing fence without a line end, so one is added here.
  text += "\n";
  text += std::string(lookup_message("found.brief-checked")) + "\n";
  return brief;
}

// The ordered JSON type keeps keys in the order they are set here, so moving a line changes the
// output.
nlohmann::ordered_json brief_record(const FoundBrief& brief) {
  nlohmann::ordered_json templates = nlohmann::ordered_json::array();
  for (const BriefTemplate& t : brief.templates) {
    nlohmann::ordered_json card = nlohmann::ordered_json::object();
    card["id"] = t.id;
    card["name"] = t.name;
    card["origin"] = t.origin;
    card["summary"] = t.summary;
    card["roles"] = t.roles;
    templates.push_back(std::move(card));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["intent"] = brief.intent;
  out["templates"] = std::move(templates);
  out["text"] = brief.text;
  return out;
}

// The plain JSON type sorts its keys, so in this form a card's "roles" comes before its "summary".
nlohmann::json encode_found_brief(const FoundBrief& brief) { return nlohmann::json(brief_record(brief)); }

// The whole name must match, letter case aside: "Utils" is junk, "billing-utils" is not. The name
// is not trimmed here; found_problems does that first.
bool is_junk_name(std::string_view name) {
  static constexpr std::string_view kBuiltIn[] = {"lib",    "core",   "misc",    "util",    "stuff",
                                                  "utils",  "common", "helper",  "shared",  "things",
                                                  "helpers", "general", "commons"};
  auto same = [&](std::string_view word) { return core::ascii_equal_ignoring_case(name, word); };
  // The built-in words come first, so the catalogues are gone through only when none of them
  // matches.
  if (std::any_of(std::begin(kBuiltIn), std::end(kBuiltIn), same)) return true;
  std::vector<std::string> listed = catalogue_junk_names();
  return std::any_of(listed.begin(), listed.end(), same);
}

// Refuses names that Windows cannot use as a folder, on whatever system this runs. As both slashes
// are refused, a name that passes is also a single path component.
bool is_unusable_folder_name(std::string_view name) {
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) return true;
  }
  // This also catches "." and "..".
  if (name.ends_with('.')) return true;
  // Device names are reserved with an extension too, so only the text before the first dot counts:
  // "nul.txt" is compared as "NUL".
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // Only one digit from 1 to 9 makes a device name: "com1" is refused, "com0" and "com10" are not.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// Gathers every problem instead of stopping at the first, so that one answer can be corrected in
// one go. An empty list means the design can be laid.
std::vector<FoundProblem> found_problems(std::string_view intent, const arch::Design& design) {
  using enum FoundProblemKind;
  std::vector<FoundProblem> out;
  if (core::is_blank(intent)) out.push_back({NoIntent, {}});
  if (arch::template_by_id(design.template_) == nullptr) out.push_back({UnknownTemplate, design.template_});
  if (core::is_blank(design.why)) out.push_back({NoWhy, {}});
  // Counts entries as they were handed in, nameless ones included.
  if (design.part.size() < 2) out.push_back({TooFew, {}});
  std::vector<std::string_view> named;
  for (const arch::Part& part : design.part) {
    std::string_view name = core::trim_white_space(part.name);
    if (name.empty()) {
      out.push_back({Nameless, {}});
      // The checks below report a part by its name, so a nameless one is reported once and passed
      // over.
      continue;
    }
    std::string slot(name);
    // Looked up before the name is added, so the first use is fine and each later one is reported:
    // three parts of one name give two problems.
    if (std::find(named.begin(), named.end(), name) != named.end()) out.push_back({Duplicate, slot});
    named.push_back(name);
    if (core::is_blank(part.does)) out.push_back({Undescribed, slot});
    if (is_junk_name(name)) out.push_back({Junk, slot});
    if (is_unusable_folder_name(name)) out.push_back({UnusableName, slot});
  }
  return out;
}

// The text is looked up when asked for, so it is in the language set at that moment, not the one
// set when the problem was found.
std::string found_problem_text(const FoundProblem& problem) {
  switch (problem.kind) {
    case FoundProblemKind::NoIntent: return std::string(lookup_message("found.no-intent"));
    case FoundProblemKind::UnknownTemplate: return i18n::message("found.unknown-template", {{"id", problem.slot}});
    case FoundProblemKind::NoWhy: return std::string(lookup_message("found.no-why"));
    case FoundProblemKind::TooFew: return std::string(lookup_message("found.too-few"));
    case FoundProblemKind::Nameless: return std::string(lookup_message("found.nameless"));
    case FoundProblemKind::Duplicate: return i18n::message("found.duplicate", {{"name", problem.slot}});
    case FoundProblemKind::Undescribed: return i18n::message("found.undescribed", {{"name", problem.slot}});
    case FoundProblemKind::Junk: return i18n::message("found.junk", {{"name", problem.slot}});
    case FoundProblemKind::UnusableName: return i18n::message("found.unusable-name", {{"name", problem.slot}});
  }
  // Reached only by a value that is none of the kinds above.
  return {};
}

std::vector<std::string> encode_found_problems(const std::vector<FoundProblem>& problems) {
  std::vector<std::string> out;
  for (const FoundProblem& p : problems) out.push_back(found_problem_text(p));
  return out;
}

core::Result<FoundOutcome> found_project(const std::filesystem::path& root, std::string_view name,
                                         std::string_view intent, const arch::Design& design) {
  // Problems are a regular outcome, not an error, and they return before new_spec is called. Past
  // this point the template is known and the trimmed part names are distinct and not empty.
  if (std::vector<FoundProblem> problems = found_problems(intent, design); !problems.empty()) {
    return FoundOutcome(std::move(problems));
  }
  NewProject project;
  project.name = std::string(name);
  // A blank description falls back to the intent, which is used as given, untrimmed.
  project.about = core::is_blank(design.about) ? std::string(intent) : std::string(core::trim_white_space(design.about));
  project.template_id = design.template_;
  for (const arch::Part& part : design.part) project.capabilities.emplace_back(core::trim_white_space(part.name));
  project.src = design.src;
  project.ext = design.ext;
  // The function passed in refers to `intent` and `design` without copying them, so it must not be
  // kept beyond this call. It needs the layout because modules are named after the slice folders.
  auto outcome = new_spec(root, project, [&](std::string text, const NewLayout& laid) {
    return with_founding_notes(std::move(text), intent, design, laid);
  });
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return FoundOutcome(std::move(*outcome));
}

}  // namespace gw::engine
