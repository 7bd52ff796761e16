// One month's depreciation run over 10,000 active assets in 3 branches (both methods), each with the
// twelve entries of the year before: `run_depreciation` through the dispatcher, signed in as the
// owner, against the bare transaction of the same 10,000 inserts (BEGIN, one prepared INSERT
// stepped per asset, COMMIT). Each iteration starts from a fresh copy of the prepared file, made and
// opened outside the timed part.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/random.h"
#include "db/checkpoints.h"
#include "db/open.h"
#include "frame/dispatcher.h"
#include "test_app.h"

namespace {

using namespace vz;
namespace fs = std::filesystem;

// A prepared database file is built once and shared by both benchmarks, and each iteration works
// on its own copy of it, so a month posted in one iteration is absent in the next. Time is taken
// by hand with a steady clock around the work alone, which leaves copying, opening and closing the
// file out of the figures. The command side checks that all assets were processed, the bare side
// that each insert and the commit succeeded. Main compares the two times by their full registered
// names.
constexpr int kAssets = 10'000;
constexpr int kBranches = 3;

// The prepared file: the seeded database with the assets and their 2025 entries, checkpointed so
// that a plain copy holds everything.
struct Prepared {
  test::TestApp app;
  fs::path file;
  std::string tenant;
  std::vector<std::string> asset_ids;

  Prepared() {
    tenant = app.tenant_id();
    // The transaction opened here stays open after exec_sql and is closed by the COMMIT at the end
    // of the constructor. The branches, 10,000 assets and 120,000 entries thus share one commit,
    // which depends on all of them going through the same connection.
    std::string sql = "BEGIN;";
    std::vector<std::string> branches{app.branch_id()};
    for (int i = 1; i < kBranches; ++i) {
      branches.push_back("bench-branch-" + std::to_string(i));
      sql += "INSERT INTO branches (id, tenant_id, name) VALUES ('" + branches.back() + "', '" + tenant +
             "', 'Branch " + std::to_string(i) + "');";
    }
    test::exec_sql(app.db(), sql);
    // Taken only after exec_sql has returned, then held for the rest of the constructor.
    auto guard = app.db().lock();
    sqlite3* conn = (*guard)->raw();
    sqlite3_stmt* asset = nullptr;
    sqlite3_stmt* entry = nullptr;
    sqlite3_prepare_v2(conn,
                       "INSERT INTO assets (id, tenant_id, branch_id, name, purchase_date, purchase_cost, "
                       "salvage_value, useful_life_years, depreciation_method) "
                       "VALUES (?1, ?2, ?3, ?4, '2025-01-01', ?5, ?6, 5, ?7)",
                       -1, &asset, nullptr);
    sqlite3_prepare_v2(conn,
                       "INSERT INTO depreciation_entries (id, tenant_id, asset_id, period_year, period_month, "
                       "opening_nbv, depreciation, closing_nbv) VALUES (?1, ?2, ?3, 2025, ?4, ?5, ?6, ?7)",
                       -1, &entry, nullptr);
    for (int i = 0; i < kAssets; ++i) {
      const std::string id = new_uuid_v4();
      const std::string name = "Asset " + std::to_string(i);
      // Costs run from 600,000 to 1,599,900. Every fourth asset has no salvage value, the others a
      // tenth of the cost: asset 1 costs 600,100 and keeps 60,010.
      const sqlite3_int64 cost = 600'000 + 100 * i;
      const sqlite3_int64 salvage = i % 4 == 0 ? 0 : cost / 10;
      sqlite3_bind_text(asset, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(asset, 2, tenant.c_str(), -1, SQLITE_TRANSIENT);
      // Assets are dealt to the branches in turn, so the first branch gets 3,334 and the other two
      // 3,333 each.
      sqlite3_bind_text(asset, 3, branches[i % kBranches].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(asset, 4, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(asset, 5, cost);
      sqlite3_bind_int64(asset, 6, salvage);
      // The method name is a string literal that outlives the statement, so SQLite need not copy
      // it. Odd assets use the declining balance, even ones the straight line.
      sqlite3_bind_text(asset, 7, i % 2 ? "declining_balance" : "straight_line", -1, SQLITE_STATIC);
      sqlite3_step(asset);
      sqlite3_reset(asset);
      asset_ids.push_back(id);
      // Each month opens with the closing value of the month before. For a cost of 600,000, month
      // 1 takes 20,000 and closes at 580,000; month 2 takes 19,333, rounded down, and closes at
      // 560,667. The same rule fills the history for both methods.
      sqlite3_int64 nbv = cost;
      for (int m = 1; m <= 12; ++m) {
        const sqlite3_int64 dep = nbv / 30;
        const std::string entry_id = new_uuid_v4();
        sqlite3_bind_text(entry, 1, entry_id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(entry, 2, tenant.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(entry, 3, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(entry, 4, m);
        sqlite3_bind_int64(entry, 5, nbv);
        sqlite3_bind_int64(entry, 6, dep);
        sqlite3_bind_int64(entry, 7, nbv - dep);
        sqlite3_step(entry);
        sqlite3_reset(entry);
        nbv -= dep;
      }
    }
    sqlite3_finalize(asset);
    sqlite3_finalize(entry);
    // The commit has to come before the checkpoint, because SQLite does not checkpoint while the
    // connection has a write transaction open. Only after both does the main file hold everything
    // without its log.
    sqlite3_exec(conn, "COMMIT;", nullptr, nullptr, nullptr);
    (void)db::checkpoint(**guard, "TRUNCATE");
    file = app.data_dir() / "vavarazi.db";
  }
};

// The first call does the whole set-up. Both benchmarks make it before their loop starts.
Prepared& prepared() {
  static Prepared p;
  return p;
}

// A fresh copy of the prepared file, opened with every command module and the owner signed in.
struct FreshCopy {
  // Declared first, so destroyed last: the folder outlives the database handle held in state.
  test::TempDir dir;
  cmd::State state;
  std::unique_ptr<TaskRuntime> tasks;
  std::unique_ptr<cmd::Dispatcher> dispatcher;

  FreshCopy() {
    // The file must be in place before open_database runs, so that it opens the prepared data.
    fs::copy_file(prepared().file, dir.path() / "vavarazi.db");
    auto database = db::open_database(dir.path() / "vavarazi.db", db::DbSettings{test::kAdminPassword, dir.path()});
    if (!database) throw std::runtime_error(database.error());
    state.db = *database;
    state.app.data_dir = dir.path();
    (void)state.auth.replace(AuthSession{.user_id = "user-admin",
                                         .tenant_id = prepared().tenant,
                                         .branch_id = "",
                                         .role = "owner",
                                         .username = "admin",
                                         .token = ""});
    tasks = std::make_unique<TaskRuntime>(1);
    auto registry = cmd::build_registry();
    if (!registry) throw std::runtime_error(registry.error());
    dispatcher = std::make_unique<cmd::Dispatcher>(std::move(*registry), state, *tasks);
  }
  // The dispatcher was given a reference to the task runtime, so it has to go first.
  ~FreshCopy() {
    dispatcher.reset();
    tasks.reset();
  }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RunDepreciation(benchmark::State& st) {
  const std::string args = test::Json{{"tenantId", prepared().tenant}, {"year", 2026}, {"month", 1}}.dump();
  for (auto _ : st) {
    // Constructed before the clock starts and destroyed after the time is recorded, so neither
    // counts.
    FreshCopy copy;
    const auto start = std::chrono::steady_clock::now();
    auto r = copy.dispatcher->call("run_depreciation", args);
    st.SetIterationTime(seconds_since(start));
    // An answer that is ok but covers fewer than 10,000 assets also counts as a failure, so a run
    // that did less work never yields a time.
    if (!r || !r->ok || r->value()["processed"] != kAssets) {
      st.SkipWithError(r ? r->value().dump().substr(0, 200).c_str() : "not found");
      break;
    }
  }
}
BENCHMARK(BM_RunDepreciation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareInserts(benchmark::State& st) {
  const auto& p = prepared();
  for (auto _ : st) {
    FreshCopy copy;
    // Declared after copy, so the lock is released before the database it belongs to is closed.
    auto guard = copy.state.db.lock();
    sqlite3* conn = (*guard)->raw();
    const auto start = std::chrono::steady_clock::now();
    // IMMEDIATE takes the write lock at once and not at the first insert. Together with the single
    // prepare below, it is part of the measured time.
    sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(conn,
                       "INSERT INTO depreciation_entries (id, tenant_id, asset_id, period_year, period_month, "
                       "opening_nbv, depreciation, closing_nbv) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                       -1, &s, nullptr);
    bool failed = false;
    // The amounts are constants that agree with each other, 500,000 - 16,000 = 484,000, so no
    // depreciation arithmetic is measured here. The asset ids come from the prepared file and
    // therefore exist in the copy.
    for (const auto& asset_id : p.asset_ids) {
      const std::string id = new_uuid_v4();
      sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      // The tenant and asset id live in the shared fixture for the whole loop, so SQLite may use
      // them in place. The entry id above is a local of this pass and is copied.
      sqlite3_bind_text(s, 2, p.tenant.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 3, asset_id.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(s, 4, 2026);
      sqlite3_bind_int64(s, 5, 1);
      sqlite3_bind_int64(s, 6, 500'000);
      sqlite3_bind_int64(s, 7, 16'000);
      sqlite3_bind_int64(s, 8, 484'000);
      failed |= sqlite3_step(s) != SQLITE_DONE;
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    // The commit is timed too, since it makes the inserts durable. Failures are gathered in a flag
    // and reported after the clock has stopped.
    failed |= sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK;
    st.SetIterationTime(seconds_since(start));
    if (failed) {
      st.SkipWithError(sqlite3_errmsg(conn));
      break;
    }
  }
}
BENCHMARK(BM_BareInserts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The names carry the suffixes that the registrations produce, so a change to Iterations or
// UseManualTime must be repeated here.
int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio(
      "run_depreciation/bare inserts time",
      times.ratio("BM_RunDepreciation/iterations:5/manual_time", "BM_BareInserts/iterations:5/manual_time"), 3);
  return 0;
}
