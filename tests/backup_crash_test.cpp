// The real program killed while a backup is made and tills go on selling: during the copy of the
// file, and while the copy's upload waits on an owner server that does not answer. After the restart
// every answered sale is there whole, the file passes integrity_check, the kept totals equal a
// recount, and every backup the log calls completed is the whole file it names.
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "crypto/file_digest.h"
#include "test_app.h"

#ifndef VZ_APP_BINARY
TEST(BackupCrash, NeedsTheProgram) { GTEST_SKIP() << "built without the shell"; }
#else
#include "peer_script.h"
#include "spawned_server.h"
#include "till_burst.h"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "backup-crash-pw1";
// Filler that makes the copy last well beyond a few sales.
constexpr int kFillerMb = 96;

bool unfinished_copy_in(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".part") return true;
  return false;
}

bool peer_has_backup(const PeerServer& peer) {
  for (const auto& r : peer.requests())
    if (r.path == "/v1/backups") return true;
  return false;
}

// Every row the log calls completed names a whole file: its size and its recorded sum.
void expect_completed_backups_whole(DataFile& f) {
  const std::int64_t completed = f.i64("SELECT COUNT(*) FROM backup_log WHERE status = 'completed'");
  for (std::int64_t i = 0; i < completed; ++i) {
    const std::string at =
        " FROM backup_log WHERE status = 'completed' ORDER BY id LIMIT 1 OFFSET " + std::to_string(i);
    const fs::path file = f.text("SELECT file_path" + at);
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_NE(file.extension(), ".part");
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), f.i64("SELECT file_size" + at));
    const auto sum = crypto::file_sha256_hex(file);
    ASSERT_TRUE(sum) << sum.error();
    EXPECT_EQ(*sum, f.text("SELECT sha256" + at));
    DataFile copy(file);
    EXPECT_EQ(copy.text("PRAGMA integrity_check"), "ok");
  }
}

struct Case {
  const char* name;
  const char* command;
  bool stalled_owner;  // the owner server takes the upload and never answers in time
};

TEST(BackupCrash, KilledMidBackupKeepsEverySaleAndListsNoHalfBackup) {
  for (const Case& c :
       {Case{"during the copy", "create_backup", false}, Case{"during the upload", "upload_backup_to_cloud", true}}) {
    SCOPED_TRACE(c.name);
    TempDir sandbox;
    const fs::path data = sandbox.path() / "data";
    const Json stalled = {{"routes",
                           {{{"method", "POST"}, {"path", "/v1/backups"}, {"delay_ms", 600000}},
                            {{"method", "*"}, {"path", "/v1/events"}, {"status", 204}}}}};
    PeerServer peer(stalled);
    SpawnOptions options{.env = {"ASAN_OPTIONS=detect_leaks=0", std::string{"QEV_INITIAL_ADMIN_PASSWORD="} + kPassword},
                         .read_timeout_s = 600};
    std::string tenant, branch;
    {
      SpawnedServer first(sandbox.path(), data, options);
      ASSERT_GT(first.port(), 0);
      auto [status, ids] = first.invoke("get_db_tenant_id", Json::object());
      ASSERT_EQ(status, 200);
      tenant = ids["tenant_id"];
      branch = ids["branch_id"];
    }
    stock_burst_batch(data / "vavarazi.db", tenant, branch);
    {
      DataFile f(data / "vavarazi.db");
      f.exec("CREATE TABLE crash_fill (k INTEGER PRIMARY KEY, b BLOB)");
      f.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(kFillerMb * 256) + ") INSERT INTO crash_fill (b) SELECT randomblob(4000) FROM n");
    }
    std::set<std::string> answered;
    std::atomic<int> backup_status{-1};
    Json backup_answer;
    {
      SpawnedServer server(sandbox.path(), data, options);
      ASSERT_GT(server.port(), 0);
      const Json sale = open_burst_till(server, kPassword, tenant, branch);
      ASSERT_FALSE(sale.is_null());
      if (c.stalled_owner) {
        auto [status, saved] =
            server.invoke("save_cloud_config", Json{{"tenantId", tenant},
                                                    {"data",
                                                     {{"cloud_endpoint", peer.base_url() + "/v1/backups"},
                                                      {"cloud_token", "crash-token"},
                                                      {"cloud_enabled", true}}}});
        ASSERT_EQ(status, 200) << saved.dump();
      }
      SellingTills tills(server, sale);
      tills.wait_for(10);
      std::thread backup([&] {
        auto [status, answer] = server.invoke(c.command, Json{{"tenantId", tenant}, {"userId", "user-admin"}});
        backup_answer = std::move(answer);
        backup_status = status;
      });
      // The backup is under way (its copy begun, or its upload at the server), and sales go on.
      while (backup_status == -1 && !(c.stalled_owner ? peer_has_backup(peer) : unfinished_copy_in(data / "backups")))
        std::this_thread::yield();
      tills.wait_for(tills.answered_count() + 3);
      server.kill9();
      backup.join();
      answered = tills.stop();
    }
    EXPECT_EQ(backup_status.load(), 0) << "the backup ended before the kill: " << backup_answer.dump();
    ASSERT_GE(answered.size(), 13u);

    SpawnedServer again(sandbox.path(), data, options);  // recovers the journal as a restart would
    ASSERT_GT(again.port(), 0);
    again.kill9();
    DataFile f(data / "vavarazi.db");
    EXPECT_EQ(f.text("PRAGMA integrity_check"), "ok");
    expect_burst_kept_whole(f, answered);
    expect_completed_backups_whole(f);
    // The one backup of the run: cut short in its copy, or copied whole and not yet uploaded.
    EXPECT_EQ(f.i64("SELECT COUNT(*) FROM backup_log"), 1);
    EXPECT_EQ(f.text("SELECT status FROM backup_log"), c.stalled_owner ? "completed" : "started");
  }
}

}  // namespace
}  // namespace vz::test
#endif
