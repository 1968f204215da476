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

namespace {

// The number written by the digits of `text` from `at`, exactly `count` of them.
std::optional<int64_t> digits_at(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int64_t value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<int64_t> time_text_seconds(std::string_view text) {
  // The year takes every digit before the first '-'; the rest has a fixed
  // shape: "-MM-DDTHH:MM:SSZ".
  constexpr std::string_view kShape = "-00-00T00:00:00Z";
  size_t year_digits = text.find('-');
  if (year_digits == std::string_view::npos || year_digits < 4 || year_digits > 11 ||
      text.size() != year_digits + kShape.size()) {
    return std::nullopt;
  }
  for (size_t i = 0; i < kShape.size(); ++i) {
    char want = kShape[i], got = text[year_digits + i];
    if (want == '0' ? (got < '0' || got > '9') : got != want) return std::nullopt;
  }
  std::optional<int64_t> year_read = digits_at(text, 0, year_digits);
  if (!year_read) return std::nullopt;
  int64_t year = *year_read;
  int64_t month = *digits_at(text, year_digits + 1, 2), day = *digits_at(text, year_digits + 4, 2);
  int64_t hour = *digits_at(text, year_digits + 7, 2), minute = *digits_at(text, year_digits + 10, 2);
  int64_t second = *digits_at(text, year_digits + 13, 2);
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  if (day > kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  // Day count from a civil date, the inverse of utc_time_text's: years
  // counted from March, in eras of 400 years.
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = y / 400;
  int64_t year_of_era = y - era * 400;
  int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  int64_t days = era * 146097 + day_of_era - 719468;
  if (days < 0) return std::nullopt;
  return days * 86400 + hour * 3600 + minute * 60 + second;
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
