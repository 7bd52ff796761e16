// The warehouse's two heavy reads on a large pharmacy: 100,000 batches of 20,000 products at the
// three seeded locations, 5,000 purchase invoices with 100,000 lines. The low-stock list and a
// location's batches through the dispatcher (answer written to text) against the same SELECTs
// bare, every column read.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "test_app.h"

namespace {

using namespace vz;

using bench::check;
using bench::insert;

// The counts work together through the remainders used in the fixture: 100,000 batches over 20,000
// products give each product five, and 100,000 lines over 5,000 invoices give each invoice twenty.
// Changing one count shifts those shares and the stock totals.
constexpr int kProducts = 20'000;
constexpr int kBatches = 100'000;
constexpr int kInvoices = 5'000;
constexpr int kLines = 100'000;
// Batches take these in turn by i % 3, so loc-shelf, which both location benchmarks read, gets
// batches 0, 3, 6 and on to 99,999: 33,334 in all. The fixture inserts no locations, so the ids
// must already exist in the test app.
constexpr const char* kLocations[] = {"loc-shelf", "loc-fridge", "loc-store"};

// The statements the two commands run, as the commands build them.
constexpr std::string_view kBareLowStock =
    "WITH stock AS (SELECT b.product_id, SUM(b.quantity_current) AS qty FROM batches b "
    "JOIN storage_locations l ON l.id = b.location_id WHERE b.tenant_id = ?1 AND b.status = 'active' AND "
    "b.deleted_at IS NULL AND l.deleted_at IS NULL AND l.branch_id = ?2 GROUP BY b.product_id), "
    "low AS (SELECT p.id, p.trade_name, p.trade_name_ar, p.barcode, p.category, p.unit, COALESCE(s.qty, 0) AS qty, "
    "p.min_stock_level, p.last_purchase_price FROM products p LEFT JOIN stock s ON s.product_id = p.id "
    "WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1 AND p.min_stock_level > 0 AND "
    "COALESCE(s.qty, 0) < p.min_stock_level), "
    "bought AS (SELECT it.product_id, sup.id AS supplier_id, sup.name AS supplier_name, ROW_NUMBER() OVER "
    "(PARTITION BY it.product_id ORDER BY inv.confirmed_at IS NULL, inv.confirmed_at DESC, inv.created_at DESC) AS rn "
    "FROM supplier_invoice_items it JOIN supplier_invoices inv ON inv.id = it.invoice_id "
    "JOIN suppliers sup ON sup.id = inv.supplier_id WHERE it.tenant_id = ?1 AND inv.tenant_id = ?1 AND "
    "inv.deleted_at IS NULL AND sup.deleted_at IS NULL) "
    "SELECT low.id, low.trade_name, low.trade_name_ar, low.barcode, low.category, low.unit, low.qty, "
    "low.min_stock_level, low.min_stock_level - low.qty AS deficit, low.last_purchase_price, bought.supplier_id, "
    "bought.supplier_name FROM low LEFT JOIN bought ON bought.product_id = low.id AND bought.rn = 1 "
    "ORDER BY deficit DESC";
// The parameters are location then tenant here, but tenant then branch in the low-stock text.
// Values are bound by position, so a swapped pair would match no rows rather than fail.
constexpr std::string_view kBareLocationBatches =
    "SELECT b.id, b.product_id, p.trade_name, p.trade_name_ar, b.location_id, l.name, b.supplier_invoice_id, "
    "b.batch_number, b.expiry_date, b.quantity_received, b.quantity_current, b.unit_cost, b.status FROM batches b "
    "JOIN products p ON p.id = b.product_id JOIN storage_locations l ON l.id = b.location_id WHERE b.location_id = ?1 "
    "AND b.tenant_id = ?2 AND b.status = 'active' AND b.deleted_at IS NULL ORDER BY b.expiry_date ASC";

// The member order matters: tenant and branch are initialised from app, so app must be declared
// first. All three are ready before the constructor body fills the tables.
struct Fixture {
  test::TestApp app;
  std::string tenant = app.tenant_id();
  std::string branch = app.branch_id();

  Fixture() {
    bench::fill(app.db(), [&](db::Connection& c) {
      // Rows go in after the rows they name: suppliers and products, then invoices, then lines and
      // batches. A parameter number used twice, like ?1 here, is one bound value that fills both
      // columns.
      auto supplier = check(c.prepare("INSERT INTO suppliers (id, tenant_id, name) VALUES (?1, ?2, ?1)"));
      for (int i = 0; i < 50; ++i) insert(supplier, "sup-" + std::to_string(i), tenant);
      // Minimums around the typical stock, so about half the products are short.
      auto product = check(c.prepare(
          "INSERT INTO products (id, tenant_id, trade_name, trade_name_ar, barcode, category, min_stock_level, "
          "last_purchase_price) VALUES (?1, ?2, ?3, ?3, ?1, 'General', ?4, 250)"));
      // The minimum runs from 10 to 39 and repeats every 30 products: bp-0 needs 10, bp-29 needs
      // 39, bp-30 needs 10 again.
      for (int i = 0; i < kProducts; ++i)
        insert(product, "bp-" + std::to_string(i), tenant, "Product " + std::to_string(i), std::int64_t{10 + i % 30});
      auto invoice = check(c.prepare(
          "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_number, invoice_date, "
          "status, confirmed_at, created_by) VALUES (?1, ?2, ?3, ?4, ?1, '2025-01-01', ?5, ?6, 'user-admin')"));
      for (int i = 0; i < kInvoices; ++i) {
        const bool confirmed = i % 5 != 0;
        // Every fifth invoice is a draft with no confirmation time, 1,000 of the 5,000. The
        // low-stock query ranks those after confirmed ones but does not leave them out. Starting
        // the seconds at 10 keeps them two digits wide (10 to 59), so the times sort correctly as
        // text.
        insert(invoice, "inv-" + std::to_string(i), tenant, branch, "sup-" + std::to_string(i % 50),
               std::string{confirmed ? "confirmed" : "draft"},
               confirmed ? std::optional<std::string>{"2025-01-01T00:00:" + std::to_string(10 + i % 50) + ".000Z"}
                         : std::nullopt);
      }
      auto line = check(c.prepare(
          "INSERT INTO supplier_invoice_items (id, tenant_id, invoice_id, product_id, quantity, unit_cost, subtotal) "
          "VALUES (?1, ?2, ?3, ?4, 5, 250, 1250)"));
      for (int i = 0; i < kLines; ++i)
        insert(line, "line-" + std::to_string(i), tenant, "inv-" + std::to_string(i % kInvoices),
               "bp-" + std::to_string((i * 7) % kProducts));
      auto batch = check(c.prepare(
          "INSERT INTO batches (id, tenant_id, product_id, supplier_invoice_id, location_id, batch_number, "
          "expiry_date, quantity_received, quantity_current, unit_cost) VALUES (?1, ?2, ?3, ?4, ?5, ?1, ?6, 20, ?7, "
          "250)"));
      // A product's batches are 20,000 apart, and 20,000 % 7 is 1, so their quantities step by one
      // and wrap after 6. bp-0 holds 0+1+2+3+4 = 10, which equals its minimum and is not below it;
      // bp-10 holds 3+4+5+6+0 = 18 against a minimum of 20.
      for (int i = 0; i < kBatches; ++i)
        insert(batch, "bb-" + std::to_string(i), tenant, "bp-" + std::to_string(i % kProducts),
               "inv-" + std::to_string(i % kInvoices), std::string{kLocations[i % 3]},
               "2026-" + std::to_string(1 + i % 12) + "-01", std::int64_t{i % 7});
    });
  }
};

// Built on first use and shared by all four benchmarks. Each of them calls this before its timed
// loop, so the filling is not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The count becomes part of each benchmark's registered name, so the "/iterations:10" strings in
// main must change with it.
constexpr int kIterations = 10;

void command(benchmark::State& st, const char* name, const test::Json& args) {
  // The arguments are turned into text once, outside the timed loop; the loop pays for the
  // dispatcher's work on that text and for the answer.
  const std::string text = args.dump();
  (void)fixture().app.dispatcher().call(name, text);  // warm: a fixed count of iterations has no warm-up of its own
  std::size_t rows = 0;
  for (auto _ : st) {
    auto answer = fixture().app.dispatcher().call(name, text);
    // A failed call must stop the run, or a quick error would be timed as if it were a fast read.
    if (!answer || !answer->ok) throw std::runtime_error(std::string{name} + " failed");
    benchmark::DoNotOptimize(answer->text.json().data());
    // Once a count is known, later iterations skip value() and its cost. The size is the number of
    // elements in the answer.
    if (rows == 0) rows = answer->value().size();
  }
  st.counters["rows"] = static_cast<double>(rows);
}

// Steps the statement and reads every column by its kind, as the command's row reader does.
template <class... A>
std::size_t read_all(std::string_view sql, const A&... values) {
  // The lock is held for the whole read. The statement is declared after the guard, so it is
  // destroyed before the lock is released.
  auto guard = check(fixture().app.db().lock());
  auto s = check(guard->prepare(sql));
  check(s.bind_all(values...));
  std::size_t rows = 0;
  const int columns = s.column_count();
  while (check(s.step())) {
    for (int col = 0; col < columns; ++col) {
      // SQLite types belong to each value, not to the column, so the kind is asked for per cell.
      // NULL takes the text branch, where it can come back as an empty optional.
      if (sqlite3_column_type(s.raw(), col) == SQLITE_INTEGER)
        benchmark::DoNotOptimize(check(s.i64(col)));
      else
        benchmark::DoNotOptimize(check(s.opt_text(col)));
    }
    ++rows;
  }
  return rows;
}

template <class... A>
void bare(benchmark::State& st, std::string_view sql, const A&... values) {
  (void)read_all(sql, values...);  // warm, as the command side
  std::size_t rows = 0;
  // Each iteration locks, prepares, binds and steps afresh, so the preparation of the statement is
  // part of the bare time.
  for (auto _ : st) rows = read_all(sql, values...);
  st.counters["rows"] = static_cast<double>(rows);
}

void BM_LowStockCommand(benchmark::State& st) {
  auto& f = fixture();
  command(st, "get_low_stock_products", {{"tenantId", f.tenant}, {"branchId", f.branch}});
}
BENCHMARK(BM_LowStockCommand)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_LowStockBare(benchmark::State& st) {
  auto& f = fixture();
  bare(st, kBareLowStock, f.tenant, f.branch);
}
BENCHMARK(BM_LowStockBare)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_LocationBatchesCommand(benchmark::State& st) {
  auto& f = fixture();
  command(st, "get_location_batches", {{"locationId", "loc-shelf"}, {"tenantId", f.tenant}});
}
BENCHMARK(BM_LocationBatchesCommand)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_LocationBatchesBare(benchmark::State& st) {
  auto& f = fixture();
  bare(st, kBareLocationBatches, std::string{"loc-shelf"}, f.tenant);
}
BENCHMARK(BM_LocationBatchesBare)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  // Ratios are looked up by the full registered name, so renaming a benchmark function means
  // changing its string here too.
  vz::bench::print_ratio("low stock command/bare select",
                         times.ratio("BM_LowStockCommand/iterations:10", "BM_LowStockBare/iterations:10"), 3);
  vz::bench::print_ratio("location batches command/bare select",
                         times.ratio("BM_LocationBatchesCommand/iterations:10", "BM_LocationBatchesBare/iterations:10"),
                         3);
  return 0;
}
