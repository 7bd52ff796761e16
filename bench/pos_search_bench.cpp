// search_products_pos over 100,000 products with 3 batches each, for a fixed mix of what cashiers
// type (barcodes, rare and common name fragments, Arabic), beside the plain statements it answers:
// the product SELECT with its LIMIT 20 and one batch SELECT per product, prepared once. Goals: the
// median call of the mix under 2 ms, every typed query at most 0.1x the plain statements, and a
// barcode at most 2x its plain lookup by the barcode index.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "test_app.h"

namespace {

using vz::test::Json;

constexpr int kProducts = 100000;

struct Query {
  const char* label;
  std::string text;
};

// Names are drawn from a small vocabulary so that fragments match a realistic share of the catalogue.
const char* const kStems[] = {"Paracetamol", "Amoxicillin",  "Omeprazole", "Ibuprofen",    "Cetirizine",
                              "Metformin",   "Atorvastatin", "Losartan",   "Azithromycin", "Vitamin C"};
const char* const kStemsAr[] = {"باراسيتامول", "أموكسيسيلين",  "أوميبرازول", "إيبوبروفين",   "سيتريزين",
                                "ميتفورمين",   "أتورفاستاتين", "لوسارتان",   "أزيثرومايسين", "فيتامين سي"};
const char* const kForms[] = {"500mg", "250mg", "20mg", "Syrup", "Cream"};

const std::vector<Query>& mix() {
  static const std::vector<Query> queries = {
      {"barcode", "62810012345"},         // one exact product
      {"barcode-miss", "0000000000000"},  // nothing: the whole catalogue is checked
      {"rare", "Losartan 20mg 7727"},     // one product by name
      {"common", "Paracetamol"},          // a tenth of the catalogue
      {"very-common", "mg"},              // most of it
      {"arabic", "أوميبرازول"},           // a tenth, in Arabic
      {"arabic-rare", "سيتريزين 4244"},   // two, in Arabic
      {"wildcard", "Ibu%Syrup"},          // a typed "%"
  };
  return queries;
}

vz::test::TestApp& catalogue() {
  auto& app = vz::bench::filled_once<vz::test::TestApp>(
      [](vz::db::Connection& conn, const std::string& tenant, const std::string&) {
        auto product = vz::bench::check(conn.prepare(
            "INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, sale_price) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1000)"));
        auto batch = vz::bench::check(conn.prepare(
            "INSERT INTO batches (id, tenant_id, product_id, location_id, batch_number, expiry_date, "
            "quantity_received, quantity_current, unit_cost, status) VALUES (?1, ?2, ?3, 'loc-shelf', ?4, ?5, 10, ?6, "
            "700, 'active')"));
        for (int i = 0; i < kProducts; ++i) {
          const std::string n = std::to_string(i);
          const int stem = i % 10, form = (i / 10) % 5;
          const std::string name = std::string{kStems[stem]} + " " + kForms[form] + " " + n;
          vz::bench::insert(product, "pp-" + n, tenant, std::to_string(62810000000 + i), name,
                            std::string{kStemsAr[stem]} + " " + n, std::string{kStems[stem]});
          for (int k = 0; k < 3; ++k) {
            vz::bench::insert(batch, "pb-" + n + "-" + std::to_string(k), tenant, "pp-" + n, fmt::format("L{}", k),
                              "2027-0" + std::to_string(1 + (i + k) % 9) + "-01", std::int64_t{k == 2 ? 0 : 5 + k});
          }
        }
      });
  // The search index is built at first use: once here, not inside a timed run.
  static const bool indexed =
      (app.invoke("search_products_pos",
                  Json{{"tenantId", app.tenant_id()}, {"branchId", app.branch_id()}, {"query", "x"}}),
       true);
  (void)indexed;
  return app;
}

void BM_Command(benchmark::State& state) {
  auto& app = catalogue();
  const auto& q = mix()[static_cast<std::size_t>(state.range(0))];
  const std::string args = Json{{"tenantId", app.tenant_id()}, {"branchId", app.branch_id()}, {"query", q.text}}.dump();
  // Timed to the answer text; the hits are counted once, outside the timing.
  const std::size_t hits = app.invoke("search_products_pos", args).value.size();
  for (auto _ : state) {
    auto answer = app.dispatcher().call("search_products_pos", args);
    benchmark::DoNotOptimize(answer->text.json().data());
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.SetLabel(q.label);
}

// The plain form: one product statement and the batch statement per product, both prepared once,
// stepping every column the answer carries. A scanned barcode is looked up by the barcode index, not
// by the LIKE scan a typed name needs; the batches are looked up by product with the tenant checked
// on the product's own rows, the plan the till's statement has.
void BM_Bare(benchmark::State& state) {
  auto& app = catalogue();
  const auto& q = mix()[static_cast<std::size_t>(state.range(0))];
  const std::string tenant = app.tenant_id();
  auto guard = app.db().lock();
  auto& conn = **guard;
  const bool barcode = std::string_view{q.label}.starts_with("barcode");
  auto products = conn.prepare(
      barcode ? "SELECT id, trade_name, trade_name_ar, barcode, sale_price, unit, is_prescription FROM products "
                "WHERE barcode = ?2 AND tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1 "
                "ORDER BY trade_name ASC LIMIT 20"
              : "SELECT id, trade_name, trade_name_ar, barcode, sale_price, unit, is_prescription FROM products "
                "WHERE tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1 AND (barcode = ?2 OR trade_name LIKE "
                "?3 OR trade_name_ar LIKE ?3 OR generic_name LIKE ?3) ORDER BY trade_name ASC LIMIT 20");
  auto batches = conn.prepare(
      "SELECT b.id, b.batch_number, b.expiry_date, b.quantity_current, b.unit_cost, l.name FROM batches b "
      "LEFT JOIN storage_locations l ON l.id = b.location_id WHERE b.product_id = ?1 AND +b.tenant_id = ?2 AND "
      "b.status = 'active' AND b.quantity_current > 0 AND b.deleted_at IS NULL ORDER BY b.expiry_date ASC");
  const std::string pattern = "%" + q.text + "%";
  std::size_t hits = 0;
  for (auto _ : state) {
    (void)products->reset();
    (void)products->bind_all(tenant, q.text);
    if (!barcode) (void)products->bind(3, pattern);
    hits = 0;
    while (*products->step()) {
      const auto id = products->text(0);
      for (int c = 1; c < 7; ++c) benchmark::DoNotOptimize(products->opt_text(c));
      (void)batches->reset();
      (void)batches->bind_all(*id, tenant);
      while (*batches->step())
        for (int c = 0; c < 6; ++c) benchmark::DoNotOptimize(batches->opt_text(c));
      ++hits;
    }
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.SetLabel(q.label);
}

void mix_args(benchmark::internal::Benchmark* b) {
  for (std::size_t i = 0; i < mix().size(); ++i) b->Arg(static_cast<int>(i));
}

BENCHMARK(BM_Command)->Apply(mix_args)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare)->Apply(mix_args)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  benchmark::Shutdown();
  std::vector<double> command_ms;
  for (std::size_t i = 0; i < mix().size(); ++i) {
    const std::string arg = fmt::format("/{}", i);
    const auto c = times.real.find("BM_Command" + arg), b = times.real.find("BM_Bare" + arg);
    if (c == times.real.end() || b == times.real.end()) continue;
    command_ms.push_back(c->second);
    // A scanned barcode has nothing to gain on its plain lookup; a typed name beats the LIKE scan tenfold.
    const bool barcode = std::string_view{mix()[i].label}.starts_with("barcode");
    const std::string name = std::string{"search_products_pos "} + mix()[i].label;
    char figure[96];
    std::snprintf(figure, sizeof figure, "%.3fx, %.3f ms against %.3f ms", c->second / b->second, c->second,
                  b->second);
    vz::bench::print_goal(name + " / plain statements", figure, barcode ? "<= 2x" : "<= 0.1x",
                          c->second / b->second <= (barcode ? 2.0 : 0.1));
  }
  if (command_ms.empty()) return 0;
  std::sort(command_ms.begin(), command_ms.end());
  const double median = command_ms.size() % 2
                            ? command_ms[command_ms.size() / 2]
                            : (command_ms[command_ms.size() / 2 - 1] + command_ms[command_ms.size() / 2]) / 2;
  vz::bench::print_under("median call of the mix", median, 2);
  return 0;
}
