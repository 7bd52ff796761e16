// The three longest answers a user waits for, through the dispatcher up to the text that leaves the
// process: the full product list (100,000 products, two batches each), the unbounded ledger of an
// account with 200,000 postings and the statement of a customer with 100,000 entries. Each against
// the bare SELECT it wraps, stepping every row and reading every column. Goal: at most 2x.
//
// Then memory, per answer: the resident high-water mark above idle while the answer is made (goal:
// at most 2x the answer's size), and resident memory once the answer is dropped (goal: within 50 MB
// of idle).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.h"

#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "test_app.h"

namespace {

using namespace vz;

constexpr int kProducts = 100'000;
constexpr int kPostings = 200'000;
constexpr int kEntries = 100'000;
// Iterations() puts this count into the benchmark's name, so main's lookups ending in
// "/iterations:5" must change with it; otherwise the ratio comes out as 0 and is not printed.
constexpr int kIterations = 5;  // a pass takes hundreds of milliseconds: several, not the library's one

constexpr const char* kBareProducts =
    "SELECT p.id, p.tenant_id, p.barcode, p.trade_name, p.trade_name_ar, p.generic_name, p.generic_name_ar, "
    "p.category, p.unit, p.unit_id, p.enable_sub_units, p.sub_unit_id, p.sub_unit_ratio, p.sale_price, "
    "p.min_sale_price, p.last_purchase_price, p.min_stock_level, p.is_active, p.notes, p.manufacturer, "
    "p.active_ingredient, p.dosage_form, p.storage_conditions, p.is_prescription, "
    "COALESCE((SELECT SUM(b.quantity_current) FROM batches b WHERE b.product_id = p.id "
    "AND b.status = 'active' AND b.deleted_at IS NULL), 0) AS total_stock, p.created_at, p.updated_at "
    "FROM products p WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL ORDER BY p.trade_name ASC";

// Parameters are numbered rather than positional, so run_bare can bind the tenant to 1 and the
// account to 2 although ?2 comes first in the text.
constexpr const char* kBareLedger =
    "SELECT id, created_at, transaction_type, direction, amount, balance_before, balance_after, reference_type, "
    "reference_id, description FROM account_transactions WHERE account_id = ?2 AND tenant_id = ?1 "
    "ORDER BY created_at ASC";

// Sales are debits, payments and returns are credits. A return is matched to the customer through
// its sale, hence the join. The constant 0 gives each row a sixth column to read.
constexpr const char* kBareStatement =
    "SELECT row_date, row_type, description, debit, credit, 0 FROM ("
    "SELECT s.created_at AS row_date, 'sale' AS row_type, s.sale_number AS description, s.total AS debit, "
    "0 AS credit FROM sales s WHERE s.customer_id = ?2 AND s.tenant_id = ?1 AND s.deleted_at IS NULL "
    "UNION ALL "
    "SELECT p.created_at, 'payment', 'دفعة', 0, p.amount FROM customer_payments p "
    "WHERE p.customer_id = ?2 AND p.tenant_id = ?1 "
    "UNION ALL "
    "SELECT r.created_at, 'return', r.return_number, 0, r.total FROM returns r JOIN sales s ON s.id = r.sale_id "
    "WHERE s.customer_id = ?2 AND r.tenant_id = ?1 AND r.status = 'completed') ORDER BY row_date";

// Gives the opening of a statement whose table n holds i = 0 to n - 1; numbers(3) yields 0, 1 and
// 2. The caller appends the INSERT that selects from it. The argument must be at least 1, since
// row 0 is produced before the limit is tested.
std::string numbers(int n) {
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n - 1) + ") ";
}

struct Fixture {
  test::TestApp app;
  std::string tenant = app.tenant_id();
  std::string products_args, ledger_args, statement_args;

  Fixture() {
    const std::string t = "'" + tenant + "'";
    const std::string b = fmt::format("'{}'", app.branch_id());
    test::exec_sql(app.db(), "BEGIN");
    // Quotes in the names and, in two rows of three, a line break in the notes are characters that
    // JSON has to escape, so the answer includes that cost. The remaining third have NULL notes.
    test::exec_sql(app.db(),
                   numbers(kProducts) +
                       "INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, "
                       "category, unit, unit_id, sale_price, min_sale_price, manufacturer, notes) "
                       "SELECT 'ap-' || i, " +
                       t +
                       ", 'BC' || i, 'Product \"' || i || '\"', 'منتج ' || i, 'generic ' || i, 'bulk', "
                       "'Box', 'unit-box', 1000 + i % 700, 900, 'Maker', CASE i % 3 WHEN 0 THEN NULL "
                       "ELSE 'line one' || char(10) || 'line two' END FROM n");
    // Integer division gives each product two neighbouring batches, the even one active and the
    // odd one depleted. Product 7 owns batches 14 and 15, and its total stock is 14 % 10 = 4.
    test::exec_sql(app.db(), numbers(2 * kProducts) +
                                 "INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, "
                                 "quantity_current, unit_cost, status) SELECT 'ab-' || i, " +
                                 t +
                                 ", 'ap-' || (i / 2), 'loc-shelf', 10, i % 10, 700, "
                                 "CASE i % 2 WHEN 0 THEN 'active' ELSE 'depleted' END FROM n");
    // Every second posting goes to another account, so the index has work to do.
    test::exec_sql(app.db(),
                   "INSERT INTO accounts (id, tenant_id, branch_id, name, account_type) VALUES "
                   "('bench-acct', " +
                       t + ", " + b + ", 'Busy till', 'cash')");
    // Rows 2k and 2k + 1 share a time and balances but belong to different accounts. Row 6 takes
    // bench-acct from 300 to 400 at 3 * 172.8 = 518.4 seconds after the start. The 200,000 steps
    // spread each account over 400 days.
    test::exec_sql(app.db(), numbers(2 * kPostings) +
                                 "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, "
                                 "direction, amount, balance_before, balance_after, reference_type, reference_id, "
                                 "description, created_by, created_at) SELECT 'p-' || i, " +
                                 t +
                                 ", CASE i % 2 WHEN 0 THEN 'bench-acct' ELSE 'acct-main-cash' END, 'sale_income', "
                                 "'in', 100, (i / 2) * 100, (i / 2) * 100 + 100, 'sale', 's-' || i, 'بيع ' || i, "
                                 "'user-admin', strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01', '+' || ((i / 2) * 172.8) "
                                 "|| ' seconds') FROM n");
    // The heavy customer: 6 sales, 3 payments and 1 return in every 10 entries.
    test::exec_sql(app.db(), "INSERT INTO customers (id, tenant_id, name) VALUES ('heavy', " + t + ", 'heavy')");
    // This text reads i, so it only works inside a SELECT from n. Sales, payments and returns use
    // it with separate values of i, which interleaves them 37 seconds apart without ties, and the
    // statement's ORDER BY has to merge three sources.
    const std::string when = "strftime('%Y-%m-%dT%H:%M:%fZ', 1600000000 + i * 37, 'unixepoch')";
    test::exec_sql(app.db(), numbers(kEntries) +
                                 "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, customer_id, "
                                 "total, payment_method, payment_status, created_at) SELECT 'h-' || i, " +
                                 t + ", " + b +
                                 ", 'S-' || i, 'user-admin', 'heavy', 1000 + i % 500, 'credit', 'credit', " + when +
                                 " FROM n WHERE i % 10 < 6");
    test::exec_sql(app.db(), numbers(kEntries) +
                                 "INSERT INTO customer_payments (id, tenant_id, customer_id, amount, payment_method, "
                                 "account_id, created_by, created_at) SELECT 'hp-' || i, " +
                                 t + ", 'heavy', 300, 'cash', 'acct-main-cash', 'user-admin', " + when +
                                 " FROM n WHERE i % 10 BETWEEN 6 AND 8");
    // A return, with remainder 9, points at the sale nine numbers lower: return hr-19 refers to
    // sale h-10. That sale has remainder 0, so it exists and was inserted above.
    test::exec_sql(app.db(), numbers(kEntries) +
                                 "INSERT INTO returns (id, tenant_id, branch_id, return_number, sale_id, total, "
                                 "created_by, created_at) SELECT 'hr-' || i, " +
                                 t + ", " + b + ", 'R-' || i, 'h-' || (i - 9), 100, 'user-admin', " + when +
                                 " FROM n WHERE i % 10 = 9");
    // No ANALYZE: a pharmacy's file has no planner statistics.
    test::exec_sql(app.db(), "COMMIT");
    products_args = test::Json{{"tenantId", tenant}}.dump();
    ledger_args = test::Json{{"tenantId", tenant}, {"accountId", "bench-acct"}}.dump();
    statement_args = test::Json{{"tenantId", tenant}, {"customerId", "heavy"}}.dump();
  }
};

// Built on first use. The command benchmarks and run_bare reach it before their timed loop starts,
// so the fill is not timed.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void run_command(benchmark::State& st, const char* name, const std::string& args) {
  auto& f = fixture();
  std::size_t bytes = 0;
  (void)f.app.dispatcher().call(name, args);  // warm: a fixed count of iterations has no warm-up of its own
  for (auto _ : st) {
    auto answer = f.app.dispatcher().call(name, args);
    // An errored run is left out of the collected times, so its ratio is not printed instead of
    // being computed from a refusal.
    if (!answer || !answer->ok) {
      st.SkipWithError("the command refused");
      return;
    }
    bytes = answer->text.json().size();
    benchmark::DoNotOptimize(answer->text.json().data());
  }
  st.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void run_bare(benchmark::State& st, const char* sql, const char* second) {
  auto& f = fixture();
  // The fixture is fetched first because building it needs the lock. The lock is then held across
  // the passes, so taking it is not in the bare time.
  auto guard = f.app.db().lock();
  sqlite3* conn = (*guard)->raw();
  std::size_t rows = 0;
  for (auto _ : st) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(conn, sql, -1, &s, nullptr);
    // SQLITE_STATIC makes SQLite keep the pointer without copying. The tenant lives in the fixture
    // and the second value is a string literal, so both outlast the statement.
    sqlite3_bind_text(s, 1, f.tenant.c_str(), -1, SQLITE_STATIC);
    if (second) sqlite3_bind_text(s, 2, second, -1, SQLITE_STATIC);
    rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0, n = sqlite3_column_count(s); c < n; ++c) {
        // The type is asked before the value is read, because a conversion by a read may change
        // what it reports. Non-integers, NULL included, go through the text call.
        if (sqlite3_column_type(s, c) == SQLITE_INTEGER)
          benchmark::DoNotOptimize(sqlite3_column_int64(s, c));
        else
          benchmark::DoNotOptimize(sqlite3_column_text(s, c));
      }
      ++rows;
    }
    sqlite3_finalize(s);
  }
  st.counters["rows"] = static_cast<double>(rows);
}

void BM_Products(benchmark::State& st) { run_command(st, "get_products", fixture().products_args); }
void BM_BareProducts(benchmark::State& st) { run_bare(st, kBareProducts, nullptr); }
void BM_Ledger(benchmark::State& st) { run_command(st, "get_account_ledger", fixture().ledger_args); }
void BM_BareLedger(benchmark::State& st) { run_bare(st, kBareLedger, "bench-acct"); }
void BM_Statement(benchmark::State& st) { run_command(st, "get_customer_statement", fixture().statement_args); }
void BM_BareStatement(benchmark::State& st) { run_bare(st, kBareStatement, "heavy"); }
BENCHMARK(BM_Products)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareProducts)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ledger)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLedger)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Statement)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStatement)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double status_mb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return -1;
}

// Restarts the high-water mark at the current resident size.
bool reset_peak() {
  // If the file cannot be opened or the write is refused, the flush fails and the result is false;
  // report_memory then leaves the peak out.
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out.flush());
}

void report_memory(const char* name, const std::string& args) {
  auto& f = fixture();
  ::malloc_trim(0);
  const double idle = status_mb("VmRSS");
  const bool peak_known = reset_peak();
  double answer_mb = 0;
  {
    // The inner block destroys the answer before resident memory is read again. The high-water
    // mark outlives it, so the peak can be read afterwards.
    auto answer = f.app.dispatcher().call(name, args);
    if (!answer || !answer->ok) {
      std::printf("%s: refused\n", name);
      return;
    }
    answer_mb = static_cast<double>(answer->text.json().size()) / (1024.0 * 1024.0);
  }
  // With 300 MB idle, a mark of 340 MB and a 25 MB answer, the peak added is 40 MB, printed as
  // 1.60x.
  const double peak = status_mb("VmHWM") - idle;
  // Memory goes back once long answers stop for half a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const double after = status_mb("VmRSS") - idle;
  std::printf("%s: answer %.1f MB", name, answer_mb);
  if (peak_known) std::printf(", peak added %.1f MB = %.2fx the answer (goal <= 2x)", peak, peak / answer_mb);
  std::printf(", resident after %+.1f MB of idle (goal <= 50 MB)\n", after);
}

}  // namespace

int main(int argc, char** argv) {
  const auto times = bench::run_all(argc, argv);
  bench::print_ratio("get_products, 100,000 products/bare select",
                     times.ratio("BM_Products/iterations:5", "BM_BareProducts/iterations:5"), 2);
  bench::print_ratio("get_account_ledger unbounded, 200,000 rows/bare select",
                     times.ratio("BM_Ledger/iterations:5", "BM_BareLedger/iterations:5"), 2);
  bench::print_ratio("get_customer_statement, 100,000 entries/bare select",
                     times.ratio("BM_Statement/iterations:5", "BM_BareStatement/iterations:5"), 2);
  // Runs after the benchmarks, and fixture() is evaluated before the call, so building the
  // database falls outside the memory figures even when a filter skipped the benchmarks.
  report_memory("get_products", fixture().products_args);
  report_memory("get_account_ledger", fixture().ledger_args);
  report_memory("get_customer_statement", fixture().statement_args);
  return 0;
}
