// The screen data: the one JSON form of the view model, in two renderings.
// Both give the same keys, values, nulls and omitted keys. The value rendering
// (an ordered map, keys in ascending byte order) is the data of the view
// operation; the text rendering writes compact JSON straight into a buffer,
// every object's keys in the screen's documented order, for the page.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "gw/core/error.h"
#include "gw/engine/view/view.h"

namespace gw::engine {

/// The view as a JSON value with its 28 top-level keys. Fails only when
/// elapsed_ms does not fit in 64 bits.
core::Result<nlohmann::json> encode_view(const ViewModel& view);

/// Appends the view as compact JSON text to `out`. Any 128-bit elapsed_ms is
/// written; nothing else can fail.
core::Result<void> write_view_json(const ViewModel& view, std::string& out);

/// A guard-log note with its empty texts and lines left out.
nlohmann::json encode_note(const Note& note);

/// calls and stops; first and last left out when empty.
nlohmann::json encode_gate_tally(const GateTally& tally);

/// The pairs as one JSON object.
nlohmann::json encode_dictionary(const std::map<std::string, std::string>& texts);

}  // namespace gw::engine
