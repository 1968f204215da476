// The start page: what the local screen shows before a project folder is
// chosen. The folders opened recently and the project folders found on this
// machine are offered as choices, beside a box for a pasted path and the
// machine's folder dialog; every choice leads to the main screen of a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/look/project_folders.h"

namespace gw::serve {

/// The data placeholder of the start page template (its style placeholder is
/// the main screen's).
inline constexpr std::string_view kStartDataPlaceholder = "__GANTRYWELL_START_DATA__";

/// The start page template with its policy and script, built once.
const std::string& start_template();

/// A project folder found, as the start data holds it.
nlohmann::json encode_candidate(const look::ProjectCandidate& candidate);

/// The start data: the languages and texts of the current language, the
/// token, the recent folders as given, the project folders found under
/// `home` (none without one), the version and the architecture templates.
nlohmann::json start_data(std::string_view token, const std::vector<std::string>& recent,
                          const std::optional<std::filesystem::path>& home);

/// The start page that shows `data` (as start_data gives it).
std::string start_page_text(const nlohmann::json& data);

/// The start page in the calling thread's language, the project search run
/// under the home folder. Never fails: what cannot be read is left empty.
std::string start_page(std::string_view token, const std::vector<std::string>& recent);

/// start_page with the home folder given (none: nothing is searched).
std::string start_page(std::string_view token, const std::vector<std::string>& recent,
                       const std::optional<std::filesystem::path>& home);

}  // namespace gw::serve
