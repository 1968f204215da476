// How the terminal shows what an agent's run recorded: a JSON object as one
// key line per member.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace gw::cli {

/// The members of `object` in ascending key order as (key, text) pairs: a
/// string member's own text, any other value as compact JSON. Nothing for a
/// value that is no object.
std::vector<std::pair<std::string, std::string>> object_entry_texts(const nlohmann::json& object);

}  // namespace gw::cli
