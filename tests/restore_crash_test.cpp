// The real program killed at random points of a confirmed restore: afterwards the data file is
// whole and holds either the old data or the backup's, never a mix. Each point costs a start of
// the program, so by default the database is small and there are 3 points; VZ_RESTORE_MB=100 and
// VZ_RESTORE_POINTS=8 give the full check.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "test_app.h"

#ifndef VZ_APP_BINARY
TEST(RestoreCrash, NeedsTheProgram) { GTEST_SKIP() << "built without the shell"; }
#else
#include "spawned_server.h"

namespace vz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "restore-crash-pw1";

// A restore of a large file takes longer than a sale: a longer wait for the answer.
const SpawnOptions kServer{
    .env = {"ASAN_OPTIONS=detect_leaks=0", std::string{"QEV_INITIAL_ADMIN_PASSWORD="} + kPassword},
    .read_timeout_s = 120};

// A digest of what the restore replaces: the tenant's name, and the filler's count and sum.
std::string fingerprint(DataFile& db) {
  return db.text(
      "SELECT (SELECT name FROM tenants) || '|' || (SELECT COUNT(*) FROM crash_fill) || '|' || "
      "(SELECT total(length(b) + k) FROM crash_fill) || '|' || (SELECT COUNT(*) FROM branches)");
}

TEST(RestoreCrash, KilledAnywhereLeavesTheOldDataOrTheBackup) {
  const char* mb_env = std::getenv("VZ_RESTORE_MB");
  const int mb = mb_env ? std::max(1, std::atoi(mb_env)) : 2;
  const char* points_env = std::getenv("VZ_RESTORE_POINTS");
  const int points = points_env ? std::max(1, std::atoi(points_env)) : 3;
  TempDir sandbox;
  const fs::path pristine = sandbox.path() / "pristine";
  std::string tenant;
  {
    SpawnedServer first(sandbox.path(), pristine, kServer);
    ASSERT_GT(first.port(), 0);
    auto [status, ids] = first.invoke("get_db_tenant_id", Json::object());
    ASSERT_EQ(status, 200);
    tenant = ids["tenant_id"];
  }
  // The backup's state, then the old (live) state that differs from it in every part.
  std::string backup_print, old_print;
  fs::create_directories(pristine / "backups");
  {
    DataFile db(pristine / "vavarazi.db");
    ASSERT_EQ(db.open_rc(), SQLITE_OK);
    db.exec("CREATE TABLE crash_fill (k INTEGER PRIMARY KEY, b BLOB)");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(mb * 256) +
            ") INSERT INTO crash_fill (b) SELECT randomblob(4000) FROM n");
    db.exec("UPDATE tenants SET name = 'Backup state'");
    db.exec("VACUUM INTO '" + (pristine / "backups" / "crash.db").string() + "'");
    backup_print = fingerprint(db);
    db.exec(
        "UPDATE tenants SET name = 'Old state'; DELETE FROM crash_fill WHERE k % 3 = 0; "
        "INSERT INTO branches (id, tenant_id, name) SELECT 'b-old', id, 'Old' FROM tenants");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    old_print = fingerprint(db);
  }
  ASSERT_NE(backup_print, old_print);

  // Round 0 runs to the end and measures; the others are killed at random points within that time.
  std::mt19937 rng(std::random_device{}());
  std::chrono::milliseconds span{0};
  int olds = 0, news = 0;
  for (int round = 0; round <= points; ++round) {
    SCOPED_TRACE(round);
    const fs::path box = sandbox.path() / ("round-" + std::to_string(round));
    const fs::path data = box / "data";
    fs::create_directories(box);
    fs::copy(pristine, data, fs::copy_options::recursive);
    {
      DataFile db(data / "vavarazi.db");
      db.exec("INSERT INTO backup_log (id, tenant_id, backup_type, file_path, status, started_at) VALUES ('crash', '" +
              tenant + "', 'local', '" + (data / "backups" / "crash.db").string() + "', 'completed', 's')");
    }
    {
      SpawnedServer server(box, data, kServer);
      ASSERT_GT(server.port(), 0);
      ASSERT_EQ(
          server.invoke("login", Json{{"username", "admin"}, {"password", kPassword}, {"tenantId", tenant}}).first,
          200);
      const Json args = {{"tenantId", tenant}, {"backupId", "crash"}, {"confirm", true}};
      if (round == 0) {
        const auto start = std::chrono::steady_clock::now();
        auto [status, answer] = server.invoke("restore_from_local", args);
        ASSERT_EQ(status, 200) << answer.dump();
        span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("restore of %d MB took %lld ms\n", mb, static_cast<long long>(span.count()));
        std::fflush(stdout);
      } else {
        std::thread client([&] { (void)server.invoke("restore_from_local", args); });
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::uniform_int_distribution<std::int64_t>(0, span.count() + span.count() / 4)(rng)));
        server.kill9();
        client.join();
      }
    }
    std::string now;
    {
      DataFile db(data / "vavarazi.db");
      ASSERT_EQ(db.open_rc(), SQLITE_OK);
      EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
      now = fingerprint(db);
    }
    if (round == 0) {
      EXPECT_EQ(now, backup_print);
    }
    EXPECT_TRUE(now == old_print || now == backup_print) << now;
    (now == old_print ? olds : news)++;
    fs::remove_all(box);
  }
  RecordProperty("old_after_kill", olds);
  RecordProperty("backup_after_kill", news);
}

}  // namespace
}  // namespace vz::test
#endif
