// The retry rule of failed outbox rows, the outbox cursor, and the record of one sender run.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/sqlite.h"

namespace vz::cmd {

using SyncClock = std::chrono::system_clock;

// Seconds to wait after a failed attempt: min(5 * 2^(n-1), 300), n below 1 counting as 1 and the
// exponent capped at 16, so no count overflows. No attempt limit: a row keeps being retried.
std::int64_t retry_delay_seconds(std::int64_t attempt_count);

// RFC 3339 date-time ("T", "t" or a blank between date and time, any fraction, "Z" or an offset)
// as milliseconds since the epoch; absent when it does not parse.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);
// Milliseconds since the epoch as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string format_iso_ms(std::int64_t ms);

// Due when last_attempt_at is absent or unparsable, or when the whole seconds (truncated toward
// zero) since it reach the delay. A last attempt in the future is not due.
bool retry_is_due(const std::optional<std::string>& last_attempt_at, std::int64_t attempt_count,
                  SyncClock::time_point now);
bool retry_is_due(const std::optional<std::string>& last_attempt_at, std::int64_t attempt_count);
// last_attempt_at + the delay, in UTC; absent when last_attempt_at is absent or unparsable.
std::optional<std::string> compute_next_retry_at(const std::optional<std::string>& last_attempt_at,
                                                 std::int64_t attempt_count);

// "<created_at>|<id>" of the last pending row a page read.
std::string outbox_cursor(std::string_view created_at, std::string_view id);
// Split at the first "|", both sides trimmed; a position only when both are non-empty.
std::optional<std::pair<std::string, std::string>> parse_outbox_cursor(const std::optional<std::string>& cursor);

struct SyncRunSummary {
  std::optional<std::string> last_error;
  std::int64_t processed = 0;
  std::int64_t synced = 0;
  std::int64_t failed = 0;
  std::int64_t retried = 0;
};

// Adds a page's counts to the run's; the page's failure text, when it has one, becomes the run's.
void add_page(SyncRunSummary& run, const SyncRunSummary& page);

// Stores the run in the tenant's cloud_sync_state row (created when missing): last_synced_at only
// when something was delivered, last_auto_run_at only for an automatic run. Failures are dropped:
// the run's result does not depend on its record. The caller holds the Database lock.
void record_sync_run(db::Connection& conn, std::string_view tenant_id, bool auto_run, std::string_view started_at,
                     const SyncRunSummary& run);

}  // namespace vz::cmd
