// The restore of a new install from the owner's server: the dump of fourteen tables is fetched
// without the database lock, then written in one transaction that also hands the install's seed
// pharmacy over to the dump's. The lenient readers of one member of a pulled row live here too.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "db/database.h"
#include "frame/frame.h"

namespace vz::cmd {

// One member of a pulled row; a row that is not an object has no members. None of them fails.
// A string unchanged (an empty one too), a number as its JSON text, true "1", false "0"; anything
// else "".
std::string json_text_field(const nlohmann::json& row, std::string_view key);
// A non-empty string, or a number as its JSON text; anything else absent.
std::optional<std::string> json_opt_text_field(const nlohmann::json& row, std::string_view key);
// An integer within the signed 64-bit range; a string that is wholly an optional sign and decimal
// digits within that range; true 1. Anything else (a fraction, 5.0, 2^63, "15.00", " 1") is 0.
std::int64_t json_int_field(const nlohmann::json& row, std::string_view key);

struct PullResult {
  bool success = true;
  std::map<std::string, std::int64_t> tables;  // dump key (pos_sales, not sales) → rows stored
  std::int64_t total_rows = 0;
  std::vector<std::string> skipped_tables;  // always empty: a row not stored fails the pull
  std::optional<std::string> error;
};
VZ_RECORD(PullResult, success, tables, total_rows, skipped_tables, error)

// Fetches "<endpoint>/v1/sync/dump" with the bearer token and stores it, all or nothing. Refused
// before any request unless the install is untouched: no tenant has completed onboarding and the
// fourteen tables hold only seed rows. Every row must name the same pharmacy, which the seed tenant
// becomes (and the seed main branch the dump's branch, when the rows name exactly one); a row with
// a seed id replaces the seed row, a repeated id is skipped, and any other row that is not stored
// rolls the whole pull back. A pull that stored a pharmacy marks it onboarded in the same
// transaction.
Result<PullResult> pull_all_tables(const Database& db, std::string_view endpoint, std::string_view sync_token);

}  // namespace vz::cmd
