// get_products searching "Bulk 4999" (about ten hits) among 50,000 products with batches, beside
// the real limit of that answer: the hits' rows read by key with their stock, stepping all 27
// columns (the hits found once beforehand by the plain LIKE statement). Goal: at most 2x, with the
// same rows on both sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench_support.h"
#include "test_app.h"

namespace {

using vz::test::Json;

constexpr int kProducts = 50000;

vz::test::TestApp& catalogue() {
  return vz::bench::filled_once<vz::test::TestApp>(
      [](vz::db::Connection& conn, const std::string& tenant, const std::string&) {
        auto product = vz::bench::check(conn.prepare(
            "INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, category, unit, "
            "unit_id, sale_price, min_sale_price, manufacturer) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'bulk', 'Box', "
            "'unit-box', 1000, 900, 'Maker')"));
        auto batch = vz::bench::check(conn.prepare(
            "INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, quantity_current, "
            "unit_cost, status) VALUES (?1, ?2, ?3, 'loc-shelf', 10, ?4, 700, ?5)"));
        for (int i = 0; i < kProducts; ++i) {
          const std::string n = std::to_string(i);
          vz::bench::insert(product, "bp-" + n, tenant, "BC" + n, "Bulk " + n, "منتج " + n, "generic " + n);
          for (int k = 0; k < 2; ++k) {
            vz::bench::insert(batch, "bb-" + n + "-" + std::to_string(k), tenant, "bp-" + n, std::int64_t{i % 10 + k},
                              k == 0 ? "active" : "depleted");
          }
        }
      });
}

// Which of the 27 selected columns hold integers (the rest are text).
constexpr bool kIntegerColumn[27] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0};

double g_command_ns = 0;
double g_bare_ns = 0;

std::size_t g_command_hits = 0;
std::size_t g_bare_hits = 0;

// Timed to the answer text; the hits are counted once, outside the timing.
void BM_GetProductsSearch(benchmark::State& state) {
  auto& app = catalogue();
  const std::string args = Json{{"tenantId", app.tenant_id()}, {"search", "Bulk 4999"}}.dump();
  g_command_hits = app.invoke("get_products", args).value.size();
  for (auto _ : state) {
    auto answer = app.dispatcher().call("get_products", args);
    benchmark::DoNotOptimize(answer->text.json().data());
  }
  state.counters["hits"] = static_cast<double>(g_command_hits);
}

// The ids the plain LIKE statement finds, as a JSON array, in the list's order.
std::string hit_ids(vz::test::TestApp& app) {
  return vz::test::query_text(app.db(),
                              "SELECT json_group_array(id) FROM (SELECT id FROM products WHERE tenant_id = '" +
                                  app.tenant_id() +
                                  "' AND deleted_at IS NULL AND (trade_name LIKE '%Bulk 4999%' OR trade_name_ar LIKE "
                                  "'%Bulk 4999%' OR barcode LIKE '%Bulk 4999%' OR generic_name LIKE '%Bulk 4999%' OR "
                                  "manufacturer LIKE '%Bulk 4999%' OR active_ingredient LIKE '%Bulk 4999%') "
                                  "ORDER BY trade_name)");
}

void BM_BareSelect(benchmark::State& state) {
  auto& app = catalogue();
  const std::string ids = hit_ids(app);
  std::size_t hits = 0;
  for (auto _ : state) {
    auto guard = app.db().lock();
    auto stmt = (**guard).prepare(
        "SELECT p.id, p.tenant_id, p.barcode, p.trade_name, p.trade_name_ar, p.generic_name, p.generic_name_ar, "
        "p.category, p.unit, p.unit_id, p.enable_sub_units, p.sub_unit_id, p.sub_unit_ratio, p.sale_price, "
        "p.min_sale_price, p.last_purchase_price, p.min_stock_level, p.is_active, p.notes, p.manufacturer, "
        "p.active_ingredient, p.dosage_form, p.storage_conditions, p.is_prescription, "
        "COALESCE((SELECT SUM(b.quantity_current) FROM batches b WHERE b.product_id = p.id "
        "AND b.status = 'active' AND b.deleted_at IS NULL), 0) AS total_stock, p.created_at, p.updated_at "
        "FROM json_each(?1) j JOIN products p ON p.id = j.value ORDER BY j.key");
    (void)stmt->bind_all(ids);
    hits = 0;
    while (*stmt->step()) {
      for (int c = 0; c < 27; ++c) {
        if (kIntegerColumn[c])
          benchmark::DoNotOptimize(stmt->opt_i64(c));
        else
          benchmark::DoNotOptimize(stmt->opt_text(c));
      }
      ++hits;
    }
  }
  g_bare_hits = hits;
  state.counters["hits"] = static_cast<double>(hits);
}

BENCHMARK(BM_GetProductsSearch)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSelect)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

// Keeps each run's mean real time per iteration so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const double ns = run.GetAdjustedRealTime();
      if (run.benchmark_name().starts_with("BM_GetProductsSearch")) g_command_ns = ns;
      if (run.benchmark_name().starts_with("BM_BareSelect")) g_bare_ns = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_command_ns > 0 && g_bare_ns > 0) {
    char figure[96];
    std::snprintf(figure, sizeof figure, "%.2fx, %zu hits against %zu", g_command_ns / g_bare_ns, g_command_hits,
                  g_bare_hits);
    vz::bench::print_goal("get_products / its rows by key", figure, "<= 2x, same rows",
                          g_command_ns / g_bare_ns <= 2 && g_command_hits == g_bare_hits);
  }
  return 0;
}
