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

void set_utc_today_for_tests(std::string day) {
  std::lock_guard lock(g_fixed_mutex);
  g_fixed_today = std::move(day);
}

}  // namespace vz
