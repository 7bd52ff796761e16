// A till sale of 10 chosen-batch cash lines on a catalogue of 20,000 products with 3 batches each:
// `create_sale` through the dispatcher against the same rows (counter to outbox) written by bare
// prepared statements in one transaction, same run. Prints sales per second for both.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/random.h"
#include "test_app.h"

namespace {

using namespace vz;

// Times whole sales on one shared database, first through the command and then as a fixed script
// of prepared statements. Each iteration draws ten products and one batch of each with the clock
// stopped, then writes one sale. Both sides use the fixture's tenant, branch, open session and
// random stream, and both add rows and take stock for good, so the tables grow while the
// benchmarks run. The script has to keep writing what the command writes, or the ratio compares
// different work.
constexpr int kProducts = 20000;
constexpr int kLines = 10;

// The constructor's order matters: products, then their batches, then sign-in, then the cash
// session that the sales are booked on.
struct Fixture {
  test::TestApp app;
  std::string tenant, branch, session;
  std::mt19937 rng{42};
  Fixture() {
    tenant = app.tenant_id();
    branch = app.branch_id();
    test::exec_sql(app.db(), "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                 std::to_string(kProducts - 1) +
                                 ") INSERT INTO products (id, tenant_id, trade_name, sale_price) SELECT 'bp-' || i, '" +
                                 tenant + "', 'Bench ' || i, 1000 FROM n");
    // Batch i belongs to product i / 3, so product p owns bb-3p to bb-(3p+2). Batch 20 goes to
    // bp-6 and expires on 2099-01-03. The stock of 100000000 is far more than a run can sell, so
    // no sale fails for lack of it.
    test::exec_sql(app.db(), "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                 std::to_string(3 * kProducts - 1) +
                                 ") INSERT INTO batches (id, tenant_id, product_id, location_id, expiry_date, "
                                 "quantity_received, quantity_current, unit_cost) SELECT 'bb-' || i, '" +
                                 tenant +
                                 "', 'bp-' || (i / 3), 'loc-shelf', '2099-01-0' || (1 + i % 3), 100000000, "
                                 "100000000, 100 FROM n");
    app.sign_in();
    auto r = app.dispatcher().call("open_session", test::Json{{"tenantId", tenant},
                                                              {"branchId", branch},
                                                              {"userId", "user-admin"},
                                                              {"accountId", "acct-main-cash"},
                                                              {"openingCash", 0}}
                                                       .dump());
    session = r && r->ok ? r->value()["id"].get<std::string>() : "";
  }
  // Yields 0 to 19999, exactly the numbers the product ids were made with.
  int product() { return static_cast<int>(rng() % kProducts); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CreateSale(benchmark::State& st) {
  auto& f = fixture();
  for (auto _ : st) {
    // Drawing lines and building the JSON is the benchmark's own work, so the clock stands still
    // until the text is ready.
    st.PauseTiming();
    test::Json items = test::Json::array();
    for (int i = 0; i < kLines; ++i) {
      const int p = f.product();
      // The batch number must be one of the product's own three: for p = 6 and a remainder of 2 it
      // is 3 x 6 + 2 = 20. Ten lines at 1000 make the 10000 passed as amountPaid, so the sale is
      // paid in full.
      items.push_back({{"product_id", "bp-" + std::to_string(p)},
                       {"batch_id", "bb-" + std::to_string(3 * p + static_cast<int>(f.rng() % 3))},
                       {"quantity", 1},
                       {"unit_price", 1000},
                       {"unit_cost", 100}});
    }
    const std::string args =
        test::Json{{"tenantId", f.tenant},      {"branchId", f.branch},    {"sessionId", f.session},
                   {"cashierId", "user-admin"}, {"paymentMethod", "cash"}, {"amountPaid", 1000 * kLines},
                   {"items", std::move(items)}}
            .dump();
    st.ResumeTiming();
    auto r = f.app.dispatcher().call("create_sale", args);
    if (!r || !r->ok) st.SkipWithError(r ? r->value().dump().c_str() : "no answer");
  }
}

// The rows one such sale writes, straight through prepared statements, in one transaction: the real
// limit of a sale, whatever number of commits the command itself makes.
struct Bare {
  sqlite3* db;
  // Positions follow the sql array below: s[0] raises the counter, s[3] to s[5] run once per line,
  // s[12] writes the outbox row. A text inserted in the middle shifts each index after it in
  // sale().
  std::vector<sqlite3_stmt*> s;
  explicit Bare(sqlite3* c) : db(c) {
    const char* sql[] = {
        "UPDATE sequence_counters SET last_value = last_value + 1 WHERE tenant_id = ?1 AND counter_name = "
        "'sale_number'",
        "SELECT prefix, last_value FROM sequence_counters WHERE tenant_id = ?1 AND counter_name = 'sale_number'",
        "INSERT INTO sales (id, tenant_id, branch_id, sale_number, session_id, cashier_id, subtotal, total, "
        "amount_paid, payment_method, payment_status) VALUES (?1, ?2, ?3, ?4, ?5, 'user-admin', ?6, ?6, ?6, 'cash', "
        "'paid')",
        "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, unit_cost, "
        "subtotal) VALUES (?1, ?2, ?3, ?4, ?5, 1, 1000, 100, 1000)",
        "UPDATE batches SET quantity_current = quantity_current - 1, updated_at = "
        "strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1 AND tenant_id = ?2 AND quantity_current >= 1 "
        "RETURNING quantity_current",
        "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, quantity_change, "
        "quantity_before, quantity_after, reference_type, reference_id, created_by) VALUES (?1, ?2, ?3, ?4, ?5, "
        "'sell', -1, ?6, ?7, 'sale', ?8, 'user-admin')",
        "INSERT INTO sale_payments (id, tenant_id, sale_id, payment_method, amount) VALUES (?1, ?2, ?3, 'cash', ?4)",
        "SELECT current_balance FROM accounts WHERE id = 'acct-main-cash' AND tenant_id = ?1",
        "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, amount, "
        "balance_before, balance_after, reference_type, reference_id, created_by) VALUES (?1, ?2, 'acct-main-cash', "
        "'sale_income', 'in', ?3, ?4, ?5, 'sale', ?6, 'user-admin')",
        "UPDATE accounts SET current_balance = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = "
        "'acct-main-cash' AND tenant_id = ?2",
        "UPDATE pos_sessions SET total_sales = total_sales + ?2, sales_count = sales_count + 1, expected_cash = "
        "expected_cash + ?2 WHERE id = ?1",
        "INSERT INTO audit_log (id, tenant_id, user_id, action, entity_type, entity_id) VALUES (?1, ?2, "
        "'user-admin', 'create', 'sale', ?3)",
        "INSERT INTO cloud_sync_outbox (id, tenant_id, event_type, entity_type, entity_id, payload_json) VALUES (?1, "
        "?2, 'refresh_request', 'owner_dashboard', 'owner_dashboard', '{}')",
    };
    for (const char* q : sql) {
      sqlite3_stmt* p = nullptr;
      // Compiled once and kept for the whole benchmark, which the persistent flag tells SQLite. A
      // failed text is reported but still takes its place in s, so the positions after it hold.
      if (sqlite3_prepare_v3(db, q, -1, SQLITE_PREPARE_PERSISTENT, &p, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "bare: %s\n", sqlite3_errmsg(db));
      s.push_back(p);
    }
  }
  ~Bare() {
    for (auto* p : s) sqlite3_finalize(p);
  }
  // SQLITE_TRANSIENT makes SQLite copy the text. That is needed because many callers pass a
  // temporary, such as a new id, which is gone before the statement is stepped.
  static void text(sqlite3_stmt* p, int i, const std::string& v) {
    sqlite3_bind_text(p, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  // Steps to the end and resets, so the statement can be bound again. A reset keeps old bindings,
  // so each use has to bind all of its parameters anew.
  void run(sqlite3_stmt* p) {
    while (sqlite3_step(p) == SQLITE_ROW) {}
    sqlite3_reset(p);
  }
  // Both vectors need at least kLines entries, and batches[i] has to belong to products[i].
  void sale(Fixture& f, const std::vector<int>& products, const std::vector<int>& batches) {
    // IMMEDIATE takes the write lock at the start, so the counter and balance read below cannot
    // change before they are written back.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    text(s[0], 1, f.tenant);
    run(s[0]);
    text(s[1], 1, f.tenant);
    sqlite3_step(s[1]);
    // The counter was raised first, so this reads the new value: 41 becomes 42 and the sale is
    // SAL-42. Column values are valid only until the reset, hence the copy before it.
    const std::string number = "SAL-" + std::to_string(sqlite3_column_int64(s[1], 1));
    sqlite3_reset(s[1]);
    const std::string sale = new_uuid_v4();
    text(s[2], 1, sale), text(s[2], 2, f.tenant), text(s[2], 3, f.branch), text(s[2], 4, number),
        text(s[2], 5, f.session), sqlite3_bind_int64(s[2], 6, 1000 * kLines);
    run(s[2]);
    for (int i = 0; i < kLines; ++i) {
      const std::string pid = "bp-" + std::to_string(products[i]), bid = "bb-" + std::to_string(batches[i]);
      text(s[3], 1, new_uuid_v4()), text(s[3], 2, f.tenant), text(s[3], 3, sale), text(s[3], 4, pid),
          text(s[3], 5, bid);
      run(s[3]);
      text(s[4], 1, bid), text(s[4], 2, f.tenant);
      // One step is enough: SQLite makes all changes of an UPDATE with RETURNING before it hands
      // out the first row.
      sqlite3_step(s[4]);
      const std::int64_t after = sqlite3_column_int64(s[4], 0);
      sqlite3_reset(s[4]);
      // The stock before the sale is worked out from the returned value, as each line takes one
      // piece: 99999999 after means 100000000 before.
      text(s[5], 1, new_uuid_v4()), text(s[5], 2, f.tenant), text(s[5], 3, f.branch), text(s[5], 4, pid),
          text(s[5], 5, bid), sqlite3_bind_int64(s[5], 6, after + 1), sqlite3_bind_int64(s[5], 7, after),
          text(s[5], 8, sale);
      run(s[5]);
    }
    text(s[6], 1, new_uuid_v4()), text(s[6], 2, f.tenant), text(s[6], 3, sale),
        sqlite3_bind_int64(s[6], 4, 1000 * kLines);
    run(s[6]);
    text(s[7], 1, f.tenant);
    sqlite3_step(s[7]);
    // Kept for three uses: the balance before, the balance after and the account's new value. The
    // sale adds 1000 x 10 = 10000.
    const std::int64_t before = sqlite3_column_int64(s[7], 0);
    sqlite3_reset(s[7]);
    text(s[8], 1, new_uuid_v4()), text(s[8], 2, f.tenant), sqlite3_bind_int64(s[8], 3, 1000 * kLines),
        sqlite3_bind_int64(s[8], 4, before), sqlite3_bind_int64(s[8], 5, before + 1000 * kLines), text(s[8], 6, sale);
    run(s[8]);
    // Writes the computed balance rather than adding in SQL, so it must stay in the same
    // transaction as the read.
    sqlite3_bind_int64(s[9], 1, before + 1000 * kLines), text(s[9], 2, f.tenant);
    run(s[9]);
    // ?2 is used twice in the text and raises both total_sales and expected_cash, as the whole
    // sale is cash.
    text(s[10], 1, f.session), sqlite3_bind_int64(s[10], 2, 1000 * kLines);
    run(s[10]);
    text(s[11], 1, new_uuid_v4()), text(s[11], 2, f.tenant), text(s[11], 3, sale);
    run(s[11]);
    text(s[12], 1, new_uuid_v4()), text(s[12], 2, f.tenant);
    run(s[12]);
    // Makes the whole sale durable at once; a commit per statement would measure mostly syncing.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

void BM_BareSale(benchmark::State& st) {
  auto& f = fixture();
  auto guard = f.app.db().lock();
  // Declared after guard and so destroyed before it: the statements are finalized while the
  // connection is still locked.
  Bare bare((*guard)->raw());
  std::vector<int> products(kLines), batches(kLines);
  for (auto _ : st) {
    st.PauseTiming();
    for (int i = 0; i < kLines; ++i) {
      products[i] = f.product();
      // The same rule as on the command side, so both write to batches spread over the whole
      // catalogue.
      batches[i] = 3 * products[i] + static_cast<int>(f.rng() % 3);
    }
    st.ResumeTiming();
    bare.sale(f, products, batches);
  }
}

BENCHMARK(BM_CreateSale)->MinWarmUpTime(0.5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSale)->MinWarmUpTime(0.5)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  // The time is taken as microseconds, the unit registered above: 2000 gives 1e6 / 2000 = 500
  // sales per second. A benchmark left out by a filter shows as 0.
  const double command = times.real.count("BM_CreateSale") ? 1e6 / times.real.at("BM_CreateSale") : 0;
  const double bare = times.real.count("BM_BareSale") ? 1e6 / times.real.at("BM_BareSale") : 0;
  std::printf("create_sale: %.0f sales/s, bare statements: %.0f sales/s\n", command, bare);
  vz::bench::print_ratio("create_sale/bare statements", times.ratio("BM_CreateSale", "BM_BareSale"), 2);
  // Real time is mostly the COMMIT's sync on both sides; CPU time shows what the command itself adds.
  const double cpu = times.cpu_ratio("BM_CreateSale", "BM_BareSale");
  // Printed only when there is a positive ratio to show.
  if (cpu > 0) std::printf("create_sale/bare statements, CPU time: %.2fx\n", cpu);
  return 0;
}
