// Start-up cost of the database: open_database on a new file (schema, seed and one password hash)
// and on a current database of realistic size, beside the bare checks that any opener must make
// (a fresh connection, the three pragmas and the 40 column look-ups of the upgrade). The re-open
// should stay under 20 ms and within 3x of the bare checks: the upgrade may not scan customer rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "db/checkpoints.h"
#include "db/open.h"
#include "db/schema.h"
#include "test_app.h"

namespace {
namespace fs = std::filesystem;
using namespace vz;

constexpr int kOpenFlags = 0x8046;
constexpr int kCustomers = 50'000;
constexpr int kLedgerRows = 200'000;

db::DbSettings settings(const fs::path& dir) { return {test::kAdminPassword, dir}; }

void must(const Result<void>& r, const char* what) {
  if (!r) throw std::runtime_error(std::string{what} + ": " + r.error());
}

// A current database holding 50,000 customers (half on a zero limit while owing) and 200,000 ledger
// rows, built once per run.
const fs::path& current_db() {
  static test::TempDir dir;
  static const fs::path file = [] {
    fs::path f = dir.path() / "vavarazi.db";
    auto database = db::open_database(f, settings(dir.path()));
    if (!database) throw std::runtime_error(database.error());
    auto guard = database->lock();
    if (!guard) throw std::runtime_error(guard.error());
    auto& c = **guard;
    must(c.exec("BEGIN IMMEDIATE"), "begin");
    auto customers = c.prepare(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
        "INSERT INTO customers (id, tenant_id, name, credit_limit, current_balance) "
        "SELECT 'bench-cust-' || i, (SELECT id FROM tenants LIMIT 1), 'Customer ' || i, 0, i % 2 FROM n");
    if (!customers) throw std::runtime_error(customers.error());
    must(customers->bind(1, kCustomers), "bind");
    must(customers->run(), "customers");
    auto ledger = c.prepare(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
        "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, amount, "
        "balance_before, balance_after, created_by) "
        "SELECT 'bench-tx-' || i, (SELECT id FROM tenants LIMIT 1), (SELECT id FROM accounts LIMIT 1), "
        "'sale_income', 'in', 100, (i - 1) * 100, i * 100, 'user-admin' FROM n");
    if (!ledger) throw std::runtime_error(ledger.error());
    must(ledger->bind(1, kLedgerRows), "bind");
    must(ledger->run(), "ledger");
    must(c.exec("COMMIT"), "commit");
    must(db::checkpoint(c, "TRUNCATE"), "checkpoint");
    return f;
  }();
  return file;
}

void BM_OpenNewFile(benchmark::State& state) {
  test::TempDir dir;
  int n = 0;
  for (auto _ : state) {
    auto database = db::open_database(dir.path() / ("new-" + std::to_string(n++) + ".db"), settings(dir.path()));
    if (!database) state.SkipWithError(database.error().c_str());
    benchmark::DoNotOptimize(database);
  }
}
BENCHMARK(BM_OpenNewFile)->Unit(benchmark::kMillisecond);

void BM_ReopenCurrent(benchmark::State& state) {
  const auto& file = current_db();
  for (auto _ : state) {
    auto database = db::open_database(file, settings(file.parent_path()));
    if (!database) state.SkipWithError(database.error().c_str());
    benchmark::DoNotOptimize(database);
  }
}
BENCHMARK(BM_ReopenCurrent)->Unit(benchmark::kMillisecond);

// What no opener can skip: connect, configure, and look at the columns the upgrade checks.
void BM_BareChecks(benchmark::State& state) {
  const auto& file = current_db();
  for (auto _ : state) {
    auto c = db::Connection::open(file.string(), kOpenFlags);
    if (!c) state.SkipWithError(c.error().c_str());
    must(c->exec("PRAGMA journal_mode=WAL;PRAGMA foreign_keys=ON;PRAGMA busy_timeout=5000;"), "pragmas");
    for (const auto& a : db::kColumnAdditions) {
      auto s = c->prepare("SELECT name FROM pragma_table_info(?1)");
      must(s->bind(1, a.table), "bind");
      while (*s->step()) benchmark::DoNotOptimize(s->text(0));
    }
  }
}
BENCHMARK(BM_BareChecks)->Unit(benchmark::kMillisecond);

// Keeps the mean time per iteration of each benchmark so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto get = [&](const char* name) {
    auto it = reporter.ms.find(name);
    return it == reporter.ms.end() ? -1.0 : it->second;
  };
  const double fresh = get("BM_OpenNewFile"), reopen = get("BM_ReopenCurrent"), bare = get("BM_BareChecks");
  if (fresh >= 0) std::printf("open new file (seed and one password hash): %.2f ms\n", fresh);
  if (reopen >= 0 && bare > 0) {
    vz::bench::print_under("re-open current database", reopen, 20);
    vz::bench::print_ratio("re-open / bare checks", reopen / bare, 3);
  }
  return 0;
}
