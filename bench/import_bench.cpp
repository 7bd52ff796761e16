// import_products of 50,000 rows through the dispatcher, beside a bare prepared INSERT loop of the
// same 19 columns in one transaction. Each run starts from a fresh seeded database; building it and
// the argument text stays outside the measured time. Goal: at most 3x the bare loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "bench_support.h"
#include "core/random.h"
#include "test_app.h"

namespace {

using vz::test::Json;
using Clock = std::chrono::steady_clock;

// Each benchmark builds a new application in every iteration, times only its own import by hand,
// and leaves its mean in a global that main divides after the run. The command side sends all rows
// as one JSON text; the bare side binds the same values straight to a prepared statement. Row
// contents depend only on the row number, so both sides and all repetitions write equal data.
constexpr int kRows = 50000;

// Mean seconds per iteration. Both stay 0 until their benchmark has run, and main relies on that.
double g_import_seconds = 0;
double g_bare_seconds = 0;

// The values must stay equal to those bound in BM_BareInsertLoop. Sale prices go from 1000 to
// 1499, so they remain above the minimum of 900; row 501 gets 1001.
Json import_row(int i) {
  const std::string n = std::to_string(i);
  return Json{{"trade_name", "Bulk " + n},    {"trade_name_ar", "منتج " + n}, {"generic_name", "generic " + n},
              {"barcode", "BC" + n},          {"category", "bulk"},           {"unit", "Box"},
              {"sale_price", 1000 + i % 500}, {"min_sale_price", 900},        {"last_purchase_price", 700},
              {"min_stock_level", 5},         {"manufacturer", "Maker"},      {"is_prescription", i % 2 == 0}};
}

std::string import_args(const std::string& tenant) {
  Json rows = Json::array();
  for (int i = 0; i < kRows; ++i) rows.push_back(import_row(i));
  return Json{{"tenantId", tenant}, {"data", {{"rows", rows}, {"update_existing", true}}}}.dump();
}

void BM_ImportProducts(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    // A new application per iteration: in a reused one, the second import would find barcodes BC0
    // to BC49999 already present.
    std::optional<vz::test::TestApp> app;
    app.emplace();
    app->sign_in();
    const std::string args = import_args(app->tenant_id());
    const auto start = Clock::now();
    auto r = app->invoke("import_products", args);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (!r.ok) state.SkipWithError(r.error_text().c_str());
    state.SetIterationTime(secs);
    total += secs;
  }
  // Divides by the iterations that ran, three as registered below.
  g_import_seconds = total / static_cast<double>(state.iterations());
}

void BM_BareInsertLoop(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    std::optional<vz::test::TestApp> app;
    app.emplace();
    const std::string tenant = app->tenant_id();
    std::vector<std::string> ids;
    // The ids are made before the clock starts, so generating 50,000 of them is not charged to the
    // bare loop.
    for (int i = 0; i < kRows; ++i) ids.push_back(vz::new_uuid_v4());
    // Declared after app, so the lock is released before the application is destroyed. The
    // connection reference below is valid only while this guard lives.
    auto guard = app->db().lock();
    auto& conn = **guard;
    const auto start = Clock::now();
    (void)conn.exec("BEGIN IMMEDIATE");
    auto stmt = conn.prepare(
        "INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, generic_name_ar, "
        "category, unit, sale_price, min_sale_price, last_purchase_price, min_stock_level, notes, manufacturer, "
        "active_ingredient, dosage_form, storage_conditions, is_prescription) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)");
    // The statement is reset before each new binding, as SQLite requires once it has been stepped.
    // The five nulls fill columns the import rows do not carry: the Arabic generic name, notes,
    // active ingredient, dosage form and storage conditions.
    for (int i = 0; i < kRows; ++i) {
      const std::string n = std::to_string(i);
      (void)stmt->reset();
      (void)stmt->bind_all(ids[i], tenant, "BC" + n, "Bulk " + n, "منتج " + n, "generic " + n, std::nullopt, "bulk",
                           "Box", std::int64_t{1000 + i % 500}, std::int64_t{900}, std::int64_t{700}, std::int64_t{5},
                           std::nullopt, "Maker", std::nullopt, std::nullopt, std::nullopt, i % 2 == 0);
      if (auto r = stmt->run(); !r) state.SkipWithError(r.error().c_str());
    }
    (void)conn.exec("COMMIT");
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(secs);
    total += secs;
  }
  g_bare_seconds = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_ImportProducts)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInsertLoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratio needs both means, so a filtered run of only one benchmark prints none and cannot
  // divide by zero.
  if (g_import_seconds > 0 && g_bare_seconds > 0)
    vz::bench::print_ratio("import_products / bare insert loop", g_import_seconds / g_bare_seconds, 3);
  return 0;
}
