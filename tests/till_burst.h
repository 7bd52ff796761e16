// Tills selling against the real program (tests/spawned_server.h) until it is killed, and the checks
// of its file after the restart: every answered sale is there whole, no sale is there half written, and
// the numbers and the stock add up. Every sale is the same: three units of prod-1 from a stocked
// batch, paid 45,000 in cash. Include it only where spawned_server.h may be included.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kept_totals_check.h"
#include "spawned_server.h"

namespace vz::test {

// A batch of prod-1 on the shelf that lasts for every sale of a burst, written while no server runs.
inline void stock_burst_batch(const std::filesystem::path& db, const std::string& tenant, const std::string& branch) {
  DataFile f(db);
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

// Signs the admin in and opens a till session: the sale every till of the burst sends, or null when
// either step was refused (the test has failed then).
inline nlohmann::ordered_json open_burst_till(const SpawnedServer& server, const std::string& password,
                                              const std::string& tenant, const std::string& branch) {
  using Json = nlohmann::ordered_json;
  const auto signed_in =
      server.invoke("login", Json{{"username", "admin"}, {"password", password}, {"tenantId", tenant}});
  EXPECT_EQ(signed_in.first, 200) << signed_in.second.dump();
  auto [status, session] = server.invoke("open_session", Json{{"tenantId", tenant},
                                                              {"branchId", branch},
                                                              {"userId", "user-admin"},
                                                              {"accountId", "acct-main-cash"},
                                                              {"openingCash", 0}});
  EXPECT_EQ(status, 200) << session.dump();
  if (signed_in.first != 200 || status != 200) return nullptr;
  return {
      {"tenantId", tenant},
      {"branchId", branch},
      {"sessionId", session["id"]},
      {"cashierId", "user-admin"},
      {"paymentMethod", "cash"},
      {"amountPaid", 45000},
      {"items", Json::array({{{"product_id", "prod-1"},
                              {"batch_id", "crash-batch"},
                              {"quantity", 1},
                              {"unit_price", 15000},
                              {"unit_cost", 10}},
                             {{"product_id", "prod-1"}, {"quantity", 2}, {"unit_price", 15000}, {"unit_cost", 10}}})}};
}

// Tills sending the sale again and again from threads of their own, until stopped or refused.
class SellingTills {
 public:
  SellingTills(const SpawnedServer& server, nlohmann::ordered_json sale, int tills = 4) {
    for (int i = 0; i < tills; ++i)
      clients_.emplace_back([this, &server, sale] {
        while (!stop_) {
          auto [st, answer] = server.invoke("create_sale", sale);
          if (st != 200) {
            // A refusal ends this till and the test says why; a lost connection is the kill itself.
            std::lock_guard lock(mu_);
            if (st > 0 && refusal_.empty()) refusal_ = answer.dump();
            return;
          }
          std::lock_guard lock(mu_);
          answered_.insert(answer["id"].get<std::string>());
        }
      });
  }
  ~SellingTills() { stop(); }

  // Waits (up to two minutes) until `count` sales are answered in all, or a till was refused.
  void wait_for(std::size_t count) const {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         std::chrono::steady_clock::now() < until;) {
      {
        std::lock_guard lock(mu_);
        if (answered_.size() >= count || !refusal_.empty()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::size_t answered_count() const {
    std::lock_guard lock(mu_);
    return answered_.size();
  }
  // After the kill: ends the tills and answers the sales they were answered, checking no refusal.
  std::set<std::string> stop() {
    stop_ = true;
    for (auto& t : clients_)
      if (t.joinable()) t.join();
    std::lock_guard lock(mu_);
    EXPECT_EQ(refusal_, "");
    return answered_;
  }

 private:
  mutable std::mutex mu_;
  std::set<std::string> answered_;
  std::string refusal_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> clients_;
};

// The file after the restart: every answered sale whole, no sale half written, and the sales, the
// session, the cash account, the batch and the kept totals agree with one another.
inline void expect_burst_kept_whole(DataFile& f, const std::set<std::string>& answered) {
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
  EXPECT_EQ(f.i64("SELECT COUNT(*) FROM sale_items WHERE sale_id NOT IN (SELECT id FROM sales)"), 0);
  EXPECT_EQ(f.i64("SELECT COUNT(*) FROM stock_movements WHERE movement_type = 'sell' AND reference_id NOT IN "
                  "(SELECT id FROM sales)"),
            0);
  EXPECT_EQ(f.i64("SELECT COUNT(DISTINCT sale_number) FROM sales"), sales);
  EXPECT_EQ(f.i64("SELECT MAX(CAST(substr(sale_number, 5) AS INTEGER)) FROM sales"), sales);
  EXPECT_EQ(f.i64("SELECT last_value FROM sequence_counters WHERE counter_name = 'sale_number'"), sales);
  EXPECT_EQ(f.i64("SELECT total_sales FROM pos_sessions"), 45000 * sales);
  EXPECT_EQ(f.i64("SELECT expected_cash FROM pos_sessions"), 45000 * sales);
  EXPECT_EQ(f.i64("SELECT current_balance FROM accounts WHERE id = 'acct-main-cash'"), 45000 * sales);
  const std::int64_t left = f.i64("SELECT quantity_current FROM batches WHERE id = 'crash-batch'");
  EXPECT_EQ(left, 100000 - 3 * sales);
  EXPECT_EQ(f.i64("SELECT SUM(quantity_change) FROM stock_movements WHERE batch_id = 'crash-batch'"), left);
  EXPECT_EQ(f.i64(kStockTotalsDrift), 0) << "kept stock totals";
  EXPECT_EQ(f.i64(kSalesTotalsDrift), 0) << "kept sales totals";
  for (const auto& k : kStockFigureChecks) EXPECT_EQ(f.i64(k.drift), 0) << k.name;
  EXPECT_EQ(f.i64(kProductSalesTotalsDrift), 0) << "kept sales by product";
  EXPECT_EQ(f.i64("SELECT SUM(sales_count) FROM sales_totals"), sales);
  EXPECT_EQ(f.i64("SELECT active_qty FROM stock_totals WHERE product_id = 'prod-1' AND location_id = 'loc-shelf'"),
            f.i64("SELECT SUM(quantity_current) FROM batches WHERE product_id = 'prod-1' AND location_id = 'loc-shelf'"
                  " AND status = 'active' AND deleted_at IS NULL"));
}

}  // namespace vz::test
