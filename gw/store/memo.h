// Answers kept by what they were computed from: a commit id, a content
// digest, and the version of the code that computed them, all in the key. A
// key names every input of its answer, so a kept answer never goes stale and
// nothing ever needs to be invalidated; a value that does not read back as its
// kind expects is ignored by the reader and computed again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gw/core/interner.h"
#include "gw/store/db.h"

namespace gw::store {

/// The value kept under (kind, key); none when there is none or it cannot be read.
std::optional<std::string> memo_get(Connection& c, std::string_view kind, std::string_view key);

/// The values kept under `kind` for each key, in order; one statement reused.
std::vector<std::optional<std::string>> memo_get_many(Connection& c, std::string_view kind,
                                                      const std::vector<std::string>& keys);

/// Every value kept under `kind`, by key.
std::unordered_map<std::string, std::string, core::StringHash, std::equal_to<>> memo_get_all(Connection& c,
                                                                                           std::string_view kind);

/// Keeps each (key, value) under `kind`, replacing what was there, in one
/// transaction; with a `limit`, only the newest `limit` values of the kind stay.
/// Failures are dropped: a value not kept is computed again.
void memo_put(Connection& c, std::string_view kind, const std::vector<std::pair<std::string, std::string>>& entries,
              size_t limit = 0);

}  // namespace gw::store
