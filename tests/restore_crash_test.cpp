// The real program killed at random points of a confirmed restore: afterwards the data file is
// whole and holds either the old data or the backup's, never a mix. VZ_RESTORE_MB sets the size of
// the database (default 2; the full check is 100).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "test_app.h"

#ifndef VZ_APP_BINARY
TEST(RestoreCrash, NeedsTheProgram) { GTEST_SKIP() << "built without the shell"; }
#else
#include <httplib.h>
#include <sqlite3.h>

namespace vz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "restore-crash-pw1";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `vavarazi --serve 127.0.0.1:0 --data-dir <data>`, killed with SIGKILL at the end.
class Server {
 public:
  Server(const fs::path& sandbox, const fs::path& data) : out_(sandbox / "out") {
    fs::create_directories(sandbox / "home");
    fs::create_directories(sandbox / "run");
    ::chmod((sandbox / "run").c_str(), 0700);
    std::vector<std::string> argv{VZ_APP_BINARY, "--serve", "127.0.0.1:0", "--data-dir", data.string()};
    std::vector<std::string> envv{
        "HOME=" + (sandbox / "home").string(), "XDG_RUNTIME_DIR=" + (sandbox / "run").string(), "PATH=/usr/bin:/bin",
        "ASAN_OPTIONS=detect_leaks=0", std::string{"QEV_INITIAL_ADMIN_PASSWORD="} + kPassword};
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : envv) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    static const std::regex re(R"(^serving http://127\.0\.0\.1:(\d+)/(\?token=([0-9a-f]{64}))?$)");
    for (auto until = std::chrono::steady_clock::now() + 60s; pid_ > 0 && std::chrono::steady_clock::now() < until;) {
      const std::string out = slurp(out_);
      if (auto nl = out.find('\n'); nl != std::string::npos) {
        std::smatch m;
        const std::string line = out.substr(0, nl);
        if (std::regex_match(line, m, re)) {
          port_ = std::stoi(m[1]);
          token_ = m[3];
        }
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  ~Server() { kill9(); }
  void kill9() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port() const { return port_; }
  std::pair<int, Json> invoke(const std::string& name, const Json& args) const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(120, 0);
    auto res = c.Post(("/invoke/" + name).c_str(), {{"X-Bridge-Token", token_}}, args.dump(), "application/json");
    if (!res) return {0, nullptr};
    return {res->status, Json::parse(res->body, nullptr, false)};
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (err ? err : "");
    sqlite3_free(err);
  }
}
std::string text(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  std::string v;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
      sqlite3_column_text(s, 0))
    v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  return v;
}

// A digest of what the restore replaces: the tenant's name, and the filler's count and sum.
std::string fingerprint(sqlite3* db) {
  return text(db,
              "SELECT (SELECT name FROM tenants) || '|' || (SELECT COUNT(*) FROM crash_fill) || '|' || "
              "(SELECT total(length(b) + k) FROM crash_fill) || '|' || (SELECT COUNT(*) FROM branches)");
}

TEST(RestoreCrash, KilledAnywhereLeavesTheOldDataOrTheBackup) {
  const char* mb_env = std::getenv("VZ_RESTORE_MB");
  const int mb = mb_env ? std::max(1, std::atoi(mb_env)) : 2;
  TempDir sandbox;
  const fs::path pristine = sandbox.path() / "pristine";
  std::string tenant;
  {
    Server first(sandbox.path(), pristine);
    ASSERT_GT(first.port(), 0);
    auto [status, ids] = first.invoke("get_db_tenant_id", Json::object());
    ASSERT_EQ(status, 200);
    tenant = ids["tenant_id"];
  }
  // The backup's state, then the old (live) state that differs from it in every part.
  std::string backup_print, old_print;
  fs::create_directories(pristine / "backups");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((pristine / "vavarazi.db").c_str(), &db), SQLITE_OK);
    exec(db, "CREATE TABLE crash_fill (k INTEGER PRIMARY KEY, b BLOB)");
    exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(mb * 256) +
                 ") INSERT INTO crash_fill (b) SELECT randomblob(4000) FROM n");
    exec(db, "UPDATE tenants SET name = 'Backup state'");
    exec(db, "VACUUM INTO '" + (pristine / "backups" / "crash.db").string() + "'");
    backup_print = fingerprint(db);
    exec(db,
         "UPDATE tenants SET name = 'Old state'; DELETE FROM crash_fill WHERE k % 3 = 0; "
         "INSERT INTO branches (id, tenant_id, name) SELECT 'b-old', id, 'Old' FROM tenants");
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    old_print = fingerprint(db);
    sqlite3_close(db);
  }
  ASSERT_NE(backup_print, old_print);

  // Round 0 runs to the end and measures; the others are killed at random points within that time.
  std::mt19937 rng(std::random_device{}());
  std::chrono::milliseconds span{0};
  int olds = 0, news = 0;
  for (int round = 0; round <= 8; ++round) {
    SCOPED_TRACE(round);
    const fs::path box = sandbox.path() / ("round-" + std::to_string(round));
    const fs::path data = box / "data";
    fs::create_directories(box);
    fs::copy(pristine, data, fs::copy_options::recursive);
    {
      sqlite3* db = nullptr;
      sqlite3_open((data / "vavarazi.db").c_str(), &db);
      exec(db, "INSERT INTO backup_log (id, tenant_id, backup_type, file_path, status, started_at) VALUES ('crash', '" +
                   tenant + "', 'local', '" + (data / "backups" / "crash.db").string() + "', 'completed', 's')");
      sqlite3_close(db);
    }
    {
      Server server(box, data);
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
      } else {
        std::thread client([&] { (void)server.invoke("restore_from_local", args); });
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::uniform_int_distribution<std::int64_t>(0, span.count() + span.count() / 4)(rng)));
        server.kill9();
        client.join();
      }
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data / "vavarazi.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(text(db, "PRAGMA integrity_check"), "ok");
    const std::string now = fingerprint(db);
    sqlite3_close(db);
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
