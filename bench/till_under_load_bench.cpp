// A busy pharmacy through the real command lanes (frame/lanes.h, what both transports push to):
// tills selling 1 to 10 line sales and searching, with and without the day's background work at the
// same moment: create_backup of the file, the automatic backup (made due at once by its clock), a
// two-year sales report, get_dashboard_stats, and a stalled owner server (accepts, never answers in
// time) with a manual sync and a cloud upload in flight. Prints each till call's p50, p99 and max
// and the sales per second of 1 and of 4 tills, quiet and busy side by side, and the goals met or
// MISSED.
//
//   VZ_PHARMACY_FILE=/path/to/made.db till_under_load_bench   (copied first: the file is never written)
//   till_under_load_bench                                     (makes the small pharmacy itself)
// VZ_BENCH_SECONDS sets each phase's length (default 4).
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>

#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/random.h"
#include "core/thread_priority.h"
#include "crypto/sealed.h"
#include "crypto/secrets.h"
#include "db/open.h"
#include "db/query.h"
#include "frame/lanes.h"
#include "modules/backups/backups.h"
#include "net/sync_store.h"
#include "peer_script.h"
#include "pharmacy_file.h"
#include "test_app.h"

namespace fs = std::filesystem;
using namespace vz;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

using bench::check;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double phase_seconds() {
  const char* v = std::getenv("VZ_BENCH_SECONDS");
  const double s = v ? std::atof(v) : 0;
  return s > 0 ? s : 4;
}

struct Times {
  std::vector<double> ms;
  double at(double q) const {
    if (ms.empty()) return 0;
    auto v = ms;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
  }
  double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  void add(const Times& o) { ms.insert(ms.end(), o.ms.begin(), o.ms.end()); }
};

struct Stock {
  std::string product, batch;
};

struct Pharmacy {
  fs::path file;
  cmd::State state;
  std::unique_ptr<TaskRuntime> tasks;
  std::shared_ptr<const cmd::Dispatcher> dispatcher;
  std::unique_ptr<cmd::CommandLanes> lanes;
  std::string tenant, branch, session;
  std::vector<Stock> stock;
  std::vector<std::string> queries;
};

void open_pharmacy(Pharmacy& p) {
  p.state.db = check(db::open_database(p.file, db::DbSettings{bench::kPharmacyPassword, p.file.parent_path()}));
  p.state.app.data_dir = p.file.parent_path();
  const auto ids = check(bench::pharmacy_ids(p.file));
  p.tenant = ids.tenant;
  p.branch = ids.branch;
  {
    auto guard = check(p.state.db.lock());
    db::Connection& c = *guard;
    p.session = check(db::query_one<std::string>(
        c, "SELECT id FROM pos_sessions WHERE tenant_id = ?1 AND cashier_id = 'user-admin' AND status = 'open'",
        p.tenant));
    // Enough on the shelf for every sale of the run, at prices the till accepts (a copy: the
    // made file is not touched).
    check(c.exec("UPDATE products SET min_sale_price = 0"));
    auto s = check(db::prepare_bound(c,
                                     "SELECT b.product_id, b.id FROM batches b JOIN products p ON p.id = b.product_id "
                                     "WHERE b.tenant_id = ?1 AND b.status = 'active' AND p.is_active = 1 "
                                     "AND p.deleted_at IS NULL AND b.location_id = 'loc-shelf' LIMIT 200",
                                     p.tenant));
    while (check(s.step())) p.stock.push_back({check(s.text(0)), check(s.text(1))});
    check(
        c.exec("UPDATE batches SET quantity_current = 100000000, expiry_date = '2099-01-01' WHERE id IN (SELECT "
               "b.id FROM batches b JOIN products p ON p.id = b.product_id WHERE b.status = 'active' AND "
               "p.is_active = 1 AND p.deleted_at IS NULL AND b.location_id = 'loc-shelf' LIMIT 200)"));
    auto q = check(
        db::prepare_bound(c, "SELECT substr(trade_name, 1, 4) FROM products WHERE tenant_id = ?1 LIMIT 50", p.tenant));
    while (check(q.step())) p.queries.push_back(check(q.text(0)));
  }
  if (p.stock.empty() || p.queries.empty()) throw std::runtime_error("the file holds no stock to sell");
  check(p.state.auth.replace(AuthSession{"user-admin", p.tenant, p.branch, "owner", "admin", ""}));
  p.tasks = std::make_unique<TaskRuntime>(2);
  p.dispatcher = std::make_shared<cmd::Dispatcher>(check(cmd::build_registry()), p.state, *p.tasks);
  p.lanes = std::make_unique<cmd::CommandLanes>(p.dispatcher);
}

// One call through the lanes, waited for; its time from the push to the answer.
struct Call {
  bool ok = false;
  std::string text;
  double ms = 0;
};
Call call(Pharmacy& p, const std::string& name, const std::string& args) {
  auto promise = std::make_shared<std::promise<Call>>();
  auto future = promise->get_future();
  const auto t = Clock::now();
  p.lanes->push({name, args, [promise, t](cmd::Answer a, bool) {
                   promise->set_value(Call{a.ok, std::string{a.text.json().substr(0, 300)}, ms_since(t)});
                 }});
  return future.get();
}

// Above every made batch's cost, which the till refuses to sell below.
constexpr std::int64_t kPrice = 1000000;

struct TillTimes {
  Times sale, search, trivial;
  int sales = 0;
  int failed = 0;
};

// One till for `seconds`: a search, a sale of 1 to 10 lines, a trivial command, again and again.
TillTimes run_till(Pharmacy& p, int seed, double seconds, const std::atomic<bool>* stop = nullptr) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  TillTimes out;
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  const std::string trivial = "{}";
  while (Clock::now() < until && !(stop && *stop)) {
    const Json search = {
        {"tenantId", p.tenant}, {"branchId", p.branch}, {"query", p.queries[rng() % p.queries.size()]}};
    auto s = call(p, "search_products_pos", search.dump());
    out.search.ms.push_back(s.ms);
    const int lines = 1 + static_cast<int>(rng() % 10);
    Json items = Json::array();
    for (int i = 0; i < lines; ++i) {
      const Stock& st = p.stock[rng() % p.stock.size()];
      items.push_back({{"product_id", st.product},
                       {"batch_id", st.batch},
                       {"quantity", 1},
                       {"unit_price", kPrice},
                       {"unit_cost", 0}});
    }
    const Json sale = {{"tenantId", p.tenant},      {"branchId", p.branch},    {"sessionId", p.session},
                       {"cashierId", "user-admin"}, {"paymentMethod", "cash"}, {"amountPaid", kPrice * lines},
                       {"items", std::move(items)}};
    auto r = call(p, "create_sale", sale.dump());
    out.sale.ms.push_back(r.ms);
    if (r.ok)
      ++out.sales;
    else if (++out.failed == 1)
      std::fprintf(stderr, "create_sale failed: %s\n", r.text.c_str());
    out.trivial.ms.push_back(call(p, "get_db_tenant_id", trivial).ms);
  }
  return out;
}

struct Phase {
  TillTimes all;
  double sales_per_s = 0;
};

Phase run_tills(Pharmacy& p, int tills, double seconds) {
  std::vector<std::future<TillTimes>> runs;
  const auto t = Clock::now();
  for (int i = 0; i < tills; ++i)
    runs.push_back(std::async(std::launch::async, [&p, i, seconds] { return run_till(p, 17 + i, seconds); }));
  Phase out;
  for (auto& r : runs) {
    auto t1 = r.get();
    out.all.sale.add(t1.sale);
    out.all.search.add(t1.search);
    out.all.trivial.add(t1.trivial);
    out.all.sales += t1.sales;
    out.all.failed += t1.failed;
  }
  out.sales_per_s = out.all.sales / (ms_since(t) / 1000.0);
  return out;
}

// One till call, quiet and busy side by side.
void print_times(const char* label, const char* call_name, const Times& quiet, const Times& busy) {
  std::printf("  %-8s %-20s %8.2f %8.2f %9.2f  | %8.2f %8.2f %9.2f  (%zu / %zu calls)\n", label, call_name,
              quiet.at(0.5), quiet.at(0.99), quiet.max(), busy.at(0.5), busy.at(0.99), busy.max(), quiet.ms.size(),
              busy.ms.size());
}

std::string failures(const Phase& ph) { return ph.all.failed ? " (" + std::to_string(ph.all.failed) + " failed)" : ""; }

void print_phases(const char* label, const Phase& quiet, const Phase& busy) {
  print_times(label, "create_sale", quiet.all.sale, busy.all.sale);
  print_times(label, "search_products_pos", quiet.all.search, busy.all.search);
  print_times(label, "get_db_tenant_id", quiet.all.trivial, busy.all.trivial);
  std::printf("  %-8s %-20s %8.0f%s  | %8.0f%s\n", label, "sales/s", quiet.sales_per_s, failures(quiet).c_str(),
              busy.sales_per_s, failures(busy).c_str());
}

// The background of a busy day, each kind on its own thread until stopped. The calls to the stalled
// server (and the automatic backup's upload) end only with it; the others end with their call.
struct Background {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads, stalled;
  std::atomic<int> backups{0}, reports{0}, dashboards{0}, remote{0}, auto_backups{0};

  void start(Pharmacy& p, const std::string& two_years_ago, const std::string& today) {
    // The scheduler's look with its clock moved two intervals on each time, so a backup is always due;
    // behind the tills as the program's own scheduler thread.
    stalled.emplace_back([this, &p] {
      run_behind_the_tills();
      const auto started = std::chrono::system_clock::now();
      const cmd::AutoBackupSchedule schedule{.started = started - std::chrono::hours(1), .interval_hours = 1};
      for (int k = 1; !stop; ++k) {
        (void)cmd::auto_backup_look(p.state.db, p.state.app.data_dir, schedule,
                                    std::chrono::system_clock::now() + std::chrono::hours(2 * k));
        ++auto_backups;
      }
    });
    auto loop = [this, &p](std::atomic<int>& count, std::string name, std::string args, bool remote = false) {
      (remote ? stalled : threads).emplace_back([this, &p, &count, name = std::move(name), args = std::move(args)] {
        while (!stop) {
          auto r = call(p, name, args);
          if (!r.ok && count == 0) std::fprintf(stderr, "%s failed: %s\n", name.c_str(), r.text.c_str());
          ++count;
        }
      });
    };
    loop(backups, "create_backup", Json{{"tenantId", p.tenant}, {"userId", "user-admin"}}.dump());
    loop(reports, "get_sales_report",
         Json{{"tenantId", p.tenant},
              {"branchId", p.branch},
              {"filters", {{"date_from", two_years_ago}, {"date_to", today}, {"group_by", "day"}}}}
             .dump());
    loop(dashboards, "get_dashboard_stats", Json{{"tenantId", p.tenant}, {"branchId", p.branch}}.dump());
    loop(remote, "run_cloud_sync_cycle", Json{{"tenantId", p.tenant}}.dump(), true);
    loop(remote, "upload_backup_to_cloud", Json{{"tenantId", p.tenant}, {"userId", "user-admin"}}.dump(), true);
  }
  // Stops every kind and waits for those that do not wait on the stalled server.
  void finish_local() {
    stop = true;
    for (auto& t : threads) t.join();
    threads.clear();
    for (auto& t : stalled) t.detach();
    stalled.clear();
  }
};

std::string day_text(int days_back) {
  const std::time_t t =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(24 * days_back));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// A bare VACUUM INTO of the file on a connection of its own, in ms (read-write: on a read-only
// connection the engine's VACUUM INTO is several times slower).
double bare_vacuum_ms(const fs::path& file, const fs::path& into) {
  auto conn = check(db::Connection::open(file.string(), SQLITE_OPEN_READWRITE));
  const auto t = Clock::now();
  auto s = check(conn.prepare("VACUUM INTO ?1"));
  check(s.bind(1, into.string()));
  check(s.run());
  const double ms = ms_since(t);
  fs::remove(into);
  return ms;
}

// create_backup through the lanes while two tills sell: the backup's time and the slowest sale.
void backup_beside_tills(Pharmacy& p, const fs::path& scratch) {
  const double bare = bare_vacuum_ms(p.file, scratch / "bare.db");
  std::atomic<bool> stop{false};
  std::vector<std::future<TillTimes>> tills;
  for (int i = 0; i < 2; ++i)
    tills.push_back(std::async(std::launch::async, [&p, &stop, i] { return run_till(p, 40 + i, 3600, &stop); }));
  auto backup = call(p, "create_backup", Json{{"tenantId", p.tenant}, {"userId", "user-admin"}}.dump());
  stop = true;
  Times sales;
  for (auto& t : tills) sales.add(t.get().sale);
  if (!backup.ok) std::fprintf(stderr, "create_backup failed: %s\n", backup.text.c_str());
  std::printf("create_backup beside 2 tills: %.0f ms (bare VACUUM INTO %.0f ms), %zu sales meanwhile\n", backup.ms,
              bare, sales.ms.size());
  bench::print_under("slowest sale during create_backup, 2 tills", sales.max(), 100);
  char fig[64];
  std::snprintf(fig, sizeof fig, "%.2fx", backup.ms / bare);
  bench::print_goal("create_backup beside 2 tills against a bare VACUUM INTO", fig, "<= 1.5x", backup.ms <= 1.5 * bare);
}

// Searches a second from `threads` threads at once, each calling again as soon as answered.
double searches_per_second(Pharmacy& p, int threads, double seconds) {
  std::atomic<int> n{0};
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> ts;
  const auto t = Clock::now();
  for (int i = 0; i < threads; ++i)
    ts.emplace_back([&, i] {
      std::size_t k = static_cast<std::size_t>(i);
      while (Clock::now() < until) {
        const Json q = {{"tenantId", p.tenant}, {"branchId", p.branch}, {"query", p.queries[k++ % p.queries.size()]}};
        (void)call(p, "search_products_pos", q.dump());
        ++n;
      }
    });
  for (auto& th : ts) th.join();
  return n / (ms_since(t) / 1000.0);
}

}  // namespace

int main() {
  try {
    const fs::path scratch = fs::temp_directory_path() / ("vz-till-load-" + new_uuid_v4());
    fs::create_directories(scratch);
    Pharmacy p;
    p.file = scratch / "vavarazi.db";
    if (const char* v = std::getenv("VZ_PHARMACY_FILE"); v && *v) {
      std::fprintf(stderr, "copying %s\n", v);
      fs::copy_file(v, p.file);
      // On the disk before the first phase: the copy's gigabyte written back meanwhile would be this
      // benchmark's own load on the tills' commits, not the program's.
      if (const int fd = ::open(p.file.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
      }
    } else {
      std::fprintf(stderr, "making the small pharmacy in %s\n", scratch.c_str());
      check(bench::make_pharmacy_file(p.file, *bench::pharmacy_size("small")));
    }
    crypto::Key32 key{};
    key.fill(7);
    crypto::set_cloud_config_secret(key);
    (void)crypto::set_backup_secret(check(crypto::load_secret_key(scratch, "bench-backup-pass", "b.key")));
    open_pharmacy(p);
    const double seconds = phase_seconds();
    std::printf("till_under_load on %s (%.0f MB), %.0f s a phase, %zu read connections\n",
                std::getenv("VZ_PHARMACY_FILE") ? std::getenv("VZ_PHARMACY_FILE") : "the small pharmacy",
                static_cast<double>(fs::file_size(p.file)) / 1e6, seconds, p.lanes->readers());

    // Quiet.
    const Phase quiet1 = run_tills(p, 1, seconds);
    const Phase quiet4 = run_tills(p, 4, seconds);
    // Read throughput on the quiet program: the background's copies (queued one after another) and
    // reports would make it a draw of which of them still runs.
    // This machine's host takes CPU time from it in bursts (steal): 1 and 4 searches are timed three
    // times in turn and the median of each compared, so one burst does not decide the figure.
    std::vector<double> ones, fours;
    for (int r = 0; r < 3; ++r) {
      ones.push_back(searches_per_second(p, 1, seconds / 4));
      fours.push_back(searches_per_second(p, 4, seconds / 4));
    }
    std::sort(ones.begin(), ones.end());
    std::sort(fours.begin(), fours.end());
    const double one = ones[1], four = fours[1];
    backup_beside_tills(p, scratch);

    // Busy: a stalled owner server (accepts, answers after 60 s) for the sync run and the upload.
    const nlohmann::json stalled = {{"routes",
                                     {{{"method", "*"}, {"path", "/v1/events"}, {"delay_ms", 60000}},
                                      {{"method", "*"}, {"path", "/v1/backups"}, {"delay_ms", 60000}}}}};
    test::PeerServer peer(stalled);
    net::sync_store().replace({peer.base_url(), "bench-token"});
    (void)call(
        p, "enqueue_cloud_sync_event",
        Json{{"tenantId", p.tenant}, {"data", {{"event_type", "bench"}, {"entity_type", "x"}, {"entity_id", "1"}}}}
            .dump());
    Background bg;
    bg.start(p, day_text(730), day_text(0));
    const Phase busy1 = run_tills(p, 1, seconds);
    const Phase busy4 = run_tills(p, 4, seconds);
    std::printf(
        "background meanwhile: %d backups, %d automatic backups, %d sales reports, %d dashboards (remote calls "
        "stall)\n",
        bg.backups.load(), bg.auto_backups.load(), bg.reports.load(), bg.dashboards.load());

    std::printf("quiet and busy side by side, ms:      quiet p50      p99       max  |  busy p50      p99       max\n");
    print_phases("1 till", quiet1, busy1);
    print_phases("4 tills", quiet4, busy4);

    bench::print_under("create_sale p99, 4 tills, background", busy4.all.sale.at(0.99), 50);
    bench::print_under("create_sale max, 4 tills, background", busy4.all.sale.max(), 200);
    bench::print_under("search_products_pos p99, 4 tills, background", busy4.all.search.at(0.99), 50);
    bench::print_under("search_products_pos max, 4 tills, background", busy4.all.search.max(), 200);
    bench::print_under("trivial command p99, 4 tills, background", busy4.all.trivial.at(0.99), 5);
    // The stalled calls end at the peer's answer or the client's time-out; the program does not wait.
    // Stopped before the server's settings go, so no call starts again without them.
    bg.finish_local();
    net::sync_store().replace({});
    std::fflush(stdout);

    char fig[64];
    std::snprintf(fig, sizeof fig, "%.2fx (%.0f vs %.0f calls/s)", four / one, four, one);
    bench::print_goal("4 concurrent searches against one", fig, ">= 3x", four >= 3 * one);
    std::printf("4 tills against 1: quiet %.2fx, background %.2fx sales/s\n", quiet4.sales_per_s / quiet1.sales_per_s,
                busy4.sales_per_s / busy1.sales_per_s);
    bench::print_goal_summary();
    std::fflush(stdout);
    std::fflush(stderr);
    // Calls still wait on the stalled server; the scratch file goes with the process's temp folder.
    std::error_code ec;
    fs::remove_all(scratch, ec);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "till_under_load: %s\n", e.what());
    return 1;
  }
}
