/*
 * Decides when a failed outbox row may be sent again, and keeps the position and the totals of
 * sender runs. Stored timestamps are parsed to epoch milliseconds with calendar arithmetic done
 * here, then either compared with the clock or moved on by the retry delay and written back as UTC
 * text. The due test and the computed next time share one delay function, so they agree on the
 * moment a row becomes ready. Nothing is kept between calls; the record of a run is the one place
 * that writes to the database.
 */
#include "modules/sync/cloud_sync_outbox_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/text.h"
#include "db/query.h"

namespace vz::cmd {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end and January and February belong
  // to the year before. 1970-01-01 becomes year 1969, day 306 of that year, day 135080 of its
  // 400-year era; 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Rounds down for negative years, where plain division would round toward zero: 0000-01-01 gives
  // y = -1, so era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil: day 0 becomes 719468, era 4, day 135080 of the era, year 369 in
// it, day 306, and from there 1970-01-01.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the last day of an
  // era: 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Checks the length before reading, so a caller may ask beyond the end. After a false answer `out`
// may hold a partial number and must not be used.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::int64_t retry_delay_seconds(std::int64_t attempt_count) {
  // The waits run 5, 10, 20, 40, 80, 160 seconds; the seventh attempt would give 320 and is held
  // at 300.
  const std::int64_t e = std::clamp<std::int64_t>(attempt_count - 1, 0, 16);
  return std::min<std::int64_t>(std::int64_t{5} << e, 300);
}

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The order of the tests matters: the size check comes before the first direct index, and the ||
  // chain stops there for a short text.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024-02-29 passes and 2023-02-29 does not. Second 60 is let through for leap seconds and
  // counted as 59 in the sum below.
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] + (mo == 2 && leap(y)) || h > 23 || mi > 59 || se > 60)
    return std::nullopt;
  std::size_t at = 19;
  std::int64_t ms = 0;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const std::size_t start = at;
    // Weighs the digits 100, 10, 1 and then 0: ".5" gives 500 ms and ".1234" gives 123 ms.
    int scale = 100;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) {
      ms += (s[at] - '0') * scale;  // digits past the millisecond are truncated
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  std::int64_t offset_min = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh, om;
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    // The offset is subtracted later, as local time is ahead of UTC when it is positive:
    // 12:00:00+03:00 is 09:00:00Z.
    offset_min = (oh * 60 + om) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    // A time without a zone is refused, not taken as UTC; retry_is_due then treats the row as due.
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  const std::int64_t secs = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
                            mi * 60 + std::min(se, 59) - offset_min * 60;
  return secs * 1000 + ms;
}

std::string format_iso_ms(std::int64_t ms) {
  std::int64_t secs = ms / 1000, rem = ms % 1000;
  // Rounds down for times before 1970, as the day step below does: -1 ms becomes second -1 with
  // 999 ms, then day -1 with second 86399, so 1969-12-31T23:59:59.999Z.
  if (rem < 0) {
    rem += 1000;
    --secs;
  }
  std::int64_t days = secs / 86400, day_secs = secs % 86400;
  if (day_secs < 0) {
    day_secs += 86400;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(y), m, d,
                static_cast<long long>(day_secs / 3600), static_cast<long long>(day_secs / 60 % 60),
                static_cast<long long>(day_secs % 60), static_cast<long long>(rem));
  return buf;
}

bool retry_is_due(const std::optional<std::string>& last_attempt_at, std::int64_t attempt_count,
                  SyncClock::time_point now) {
  if (!last_attempt_at) return true;
  const auto last = parse_rfc3339_ms(*last_attempt_at);
  // An unreadable time must not block a row for good, so it is sent again at once.
  if (!last) return true;
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::int64_t elapsed = (now_ms - *last) / 1000;  // C++ division truncates toward zero
  // With 2 attempts the delay is 10 seconds: 9.999 seconds after the last one the elapsed value is
  // 9 and the row still waits.
  return elapsed >= retry_delay_seconds(attempt_count);
}

bool retry_is_due(const std::optional<std::string>& last_attempt_at, std::int64_t attempt_count) {
  return retry_is_due(last_attempt_at, attempt_count, SyncClock::now());
}

std::optional<std::string> compute_next_retry_at(const std::optional<std::string>& last_attempt_at,
                                                 std::int64_t attempt_count) {
  if (!last_attempt_at) return std::nullopt;
  const auto last = parse_rfc3339_ms(*last_attempt_at);
  if (!last) return std::nullopt;
  return format_iso_ms(*last + retry_delay_seconds(attempt_count) * 1000);
}

std::string outbox_cursor(std::string_view created_at, std::string_view id) {
  return std::string{created_at} + "|" + std::string{id};
}

std::optional<std::pair<std::string, std::string>> parse_outbox_cursor(const std::optional<std::string>& cursor) {
  if (!cursor) return std::nullopt;
  // Since the first bar splits, an id may contain one but created_at may not: "a|b|c" gives "a"
  // and "b|c".
  const auto bar = cursor->find('|');
  if (bar == std::string::npos) return std::nullopt;
  const std::string_view text{*cursor};
  const std::string_view created = trim(text.substr(0, bar)), id = trim(text.substr(bar + 1));
  if (created.empty() || id.empty()) return std::nullopt;
  return std::pair{std::string{created}, std::string{id}};
}

void add_page(SyncRunSummary& run, const SyncRunSummary& page) {
  run.processed += page.processed;
  run.synced += page.synced;
  run.failed += page.failed;
  run.retried += page.retried;
  // A page without a failure leaves the text of an earlier page in place.
  if (page.last_error) run.last_error = page.last_error;
}

void record_sync_run(db::Connection& conn, std::string_view tenant_id, bool auto_run, std::string_view started_at,
                     const SyncRunSummary& run) {
  // A null time makes the COALESCE in the update keep the stored one. A manual run that delivered
  // nothing leaves both last_synced_at and last_auto_run_at as they were, while last_error and the
  // counts are overwritten, with NULL when the run had no failure.
  const std::optional<std::string> at{std::string{started_at}};
  const std::optional<std::string> none;
  (void)db::execute(conn,
                    "INSERT INTO cloud_sync_state (tenant_id, last_synced_at, last_attempt_at, last_error, "
                    "last_auto_run_at, last_run_mode, last_run_processed, last_run_synced, last_run_failed, "
                    "last_run_retried, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
                    "ON CONFLICT(tenant_id) DO UPDATE SET "
                    "last_synced_at = COALESCE(excluded.last_synced_at, cloud_sync_state.last_synced_at), "
                    "last_attempt_at = excluded.last_attempt_at, last_error = excluded.last_error, "
                    "last_auto_run_at = COALESCE(excluded.last_auto_run_at, cloud_sync_state.last_auto_run_at), "
                    "last_run_mode = excluded.last_run_mode, last_run_processed = excluded.last_run_processed, "
                    "last_run_synced = excluded.last_run_synced, last_run_failed = excluded.last_run_failed, "
                    "last_run_retried = excluded.last_run_retried, updated_at = excluded.updated_at",
                    tenant_id, run.synced > 0 ? at : none, started_at, run.last_error, auto_run ? at : none,
                    std::string{auto_run ? "auto" : "manual"}, run.processed, run.synced, run.failed, run.retried,
                    started_at);
}

}  // namespace vz::cmd
