// The user list on 1,000 accounts: `get_users` through the dispatcher against the bare joined
// statement stepping every row and reading all 23 columns.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>

#include "test_app.h"

namespace {

using namespace vz;

// The left joins keep users without a role or branch, with NULL in those columns. The list is 12
// user, 5 role and 6 branch columns; the reading loop's 23 must follow any change here.
constexpr const char* kBareSql =
    "SELECT u.id, u.tenant_id, u.branch_id, u.role_id, u.username, u.full_name, u.full_name_ar, u.phone, "
    "u.is_active, u.last_login_at, u.created_at, u.updated_at, r.id, r.tenant_id, r.name, r.name_ar, r.is_system, "
    "b.id, b.tenant_id, b.name, b.name_ar, b.is_main, b.is_active FROM users u LEFT JOIN roles r ON u.role_id = r.id "
    "LEFT JOIN branches b ON u.branch_id = b.id WHERE u.tenant_id = ?1 AND u.deleted_at IS NULL "
    "ORDER BY u.created_at ASC";

// The accounts copy tenant, branch and password hash from user-admin, which must exist or the
// cross join yields no rows. Creation times lie one second apart, from 1 to 1,000 seconds ahead,
// so sorting by created_at gives the new accounts a definite order.
struct Fixture {
  test::TestApp app;
  std::string tenant;
  std::string args;
  Fixture() {
    tenant = app.tenant_id();
    args = test::Json{{"tenantId", tenant}}.dump();
    // One precomputed hash for every account: hashing 1,000 passwords would only slow the set-up.
    test::exec_sql(app.db(),
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                   "INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name, phone, "
                   "created_at) SELECT 'bench-' || i, a.tenant_id, a.branch_id, 'role-cashier', 'user' || i, "
                   "a.password_hash, 'Bench User ' || i, '0912' || i, "
                   "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+' || i || ' seconds') "
                   "FROM n, (SELECT * FROM users WHERE id = 'user-admin') a");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Timed to the answer text the transports send; the list is checked once, outside the timing.
void BM_GetUsers(benchmark::State& st) {
  auto& f = fixture();
  // 1001 is the 1,000 accounts added by the fixture plus user-admin.
  if (auto r = f.app.invoke("get_users", f.args); !r.ok || r.value.size() != 1001) st.SkipWithError("unexpected list");
  for (auto _ : st) {
    auto answer = f.app.dispatcher().call("get_users", f.args);
    if (!answer || !answer->ok) st.SkipWithError("get_users failed");
    benchmark::DoNotOptimize(answer->text.json().data());
  }
}
BENCHMARK(BM_GetUsers)->Unit(benchmark::kMicrosecond);

void BM_BareStatement(benchmark::State& st) {
  auto& f = fixture();
  // Taken once before the loop, so locking is not part of the bare time, while preparing and
  // finalizing the statement are.
  auto guard = f.app.db().lock();
  sqlite3* conn = (*guard)->raw();
  for (auto _ : st) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(conn, kBareSql, -1, &s, nullptr);
    // SQLITE_STATIC makes no copy; the fixture's tenant string outlives the statement, which is
    // finalized in the same iteration.
    sqlite3_bind_text(s, 1, f.tenant.c_str(), -1, SQLITE_STATIC);
    std::size_t rows = 0, bytes = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < 23; ++c) {
        // The type is asked before the value is read, because reading a column can convert it.
        // NULL columns take the integer branch, where SQLite returns 0. The comma joins both text
        // calls into one statement, which the else needs.
        if (sqlite3_column_type(s, c) == SQLITE_TEXT)
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(s, c)),
              benchmark::DoNotOptimize(sqlite3_column_text(s, c));
        else
          benchmark::DoNotOptimize(sqlite3_column_int64(s, c));
      }
      ++rows;
    }
    sqlite3_finalize(s);
    // Handing both totals to the library keeps the compiler from dropping the counting.
    benchmark::DoNotOptimize(rows);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_BareStatement)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio("get_users/bare statement", times.ratio("BM_GetUsers", "BM_BareStatement"), 3);
  return 0;
}
