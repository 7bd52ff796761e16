// The frame's cost: one simple command from argument text to answer text through the dispatcher,
// against the same handler called directly with decoded arguments and its value dumped.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "frame/rows.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>

#include "frame/dispatcher.h"

namespace {

using namespace vz;

// Measures what the dispatcher adds to one small query. An in-memory table of 1,000 items sits
// behind get_item, which is registered as a command and is also called directly with the same id
// and offset. Both paths therefore run the same SQL and end in answer text, and the difference is
// argument decoding, lookup and delivery of the answer. Main prints that difference as an absolute
// time and as a ratio.
struct Row {
  std::string id;
  std::string name;
  std::int64_t price = 0;
  std::optional<std::string> note;
  bool active = false;
  double ratio = 0;
};
// The field order matches the SELECT in get_item, whose third column is the expression price + ?3
// and not a plain price column.
VZ_RECORD(Row, id, name, price, note, active, ratio)

Database make_db() {
  // An in-memory database lasts only as long as its connection, so the connection is moved into
  // the returned Database.
  auto conn = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  (void)conn->exec(
      "CREATE TABLE items(id TEXT PRIMARY KEY, tenant_id TEXT, name TEXT, price INTEGER, note TEXT,"
      " active INTEGER, ratio REAL)");
  auto ins = *conn->prepare("INSERT INTO items VALUES (?1, 't', ?2, ?3, NULL, 1, 0.5)");
  (void)conn->exec("BEGIN");
  for (int i = 0; i < 1000; ++i) {
    (void)ins.bind_all("item-" + std::to_string(i), "name " + std::to_string(i), std::int64_t{i * 100});
    (void)ins.run();
    (void)ins.reset();
  }
  (void)conn->exec("COMMIT");
  return Database(std::move(*conn));
}

// Without an id it reads item-500. Item 777 has price 77,700, so offset 3 gives 77,703. An id that
// matches no row returns an error. The guard is declared before the statement, so the statement is
// finalized while the lock is still held.
Result<Row> get_item(Database db, std::string tenant, std::optional<std::string> id, std::int64_t offset) {
  auto guard = TRY(db.lock());
  auto s = TRY(
      guard->prepare("SELECT id, name, price + ?3, note, active, ratio FROM items WHERE tenant_id = ?1 AND id = ?2"));
  TRY(s.bind_all(tenant, id.value_or("item-500"), offset));
  if (!TRY(s.step())) return fail(std::string{db::kNoRows});
  return cmd::read_row<Row>(s);
}

struct Fixture {
  Database db = make_db();
  TaskRuntime tasks{1};
  // Must stay the last member, since its initializer uses db and tasks.
  cmd::Dispatcher dispatcher = [this] {
    cmd::Registry r;
    // The extractors follow the handler's parameters one for one: database, tenant, optional id,
    // offset.
    r.add("get_product", get_item, cmd::db(), cmd::arg<std::string>("tenantId"), cmd::opt<std::string>("productId"),
          cmd::arg<std::int64_t>("offset"));
    (void)r.finish();
    return cmd::Dispatcher(std::move(r), cmd::State{db, {}, {}, {}}, tasks);
  }();
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Dispatch(benchmark::State& st) {
  auto& f = fixture();
  const std::string args = R"({"tenantId":"t","productId":"item-777","offset":3})";
  std::string out;
  for (auto _ : st) {
    f.dispatcher.dispatch("get_product", args, [&](cmd::Answer a) { out = a.text.json(); });
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Dispatch);

void BM_DirectCall(benchmark::State& st) {
  auto& f = fixture();
  std::string out;
  for (auto _ : st) {
    auto r = get_item(f.db, "t", std::string{"item-777"}, 3);
    out = cmd::dump(cmd::to_json(*r));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DirectCall);

// Collects each benchmark's time per iteration so the ratio can be printed after the run.

}  // namespace

int main(int argc, char** argv) {
  const auto times = vz::bench::run_all(argc, argv);
  const double ratio = times.ratio("BM_Dispatch", "BM_DirectCall");
  // The at() calls below throw for a name that was not run, so they are reached only when the
  // ratio is positive.
  if (ratio > 0) {
    // Times are in nanoseconds, the library's default unit, so 6,000 against 2,500 gives 3.5
    // microseconds.
    const double us = (times.real.at("BM_Dispatch") - times.real.at("BM_DirectCall")) / 1000.0;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.2f us per call", us);
    vz::bench::print_goal("frame overhead", figure, "< 5 us", us < 5);
  }
  vz::bench::print_ratio("dispatch/direct", ratio, 2);
  return 0;
}
