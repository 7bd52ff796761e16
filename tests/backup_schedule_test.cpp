// The automatic backup's schedule on a test clock: the thread's looks are called with a chosen time,
// and SQLite's clock is frozen at the same time, so the log's stamps follow it. A program that is
// started each morning and closed each evening still backs up once per interval.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "crypto/secrets.h"
#include "frozen_clock.h"
#include "modules/backups/backups.h"
#include "net/settings.h"
#include "net/sync_store.h"
#include "peer_script.h"
#include "test_app.h"

namespace vz::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

Clock::time_point utc(int year, unsigned month, unsigned day, int hour, int minute = 0) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} + hours{hour} +
         minutes{minute};
}

std::string iso(Clock::time_point t) {
  const std::time_t s = Clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// SQLite's clock must be frozen before the test database is opened.
struct FrozenBeforeTheApp {
  FrozenBeforeTheApp() { freeze_sqlite_now(iso(utc(2026, 3, 2, 7))); }
};

class Schedule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net::set_setting_lookup([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
    TempDir dir;
    (void)crypto::set_backup_secret(*crypto::load_secret_key(dir.path(), "schedule", "b.key"));
  }
  void SetUp() override {
    peer.set_script({{"routes", Json::array({{{"method", "POST"}, {"path", "/v1/backups"}, {"status", 201}}})}});
    net::sync_store().replace({peer.base_url(), "sync-tok"});
  }
  void TearDown() override { net::sync_store().replace({"", ""}); }

  // One look of the thread at `t`, with SQLite's clock at the same moment.
  std::chrono::seconds look(const cmd::AutoBackupSchedule& s, Clock::time_point t) {
    freeze_sqlite_now(iso(t));
    return cmd::auto_backup_look(app.db(), app.data_dir(), s, t);
  }
  std::int64_t autos() {
    return query_i64(app.db(), "SELECT COUNT(*) FROM backup_log WHERE backup_type = 'auto' AND status = 'completed'");
  }

  FrozenBeforeTheApp frozen;
  TestApp app;
  PeerServer peer;
};

TEST_F(Schedule, AProgramOpenEachDayBacksUpEachDay) {
  // Day one: no automatic backup yet, so the first comes a few minutes after start.
  const cmd::AutoBackupSchedule day1{.started = utc(2026, 3, 2, 8), .interval_hours = 24};
  EXPECT_EQ(look(day1, utc(2026, 3, 2, 8)), cmd::kFirstAutoBackupDelay);
  EXPECT_EQ(autos(), 0);
  auto t = utc(2026, 3, 2, 8, 5);
  EXPECT_EQ(look(day1, t), cmd::kAutoBackupLook);
  EXPECT_EQ(autos(), 1);
  EXPECT_EQ(query_text(app.db(), "SELECT sync_status FROM backup_log WHERE backup_type = 'auto'"), "synced");
  // Hourly looks until the pharmacy closes at 16:00 make no second backup.
  while (t < utc(2026, 3, 2, 16)) t += look(day1, t);
  EXPECT_EQ(autos(), 1);

  // Day two, started again at 08:00: due one interval after yesterday's backup, at 08:05.
  const cmd::AutoBackupSchedule day2{.started = utc(2026, 3, 3, 8), .interval_hours = 24};
  EXPECT_EQ(look(day2, utc(2026, 3, 3, 8)), 5min);
  EXPECT_EQ(autos(), 1);
  EXPECT_EQ(look(day2, utc(2026, 3, 3, 8, 5)), cmd::kAutoBackupLook);
  EXPECT_EQ(autos(), 2);

  // Closed for three days: the backup is overdue, so the look at start makes it.
  const cmd::AutoBackupSchedule day6{.started = utc(2026, 3, 6, 9), .interval_hours = 24};
  look(day6, utc(2026, 3, 6, 9));
  EXPECT_EQ(autos(), 3);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM backup_log WHERE backup_type = 'auto'"), 3);
}

TEST_F(Schedule, ShortIntervalsAreLookedAtWithinTheirOwnTime) {
  const cmd::AutoBackupSchedule s{.started = utc(2026, 3, 2, 8), .interval_hours = 1};
  look(s, utc(2026, 3, 2, 8, 5));
  ASSERT_EQ(autos(), 1);
  EXPECT_EQ(look(s, utc(2026, 3, 2, 8, 35)), 30min);
  look(s, utc(2026, 3, 2, 9, 5));
  EXPECT_EQ(autos(), 2);
}

TEST_F(Schedule, WithoutATargetTheThreadLooksAgainHourly) {
  net::sync_store().replace({peer.base_url(), ""});
  const cmd::AutoBackupSchedule s{.started = utc(2026, 3, 2, 8), .interval_hours = 24};
  EXPECT_EQ(look(s, utc(2026, 3, 2, 8, 5)), cmd::kAutoBackupLook);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM backup_log"), 0);
  // A token saved meanwhile takes effect at the next look.
  net::sync_store().replace({peer.base_url(), "sync-tok"});
  look(s, utc(2026, 3, 2, 9, 5));
  EXPECT_EQ(autos(), 1);
}

// A backup stamped after now (the clock was set back since) does not hold the schedule off: the
// backups of the present go on, one interval apart.
TEST_F(Schedule, ABackupStampedInTheFutureIsNotCounted) {
  exec_sql(app.db(),
           "INSERT INTO backup_log (id, tenant_id, backup_type, status, started_at, completed_at) SELECT 'future', "
           "id, 'auto', 'completed', 's', '2027-01-01T00:00:00.000Z' FROM tenants");
  const cmd::AutoBackupSchedule s{.started = utc(2026, 3, 2, 8), .interval_hours = 24};
  EXPECT_EQ(look(s, utc(2026, 3, 2, 8)), 5min);
  look(s, utc(2026, 3, 2, 8, 5));
  EXPECT_EQ(autos(), 2);
  EXPECT_EQ(look(s, utc(2026, 3, 2, 9, 5)), cmd::kAutoBackupLook);
  EXPECT_EQ(autos(), 2);
}

}  // namespace
}  // namespace vz::test
