// The build phase of a table snapshot push (23 statements and the body text, under the lock) for one
// branch of about 100,000 rows, beside the same 23 statements stepped with every value appended by a
// minimal JSON writer, in the same run, the database on tmpfs. Goal: the push's build within 3x.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>

#include <sqlite3.h>

#include "bench_support.h"
#include "modules/sync/cloud_sync_snapshot.h"
#include "test_app.h"

namespace {

// Rows per table of the branch; the rest of the 23 stay at the seed's few rows.
struct Fill {
  const char* what;
  // Bound to ?3. The number sequence starts with an unconditional 1, so the smallest count it can
  // produce is one row.
  int rows;
  const char* sql;  // ?1 the tenant, ?2 the branch, ?3 the count; n runs 1..count
};

// The order matters: later entries build ids of rows inserted earlier, so products precede
// batches, and customers and sessions precede sales. Each modulus equals the row count of the
// table it points into: n % 10000 + 1 stays within 1 to 10000, and batch 10000 belongs to p-1.
// Changing a count means changing the moduli that refer to it. The counts add up to 100,200 rows.
constexpr Fill kFill[] = {
    {"products", 10000,
     "INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, category, unit, "
     "sale_price, last_purchase_price, min_stock_level, manufacturer) SELECT 'p-' || n, ?1, 'BC' || n, "
     "'Product ' || n, 'منتج ' || n, 'generic ' || n, 'bulk', 'box', 1000 + n, 700, 5, 'Maker' FROM seq"},
    {"batches", 15000,
     "INSERT INTO batches (id, tenant_id, product_id, location_id, batch_number, expiry_date, quantity_received, "
     "quantity_current, unit_cost, status) SELECT 'b-' || n, ?1, 'p-' || (n % 10000 + 1), 'loc-shelf', 'L' || n, "
     "'2030-01-01', 100, n % 97, 700, CASE WHEN n % 5 = 0 THEN 'depleted' ELSE 'active' END FROM seq"},
    {"customers", 1000,
     "INSERT INTO customers (id, tenant_id, name, phone, credit_limit, current_balance) SELECT 'c-' || n, ?1, "
     "'Customer ' || n, '0912' || n, 10000, n FROM seq"},
    {"sessions", 200,
     "INSERT INTO pos_sessions (id, tenant_id, branch_id, cashier_id, account_id, status) SELECT 's-' || n, ?1, "
     "?2, 'user-admin', 'acct-main-cash', 'closed' FROM seq"},
    {"sales", 20000,
     "INSERT INTO sales (id, tenant_id, branch_id, sale_number, session_id, cashier_id, customer_id, subtotal, "
     "total, amount_paid, payment_method) SELECT 'sale-' || n, ?1, ?2, 'S' || n, 's-' || (n % 200 + 1), "
     "'user-admin', CASE WHEN n % 4 = 0 THEN 'c-' || (n % 1000 + 1) END, 1500, 1500, 1500, 'cash' FROM seq"},
    {"sale items", 30000,
     "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, unit_cost, "
     "subtotal) SELECT 'si-' || n, ?1, 'sale-' || (n % 20000 + 1), 'p-' || (n % 10000 + 1), "
     "'b-' || (n % 15000 + 1), 1, 1500, 700, 1500 FROM seq"},
    {"sale payments", 5000,
     "INSERT INTO sale_payments (id, tenant_id, sale_id, payment_method, amount) SELECT 'sp-' || n, ?1, "
     "'sale-' || n, 'cash', 1500 FROM seq"},
    {"stock movements", 15000,
     "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, quantity_change, "
     "quantity_before, quantity_after, reference_type, reference_id, created_by) SELECT 'm-' || n, ?1, ?2, "
     "'p-' || (n % 10000 + 1), 'b-' || (n % 15000 + 1), 'sell', -1, 10, 9, 'sale', 'sale-' || (n % 20000 + 1), "
     "'user-admin' FROM seq"},
    {"expenses", 2000,
     "INSERT INTO expenses (id, tenant_id, branch_id, description, amount, account_id, expense_date, created_by) "
     "SELECT 'e-' || n, ?1, ?2, 'Expense ' || n, 500, 'acct-main-cash', '2026-01-01', 'user-admin' FROM seq"},
    {"ledger", 1000,
     "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, amount, "
     "balance_before, balance_after, created_by) SELECT 't-' || n, ?1, 'acct-main-cash', 'sale_income', 'in', "
     "1500, 0, 1500, 'user-admin' FROM seq"},
    {"audit", 1000,
     "INSERT INTO audit_log (id, tenant_id, user_id, action, entity_type, entity_id, changes_json) SELECT "
     "'a-' || n, ?1, 'user-admin', 'create', 'sale', 'sale-' || n, '{\"total\":1500}' FROM seq"},
};

vz::test::TestApp& branch_world() {
  // Filled on the first call and kept until the program ends, so both benchmarks read the same
  // rows. The fill happens before their timed loops begin.
  static std::unique_ptr<vz::test::TestApp> app = [] {
    auto a = std::make_unique<vz::test::TestApp>();
    const std::string tenant = a->tenant_id(), branch = a->branch_id();
    // Held for the whole fill. Returning the unique_ptr moves only the pointer, so the app that
    // the guard refers to stays in place until the guard is released.
    auto guard = a->db().lock();
    auto& conn = **guard;
    (void)conn.exec("BEGIN IMMEDIATE");
    for (const auto& f : kFill) {
      // The sequence is put in front of each INSERT: it starts at 1 and adds n + 1 while n is
      // below ?3, so a count of 5 gives 1 to 5.
      const std::string sql =
          std::string{
              "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq "
              "WHERE n < ?3) "} +
          f.sql;
      auto stmt = conn.prepare(sql);
      // Each step runs only if the one before succeeded. The branch can be bound even where a
      // statement does not mention ?2, because SQLite counts parameters up to the highest number
      // used, here ?3. A failure is reported and the remaining tables are still filled.
      if (!stmt || !stmt->bind_all(tenant, branch, std::int64_t{f.rows}) || !stmt->run())
        std::fprintf(stderr, "fill %s failed\n", f.what);
    }
    // No ANALYZE: a pharmacy's file has no planner statistics.
    (void)conn.exec("COMMIT");
    return a;
  }();
  return *app;
}

void BM_PushBuild(benchmark::State& state) {
  auto& app = branch_world();
  const std::string tenant = app.tenant_id(), branch = app.branch_id();
  std::uint64_t rows = 0, bytes = 0;
  for (auto _ : state) {
    // Taking and releasing the lock happens in each pass and is timed, as it is in
    // BM_BareStatements.
    auto guard = app.db().lock();
    auto batch = vz::cmd::build_snapshot_batch(**guard, tenant, branch);
    // Overwritten in each pass, so the counters below describe one build and not the sum of all
    // passes.
    rows = batch.rows;
    bytes = batch.body.size();
    benchmark::DoNotOptimize(batch);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Column order as the statement gives it, names quoted as they are, texts escaped for quotes and
// backslashes only: the least a JSON writer can do.
void append_value(std::string& out, sqlite3_stmt* s, int c) {
  // Large enough for both number forms: a 64-bit integer needs at most 20 characters and the
  // shortest exact form of a double at most 24. That is why the error code of to_chars is not
  // looked at.
  char buf[32];
  switch (sqlite3_column_type(s, c)) {
    case SQLITE_INTEGER: {
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(s, c));
      // to_chars writes no terminating zero, so the end pointer alone marks how much of the buffer
      // is valid.
      out.append(buf, end);
      break;
    }
    case SQLITE_FLOAT: {
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(s, c));
      out.append(buf, end);
      break;
    }
    case SQLITE_TEXT: {
      // The text is requested before its length, so that sqlite3_column_bytes counts the bytes of
      // this UTF-8 form. The pointer holds only until the statement is stepped again, hence the
      // copy into out.
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
      const int n = sqlite3_column_bytes(s, c);
      out.push_back('"');
      for (int i = 0; i < n; ++i) {
        // The audit rows exercise this: {"total":1500} is written as {\"total\":1500}. Going byte
        // by byte is fine for the Arabic names, since bytes of a multi-byte UTF-8 character never
        // equal a quote or a backslash.
        if (t[i] == '"' || t[i] == '\\') out.push_back('\\');
        out.push_back(t[i]);
      }
      out.push_back('"');
      break;
    }
    // Reached for NULL and also for a blob, whose content is not written.
    default: out.append("null");
  }
}

void BM_BareStatements(benchmark::State& state) {
  auto& app = branch_world();
  const std::string tenant = app.tenant_id(), branch = app.branch_id();
  std::uint64_t rows = 0;
  for (auto _ : state) {
    auto guard = app.db().lock();
    // A new string in each pass, so its growth is part of the measured time.
    std::string out = "{";
    rows = 0;
    for (const auto& table : vz::cmd::snapshot_statements()) {
      // Prepared again in each pass, so compiling the SQL counts towards the bare side's time.
      auto stmt = (**guard).prepare(table.sql);
      (void)stmt->bind(1, tenant);
      // Statements without a second parameter take the tenant alone; binding index 2 on them would
      // be out of range.
      if (sqlite3_bind_parameter_count(stmt->raw()) > 1) (void)stmt->bind(2, branch);
      out.append("\"").append(table.key).append("\":[");
      const int columns = stmt->column_count();
      bool first = true;
      while (*stmt->step()) {
        // The comma goes before every row but the first, so an empty table comes out as [] and no
        // row leaves a comma behind.
        out.append(first ? "{" : ",{");
        first = false;
        for (int c = 0; c < columns; ++c) {
          if (c > 0) out.push_back(',');
          out.append("\"").append(sqlite3_column_name(stmt->raw(), c)).append("\":");
          append_value(out, stmt->raw(), c);
        }
        out.push_back('}');
        ++rows;
      }
      out.append("],");
    }
    // Every table ends in a comma, and the last one is turned into the closing brace:
    // {"a":[],"b":[], becomes {"a":[],"b":[]}. This relies on at least one table, or the opening
    // brace would be overwritten.
    out.back() = '}';
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// Each side first runs for half a second unmeasured, so that neither pays for cold caches in its
// figure.
BENCHMARK(BM_PushBuild)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStatements)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: the test kit makes its data folder under TMPDIR.
  setenv("TMPDIR", "/dev/shm", 1);
  const auto times = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio("snapshot build / bare statements", times.ratio("BM_PushBuild", "BM_BareStatements"), 3);
  benchmark::Shutdown();
  return 0;
}
