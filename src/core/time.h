#pragma once
#include <string>

namespace vz {
// Current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ": exactly three decimals, truncated, so it sorts
// alike with the database default strftime('%Y-%m-%dT%H:%M:%fZ','now').
std::string now_iso_timestamp();

// The business "today" as "YYYY-MM-DD" in UTC: the till, the alerts and the reports all agree on it,
// so a batch that the alerts call expired is never sold on the same day.
std::string utc_today();

// Tests pin "today" to a fixed "YYYY-MM-DD"; an empty text returns to the clock.
void set_utc_today_for_tests(std::string day);
}  // namespace vz
