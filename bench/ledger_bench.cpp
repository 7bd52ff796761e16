// The ledger view of a busy account: 200,000 postings over 400 days (and as many on other accounts).
// `get_account_ledger` through the dispatcher for one month (~15,000 rows) and unbounded, each against
// the bare indexed statement with the same WHERE, stepping every row and reading all ten columns.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>

#include "test_app.h"

namespace {

using namespace vz;

// Times the ledger command against hand-written SQL on one shared database. The first call to
// fixture() builds the app, inserts the postings and prepares both argument strings, before a
// timed loop starts. run_command then sends one of those strings through the dispatcher, while
// run_bare holds the connection lock and steps the statement itself. main runs the registered
// benchmarks first and then looks their times up by name to print the two ratios.
constexpr int kPostings = 200000;
constexpr const char* kMonthFrom = "2024-06-01";
constexpr const char* kMonthTo = "2024-06-30";

constexpr const char* kBareMonth =
    "SELECT id, created_at, transaction_type, direction, amount, balance_before, balance_after, reference_type, "
    "reference_id, description FROM account_transactions WHERE account_id = ?1 AND tenant_id = ?2 "
    "AND created_at >= ?3 AND created_at <= ?4 ORDER BY created_at ASC";
constexpr const char* kBareAll =
    "SELECT id, created_at, transaction_type, direction, amount, balance_before, balance_after, reference_type, "
    "reference_id, description FROM account_transactions WHERE account_id = ?1 AND tenant_id = ?2 "
    "ORDER BY created_at ASC";

struct Fixture {
  test::TestApp app;
  std::string tenant;
  std::string month_args, all_args;
  std::size_t month_rows = 0;
  Fixture() {
    tenant = app.tenant_id();
    const std::string branch = app.branch_id();
    // The account goes in first because the postings carry its id. In the insert after it, i / 2
    // is an integer division, so i = 0 and i = 1 both move a balance from 0 to 100, one on each
    // account, and i = 2 carries bench-acct on from 100 to 200.
    test::exec_sql(app.db(),
                   "INSERT INTO accounts (id, tenant_id, branch_id, name, account_type) VALUES "
                   "('bench-acct', '" +
                       tenant + "', '" + branch + "', 'Busy till', 'cash')");
    // Postings spread evenly over 400 days from 2024-01-01; every second row goes to another account.
    test::exec_sql(app.db(),
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(2 * kPostings - 1) +
                       ") INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, "
                       "amount, balance_before, balance_after, reference_type, reference_id, description, "
                       "created_by, created_at) SELECT 'p-' || i, '" +
                       tenant +
                       "', "
                       "CASE i % 2 WHEN 0 THEN 'bench-acct' WHEN 1 THEN 'acct-main-cash' END, 'sale_income', 'in', "
                       "100, (i / 2) * 100, (i / 2) * 100 + 100, 'sale', 's-' || i, 'Sale ' || i, 'user-admin', "
                       "strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01', '+' || ((i / 2) * 172.8) || ' seconds') "
                       "FROM n");
    // Postings 172.8 seconds apart make 500 a day on bench-acct, so these 30 days hold 15,000.
    month_args =
        test::Json{{"tenantId", tenant}, {"accountId", "bench-acct"}, {"dateFrom", kMonthFrom}, {"dateTo", kMonthTo}}
            .dump();
    all_args = test::Json{{"tenantId", tenant}, {"accountId", "bench-acct"}}.dump();
    auto r = app.dispatcher().call("get_account_ledger", month_args);
    // A refused call leaves the count at 0, which then shows in the printed line.
    month_rows = r && r->ok ? r->value()["transactions"].size() : 0;
    std::printf("one-month window: %zu rows\n", month_rows);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void run_command(benchmark::State& st, const std::string& args) {
  auto& f = fixture();
  for (auto _ : st) {
    auto r = f.app.dispatcher().call("get_account_ledger", args);
    if (!r || !r->ok) st.SkipWithError("ledger refused");
    benchmark::DoNotOptimize(r);
  }
}

void run_bare(benchmark::State& st, const char* sql, bool month) {
  auto& f = fixture();
  // Held for the whole run, so taking the lock stays out of the timed passes; conn is used only
  // while guard lives.
  auto guard = f.app.db().lock();
  sqlite3* conn = (*guard)->raw();
  for (auto _ : st) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(conn, sql, -1, &s, nullptr);
    // SQLITE_STATIC makes no copy, so the bound text must outlive the statement; the literals and
    // f.tenant do.
    sqlite3_bind_text(s, 1, "bench-acct", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, f.tenant.c_str(), -1, SQLITE_STATIC);
    // kBareAll has no ?3 or ?4, so the dates are bound for the month alone.
    if (month) {
      sqlite3_bind_text(s, 3, kMonthFrom, -1, SQLITE_STATIC);
      // Stamps compare as text: a plain 2024-06-30 sorts before 2024-06-30T00:00:00.000Z and would
      // drop the last day's 500 rows.
      sqlite3_bind_text(s, 4, "2024-06-30T23:59:59Z", -1, SQLITE_STATIC);
    }
    std::size_t rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < 10; ++c) {
        if (sqlite3_column_type(s, c) == SQLITE_INTEGER)
          benchmark::DoNotOptimize(sqlite3_column_int64(s, c));
        else
          benchmark::DoNotOptimize(sqlite3_column_text(s, c));
      }
      ++rows;
    }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(rows);
  }
}

void BM_LedgerMonth(benchmark::State& st) { run_command(st, fixture().month_args); }
void BM_BareMonth(benchmark::State& st) { run_bare(st, kBareMonth, true); }
void BM_LedgerAll(benchmark::State& st) { run_command(st, fixture().all_args); }
void BM_BareAll(benchmark::State& st) { run_bare(st, kBareAll, false); }
BENCHMARK(BM_LedgerMonth)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMonth)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
// Unbounded, a pass takes long enough that the library would time a single one: several each.
BENCHMARK(BM_LedgerAll)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareAll)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio("get_account_ledger/bare statement, one month", times.ratio("BM_LedgerMonth", "BM_BareMonth"),
                         3);
  // Iterations(8) adds /iterations:8 to the registered name, so the suffix here must follow any
  // change of that count.
  vz::bench::print_ratio("get_account_ledger/bare statement, unbounded (200,000 rows)",
                         times.ratio("BM_LedgerAll/iterations:8", "BM_BareAll/iterations:8"), 3);
  return 0;
}
