// The real program stopped (SIGKILL, then SIGTERM) while it delivers the outbox to a slow peer:
// after a restart against a healthy peer every event is delivered, the one cut short included,
// under the id it always had. The outbox thread's shortest interval is 15 s, so the row that was in
// flight waits for the second cycle after the restart.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "peer_script.h"
#include "test_app.h"

#ifndef VZ_APP_BINARY
TEST(CloudSyncCrash, NeedsTheProgram) { GTEST_SKIP() << "built without the shell"; }
#else
#include <sqlite3.h>

namespace vz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `vavarazi --serve 127.0.0.1:0 --data-dir <data>`, started and waited for until it serves.
class Server {
 public:
  Server(const fs::path& sandbox, const fs::path& data) {
    static int n = 0;
    const fs::path out = sandbox / ("out-" + std::to_string(++n));
    fs::create_directories(sandbox / "home");
    fs::create_directories(sandbox / "run");
    ::chmod((sandbox / "run").c_str(), 0700);
    std::vector<std::string> argv{VZ_APP_BINARY, "--serve", "127.0.0.1:0", "--data-dir", data.string()};
    std::vector<std::string> envv{"HOME=" + (sandbox / "home").string(),
                                  "XDG_RUNTIME_DIR=" + (sandbox / "run").string(),
                                  "PATH=/usr/bin:/bin",
                                  "QEV_INITIAL_ADMIN_PASSWORD=crash-pw-1",
                                  "QEV_OWNER_SYNC_INTERVAL_SECONDS=15",
                                  "ASAN_OPTIONS=detect_leaks=0"};
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : envv) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    for (auto until = std::chrono::steady_clock::now() + 60s; pid_ > 0 && std::chrono::steady_clock::now() < until;) {
      if (slurp(out).starts_with("serving ")) {
        serving_ = true;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  ~Server() { stop(SIGKILL); }
  bool serving() const { return serving_; }
  void stop(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool serving_ = false;
};

class File {
 public:
  explicit File(const fs::path& db) { sqlite3_open(db.c_str(), &db_); }
  ~File() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (err ? err : "");
      sqlite3_free(err);
    }
  }
  std::string text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::string v;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
        sqlite3_column_text(s, 0))
      v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return v;
  }

 private:
  sqlite3* db_ = nullptr;
};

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
      Server first(sandbox.path(), data);
      ASSERT_TRUE(first.serving());
    }  // creates and seeds the database
    PeerServer peer{events_route(1000)};
    constexpr int kEvents = 200;
    {
      File db(data / "vavarazi.db");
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
      Server slow(sandbox.path(), data);
      ASSERT_TRUE(slow.serving());
      for (auto until = std::chrono::steady_clock::now() + 60s;
           event_count(peer) < 3 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
      ASSERT_GE(event_count(peer), 3u);
      slow.stop(sig);
    }
    {
      File db(data / "vavarazi.db");
      EXPECT_EQ(db.text("SELECT COUNT(*) FROM cloud_sync_outbox WHERE status = 'processing'"), "1");
    }
    peer.set_script(events_route(0));
    Server healthy(sandbox.path(), data);
    ASSERT_TRUE(healthy.serving());
    File db(data / "vavarazi.db");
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
