#include "gw/serve/screen_routes.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/core/json.h"
#include "gw/core/json_node.h"
#include "gw/core/paths.h"
#include "gw/engine/wiring/tool_files.h"
#include "gw/i18n/catalog.h"
#include "gw/i18n/error_text.h"
#include "gw/look/project_folders.h"
#include "gw/serve/recent_folders.h"
#include "gw/serve/screen_page.h"
#include "gw/serve/start_page.h"

namespace gw::serve {
namespace {

void choose(const ServeSettings& settings, const std::filesystem::path& folder) {
  if (settings.chosen) settings.chosen->allow(folder);
}

// The folder a check body names: the string member "path" of a JSON object
// (the last one when it is repeated), else the whole text.
std::string checked_text(std::string_view body) {
  std::string text = core::utf8_lossy(body);
  auto node = core::parse_json_node(text);
  if (node && node->type == core::JsonNode::Type::Object) {
    const std::string* path = nullptr;
    for (const auto& [key, value] : node->members) {
      if (key == "path" && value.type == core::JsonNode::Type::String) path = &value.text;
    }
    if (path != nullptr) return *path;
  }
  return text;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

HttpReply start_page_route(const ServeSettings& settings, std::string_view token) {
  const std::optional<std::filesystem::path> home = engine::home_folder();
  // A list written before folders were held to the rule may name one that
  // breaks it: such a folder is neither offered nor chosen again.
  std::vector<std::string> recent = read_recent_folders(settings.recent_file);
  std::erase_if(recent, [&](const std::string& folder) { return look::choice_refusal(folder, home, true).has_value(); });
  nlohmann::json data = start_data(token, recent, home);
  for (const std::string& folder : recent) choose(settings, folder);
  for (const nlohmann::json& found : data["found"]) {
    std::string folder = found["path"].get<std::string>();
    if (!look::choice_refusal(folder, home, true)) choose(settings, folder);
  }
  return HttpReply{200, kHtmlType, start_page_text(data)};
}

HttpReply main_screen_route(const ServeSettings& settings, const std::filesystem::path& folder) {
  // The list outlives this server and its working folder: "." would name
  // another folder for the next one, so the folder is kept as it resolves.
  remember_folder(settings.recent_file, core::canonical_path_string(folder));
  auto page = screen_page(folder);
  if (!page) return HttpReply{500, kJsonType, error_body(i18n::describe_core_error(page.error()))};
  return HttpReply{200, kHtmlType, std::move(*page)};
}

HttpReply folder_check_route(const ServeSettings& settings, std::string_view body) {
  look::FolderCheck check = look::check_folder(checked_text(body));
  if (check.ok) {
    // A folder is chosen only when it is a project (or an empty folder to
    // start one in), never one that holds a person's other files. The recent
    // list is left alone: only opening a folder puts it there.
    if (std::optional<std::string> why = look::choice_refusal(check.path, engine::home_folder(), true)) {
      check = look::FolderCheck{};
      check.why = std::move(why);
    } else {
      choose(settings, check.path);
    }
  }
  nlohmann::ordered_json answer;
  answer["ok"] = check.ok;
  answer["path"] = check.path;
  answer["name"] = check.name;
  answer["mark"] = optional_text(check.mark);
  answer["known"] = check.known;
  answer["why"] = optional_text(check.why);
  return HttpReply{200, kJsonType, core::json_compact(answer)};
}

HttpReply pick_route(const ServeSettings& settings) {
  if (!settings.picker) return error_reply(404, "serve.no-picker");
  PickOutcome outcome = settings.picker();
  nlohmann::json answer = nlohmann::json::object();
  switch (outcome.kind) {
    case PickOutcome::Kind::Chosen:
      // The dialog may return any folder; the same places stay off limits.
      if (std::optional<std::string> why = look::choice_refusal(outcome.path, engine::home_folder(), false)) {
        answer["error"] = i18n::lookup_message("screen.start.bad-" + *why);
        answer["path"] = nullptr;
        break;
      }
      choose(settings, outcome.path);
      answer["path"] = core::path_to_slash_string(outcome.path);
      break;
    case PickOutcome::Kind::Cancelled:
      answer["path"] = nullptr;
      break;
    case PickOutcome::Kind::Unavailable:
      answer["path"] = nullptr;
      answer["unavailable"] = true;
      break;
  }
  return HttpReply{200, kJsonType, core::json_compact(answer)};
}

bool serves_folder(const ServeSettings& settings, const std::filesystem::path& folder) {
  if (core::canonical_path_string(folder) == core::canonical_path_string(settings.path)) return true;
  return settings.chosen && settings.chosen->allows(folder);
}

}  // namespace gw::serve
