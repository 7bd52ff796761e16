// Manual transfers without a fee between rotating pairs of 20 accounts: `manual_transfer` through the
// dispatcher, signed in as the owner, against the bare transaction it wraps (BEGIN, the two posting
// INSERTs, the two balance UPDATEs, COMMIT) on the same database.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/random.h"
#include "test_app.h"

namespace {

using namespace vz;

// Over 20 transfers in a row each account pays once and receives once, so with all accounts
// created a full round leaves the balances where they began.
constexpr int kAccounts = 20;

// accounts holds the ids of the accounts that were really created; a refused one is reported and
// left out, so the list can be shorter than kAccounts.
struct Fixture {
  test::TestApp app;
  std::string tenant;
  std::vector<std::string> accounts;
  Fixture() {
    app.sign_in();
    tenant = app.tenant_id();
    for (int i = 0; i < kAccounts; ++i) {
      auto r = app.invoke("create_account", test::Json{{"tenantId", tenant},
                                                       {"branchId", app.branch_id()},
                                                       {"userId", "user-admin"},
                                                       {"data",
                                                        {{"name", "Till " + std::to_string(i)},
                                                         {"account_type", "cash"},
                                                         {"opening_balance", 1'000'000'000'000LL}}}});
      if (!r.ok)
        std::fprintf(stderr, "set-up: %s\n", r.error_text().c_str());
      else
        accounts.push_back(r.value["id"].get<std::string>());
    }
  }
  // The i-th pair of the rotation: (a, a+1).
  std::pair<const std::string&, const std::string&> pair(std::size_t i) const {
    // Wraps on the real list size, not on kAccounts: with 20 accounts, i = 19 gives accounts 19
    // and 0, and i = 20 gives 0 and 1. Two accounts at least are needed for the sides to differ.
    // The references stay valid because the list does not change after construction.
    return {accounts[i % accounts.size()], accounts[(i + 1) % accounts.size()]};
  }
};

// Built at the first call, which both benchmarks make before their timed loops, so creating the
// accounts is not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ManualTransfer(benchmark::State& st) {
  auto& f = fixture();
  std::size_t i = 0;
  for (auto _ : st) {
    auto [from, to] = f.pair(i++);
    // Built inside the timed loop, so making the JSON text counts towards the command's time.
    const std::string args = test::Json{{"tenantId", f.tenant},
                                        {"userId", "user-admin"},
                                        {"data", {{"from_account_id", from}, {"to_account_id", to}, {"amount", 100}}}}
                                 .dump();
    auto r = f.app.dispatcher().call("manual_transfer", args);
    if (!r || !r->ok) st.SkipWithError("transfer refused");
  }
}
BENCHMARK(BM_ManualTransfer)->Unit(benchmark::kMicrosecond);

// Prepares, binds, steps once and finalizes, so the bare figure includes compiling the SQL for
// every statement. One step is enough because the INSERT and UPDATE statements passed here return
// no rows. The number in each pair is the parameter's position, counted from 1.
void run(sqlite3* conn, const char* sql, const std::vector<std::pair<int, std::string>>& text,
         const std::vector<std::pair<int, sqlite3_int64>>& ints) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(conn, sql, -1, &s, nullptr);
  for (const auto& [i, v] : text) sqlite3_bind_text(s, i, v.c_str(), -1, SQLITE_TRANSIENT);
  for (const auto& [i, v] : ints) sqlite3_bind_int64(s, i, v);
  sqlite3_step(s);
  sqlite3_finalize(s);
}

void BM_BareTransaction(benchmark::State& st) {
  auto& f = fixture();
  // Held for the whole benchmark, since conn is used directly throughout; taking the lock is
  // therefore not part of the bare time.
  auto guard = f.app.db().lock();
  sqlite3* conn = (*guard)->raw();
  // Parameters 6 and 7, the balances before and after, are bound to 0 below, so the bare side
  // never reads an account first.
  constexpr const char* kInsert =
      "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, amount, "
      "balance_before, balance_after, reference_type, reference_id, description, created_by) "
      "VALUES (?1, ?2, ?3, 'adjustment', ?4, ?5, ?6, ?7, 'transfer', ?8, 'bench', 'user-admin')";
  // The change is relative to the stored balance, so no earlier SELECT is needed. kRaise takes the
  // same parameters: the account in ?1, the amount in ?2.
  constexpr const char* kLower =
      "UPDATE accounts SET current_balance = current_balance - ?2, "
      "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1";
  constexpr const char* kRaise =
      "UPDATE accounts SET current_balance = current_balance + ?2, "
      "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1";
  std::size_t i = 0;
  for (auto _ : st) {
    auto [from, to] = f.pair(i++);
    // a and b are the ids of the outgoing and incoming postings. The outgoing one carries c as its
    // reference, the incoming one refers to a.
    const std::string a = new_uuid_v4(), b = new_uuid_v4(), c = new_uuid_v4();
    // IMMEDIATE takes the write lock at once rather than at the first INSERT.
    sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    run(conn, kInsert, {{1, a}, {2, f.tenant}, {3, from}, {4, "out"}, {8, c}}, {{5, 100}, {6, 0}, {7, 0}});
    run(conn, kLower, {{1, from}}, {{2, 100}});
    run(conn, kInsert, {{1, b}, {2, f.tenant}, {3, to}, {4, "in"}, {8, a}}, {{5, 100}, {6, 0}, {7, 0}});
    run(conn, kRaise, {{1, to}}, {{2, 100}});
    sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr);
  }
}
BENCHMARK(BM_BareTransaction)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  // Neither benchmark fixes its iterations, so the reported names carry no suffix and match the
  // function names.
  vz::bench::print_ratio("manual_transfer/bare transaction time",
                         times.ratio("BM_ManualTransfer", "BM_BareTransaction"), 3);
  return 0;
}
