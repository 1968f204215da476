// How heavy the places are that a list of findings names, from the git history.
// For each file: how often it changed and how many other files each change
// pulled in.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "gw/core/error.h"
#include "gw/spec/contract.h"
#include "gw/spec/violation.h"

namespace gw::engine {

/// The most weighed entries a list holds.
inline constexpr size_t kMaxPlaceWeights = 10;
/// A file is weighed only with more than two counted commits.
inline constexpr uint32_t kMinCommitsForWeight = 3;

/// The files the findings name that changed in at least three counted commits,
/// largest median width first (ties keep the history's order: more commits,
/// then path), at most ten. Empty, without reading the history, when the
/// findings name no file; empty when the root is in no git repository; an Io
/// error when the history walk cannot start.
core::Result<std::vector<spec::PlaceWeight>> finding_file_history(const std::filesystem::path& root,
                                                                  std::span<const spec::Violation> findings);

}  // namespace gw::engine
