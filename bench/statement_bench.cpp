// The customer statement on a heavy customer: 100,000 entries (60,000 sales, 30,000 payments,
// 10,000 returns) among 100,000 rows of other customers. The command through the dispatcher,
// answer dumped to text, against the bare UNION ALL select it wraps, stepped and read.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdio>
#include <map>
#include <stdexcept>

#include "test_app.h"

namespace {

using namespace vz;

constexpr std::string_view kBareStatement =
    "SELECT row_date, row_type, description, debit, credit, 0 FROM ("
    "SELECT s.created_at AS row_date, 'sale' AS row_type, s.sale_number AS description, s.total AS debit, "
    "0 AS credit FROM sales s WHERE s.customer_id = ?1 AND s.tenant_id = ?2 AND s.deleted_at IS NULL "
    "UNION ALL "
    "SELECT p.created_at, 'payment', 'دفعة', 0, p.amount FROM customer_payments p "
    "WHERE p.customer_id = ?1 AND p.tenant_id = ?2 "
    "UNION ALL "
    "SELECT r.created_at, 'return', r.return_number, 0, r.total FROM returns r JOIN sales s ON s.id = r.sale_id "
    "WHERE s.customer_id = ?1 AND r.tenant_id = ?2 AND r.status = 'completed') ORDER BY row_date";

using bench::check;
using bench::insert;

struct Fixture {
  test::TestApp app;
  std::string tenant = app.tenant_id();
  std::string branch = app.branch_id();

  Fixture() {
    bench::fill(app.db(), [&](db::Connection& c) {
      auto customer = check(c.prepare("INSERT INTO customers (id, tenant_id, name) VALUES (?1, ?2, ?1)"));
      check(customer.bind_all("heavy", tenant));
      check(customer.run());
      for (int i = 0; i < 1000; ++i) {
        insert(customer, "other-" + std::to_string(i), tenant);
      }
      // Times spread over years, one row every few seconds, so ordering has real work to do.
      auto sale = bench::prepare_credit_sale(c);
      auto payment = check(c.prepare(
          "INSERT INTO customer_payments (id, tenant_id, customer_id, amount, payment_method, account_id, created_by, "
          "created_at) VALUES (?1, ?2, ?3, ?4, 'cash', 'acct-main-cash', 'user-admin', "
          "strftime('%Y-%m-%dT%H:%M:%fZ', ?5, 'unixepoch'))"));
      auto ret = check(c.prepare(
          "INSERT INTO returns (id, tenant_id, branch_id, return_number, sale_id, total, created_by, created_at) "
          "VALUES (?1, ?2, ?3, ?1, ?4, ?5, 'user-admin', strftime('%Y-%m-%dT%H:%M:%fZ', ?6, 'unixepoch'))"));
      auto add = [&](const std::string& who, const std::string& tag, int n) {
        for (int i = 0; i < n; ++i) {
          // 6 sales, 3 payments, 1 return in every 10 entries.
          const std::int64_t t = 1'600'000'000 + static_cast<std::int64_t>(i) * 37;
          const std::string id = tag + std::to_string(i);
          const int k = i % 10;
          if (k < 6) {
            insert(sale, id, tenant, branch, who, std::int64_t{1000 + i % 500}, t);
          } else if (k < 9) {
            insert(payment, id, tenant, who, std::int64_t{300}, t);
          } else {
            insert(ret, id, tenant, branch, tag + std::to_string(i - 9), std::int64_t{100}, t);
          }
        }
      };
      add("heavy", "h-", 100'000);
      for (int o = 0; o < 1000; ++o) add("other-" + std::to_string(o), "o" + std::to_string(o) + "-", 100);
    });
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_StatementCommand(benchmark::State& st) {
  auto& f = fixture();
  const std::string args = test::Json{{"tenantId", f.tenant}, {"customerId", "heavy"}}.dump();
  std::size_t rows = 0;
  for (auto _ : st) {
    auto answer = f.app.dispatcher().call("get_customer_statement", args);
    if (!answer || !answer->ok) throw std::runtime_error("statement failed");
    // The answer's text is what leaves the process: written once, by the command itself.
    benchmark::DoNotOptimize(answer->text.json().data());
    if (rows == 0) rows = answer->value().size();
  }
  st.counters["rows"] = static_cast<double>(rows);
}
// A fixed count of iterations on both sides: at several hundred milliseconds a pass, the library's
// minimum time would settle for a single one, and one pass on a loaded machine is mostly noise.
constexpr int kIterations = 10;
BENCHMARK(BM_StatementCommand)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_BareSelect(benchmark::State& st) {
  auto& f = fixture();
  std::size_t rows = 0;
  for (auto _ : st) {
    auto guard = check(f.app.db().lock());
    auto s = check(guard->prepare(kBareStatement));
    check(s.bind_all(std::string{"heavy"}, f.tenant));
    rows = 0;
    std::int64_t sum = 0;
    while (check(s.step())) {
      auto date = check(s.text(0));
      auto type = check(s.text(1));
      auto desc = check(s.text(2));
      sum += check(s.i64(3)) - check(s.i64(4));
      benchmark::DoNotOptimize(date);
      benchmark::DoNotOptimize(type);
      benchmark::DoNotOptimize(desc);
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
  }
  st.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_BareSelect)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio("statement command/bare select",
                         times.ratio("BM_StatementCommand/iterations:10", "BM_BareSelect/iterations:10"), 3);
  return 0;
}
