#pragma once
#include <string>

namespace vz {
// Current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ": exactly three decimals, truncated, so it sorts
// alike with the database default strftime('%Y-%m-%dT%H:%M:%fZ','now').
std::string now_iso_timestamp();
}  // namespace vz
