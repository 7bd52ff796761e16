// The dashboard and the sales report over two years of a busy pharmacy: 20,000 products, 40,000
// batches, 250,000 sales with 1,000,000 lines, 5,000 customers, 5,000 supplier invoices and 10,000
// expenses. Each command through the dispatcher, answer dumped to text, against the very statement
// texts it ran (caught by tracing one call), prepared, bound, stepped and read on the bare API.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/random.h"
#include "test_app.h"

namespace {

using namespace vz;

using bench::check;
using bench::insert;

// Measures report commands against their own SQL. A shared fixture is filled once; the command
// side then calls the dispatcher, while the bare side first records which statements such a call
// runs and replays them with the same values. Since the texts are recorded at run time, the bare
// side follows changes to a report's SQL by itself, but the values are bound by position, so a
// report's parameters have to stay in the order tenant, branch, from, to. Arguments, recording and
// query plans are all prepared before the timed loops.
constexpr int kProducts = 20'000, kSales = 250'000, kLinesPerSale = 4, kCustomers = 5'000, kInvoices = 5'000,
              kExpenses = 10'000, kDays = 730;

// Members are initialised in order of declaration: app has to stay first, because tenant and
// branch are read from it.
struct Fixture {
  test::TestApp app;
  std::string tenant = app.tenant_id();
  std::string branch = app.branch_id();

  Fixture() {
    app.sign_in();
    // The fixed seed makes the same build draw the same quantities, balances and product choices
    // on each run. Dates still move with the clock, as they are offsets from now.
    std::mt19937_64 rng(20261216);
    bench::fill(app.db(), [&](db::Connection& c) {
      check(c.exec("INSERT INTO storage_locations (id, tenant_id, branch_id, name) VALUES ('bench-shelf', '" + tenant +
                   "', '" + branch + "', 'Shelf')"));
      auto product = check(c.prepare(
          "INSERT INTO products (id, tenant_id, trade_name, sale_price, min_stock_level) VALUES (?1, ?2, ?1, ?3, ?4)"));
      auto batch = check(c.prepare(
          "INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, quantity_current, unit_cost,"
          " expiry_date) VALUES (?1, ?2, ?3, 'bench-shelf', ?4, ?4, ?5, DATE('now', ?6))"));
      for (int i = 0; i < kProducts; ++i) {
        const std::string id = "prod-b" + std::to_string(i);
        // Prices run from 500 to 2499 and minimum stock from 0 to 6: product 2005 costs 505 and
        // has a minimum of 3.
        insert(product, id, tenant, std::int64_t{500 + i % 2000}, std::int64_t{i % 7});
        for (int k = 0; k < 2; ++k) {
          // Stock is 0 to 49, and expiry runs from 30 days ago to 369 days ahead, so the data
          // holds expired, soon expiring and long-lived batches as well as empty ones.
          insert(batch, id + "-" + std::to_string(k), tenant, id, std::int64_t(rng() % 50), std::int64_t{300 + i % 900},
                 std::to_string(int(rng() % 400) - 30) + " days");
        }
      }
      auto customer =
          check(c.prepare("INSERT INTO customers (id, tenant_id, name, credit_limit, current_balance) VALUES (?1, ?2, "
                          "?1, 100000, ?3)"));
      for (int i = 0; i < kCustomers; ++i) {
        // Balances stay below 50000, half the credit limit given to each customer.
        insert(customer, "cust-b" + std::to_string(i), tenant, std::int64_t(rng() % 50000));
      }
      // Sales spread evenly over the last two years, random UUID ids as the till writes them.
      auto sale = check(c.prepare(
          "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, customer_id, subtotal, tax_amount,"
          " total, payment_method, created_at) VALUES (?1, ?2, ?3, ?4, 'user-admin', ?5, ?6, 0, ?6, ?7,"
          " strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?8))"));
      auto line = check(c.prepare(
          "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, unit_cost,"
          " subtotal) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?6 * ?7)"));
      const char* methods[] = {"cash", "cash", "bank_transfer", "credit", "partial"};
      for (int i = 0; i < kSales; ++i) {
        const std::string id = new_uuid_v4();
        // The step is a whole number, 63072000 / 250000 = 252 seconds. Sale 0 lies exactly 730
        // days back and the last one, 249999 x 252 = 62999748 seconds later, about 20 hours before
        // now, so no sale is dated in the future.
        const auto seconds = static_cast<std::int64_t>(i) * (kDays * 86400LL / kSales);
        // Index 3 of methods is "credit", and only those sales name a customer; "partial" sales
        // have none. Sale 5008 gives 5008 % 5 = 3 and goes to cust-b8. Both arms are spelled as
        // optional strings because the conditional needs one common type.
        const bool credit = i % 5 == 3;
        insert(sale, id, tenant, branch, "SAL-" + std::to_string(100000 + i),
               credit ? std::optional<std::string>{"cust-b" + std::to_string(i % kCustomers)}
                      : std::optional<std::string>{},
               std::int64_t{4000}, std::string{methods[i % 5]},
               "-" + std::to_string(kDays * 86400LL - seconds) + " seconds");
        // Four lines of 1 x 1000 add up to the 4000 written on the sale. The batch is the
        // product's "-0" one, which the loop above created for each product; a sale may draw the
        // same product twice.
        for (int k = 0; k < kLinesPerSale; ++k) {
          const int p = static_cast<int>(rng() % kProducts);
          insert(line, new_uuid_v4(), tenant, id, "prod-b" + std::to_string(p), "prod-b" + std::to_string(p) + "-0",
                 std::int64_t{1}, std::int64_t{1000}, std::int64_t{700});
        }
      }
      auto supplier = check(c.prepare("INSERT INTO suppliers (id, tenant_id, name) VALUES (?1, ?2, ?1)"));
      for (int i = 0; i < 200; ++i) {
        insert(supplier, "sup-b" + std::to_string(i), tenant);
      }
      auto invoice = check(c.prepare(
          "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_date, created_by, total,"
          " amount_paid, status, payment_status, confirmed_at) VALUES (?1, ?2, ?3, ?4, '2026-01-01', 'user-admin',"
          " 10000, ?5, 'confirmed', 'partial', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?6))"));
      for (int i = 0; i < kInvoices; ++i) {
        // Each of the 200 suppliers gets 5000 / 200 = 25 invoices. Amounts paid range from 0 to
        // 11999, and confirmation dates from today to 729 days back, while invoice_date is the
        // same for all.
        insert(invoice, new_uuid_v4(), tenant, branch, "sup-b" + std::to_string(i % 200), std::int64_t(rng() % 12000),
               "-" + std::to_string(rng() % kDays) + " days");
      }
      auto expense = check(c.prepare(
          "INSERT INTO expenses (id, tenant_id, branch_id, description, amount, account_id, expense_date, created_by)"
          " VALUES (?1, ?2, ?3, 'x', 2500, 'acct-main-cash', DATE('now', ?4), 'user-admin')"));
      for (int i = 0; i < kExpenses; ++i) {
        insert(expense, new_uuid_v4(), tenant, branch, "-" + std::to_string(rng() % kDays) + " days");
      }
    });
  }
};

// The first caller pays for the fill, so it has to be reached before a timed loop starts; the
// argument builders do that for the command benchmarks.
Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string dashboard_args() {
  auto& f = fixture();
  return test::Json{{"tenantId", f.tenant}, {"branchId", f.branch}}.dump();
}
// The far end date leaves the range open, so from alone decides how many sales are read.
// sales_bare binds the same end date as ?4, and the two must be changed together.
std::string sales_args(const std::string& from) {
  auto& f = fixture();
  return test::Json{{"tenantId", f.tenant},
                    {"branchId", f.branch},
                    {"filters", {{"date_from", from}, {"date_to", "2099-12-31"}, {"group_by", "day"}}}}
      .dump();
}
std::string days_ago(int n) {
  auto& f = fixture();
  return test::query_text(f.app.db(), "SELECT DATE('now', 'localtime', '-" + std::to_string(n) + " days')");
}
// The range grows with the day of the month, so figures from different days are not comparable.
// Early on the 1st it can hold no sale at all, the newest being about 20 hours old.
std::string month_start() {
  return test::query_text(fixture().app.db(), "SELECT DATE('now', 'localtime', 'start of month')");
}

// The statement texts one call runs, in order.
std::vector<std::string> traced(const char* command, const std::string& args) {
  // The trace callback is a plain function pointer and cannot capture, so it reaches the local
  // vector through this static pointer.
  auto& f = fixture();
  static std::vector<std::string>* sink = nullptr;
  std::vector<std::string> texts;
  sqlite3* raw = nullptr;
  {
    // The lock is released before the command runs, since the dispatcher works on the same
    // database. The raw pointer stays usable because app owns the connection.
    auto guard = check(f.app.db().lock());
    raw = guard->raw();
  }
  sink = &texts;
  // Fires as each statement starts. sqlite3_sql returns the text with its ?1 placeholders still in
  // place, so it can be prepared and bound again; a statement the command runs twice is recorded
  // twice and replayed twice.
  sqlite3_trace_v2(
      raw, SQLITE_TRACE_STMT,
      [](unsigned, void*, void* stmt, void*) {
        if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)); sql && sink) sink->emplace_back(sql);
        return 0;
      },
      nullptr);
  auto answer = f.app.dispatcher().call(command, args);
  // Tracing stops and sink is cleared before texts leaves this function; otherwise later
  // statements would be appended through a dangling pointer.
  sqlite3_trace_v2(raw, 0, nullptr, nullptr);
  sink = nullptr;
  if (!answer || !answer->ok) throw std::runtime_error(std::string{command} + " failed");
  // The guard's own reads are not the report's work.
  std::erase_if(texts, [](const std::string& s) {
    return s.find("FROM users") != std::string::npos && s.find("roles") != std::string::npos;
  });
  // The match is on text alone: a report statement that itself contained these words would drop
  // out of the bare side and make the ratio look worse.
  std::erase_if(texts, [](const std::string& s) { return s.find("FROM permissions") != std::string::npos; });
  return texts;
}

// Binds ?1, ?2, ... as far as the statement has parameters (a text without ?3 refuses the third).
void bind_what_it_takes(db::Statement& s, const std::vector<std::string>& values) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!s.bind(static_cast<int>(i) + 1, values[i])) break;
}

// Runs each text with the call's values bound, steps every row and reads every column.
void run_bare(const std::vector<std::string>& texts, const std::vector<std::string>& values) {
  auto guard = check(fixture().app.db().lock());
  for (const auto& sql : texts) {
    // Prepared anew on each replay, so the bare time includes compiling the SQL.
    auto s = check(guard->prepare(sql));
    bind_what_it_takes(s, values);
    while (check(s.step()))
      for (int col = 0; col < s.column_count(); ++col) {
        // Tried as an integer first, then as text. The test asks whether a value came back, so a 0
        // counts as read.
        if (auto n = s.i64(col))
          benchmark::DoNotOptimize(*n);
        else if (auto t = s.text(col))
          benchmark::DoNotOptimize(*t);
      }
  }
}

void print_plans_once(const std::vector<std::string>& texts, const std::vector<std::string>& values) {
  // The library may call a benchmark function several times while it settles the iteration count.
  // The flag silences later calls, whichever texts they bring.
  static bool printed = false;
  if (printed) return;
  printed = true;
  auto guard = check(fixture().app.db().lock());
  for (const auto& sql : texts) {
    auto s = check(guard->prepare("EXPLAIN QUERY PLAN " + sql));
    bind_what_it_takes(s, values);
    // Column 3 of EXPLAIN QUERY PLAN is the readable detail. The newline added to each row also
    // serves the search below.
    std::string plan;
    while (check(s.step())) plan += "  " + check(s.text(3)) + "\n";
    // The newline after "SCAN s" demands a bare alias: "SCAN si" is not flagged, nor is a walk
    // over an index, "SCAN s USING INDEX ...". "SCAN sales" does not match sale_items.
    const bool scans_sales = plan.find("SCAN s\n") != std::string::npos || plan.find("SCAN sales") != std::string::npos;
    std::printf("%s%s\n%s", scans_sales ? "[SCAN OF SALES] " : "", sql.substr(0, 110).c_str(), plan.c_str());
  }
}

void BM_DashboardCommand(benchmark::State& st) {
  const auto args = dashboard_args();
  for (auto _ : st) {
    auto answer = fixture().app.dispatcher().call("get_dashboard_stats", args);
    if (!answer || !answer->ok) throw std::runtime_error("dashboard failed");
    // The answer's text is what leaves the process: written once, by the command itself.
    benchmark::DoNotOptimize(answer->text.json().data());
  }
}
BENCHMARK(BM_DashboardCommand)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

void BM_DashboardBare(benchmark::State& st) {
  auto& f = fixture();
  // One recorded call serves all iterations and stays outside the timing.
  const auto texts = traced("get_dashboard_stats", dashboard_args());
  print_plans_once(texts, {f.tenant, f.branch});
  for (auto _ : st) run_bare(texts, {f.tenant, f.branch});
}
BENCHMARK(BM_DashboardBare)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

void sales_command(benchmark::State& st, const std::string& from) {
  const auto args = sales_args(from);
  for (auto _ : st) {
    auto answer = fixture().app.dispatcher().call("get_sales_report", args);
    if (!answer || !answer->ok) throw std::runtime_error("sales report failed");
    // The answer's text is what leaves the process: written once, by the command itself.
    benchmark::DoNotOptimize(answer->text.json().data());
  }
}
void sales_bare(benchmark::State& st, const std::string& from) {
  auto& f = fixture();
  const auto texts = traced("get_sales_report", sales_args(from));
  const std::vector<std::string> values{f.tenant, f.branch, from, "2099-12-31"};
  print_plans_once(texts, values);
  for (auto _ : st) run_bare(texts, values);
}

// One day more than the 730 filled, because the start is a local date and sales are stamped in
// UTC: where the local date is a day ahead, it still does not pass the oldest sale's date.
void BM_SalesReportTwoYears(benchmark::State& st) { sales_command(st, days_ago(kDays + 1)); }
void BM_SalesBareTwoYears(benchmark::State& st) { sales_bare(st, days_ago(kDays + 1)); }
void BM_SalesReportMonth(benchmark::State& st) { sales_command(st, month_start()); }
void BM_SalesBareMonth(benchmark::State& st) { sales_bare(st, month_start()); }
BENCHMARK(BM_SalesReportTwoYears)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesBareTwoYears)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesReportMonth)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesBareMonth)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  // A run with a benchmark filter may leave this entry out, so it is looked up before printing.
  // The figure is printed as milliseconds, the unit this benchmark is registered with.
  if (const auto it = times.real.find("BM_DashboardCommand"); it != times.real.end())
    std::printf("dashboard median: %.1f ms (goal < 200 ms)\n", it->second);
  vz::bench::print_ratio("dashboard command/bare statements", times.ratio("BM_DashboardCommand", "BM_DashboardBare"),
                         3);
  vz::bench::print_ratio("sales report (two years) command/bare",
                         times.ratio("BM_SalesReportTwoYears", "BM_SalesBareTwoYears"), 3);
  vz::bench::print_ratio("sales report (this month) command/bare",
                         times.ratio("BM_SalesReportMonth", "BM_SalesBareMonth"), 3);
  return 0;
}
