// Confirming a large stock take: 10,000 counted lines that all differ from the snapshot, through
// the dispatcher, against a bare loop of what confirmation must write per line (the batch update,
// the movement insert, the line update) in one transaction, each statement prepared once.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/random.h"
#include "test_app.h"

namespace {

using namespace vz;

using bench::check;
using bench::insert;

// new_take adds one line for each batch of the tenant, so the number seeded here sets the size of
// a take.
constexpr int kLines = 10'000;

// app comes first because tenant and branch are initialised from it, and members are built in
// order of declaration. Both benchmarks share one instance through fixture(), so quantities and
// rows written by one run are still there for the next.
struct Fixture {
  test::TestApp app;
  std::string tenant = app.tenant_id();
  std::string branch = app.branch_id();

  Fixture() {
    app.sign_in();
    bench::fill(app.db(), [&](db::Connection& c) {
      auto product = check(c.prepare("INSERT INTO products (id, tenant_id, trade_name) VALUES (?1, ?2, ?1)"));
      for (int i = 0; i < 2'000; ++i) {
        insert(product, "sp-" + std::to_string(i), tenant);
      }
      auto batch = check(
          c.prepare("INSERT INTO batches (id, tenant_id, product_id, location_id, batch_number, quantity_received, "
                    "quantity_current, unit_cost) VALUES (?1, ?2, ?3, 'loc-shelf', ?1, 50, 50, 100)"));
      // The remainder gives each product five batches: sb-1, sb-2001, sb-4001, sb-6001 and sb-8001
      // all belong to sp-1.
      for (int i = 0; i < kLines; ++i) {
        insert(batch, "sb-" + std::to_string(i), tenant, "sp-" + std::to_string(i % 2'000));
      }
    });
  }

  // A take in progress whose every line counts one more than the snapshot.
  std::string new_take() {
    // Held until the return, so callers must not hold the database lock themselves; the bare loop
    // takes it only after this call.
    auto guard = check(app.db().lock());
    db::Connection& c = *guard;
    const std::string id = new_uuid_v4();
    check(c.exec("BEGIN"));
    auto take = check(
        c.prepare("INSERT INTO stock_takes (id, tenant_id, branch_id, started_by) VALUES (?1, ?2, ?3, 'user-admin')"));
    check(take.bind_all(id, tenant, branch));
    check(take.run());
    // Expected quantities are read from the batches as they stand now, so a take also fits stock
    // that an earlier run has changed: a batch at 50 gives 50 and 51, and once the bare loop has
    // written 51 the next take gives 51 and 52. The literal difference of 1 must agree with the +
    // 1 beside it.
    auto lines = check(c.prepare(
        "INSERT INTO stock_take_items (id, tenant_id, stock_take_id, product_id, batch_id, expected_quantity, "
        "actual_quantity, difference) SELECT lower(hex(randomblob(16))), tenant_id, ?1, product_id, id, "
        "quantity_current, quantity_current + 1, 1 FROM batches WHERE tenant_id = ?2"));
    check(lines.bind_all(id, tenant));
    check(lines.run());
    check(c.exec("COMMIT"));
    return id;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Fixed, because an iteration uses up a whole take that must be built anew. The benchmark library
// adds this number to the reported names, so the names in main must change with it.
constexpr int kIterations = 5;

struct Line {
  std::string id, batch_id;
  std::int64_t expected, actual;
};

void BM_BareLoop(benchmark::State& st) {
  auto& f = fixture();
  for (auto _ : st) {
    // Building the take is set-up and stays out of the measured time; the lock, the statement
    // preparation and the commit below are counted.
    st.PauseTiming();
    const std::string take = f.new_take();
    st.ResumeTiming();
    // Declared inside the loop so the lock is free again when the next iteration calls new_take.
    // The statements are declared later and are therefore destroyed before the lock is released.
    auto guard = check(f.app.db().lock());
    db::Connection& c = *guard;
    check(c.exec("BEGIN"));
    auto read = check(c.prepare(
        "SELECT id, batch_id, expected_quantity, actual_quantity FROM stock_take_items WHERE stock_take_id = ?1 AND "
        "tenant_id = ?2 AND difference <> 0"));
    check(read.bind_all(take, f.tenant));
    // The rows are copied out before the first write, because the loop below updates the same
    // table that this query reads.
    std::vector<Line> lines;
    while (check(read.step()))
      lines.push_back({check(read.text(0)), check(read.text(1)), check(read.i64(2)), check(read.i64(3))});
    auto batch =
        check(c.prepare("UPDATE batches SET quantity_current = ?3, status = 'active', updated_at = "
                        "strftime('%Y-%m-%dT%H:%M:%fZ','now') "
                        "WHERE id = ?1 AND tenant_id = ?2"));
    // product_id comes from the batch row itself, so Line need not carry it; an unknown batch id
    // would insert nothing. A line counted 51 against 50 is written as change 1, before 50, after
    // 51.
    auto movement = check(c.prepare(
        "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, quantity_change, "
        "quantity_before, quantity_after, reference_type, reference_id, created_by) SELECT ?1, ?2, ?3, product_id, "
        "id, 'adjust', ?4, ?5, ?6, 'stock_take', ?7, 'user-admin' FROM batches WHERE id = ?8"));
    auto mark = check(c.prepare(
        "UPDATE stock_take_items SET adjustment_applied = 1, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
        "WHERE id = ?1"));
    for (const auto& l : lines) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
      // statement is reset before it is reused.
      check(batch.reset());
      check(batch.bind_all(l.batch_id, f.tenant, l.actual));
      check(batch.run());
      check(movement.reset());
      check(movement.bind_all(new_uuid_v4(), f.tenant, f.branch, l.actual - l.expected, l.expected, l.actual, take,
                              l.batch_id));
      check(movement.run());
      check(mark.reset());
      check(mark.bind_all(l.id));
      check(mark.run());
    }
    check(c.exec("COMMIT"));
    benchmark::DoNotOptimize(lines.size());
  }
}
BENCHMARK(BM_BareLoop)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// Runs second: the journal it writes into already holds the bare loop's rows.
void BM_ConfirmStockTake(benchmark::State& st) {
  auto& f = fixture();
  for (auto _ : st) {
    st.PauseTiming();
    const std::string args =
        test::Json{{"stockTakeId", f.new_take()}, {"tenantId", f.tenant}, {"userId", "user-admin"}}.dump();
    st.ResumeTiming();
    auto answer = f.app.dispatcher().call("confirm_stock_take", args);
    if (!answer || !answer->ok) throw std::runtime_error("confirm_stock_take failed");
  }
}
BENCHMARK(BM_ConfirmStockTake)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio("confirm stock take/bare loop",
                         times.ratio("BM_ConfirmStockTake/iterations:5", "BM_BareLoop/iterations:5"), 3);
  return 0;
}
