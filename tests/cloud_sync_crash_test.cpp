// The real program stopped (SIGKILL, then SIGTERM) while it delivers the outbox to a slow peer:
// after a restart against a healthy peer every event is delivered, the one cut short included,
// under the id it always had. The outbox thread's shortest interval is 15 s, so the row that was in
// flight waits for the second cycle after the restart.
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "peer_script.h"
#include "test_app.h"

#ifndef VZ_APP_BINARY
TEST(CloudSyncCrash, NeedsTheProgram) { GTEST_SKIP() << "built without the shell"; }
#else
#include "spawned_server.h"

namespace vz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The outbox thread on its shortest interval.
const SpawnOptions kServer{.env = {"QEV_INITIAL_ADMIN_PASSWORD=crash-pw-1", "QEV_OWNER_SYNC_INTERVAL_SECONDS=15",
                                   "ASAN_OPTIONS=detect_leaks=0"}};

Json events_route(int delay_ms) {
  return {
      {"routes", Json::array({{{"method", "POST"}, {"path", "/v1/events"}, {"status", 204}, {"delay_ms", delay_ms}}})}};
}

std::size_t event_count(const PeerServer& peer) {
  std::size_t n = 0;
  for (const auto& r : peer.requests()) n += r.path == "/v1/events";
  return n;
}

TEST(CloudSyncCrash, AnEventCutShortIsDeliveredAfterTheRestartUnderItsId) {
  for (const int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig == SIGKILL ? "SIGKILL" : "SIGTERM");
    TempDir sandbox;
    const fs::path data = sandbox.path() / "data";
    {
      SpawnedServer first(sandbox.path(), data, kServer);
      ASSERT_TRUE(first.serving());
    }  // creates and seeds the database
    PeerServer peer{events_route(1000)};
    constexpr int kEvents = 200;
    {
      DataFile db(data / "vavarazi.db");
      db.exec("PRAGMA busy_timeout=5000");
      db.exec("UPDATE cloud_sync_config SET value = '" + peer.base_url() + "' WHERE key = 'endpoint'");
      db.exec("DELETE FROM cloud_sync_outbox");
      const std::string tenant = db.text("SELECT id FROM tenants ORDER BY created_at LIMIT 1");
      std::string sql = "BEGIN;";
      for (int i = 0; i < kEvents; ++i)
        sql += "INSERT INTO cloud_sync_outbox (id, tenant_id, event_type, entity_type, entity_id) VALUES ('crash-" +
               std::to_string(i) + "', '" + tenant + "', 'crash', 'item', '" + std::to_string(i) + "');";
      db.exec(sql + "COMMIT;");
    }
    {
      SpawnedServer slow(sandbox.path(), data, kServer);
      ASSERT_TRUE(slow.serving());
      for (auto until = std::chrono::steady_clock::now() + 60s;
           event_count(peer) < 3 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
      ASSERT_GE(event_count(peer), 3u);
      slow.stop(sig);
    }
    {
      DataFile db(data / "vavarazi.db");
      EXPECT_EQ(db.text("SELECT COUNT(*) FROM cloud_sync_outbox WHERE status = 'processing'"), "1");
    }
    peer.set_script(events_route(0));
    SpawnedServer healthy(sandbox.path(), data, kServer);
    ASSERT_TRUE(healthy.serving());
    DataFile db(data / "vavarazi.db");
    db.exec("PRAGMA busy_timeout=5000");
    std::string left;
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      left = db.text("SELECT COUNT(*) FROM cloud_sync_outbox WHERE status <> 'synced'");
      if (left == "0") break;
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(left, "0");
    EXPECT_EQ(db.text("SELECT COUNT(*) FROM cloud_sync_outbox"), std::to_string(kEvents));
    std::set<std::string> accepted;
    for (const auto& r : peer.requests())
      if (r.path == "/v1/events") accepted.insert(nlohmann::json::parse(r.body)["event_id"].get<std::string>());
    std::set<std::string> expected;
    for (int i = 0; i < kEvents; ++i) expected.insert("crash-" + std::to_string(i));
    EXPECT_EQ(accepted, expected);
  }
}

}  // namespace
}  // namespace vz::test
#endif
