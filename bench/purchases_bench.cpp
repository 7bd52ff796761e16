// The purchase invoice list on a busy branch: 50,000 invoices with 200,000 lines and 20,000
// instalments. `get_purchase_invoices` with supplier, status and date filters through the
// dispatcher against the bare SELECT with its two sub-selects, every row read.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "core/time.h"
#include "test_app.h"

namespace {

using namespace vz;

// Builds one seeded database on first use and times the same filtered list against it twice: once
// as a command that ends in answer text, once as raw SQLite calls. Both sides take their filters
// from the same four constants and the same tenant and branch, because the ratio means something
// only while they select the same invoices. The command reports its answer in bytes and the bare
// side its rows; main then sets the two times against each other by benchmark name.
constexpr int kInvoices = 50'000;
constexpr int kSuppliers = 10;

// A failure is printed and the set-up goes on, so stderr is the place to look when the row counts
// seem odd. SQLite allocates the message, hence the sqlite3_free.
void exec(sqlite3* conn, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "set-up: %s\n", err ? err : "?");
    sqlite3_free(err);
  }
}

struct Fixture {
  test::TestApp app;
  std::string tenant, branch;
  Fixture() {
    tenant = app.tenant_id();
    branch = app.branch_id();
    // Held to the end of the constructor, because conn points into the guarded connection.
    auto guard = app.db().lock();
    sqlite3* conn = (*guard)->raw();
    exec(conn, "BEGIN");
    exec(conn, "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " +
                   std::to_string(kSuppliers) + ") INSERT INTO suppliers (id, tenant_id, name) SELECT 'bs-' || k, '" +
                   tenant + "', 'Supplier ' || k FROM n");
    // Dates spread over 2025; a third drafts, a tenth cancelled, the rest confirmed.
    exec(conn, "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " + std::to_string(kInvoices) +
                   ") INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_number, "
                   "invoice_date, status, payment_status, subtotal, total, amount_paid, created_by, created_at) "
                   "SELECT 'bi-' || k, '" +
                   tenant + "', '" + branch + "', 'bs-' || (k % " + std::to_string(kSuppliers) +
                   " + 1), printf('PUR-%06d', k), date('2025-01-01', '+' || (k % 365) || ' days'), CASE WHEN k % 3 = "
                   "0 THEN 'draft' WHEN k % 10 = 1 THEN 'cancelled' ELSE 'confirmed' END, 'unpaid', 4000, 4000, 0, "
                   "'user-admin', strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || k || ' minutes') FROM n");
    // Joining each invoice with four numbers gives bi-7 the lines bi-7-1 to bi-7-4, and 4 x 1000
    // matches the 4000 stored as its total.
    exec(conn,
         "INSERT INTO supplier_invoice_items (id, tenant_id, invoice_id, product_id, quantity, unit_cost, subtotal) "
         "SELECT i.id || '-' || l.k, i.tenant_id, i.id, 'prod-' || l.k, 10, 100, 1000 FROM supplier_invoices i, "
         "(SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) l WHERE i.id LIKE 'bi-%'");
    // Among rowids divisible by 5, rowid % 2 alternates: 10 leaves the instalment unpaid, 15 marks
    // it paid. Only unpaid ones can satisfy the overdue sub-select.
    exec(conn,
         "INSERT INTO supplier_payment_schedules (id, tenant_id, invoice_id, due_date, amount, is_paid) "
         "SELECT id || '-due', tenant_id, id, date(invoice_date, '+30 days'), 1000, rowid % 2 FROM supplier_invoices "
         "WHERE id LIKE 'bi-%' AND rowid % 5 = 0 LIMIT 20000");
    // No ANALYZE: a pharmacy's file has no planner statistics.
    exec(conn, "COMMIT");
  }
};

// Filled on the first call, which both benchmarks make before their timed loop.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Together these keep invoices with k % 10 = 2 that are no multiple of 3, on day offsets 31 to
// 333. Invoice 32 passes: supplier 32 % 10 + 1 = 3, 32 % 3 = 2 so confirmed, dated 2025-02-02.
const char* kSupplier = "bs-3";
const char* kStatus = "confirmed";
const char* kFrom = "2025-02-01";
const char* kTo = "2025-11-30";

void BM_GetPurchaseInvoices(benchmark::State& st) {
  auto& f = fixture();
  const std::string args = test::Json{{"tenantId", f.tenant}, {"branchId", f.branch}, {"supplierId", kSupplier},
                                      {"status", kStatus},    {"dateFrom", kFrom},    {"dateTo", kTo}}
                               .dump();
  std::size_t size = 0;
  for (auto _ : st) {
    auto r = f.app.dispatcher().call("get_purchase_invoices", args);
    if (!r || !r->ok) st.SkipWithError("list refused");
    size = r->text.json().size();
    benchmark::DoNotOptimize(size);
  }
  st.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_GetPurchaseInvoices)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);

void BM_BareSelect(benchmark::State& st) {
  auto& f = fixture();
  auto guard = f.app.db().lock();
  sqlite3* conn = (*guard)->raw();
  // Read once, outside the timing. As ?3 it meets a strict comparison, so an instalment due today
  // is not yet overdue.
  const std::string today = utc_today();
  constexpr const char* kSql =
      "SELECT si.id, si.invoice_number, s.name, si.invoice_date, "
      "(SELECT COUNT(*) FROM supplier_invoice_items WHERE invoice_id = si.id), si.total, si.amount_paid, si.status, "
      "si.payment_status, (SELECT EXISTS(SELECT 1 FROM supplier_payment_schedules WHERE invoice_id = si.id AND "
      "is_paid = 0 AND deleted_at IS NULL AND DATE(due_date) < ?3)), si.created_at "
      "FROM supplier_invoices si JOIN suppliers s ON si.supplier_id = s.id WHERE si.tenant_id = ?1 AND "
      "si.branch_id = ?2 AND si.deleted_at IS NULL AND si.supplier_id = ?4 AND si.status = ?5 AND "
      "si.invoice_date >= ?6 AND si.invoice_date <= ?7 ORDER BY si.created_at DESC";
  std::int64_t rows = 0;
  for (auto _ : st) {
    sqlite3_stmt* s = nullptr;
    // Prepared and finalized inside the loop, so each iteration pays for compiling the SQL as well
    // as for stepping it.
    sqlite3_prepare_v2(conn, kSql, -1, &s, nullptr);
    // The order follows the parameter numbers, not their place in the text, where ?3 comes first.
    const std::string values[] = {f.tenant, f.branch, today, kSupplier, kStatus, kFrom, kTo};
    for (int i = 0; i < 7; ++i) sqlite3_bind_text(s, i + 1, values[i].c_str(), -1, SQLITE_TRANSIENT);
    // Restarted on each pass, so the counter shows the rows of one list and not a sum over
    // iterations.
    rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      // 11 is the number of selected columns and must change with the SELECT. Reading counts and
      // totals as text makes SQLite convert them too.
      for (int c = 0; c < 11; ++c) benchmark::DoNotOptimize(sqlite3_column_text(s, c));
      ++rows;
    }
    sqlite3_finalize(s);
  }
  st.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_BareSelect)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio("get_purchase_invoices/bare select time",
                         times.ratio("BM_GetPurchaseInvoices", "BM_BareSelect"), 3);
  return 0;
}
