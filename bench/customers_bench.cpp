// The customer list on a large book: 100,000 customers with 300,000 sales, searched for a text that
// about 1,000 customers match. The command through the dispatcher, answer dumped to text, against
// the bare select with the same WHERE and figure sub-selects, stepped and read.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdio>
#include <map>
#include <stdexcept>

#include "test_app.h"

namespace {

using namespace vz;

// One static fixture fills the database once, and both benchmarks then only read it, so their
// order does not matter. The command side passes a JSON argument text to the dispatcher and
// touches the answer's text; the bare side locks the database, prepares this SELECT, and reads
// each column of each row in every iteration. Both report a row counter, which shows whether they
// returned the same number of customers, and main prints the ratio of their times.
constexpr std::string_view kBareList =
    "SELECT c.id, c.name, c.name_ar, c.phone, c.email, c.address, c.credit_limit, c.current_balance, "
    "COALESCE((SELECT SUM(s.total) FROM sales s WHERE s.customer_id = c.id AND s.tenant_id = c.tenant_id "
    "AND s.deleted_at IS NULL), 0), "
    "(SELECT MAX(s.created_at) FROM sales s WHERE s.customer_id = c.id AND s.tenant_id = c.tenant_id "
    "AND s.deleted_at IS NULL), "
    "c.is_active, c.notes FROM customers c WHERE c.tenant_id = ?1 AND c.deleted_at IS NULL "
    "AND (c.name LIKE ?2 OR c.name_ar LIKE ?2 OR c.phone LIKE ?2) ORDER BY c.name_ar, c.name";

using bench::check;
using bench::insert;

// Members initialize in declaration order, so app must stay first: tenant and branch are read from
// it, and the constructor body uses all three.
struct Fixture {
  test::TestApp app;
  std::string tenant = app.tenant_id();
  std::string branch = app.branch_id();

  Fixture() {
    bench::fill(app.db(), [&](db::Connection& c) {
      auto customer =
          check(c.prepare("INSERT INTO customers (id, tenant_id, name, name_ar, phone, credit_limit, current_balance) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, -1, ?6)"));
      auto sale = bench::prepare_credit_sale(c);
      for (int i = 0; i < 100'000; ++i) {
        const std::string id = "c-" + std::to_string(i);
        // One customer in a hundred carries the searched word.
        const std::string name = (i % 100 == 7 ? "Special " : "Customer ") + std::to_string(i);
        // Adding 10,000,000 keeps the number at eight digits, so phones have the same length, from
        // 0910000000 to 0910099999. None of them contains the searched word, so only the name
        // decides a match.
        insert(customer, id, tenant, name, "عميل " + std::to_string(i), "09" + std::to_string(10'000'000 + i),
               std::int64_t{i % 5000});
        // Three sales per customer, with amounts 100, 101 and 102. The last value rises by one
        // from sale to sale over the whole book: customer 1 gets the base plus 3, 4 and 5.
        for (int k = 0; k < 3; ++k) {
          insert(sale, id + "-s" + std::to_string(k), tenant, branch, id, std::int64_t{100 + k},
                 std::int64_t{1'600'000'000} + i * 3 + k);
        }
      }
    });
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CustomerListCommand(benchmark::State& st) {
  auto& f = fixture();
  const std::string args = test::Json{{"tenantId", f.tenant}, {"search", "Special"}}.dump();
  std::size_t rows = 0;
  for (auto _ : st) {
    auto answer = f.app.dispatcher().call("get_customers", args);
    if (!answer || !answer->ok) throw std::runtime_error("list failed");
    // The answer's text is what leaves the process: written once, by the command itself.
    benchmark::DoNotOptimize(answer->text.json().data());
    // The rows are counted in the first iteration only, so later ones do not pay for it.
    if (rows == 0) rows = answer->value().size();
  }
  st.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CustomerListCommand)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

void BM_BareSelect(benchmark::State& st) {
  auto& f = fixture();
  std::size_t rows = 0;
  for (auto _ : st) {
    // The lock and the prepare are inside the loop, so their cost is in each measured iteration.
    auto guard = check(f.app.db().lock());
    auto s = check(guard->prepare(kBareList));
    check(s.bind_all(f.tenant, std::string{"%Special%"}));
    // Reset per iteration, so the counter shows the size of one list and not the sum of all runs.
    rows = 0;
    while (check(s.step())) {
      // Columns are read by the type and nullability the SELECT gives them. Column 9, the latest
      // sale, is null for a customer without sales, while the sum in column 8 falls back to 0
      // through COALESCE. A change to the column list must be carried over to these index sets.
      for (int col : {0, 1}) benchmark::DoNotOptimize(check(s.text(col)));
      for (int col : {2, 3, 4, 5, 9, 11}) benchmark::DoNotOptimize(check(s.opt_text(col)));
      for (int col : {6, 7, 8}) benchmark::DoNotOptimize(check(s.i64(col)));
      benchmark::DoNotOptimize(check(s.boolean(10)));
      ++rows;
    }
  }
  st.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_BareSelect)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio("customer list command/bare select", times.ratio("BM_CustomerListCommand", "BM_BareSelect"),
                         3);
  return 0;
}
