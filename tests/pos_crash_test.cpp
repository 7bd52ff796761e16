// The real program killed in the middle of a burst of sales: after the restart every answered sale
// is there whole, no sale is there in part, and the numbers and the stock still add up.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "kept_totals_check.h"
#include "test_app.h"

#ifndef VZ_APP_BINARY
// Without the program's path compiled in, this lone skipped test stands in, so the suite reports
// the gap instead of silently losing the crash test.
TEST(PosCrash, NeedsTheProgram) { GTEST_SKIP() << "built without the shell"; }
#else
#include "spawned_server.h"

namespace vz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "pos-crash-pw1";

// Each start below gets the same environment, and the login further down relies on the admin
// password set here.
const SpawnOptions kServer{.env = {std::string{"QEV_INITIAL_ADMIN_PASSWORD="} + kPassword}};

// Three servers run in turn on one data directory: the first creates the file and tells its ids,
// the second is killed under load, the third opens what the kill left. The test opens the database
// itself only between or after them, never beside a running server.
TEST(PosCrash, EveryAnsweredSaleSurvivesWholeAndNoneInPart) {
  TempDir sandbox;
  const fs::path data = sandbox.path() / "data";
  std::string tenant, branch;
  {
    SpawnedServer first(sandbox.path(), data, kServer);
    ASSERT_GT(first.port(), 0);
    auto [status, ids] = first.invoke("get_db_tenant_id", Json::object());
    ASSERT_EQ(status, 200);
    tenant = ids["tenant_id"];
    branch = ids["branch_id"];
  }
  {
    DataFile f(data / "vavarazi.db");
    f.exec(
        "INSERT INTO batches (id, tenant_id, product_id, location_id, expiry_date, quantity_received, "
        "quantity_current, unit_cost) VALUES ('crash-batch', '" +
        tenant +
        "', 'prod-1', 'loc-shelf', "
        "'2099-01-01', 100000, 100000, 10)");
    // The movement matches the batch's opening quantity, because the end of the test expects the
    // movements of this batch to sum to what is left in it. Without this row that sum would be
    // short by 100000.
    f.exec(
        "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
        "quantity_change, quantity_before, quantity_after, created_by) VALUES ('crash-receive', '" +
        tenant + "', '" + branch + "', 'prod-1', 'crash-batch', 'receive', 100000, 0, 100000, 'user-admin')");
  }
  std::set<std::string> answered;
  {
    SpawnedServer server(sandbox.path(), data, kServer);
    ASSERT_GT(server.port(), 0);
    ASSERT_EQ(server.invoke("login", Json{{"username", "admin"}, {"password", kPassword}, {"tenantId", tenant}}).first,
              200);
    auto [status, session] = server.invoke("open_session", Json{{"tenantId", tenant},
                                                                {"branchId", branch},
                                                                {"userId", "user-admin"},
                                                                {"accountId", "acct-main-cash"},
                                                                {"openingCash", 0}});
    ASSERT_EQ(status, 200) << session.dump();
    // One line names its batch and the other leaves the choice to the program. Together they sell
    // 1 + 2 = 3 units for 3 * 15000 = 45000, paid exactly; the checks after the restart repeat 3
    // and 45000, so change them together.
    const Json sale = {
        {"tenantId", tenant},
        {"branchId", branch},
        {"sessionId", session["id"]},
        {"cashierId", "user-admin"},
        {"paymentMethod", "cash"},
        {"amountPaid", 45000},
        {"items",
         Json::array({{{"product_id", "prod-1"},
                       {"batch_id", "crash-batch"},
                       {"quantity", 1},
                       {"unit_price", 15000},
                       {"unit_cost", 10}},
                      {{"product_id", "prod-1"}, {"quantity", 2}, {"unit_price", 15000}, {"unit_cost", 10}}})}};
    // Guards both the refusal and the answered ids, which the four tills write while the main
    // thread polls them. The stop flag is read outside the lock and is atomic for that reason.
    std::mutex m;
    std::string refusal;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
      clients.emplace_back([&] {
        while (!stop) {
          auto [st, answer] = server.invoke("create_sale", sale);
          if (st != 200) {
            // A refusal ends this till and the test says why; a lost connection is the kill itself.
            std::lock_guard lock(m);
            if (st > 0 && refusal.empty()) refusal = answer.dump();
            return;
          }
          std::lock_guard lock(m);
          // An id is kept only once its answer has arrived. A sale stored just before the kill can
          // therefore be in the file and missing here, which is why the stored count may exceed
          // this set.
          answered.insert(answer["id"].get<std::string>());
        }
      });
    // The deadline keeps a stalled server from hanging the test; too few answers then fail the
    // count check below.
    for (auto until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;) {
      {
        std::lock_guard lock(m);
        if (answered.size() >= 50 || !refusal.empty()) break;
      }
      std::this_thread::sleep_for(1ms);
    }
    // The kill comes before the stop flag, so the tills are still sending when the program dies.
    // The other order would let them finish their requests first.
    server.kill9();
    stop = true;
    // The threads use the server and the locals by reference, so they must end before this scope
    // does. No ASSERT stands between their start and this join, since its early return would
    // destroy joinable threads and terminate the process.
    for (auto& t : clients) t.join();
    ASSERT_EQ(refusal, "");
  }
  ASSERT_GE(answered.size(), 50u);

  SpawnedServer again(sandbox.path(), data, kServer);  // recovers the journal as a restart would
  ASSERT_GT(again.port(), 0);
  again.kill9();
  DataFile f(data / "vavarazi.db");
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
                  "sale_id = s.id AND amount = 45000) != 1 OR (SELECT COUNT(*) FROM account_transactions WHERE "
                  "reference_id = s.id AND amount = 45000) != 1"),
            0);
  // The query above starts from the sales, so it can't see lines or movements whose sale is
  // absent; these two look from the other side.
  EXPECT_EQ(f.i64("SELECT COUNT(*) FROM sale_items WHERE sale_id NOT IN (SELECT id FROM sales)"), 0);
  EXPECT_EQ(f.i64("SELECT COUNT(*) FROM stock_movements WHERE movement_type = 'sell' AND reference_id NOT IN "
                  "(SELECT id FROM sales)"),
            0);
  EXPECT_EQ(f.i64("SELECT COUNT(DISTINCT sale_number) FROM sales"), sales);
  // The number follows a four-character prefix. With 60 sales, 60 distinct numbers and a highest
  // of 60 mean that numbering from 1 left no gap.
  EXPECT_EQ(f.i64("SELECT MAX(CAST(substr(sale_number, 5) AS INTEGER)) FROM sales"), sales);
  // A counter saved apart from its sale could run ahead when the kill fell between the two.
  EXPECT_EQ(f.i64("SELECT last_value FROM sequence_counters WHERE counter_name = 'sale_number'"), sales);
  EXPECT_EQ(f.i64("SELECT total_sales FROM pos_sessions"), 45000 * sales);
  // Equal to the sales alone because the session was opened with no cash.
  EXPECT_EQ(f.i64("SELECT expected_cash FROM pos_sessions"), 45000 * sales);
  EXPECT_EQ(f.i64("SELECT current_balance FROM accounts WHERE id = 'acct-main-cash'"), 45000 * sales);
  const std::int64_t left = f.i64("SELECT quantity_current FROM batches WHERE id = 'crash-batch'");
  // With 60 sales, 100000 - 180 = 99820. This also requires the line without a batch to have drawn
  // its 2 units from this one.
  EXPECT_EQ(left, 100000 - 3 * sales);
  EXPECT_EQ(f.i64("SELECT SUM(quantity_change) FROM stock_movements WHERE batch_id = 'crash-batch'"), left);
  EXPECT_EQ(f.i64(kStockTotalsDrift), 0) << "kept stock totals";
  EXPECT_EQ(f.i64(kSalesTotalsDrift), 0) << "kept sales totals";
  EXPECT_EQ(f.i64(kProductSalesTotalsDrift), 0) << "kept sales by product";
  EXPECT_EQ(f.i64("SELECT SUM(sales_count) FROM sales_totals"), sales);
  EXPECT_EQ(f.i64("SELECT active_qty FROM stock_totals WHERE product_id = 'prod-1' AND location_id = 'loc-shelf'"),
            f.i64("SELECT SUM(quantity_current) FROM batches WHERE product_id = 'prod-1' AND location_id = 'loc-shelf'"
                  " AND status = 'active' AND deleted_at IS NULL"));
}

}  // namespace
}  // namespace vz::test
#endif
