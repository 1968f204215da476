// UTC time texts from second counts by the civil calendar, and readings of the real-time clock.
#include "gw/engine/files/time_text.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

#include <fmt/format.h>

namespace gw::engine {

std::string utc_time_text(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  int64_t days = seconds / 86400;
  int64_t second_of_day = seconds % 86400;
  // Civil date from a day count: eras of 400 years (146097 days) counted from
  // 0000-03-01, with years that start in March so the leap day comes last.
  int64_t z = days + 719468;
  int64_t era = z / 146097;
  int64_t day_of_era = z - era * 146097;
  int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t mp = (5 * day_of_year + 2) / 153;
  int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, second_of_day / 3600,
                     second_of_day % 3600 / 60, second_of_day % 60);
}

int64_t now_seconds() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

int64_t now_ns() {
  // The system clock counts signed 64-bit nanoseconds, so the count cannot
  // pass the largest value before the clock itself does.
  static_assert(std::is_same_v<std::chrono::system_clock::duration, std::chrono::nanoseconds>);
  return std::max<int64_t>(0, std::chrono::system_clock::now().time_since_epoch().count());
}

std::string utc_now_text() { return utc_time_text(now_seconds()); }

std::string utc_timestamp_text(int64_t seconds, int64_t nanoseconds) {
  if (seconds < 0 || nanoseconds < 0) seconds = nanoseconds = 0;
  std::string text = utc_time_text(seconds);
  text.pop_back();  // the Z goes after the fraction
  return fmt::format("{}.{:06}Z", text, nanoseconds % 1'000'000'000 / 1000);
}

std::string utc_timestamp_text() {
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  if (since_epoch < 0) return utc_timestamp_text(0, 0);
  return utc_timestamp_text(since_epoch / 1'000'000'000, since_epoch % 1'000'000'000);
}

}  // namespace gw::engine
