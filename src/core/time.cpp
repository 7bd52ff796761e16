/*
 * Produces the current UTC time as text and checks dates and times written as text. utc_today cuts
 * the date off now_iso_timestamp unless a fixed day is set. The validators combine digits_at, the
 * month lengths and the time-of-day check, and read at fixed offsets only after the length has
 * been tested.
 */
#include "core/time.h"

#include <fmt/format.h>
#include <chrono>
#include <ctime>
#include <mutex>
#include <utility>

namespace vz {

std::string now_iso_timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
}

namespace {
std::mutex g_fixed_mutex;
std::string g_fixed_today;  // guarded by g_fixed_mutex
}  // namespace

std::string utc_today() {
  {
    std::lock_guard lock(g_fixed_mutex);
    if (!g_fixed_today.empty()) return g_fixed_today;
  }
  return now_iso_timestamp().substr(0, 10);
}

namespace {

// The value of `count` ASCII digits at s[at], or -1 when any of them is not a digit.
int digits_at(std::string_view s, std::size_t at, std::size_t count) {
  // A range that runs past the end also yields -1.
  if (at + count > s.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// month must be 1 to 12, since it indexes the table. 2000 is a leap year and 1900 is not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff", then an optional "Z", and nothing else.
bool is_time_of_day(std::string_view s) {
  if (s.ends_with('Z')) s.remove_suffix(1);
  // These are the lengths of the three forms once the Z is gone, and the fixed positions read
  // below depend on them.
  if (s.size() != 5 && s.size() != 8 && s.size() != 12) return false;
  const int h = digits_at(s, 0, 2), m = digits_at(s, 3, 2);
  if (s[2] != ':' || h < 0 || h > 23 || m < 0 || m > 59) return false;
  if (s.size() == 5) return true;
  const int sec = digits_at(s, 6, 2);
  if (s[5] != ':' || sec < 0 || sec > 59) return false;
  return s.size() == 8 || (s[8] == '.' && digits_at(s, 9, 3) >= 0);
}

}  // namespace

bool is_calendar_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  const int y = digits_at(s, 0, 4), m = digits_at(s, 5, 2), d = digits_at(s, 8, 2);
  // The lower bounds also catch the -1 that digits_at gives for a non-digit. The month has to pass
  // here before days_in_month uses it.
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  return d <= days_in_month(y, m);
}

bool is_date_or_timestamp(std::string_view s) {
  if (s.size() == 10) return is_calendar_date(s);
  // An offset such as +02:00 is refused, because only Z may follow the time.
  return s.size() > 11 && s[10] == 'T' && is_calendar_date(s.substr(0, 10)) && is_time_of_day(s.substr(11));
}

void set_utc_today_for_tests(std::string day) {
  std::lock_guard lock(g_fixed_mutex);
  // An empty day brings back the real date, since utc_today tests for emptiness.
  g_fixed_today = std::move(day);
}

}  // namespace vz
