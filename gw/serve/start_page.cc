/*
 * Builds the HTML of the start page from two parts: a template composed once and a JSON object
 * gathered anew for each page. start_page collects that object through start_data, and
 * start_page_text serializes it and fills it into the template beside the styles. The current
 * language decides the texts, the language code and the font rule, so it must not change between
 * the two steps.
 */
#include "gw/serve/start_page.h"

#include <map>

#include "gw/arch/templates.h"
#include "gw/core/json.h"
#include "gw/core/version.h"
#include "gw/engine/view/view_json.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/i18n/catalog.h"
#include "gw/serve/page_text.h"
#include "gw/serve/screen_assets.h"
#include "gw/serve/screen_page.h"
#include "gw/serve/start_assets.h"

namespace gw::serve {

using nlohmann::json;

const std::string& start_template() {
  // A function-local static is initialized once even when several threads make the first call
  // together, and callers share the one string.
  static const std::string page = compose_page(assets::start_html, {assets::screen_js, assets::start_js});
  return page;
}

json encode_candidate(const look::ProjectCandidate& c) {
  return json{{"at", c.at},     {"known", c.known}, {"mark", c.mark},  {"name", c.name},
              {"path", c.path}, {"place", c.place}, {"shown", c.shown}};
}

json start_data(std::string_view token, const std::vector<std::string>& recent,
                const std::optional<std::filesystem::path>& home) {
  json data = json::object();
  data["lang"] = i18n::languages()[static_cast<size_t>(i18n::current_language())].code;
  json langs = json::array();
  for (const i18n::LanguageRow& row : i18n::languages()) {
    langs.push_back(json{{"id", row.code}, {"name", row.native_name}});
  }
  data["langs"] = std::move(langs);
  std::map<std::string, std::string> texts;
  // The map sorts the texts by key, and emplace keeps the first text if a key comes twice.
  for (auto& [key, text] : i18n::screen_dictionary()) texts.emplace(std::move(key), std::move(text));
  data["i18n"] = engine::encode_dictionary(texts);
  data["token"] = token;
  data["recent"] = recent;
  json found = json::array();
  // Without a home the array stays empty but is still set below, so the page's script finds a list
  // either way.
  if (home) {
    std::vector<std::filesystem::path> roots = look::search_roots(*home);
    for (const look::ProjectCandidate& c : look::discover_repositories(roots)) found.push_back(encode_candidate(c));
  }
  data["found"] = std::move(found);
  data["version"] = core::kToolVersion;
  json templates = json::array();
  for (const arch::Template& t : arch::all_templates()) {
    templates.push_back(json{{"id", t.id}, {"name", i18n::lookup_message(t.name)}, {"origin", i18n::lookup_message(t.origin)}});
  }
  data["templates"] = std::move(templates);
  return data;
}

std::string start_page(std::string_view token, const std::vector<std::string>& recent) {
  return start_page(token, recent, engine::home_folder());
}

std::string start_page(std::string_view token, const std::vector<std::string>& recent,
                       const std::optional<std::filesystem::path>& home) {
  return start_page_text(start_data(token, recent, home));
}

std::string start_page_text(const json& data) {
  std::string json_text = core::json_compact(data);
  // This has to happen before the text enters the script element, where a recent folder named
  // "/r</script>" would otherwise end the element early.
  make_script_safe(json_text);
  // The built-in sheets only: a project's own sheet belongs to its screen.
  std::string css = screen_sheets();
  css += '\n';
  css += language_font_rule(i18n::current_language());
  return fill_template(start_template(), {{kStylePlaceholder, css}, {kStartDataPlaceholder, json_text}});
}

}  // namespace gw::serve
