#include "gw/serve/seen.h"

#include <string_view>

#include "gw/core/fs.h"
#include "gw/core/json.h"
#include "gw/core/paths.h"
#include "gw/core/white_space.h"

namespace gw::serve {

namespace {

/// The first `n` code points of `text`.
std::string first_chars(std::string_view text, size_t n) {
  size_t at = 0;
  for (size_t count = 0; count < n && at < text.size(); ++count) at += core::code_point_at(text, at).second;
  return std::string(text.substr(0, at));
}

}  // namespace

std::optional<engine::Seen> seen_client_of(const nlohmann::json& params, uint64_t at) {
  if (!params.is_object()) return std::nullopt;
  auto info = params.find("clientInfo");
  if (info == params.end() || !info->is_object()) return std::nullopt;
  auto name = info->find("name");
  if (name == info->end() || !name->is_string()) return std::nullopt;
  std::string_view client = core::trim_white_space(name->get_ref<const std::string&>());
  if (client.empty()) return std::nullopt;
  std::string_view version;
  if (auto v = info->find("version"); v != info->end() && v->is_string()) {
    version = core::trim_white_space(v->get_ref<const std::string&>());
  }
  return engine::Seen{.client = first_chars(client, kSeenClientChars),
                    .version = first_chars(version, kSeenVersionChars),
                    .at = at};
}

std::string seen_json(const engine::Seen& seen) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["client"] = seen.client;
  out["version"] = seen.version;
  out["at"] = seen.at;
  return core::json_compact(out);
}

bool record_seen_client(const std::filesystem::path& root, const engine::Seen& seen) {
  // A cloned repository may carry a link where the folder or the file would
  // be: the folder is opened without following links and the file is renamed
  // into place, which replaces a link instead of writing through it.
  auto folder = core::open_folder_below(root, ".gantrywell", false);
  if (!folder) return false;
  return core::write_file_atomic_at(*folder, root / ".gantrywell" / "seen.json", seen_json(seen)).has_value();
}

}  // namespace gw::serve
