// get_system_alerts (run under the lock every 5 minutes per window) on 50,000 products, 200,000
// batches, 20,000 supplier invoices and 5,000 instalments, beside the bare work it cannot avoid:
// one grouped pass summing the active batches per product and one pass over the batches' expiry.
// Goal: at most 3x the bare passes, and under 100 ms.
#include <cstdio>

#include <fmt/format.h>

#include "bench_support.h"
#include "test_app.h"

namespace {

using vz::test::Json;

constexpr int kProducts = 50000;
constexpr int kBatchesPerProduct = 4;
constexpr int kSuppliers = 200;
constexpr int kInvoices = 20000;
// Each instalment names the invoice with its own number, so this must not exceed kInvoices.
constexpr int kInstalments = 5000;

// Builds the app on the first call and hands back the same one afterwards. The lambda runs inside
// one transaction with the lock held, so it uses the tenant and branch ids it is given; asking the
// app for them there would take the lock again.
vz::test::TestApp& pharmacy() {
  using vz::bench::check;
  using vz::bench::insert;
  return vz::bench::filled_once<vz::test::TestApp>([](vz::db::Connection& conn, const std::string& tenant,
                                                      const std::string& branch) {
    auto product = check(
        conn.prepare("INSERT INTO products (id, tenant_id, trade_name, min_stock_level) VALUES (?1, ?2, ?3, ?4)"));
    auto batch = check(conn.prepare(
        "INSERT INTO batches (id, tenant_id, product_id, location_id, expiry_date, quantity_received, "
        "quantity_current, unit_cost, status) VALUES (?1, ?2, ?3, 'loc-shelf', date('now', ?4), 10, ?5, 700, ?6)"));
    for (int i = 0; i < kProducts; ++i) {
      const std::string n = std::to_string(i);
      insert(product, "ap-" + n, tenant, "Alert " + n, std::int64_t{i % 7});
      for (int k = 0; k < kBatchesPerProduct; ++k) {
        // Spreads expiry from 30 days ago to 369 days ahead, so expired, soon-expiring and distant
        // batches all occur. Product 0 gets -30, -17, -4 and 9 days.
        const std::string days = std::to_string((i * 7 + k * 13) % 400 - 30) + " days";
        // Three of the four batches are active, with 0 to 4 units each. Product 5 has 0 + 1 + 2 =
        // 3 active units against a minimum level of 5 % 7 = 5, so some products are short of
        // stock.
        insert(batch, "ab-" + n + "-" + std::to_string(k), tenant, "ap-" + n, days, std::int64_t{(i + k) % 5},
               k == 3 ? "depleted" : "active");
      }
    }
    auto supplier = check(conn.prepare("INSERT INTO suppliers (id, tenant_id, name) VALUES (?1, ?2, ?1)"));
    for (int s = 0; s < kSuppliers; ++s) insert(supplier, "as-" + std::to_string(s), tenant);
    auto invoice = check(conn.prepare(
        "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_date, status, payment_status, "
        "created_by) VALUES (?1, ?2, ?3, ?4, date('now', ?5), 'confirmed', ?6, 'user-admin')"));
    for (int i = 0; i < kInvoices; ++i) {
      // Invoices fall on today and the 89 days before it, 100 per supplier. Those whose number
      // divides by 3 are unpaid, which makes 6,667 of the 20,000.
      insert(invoice, "ai-" + std::to_string(i), tenant, branch, "as-" + std::to_string(i % kSuppliers),
             fmt::format("-{} days", i % 90), i % 3 ? "paid" : "unpaid");
    }
    auto instalment =
        check(conn.prepare("INSERT INTO supplier_payment_schedules (id, tenant_id, invoice_id, due_date, amount) "
                           "VALUES (?1, ?2, ?3, date('now', ?4), 100)"));
    for (int i = 0; i < kInstalments; ++i) {
      insert(instalment, "ak-" + std::to_string(i), tenant, "ai-" + std::to_string(i), fmt::format("+{} days", i % 60));
    }
  });
}

void BM_GetSystemAlerts(benchmark::State& state) {
  auto& app = pharmacy();
  const std::string args = Json{{"tenantId", app.tenant_id()}, {"branchId", app.branch_id()}}.dump();
  // Timed to the answer text; the alerts are counted once, outside the timing.
  const std::size_t alerts = app.invoke("get_system_alerts", args).value.size();
  for (auto _ : state) {
    auto answer = app.dispatcher().call("get_system_alerts", args);
    benchmark::DoNotOptimize(answer->text.json().data());
  }
  state.counters["alerts"] = static_cast<double>(alerts);
}

void BM_BarePasses(benchmark::State& state) {
  auto& app = pharmacy();
  // Read before the loop because tenant_id() takes the lock that each pass then holds.
  const std::string tenant = app.tenant_id();
  for (auto _ : state) {
    auto guard = app.db().lock();
    // Prepared inside the loop, so parsing and planning count in the time on this side.
    auto stock = (**guard).prepare(
        "SELECT product_id, SUM(quantity_current) FROM batches WHERE tenant_id = ?1 AND status = 'active' "
        "AND deleted_at IS NULL GROUP BY product_id");
    (void)stock->bind_all(tenant);
    std::int64_t sum = 0;
    while (*stock->step()) sum += *stock->i64(1);
    auto expiry = (**guard).prepare(
        "SELECT COUNT(*) FROM batches WHERE tenant_id = ?1 AND status = 'active' AND deleted_at IS NULL "
        "AND expiry_date IS NOT NULL AND quantity_current > 0 AND DATE(expiry_date) <= DATE('now', '+30 days')");
    (void)expiry->bind_all(tenant);
    (void)expiry->step();
    sum += *expiry->i64(0);
    benchmark::DoNotOptimize(sum);
  }
}

// The reporter drops the warm-up setting from the name, so main can look the times up by the plain
// function names.
BENCHMARK(BM_GetSystemAlerts)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePasses)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio("get_system_alerts / bare passes", times.ratio("BM_GetSystemAlerts", "BM_BarePasses"), 3);
  // The time is in milliseconds because the benchmark is registered with that unit. It is absent
  // when a command-line filter leaves the benchmark out, and then no goal is printed.
  if (const auto it = times.real.find("BM_GetSystemAlerts"); it != times.real.end())
    vz::bench::print_under("get_system_alerts", it->second, 100);
  benchmark::Shutdown();
  return 0;
}
