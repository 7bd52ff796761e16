// Freezes SQLite's 'now' for every connection opened afterwards: a VFS that is the default one but
// for its clock, registered as the new default. Tests move the clock at will; each statement reads it.
#pragma once
#include <sqlite3.h>

#include <atomic>
#include <ctime>
#include <string>

namespace vz::test {

inline std::atomic<sqlite3_int64>& frozen_julian_ms() {
  static std::atomic<sqlite3_int64> ms{0};
  return ms;
}

// `utc` is "YYYY-MM-DDTHH:MM:SS" (UTC), optionally with ".mmm".
inline void freeze_sqlite_now(const std::string& utc) {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs copy = *sqlite3_vfs_find(nullptr);
    copy.zName = "frozen-clock";
    copy.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) {
      *out = frozen_julian_ms().load();
      return SQLITE_OK;
    };
    copy.xCurrentTime = [](sqlite3_vfs*, double* out) {
      *out = static_cast<double>(frozen_julian_ms().load()) / 86400000.0;
      return SQLITE_OK;
    };
    return copy;
  }();
  static const bool registered = sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
  (void)registered;
  std::tm tm{};
  strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  const sqlite3_int64 millis = utc.size() > 20 ? std::stoi(utc.substr(20, 3)) : 0;
  // The Julian day of the Unix epoch is 2440587.5.
  frozen_julian_ms() = static_cast<sqlite3_int64>(timegm(&tm)) * 1000 + millis + 210866760000000LL;
}

}  // namespace vz::test
