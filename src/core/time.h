#pragma once
#include <string>
#include <string_view>

namespace vz {
// Current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ": exactly three decimals, truncated, so it sorts
// alike with the database default strftime('%Y-%m-%dT%H:%M:%fZ','now').
std::string now_iso_timestamp();

// The business "today" as "YYYY-MM-DD" in UTC: the till, the alerts and the reports all agree on it,
// so a batch that the alerts call expired is never sold on the same day.
std::string utc_today();

// True for "YYYY-MM-DD" naming a real day of the Gregorian calendar, years 0001 to 9999:
// "2026-02-30" and "9999-99-99" are not dates.
bool is_calendar_date(std::string_view s);

// A calendar date, alone or followed by "T" and "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff", then an
// optional "Z": the bounds that filters compare with stored time stamps.
bool is_date_or_timestamp(std::string_view s);

// Tests pin "today" to a fixed "YYYY-MM-DD"; an empty text returns to the clock.
void set_utc_today_for_tests(std::string day);
}  // namespace vz
