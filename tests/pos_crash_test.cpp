// The real program killed in the middle of a burst of sales: after the restart every answered sale
// is there whole, no sale is there in part, and the numbers and the stock still add up.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "test_app.h"

#ifndef VZ_APP_BINARY
TEST(PosCrash, NeedsTheProgram) { GTEST_SKIP() << "built without the shell"; }
#else
#include <httplib.h>
#include <sqlite3.h>

namespace vz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "pos-crash-pw1";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One run of `vavarazi --serve 127.0.0.1:0 --data-dir <data>`, output in files of the sandbox.
class Server {
 public:
  Server(const fs::path& sandbox, const fs::path& data) {
    static int n = 0;
    out_ = sandbox / ("out-" + std::to_string(++n));
    fs::create_directories(sandbox / "home");
    fs::create_directories(sandbox / "run", ec_);
    ::chmod((sandbox / "run").c_str(), 0700);
    std::vector<std::string> argv{VZ_APP_BINARY, "--serve", "127.0.0.1:0", "--data-dir", data.string()};
    std::vector<std::string> envv{"HOME=" + (sandbox / "home").string(),
                                  "XDG_RUNTIME_DIR=" + (sandbox / "run").string(), "PATH=/usr/bin:/bin",
                                  std::string{"QEV_INITIAL_ADMIN_PASSWORD="} + kPassword};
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

  // One command over the bridge: (HTTP status, answer).
  std::pair<int, Json> invoke(const std::string& name, const Json& args) const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    auto res = c.Post(("/invoke/" + name).c_str(), {{"X-Bridge-Token", token_}}, args.dump(), "application/json");
    if (!res) return {0, nullptr};
    return {res->status, Json::parse(res->body, nullptr, false)};
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
  fs::path out_;
  std::error_code ec_;
};

// A plain connection to the data file while no server runs.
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
  std::int64_t i64(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::int64_t v = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      v = sqlite3_column_int64(s, 0);
    else
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(s);
    return v;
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

TEST(PosCrash, EveryAnsweredSaleSurvivesWholeAndNoneInPart) {
  TempDir sandbox;
  const fs::path data = sandbox.path() / "data";
  std::string tenant, branch;
  {
    Server first(sandbox.path(), data);
    ASSERT_GT(first.port(), 0);
    auto [status, ids] = first.invoke("get_db_tenant_id", Json::object());
    ASSERT_EQ(status, 200);
    tenant = ids["tenant_id"];
    branch = ids["branch_id"];
  }
  {
    File f(data / "vavarazi.db");
    f.exec(
        "INSERT INTO batches (id, tenant_id, product_id, location_id, expiry_date, quantity_received, "
        "quantity_current, unit_cost) VALUES ('crash-batch', '" +
        tenant +
        "', 'prod-1', 'loc-shelf', "
        "'2099-01-01', 100000, 100000, 10)");
    f.exec(
        "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
        "quantity_change, quantity_before, quantity_after, created_by) VALUES ('crash-receive', '" +
        tenant + "', '" + branch + "', 'prod-1', 'crash-batch', 'receive', 100000, 0, 100000, 'user-admin')");
  }
  std::set<std::string> answered;
  {
    Server server(sandbox.path(), data);
    ASSERT_GT(server.port(), 0);
    ASSERT_EQ(server.invoke("login", Json{{"username", "admin"}, {"password", kPassword}, {"tenantId", tenant}}).first,
              200);
    auto [status, session] = server.invoke("open_session", Json{{"tenantId", tenant},
                                                                {"branchId", branch},
                                                                {"userId", "user-admin"},
                                                                {"accountId", "acct-main-cash"},
                                                                {"openingCash", 0}});
    ASSERT_EQ(status, 200) << session.dump();
    const Json sale = {
        {"tenantId", tenant},
        {"branchId", branch},
        {"sessionId", session["id"]},
        {"cashierId", "user-admin"},
        {"paymentMethod", "cash"},
        {"amountPaid", 300},
        {"items", Json::array({{{"product_id", "prod-1"},
                                {"batch_id", "crash-batch"},
                                {"quantity", 1},
                                {"unit_price", 100},
                                {"unit_cost", 10}},
                               {{"product_id", "prod-1"}, {"quantity", 2}, {"unit_price", 100}, {"unit_cost", 10}}})}};
    std::mutex m;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
      clients.emplace_back([&] {
        while (!stop) {
          auto [st, answer] = server.invoke("create_sale", sale);
          if (st != 200) return;
          std::lock_guard lock(m);
          answered.insert(answer["id"].get<std::string>());
        }
      });
    for (auto until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;) {
      {
        std::lock_guard lock(m);
        if (answered.size() >= 50) break;
      }
      std::this_thread::sleep_for(1ms);
    }
    server.kill9();
    stop = true;
    for (auto& t : clients) t.join();
  }
  ASSERT_GE(answered.size(), 50u);

  Server again(sandbox.path(), data);  // recovers the journal as a restart would
  ASSERT_GT(again.port(), 0);
  again.kill9();
  File f(data / "vavarazi.db");
  for (const auto& id : answered) {
    const std::string s = "'" + id + "'";
    EXPECT_EQ(f.i64("SELECT COUNT(*) FROM sales WHERE id = " + s + " AND deleted_at IS NULL"), 1) << id;
    EXPECT_EQ(f.i64("SELECT SUM(quantity) FROM sale_items WHERE sale_id = " + s), 3) << id;
  }
  const std::int64_t sales = f.i64("SELECT COUNT(*) FROM sales");
  EXPECT_GE(sales, static_cast<std::int64_t>(answered.size()));
  // Whole sales only: every stored sale has its lines, movements, payment, posting and session share.
  EXPECT_EQ(f.i64("SELECT COUNT(*) FROM sales s WHERE (SELECT COALESCE(SUM(quantity), 0) FROM sale_items WHERE "
                  "sale_id = s.id) != 3 OR (SELECT COALESCE(-SUM(quantity_change), 0) FROM stock_movements WHERE "
                  "reference_id = s.id AND movement_type = 'sell') != 3 OR (SELECT COUNT(*) FROM sale_payments WHERE "
                  "sale_id = s.id AND amount = 300) != 1 OR (SELECT COUNT(*) FROM account_transactions WHERE "
                  "reference_id = s.id AND amount = 300) != 1"),
            0);
  EXPECT_EQ(f.i64("SELECT COUNT(*) FROM sale_items WHERE sale_id NOT IN (SELECT id FROM sales)"), 0);
  EXPECT_EQ(f.i64("SELECT COUNT(*) FROM stock_movements WHERE movement_type = 'sell' AND reference_id NOT IN "
                  "(SELECT id FROM sales)"),
            0);
  EXPECT_EQ(f.i64("SELECT COUNT(DISTINCT sale_number) FROM sales"), sales);
  EXPECT_EQ(f.i64("SELECT MAX(CAST(substr(sale_number, 5) AS INTEGER)) FROM sales"), sales);
  EXPECT_EQ(f.i64("SELECT last_value FROM sequence_counters WHERE counter_name = 'sale_number'"), sales);
  EXPECT_EQ(f.i64("SELECT total_sales FROM pos_sessions"), 300 * sales);
  EXPECT_EQ(f.i64("SELECT expected_cash FROM pos_sessions"), 300 * sales);
  EXPECT_EQ(f.i64("SELECT current_balance FROM accounts WHERE id = 'acct-main-cash'"), 300 * sales);
  const std::int64_t left = f.i64("SELECT quantity_current FROM batches WHERE id = 'crash-batch'");
  EXPECT_EQ(left, 100000 - 3 * sales);
  EXPECT_EQ(f.i64("SELECT SUM(quantity_change) FROM stock_movements WHERE batch_id = 'crash-batch'"), left);
}

}  // namespace
}  // namespace vz::test
#endif
