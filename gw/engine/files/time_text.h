// UTC time texts written into our files, and readings of the real-time clock.
// Whole seconds read 2026-03-04T05:06:07Z; with microseconds (decided
// records, handoff notes) 2026-03-04T05:06:07.123456Z.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gw::engine {

/// The time text of `seconds` since 1970-01-01T00:00:00Z (negative counts as
/// 0): year of at least four digits, then month, day, hour, minute and second
/// of two digits each, proleptic Gregorian calendar.
std::string utc_time_text(int64_t seconds);

/// The seconds since 1970-01-01T00:00:00Z that a whole-second time text
/// names, as utc_time_text writes it (a year of four to eleven digits); none
/// for any other text, a date that does not exist or one before 1970.
std::optional<int64_t> time_text_seconds(std::string_view text);

/// Whole seconds since 1970-01-01T00:00:00Z by the real-time clock; 0 for a
/// clock set before that.
int64_t now_seconds();

/// Nanoseconds since 1970-01-01T00:00:00Z by the real-time clock, saturating
/// at the largest 64-bit value; 0 for a clock set before that.
int64_t now_ns();

/// The time text of the real-time clock now, whole seconds.
std::string utc_now_text();

/// The time text of `seconds` and `nanoseconds` since 1970-01-01T00:00:00Z
/// with six digits of microseconds (truncated) before the Z; a negative time
/// counts as 0.
std::string utc_timestamp_text(int64_t seconds, int64_t nanoseconds);

/// The time text with microseconds of the real-time clock now; a clock set
/// before 1970 reads as 1970-01-01T00:00:00.000000Z.
std::string utc_timestamp_text();

}  // namespace gw::engine
