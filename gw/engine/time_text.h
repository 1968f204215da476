// UTC time texts written into our files: 2026-03-04T05:06:07Z.
#pragma once

#include <cstdint>
#include <string>

namespace gw::engine {

/// The time text of `seconds` since 1970-01-01T00:00:00Z (negative counts as
/// 0): year of at least four digits, then month, day, hour, minute and second
/// of two digits each, proleptic Gregorian calendar.
std::string utc_time_text(int64_t seconds);

/// Whole seconds since 1970-01-01T00:00:00Z by the real-time clock; 0 for a
/// clock set before that.
int64_t now_seconds();

/// The time text of the real-time clock now, whole seconds.
std::string utc_now_text();

}  // namespace gw::engine
