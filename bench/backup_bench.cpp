// create_backup on a large database while a writer commits a sale-shaped transaction every 10 ms
// through the shared lock, beside a bare VACUUM INTO + fsync of the same file. Goals: the command
// within 1.5x of the bare copy, and the writer's longest lock-plus-commit under 100 ms.
//
// VZ_BACKUP_BENCH_MB sets the size (default 200). The filler is generated once and kept beside
// the program (backup_bench_cache_<MB>.db), then copied into each run's database.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sqlite3.h>

#include "bench_support.h"
#include "test_app.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path program_dir;

int megabytes() {
  const char* v = std::getenv("VZ_BACKUP_BENCH_MB");
  return v ? std::max(1, std::atoi(v)) : 200;
}

fs::path cached_filler() {
  const fs::path file = program_dir / ("backup_bench_cache_" + std::to_string(megabytes()) + ".db");
  if (fs::exists(file)) return file;
  const fs::path tmp = fs::path(file) += ".tmp";
  fs::remove(tmp);
  sqlite3* db = nullptr;
  sqlite3_open(tmp.c_str(), &db);
  sqlite3_exec(db,
               ("CREATE TABLE filler (k INTEGER PRIMARY KEY, b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                "SELECT i + 1 FROM n WHERE i < " +
                std::to_string(megabytes() * 256) + ") INSERT INTO filler (b) SELECT randomblob(4000) FROM n")
                   .c_str(),
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  fs::rename(tmp, file);
  return file;
}

struct World {
  vz::test::TestApp app;
  std::string live_path;
  World() {
    vz::test::exec_sql(app.db(), "ATTACH DATABASE '" + cached_filler().string() + "' AS cache");
    vz::test::exec_sql(app.db(), "CREATE TABLE filler AS SELECT * FROM cache.filler");
    vz::test::exec_sql(app.db(), "DETACH DATABASE cache");
    vz::test::exec_sql(app.db(),
                       "CREATE TABLE bench_sale (id INTEGER PRIMARY KEY, total INTEGER, at TEXT); "
                       "CREATE TABLE bench_item (sale INTEGER, product TEXT, qty INTEGER, price INTEGER)");
    live_path = (app.data_dir() / "vavarazi.db").string();
    app.sign_in();
  }
};

World& world() {
  static World* w = new World();
  return *w;
}

// Commits one sale-shaped transaction every 10 ms through the shared lock; keeps the longest wait
// for the lock plus the commit.
class Writer {
 public:
  explicit Writer(vz::Database db)
      : thread_([this, db] {
          while (!stop_) {
            const auto start = Clock::now();
            {
              auto g = db.lock();
              (void)(*g)->exec(
                  "BEGIN IMMEDIATE; INSERT INTO bench_sale (total, at) VALUES (300, datetime('now')); "
                  "INSERT INTO bench_item SELECT last_insert_rowid(), 'p1', 1, 100; "
                  "INSERT INTO bench_item SELECT max(id), 'p2', 1, 100 FROM bench_sale; "
                  "INSERT INTO bench_item SELECT max(id), 'p3', 1, 100 FROM bench_sale; COMMIT;");
            }
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
            if (took > longest_) longest_ = took;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~Writer() {
    stop_ = true;
    thread_.join();
  }
  std::chrono::microseconds longest() const { return longest_; }

 private:
  std::atomic<bool> stop_{false};
  std::chrono::microseconds longest_{0};
  std::thread thread_;
};

double longest_writer_ms = 0;

void remove_backups() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(world().app.data_dir() / "backups", ec)) fs::remove(e.path(), ec);
}

void BM_CreateBackup(benchmark::State& state) {
  auto& w = world();
  const vz::test::Json args = {{"tenantId", w.app.tenant_id()}, {"userId", "user-admin"}};
  Writer writer(w.app.db());
  for (auto _ : state) {
    auto r = w.app.invoke("create_backup", args);
    if (!r.ok) state.SkipWithError(r.error_text().c_str());
    state.PauseTiming();
    remove_backups();  // the next one may fall in the same second
    state.ResumeTiming();
  }
  longest_writer_ms = std::max(longest_writer_ms, writer.longest().count() / 1000.0);
}
BENCHMARK(BM_CreateBackup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BareVacuumInto(benchmark::State& state) {
  auto& w = world();
  const fs::path out = w.app.data_dir() / "bare.db";
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Read-write: on a read-only connection the engine's VACUUM INTO is several times slower.
    sqlite3_open_v2(w.live_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, ("VACUUM INTO '" + out.string() + "'").c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const int fd = ::open(out.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareVacuumInto)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  program_dir = fs::absolute(argv[0]).parent_path();
  auto t = vz::bench::run_all(argc, argv);
  vz::bench::print_ratio("create_backup vs bare VACUUM INTO + fsync",
                         t.ratio("BM_CreateBackup/iterations:3/real_time", "BM_BareVacuumInto/iterations:3/real_time"),
                         1.5);
  vz::bench::print_under("writer's longest lock + commit during create_backup", longest_writer_ms, 100);
  // The world is made once and never destroyed, so its folder (a few hundred megabytes, in the
  // system's temporary folder) is removed here.
  std::error_code ec;
  fs::remove_all(world().app.data_dir(), ec);
  return 0;
}
