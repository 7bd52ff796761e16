// Every read a pharmacist waits on, and a till sale, on a pharmacy's file (pharmacy_file.h): each
// command through the dispatcher, timed to its answer text, beside the plain statements that read the
// same rows with a sound plan, written here by hand. Both sides run call by call in turn, in one
// process, so a busy machine slows both alike.
//
//   VZ_PHARMACY_FILE=/path/made/by/make_pharmacy pharmacy_bench [WORD]
//
// Without VZ_PHARMACY_FILE the small file is made in a temporary folder first (seconds). With WORD
// only the figures whose name contains it run. VZ_BENCH_SECONDS sets the time per figure (default
// 1.5). The till sales are written to the file, as the till would.
//
// One line per goal, "name: figure (goal …): met" or "MISSED", then a summary and the misses. A
// miss never fails the run: machines are noisy.
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/random.h"
#include "db/open.h"
#include "db/query.h"
#include "frame/dispatcher.h"
#include "pharmacy_file.h"

namespace {

namespace fs = std::filesystem;
using namespace vz;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Times program commands against hand-written SQL and turns the times into goal lines. open_app
// signs a user in on the file and builds the dispatcher; Bench carries that App, the Goals and the
// name filter through the figure functions. A figure function builds the arguments and a bare
// lambda, has measure run the two in turn, and hands the resulting Pair to Goals. check turns a
// failed Result into an exception, which ends the run in main's handler. The till sales write
// rows, so they come after the reads.
template <class T>
T check(Result<T> r) {
  if (!r) throw std::runtime_error(r.error());
  // A Result<void> has no value to move out, so this line is compiled away for it and the call is
  // a pure error check.
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// ---- the file and the program on it ---------------------------------------------------------------

struct App {
  fs::path file;
  // The dispatcher is built on state and *tasks, so both are declared before it: members are
  // destroyed in reverse order, the dispatcher first. App lives on the heap, which keeps the
  // address of state fixed when the owning pointer moves.
  cmd::State state;
  std::unique_ptr<TaskRuntime> tasks;
  std::unique_ptr<cmd::Dispatcher> dispatcher;
  std::string tenant, branch, session;
};

// The steps depend on each other: the till session is read from the open database, and that query
// and the sign-in both need the ids. The dispatcher comes last, over a state that is already
// filled in.
std::unique_ptr<App> open_app(const fs::path& file) {
  auto app = std::make_unique<App>();
  app->file = file;
  app->state.db = check(db::open_database(file, db::DbSettings{bench::kPharmacyPassword, file.parent_path()}));
  app->state.app.data_dir = file.parent_path();
  const auto ids = check(bench::pharmacy_ids(file));
  app->tenant = ids.tenant;
  app->branch = ids.branch;
  {
    auto guard = check(app->state.db.lock());
    // The open till session of user-admin, on which create_sale and bare_sale both book their
    // sales.
    app->session = check(db::query_one<std::string>(
        *guard, "SELECT id FROM pos_sessions WHERE tenant_id = ?1 AND cashier_id = 'user-admin' AND status = 'open'",
        app->tenant));
  }
  // The session is put in place directly, so no password check runs here and the commands find
  // user-admin signed in as owner.
  check(app->state.auth.replace(AuthSession{"user-admin", app->tenant, app->branch, "owner", "admin", ""}));
  auto registry = check(cmd::build_registry());
  app->tasks = std::make_unique<TaskRuntime>(2);
  app->dispatcher = std::make_unique<cmd::Dispatcher>(std::move(registry), app->state, *app->tasks);
  return app;
}

// Volatile, so the compiler must carry out the additions and cannot drop reads whose results
// nothing else uses.
volatile std::size_t g_sink = 0;

// The command's answer text, as the transports send it.
std::size_t call(App& app, std::string_view name, const std::string& args) {
  // Two kinds of failure: no answer at all is reported as an unknown name, while an answer that is
  // not ok brings its own text into the exception. Either one ends the run, so a refused command
  // is not timed as if it were a fast one.
  auto answer = app.dispatcher->call(name, args);
  if (!answer) throw std::runtime_error(std::string{name} + ": not found");
  if (!answer->ok) throw std::runtime_error(std::string{name} + ": " + std::string{answer->text.json()});
  const std::size_t size = answer->text.json().size();
  g_sink = g_sink + size;
  return size;
}

// Steps every row with the values bound and reads every column in the engine's own type.
template <class... A>
std::size_t drain(db::Connection& c, std::string_view sql, const A&... values) {
  auto s = check(db::prepare_bound(c, sql, values...));
  sqlite3_stmt* raw = s.raw();
  std::size_t rows = 0;
  while (check(s.step())) {
    ++rows;
    for (int col = 0; col < sqlite3_column_count(raw); ++col) {
      // Reading a column in its stored type avoids a conversion inside SQLite that would be
      // charged to the bare side.
      switch (sqlite3_column_type(raw, col)) {
        case SQLITE_INTEGER: g_sink = g_sink + static_cast<std::size_t>(sqlite3_column_int64(raw, col)); break;
        case SQLITE_FLOAT: g_sink = g_sink + static_cast<std::size_t>(sqlite3_column_double(raw, col)); break;
        // The first byte is read besides the length; for an empty text that byte is the
        // terminating zero, so the index is still valid.
        case SQLITE_TEXT:
          g_sink = g_sink + static_cast<std::size_t>(sqlite3_column_bytes(raw, col)) +
                   static_cast<std::size_t>(sqlite3_column_text(raw, col)[0]);
          break;
        // NULL and blob columns add nothing to the sink.
        default: break;
      }
    }
  }
  return rows;
}

// ---- timing and goals ------------------------------------------------------------------------------

struct Times {
  std::vector<double> ms;
  // Nearest-rank quantile on a sorted copy, so ms keeps the order of the calls. With 3 times, q =
  // 0.5 gives 0.5 * 2 + 0.5 = 1.5, cut to index 1, the middle one; with 4 it gives index 2, the
  // upper of the two middle ones.
  double at(double q) const {
    auto v = ms;
    std::sort(v.begin(), v.end());
    // Must come before size() - 1, which would wrap round on an empty vector.
    if (v.empty()) return 0;
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
  }
  double median() const { return at(0.5); }
  // With 50 times or fewer the rounding lands on the last index, so this is then the slowest call.
  double p99() const { return at(0.99); }
};

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The budget covers both sides of a figure together. atof gives 0 for a text that is not a number,
// and the floor of 0.05 then applies.
double budget_seconds() {
  const char* v = std::getenv("VZ_BENCH_SECONDS");
  return v ? std::max(0.05, std::atof(v)) : 1.5;
}

// measure appends one time to each side per round, so the two lists have equal length.
struct Pair {
  Times command, bare;
};

// Both sides once to warm the page cache, then in turn until the time is spent (at least 3 calls).
Pair measure(const std::function<void()>& command, const std::function<void()>& bare) {
  // These two calls are not recorded, so the first timed round does not carry the cost of cold
  // pages.
  command();
  bare();
  Pair p;
  const auto start = Clock::now();
  // Three rounds run whatever the budget: at 2 s a round with 1.5 s allowed, the figure takes 6 s.
  // At 0.1 ms a round the cap of 2,000 ends it after about 0.2 s.
  while (p.command.ms.size() < 3 || (elapsed_ms(start) < budget_seconds() * 1000 && p.command.ms.size() < 2000)) {
    auto t = Clock::now();
    command();
    p.command.ms.push_back(elapsed_ms(t));
    t = Clock::now();
    bare();
    p.bare.ms.push_back(elapsed_ms(t));
  }
  return p;
}

struct Goals {
  int met = 0;
  std::vector<std::string> missed;

  // Flushed at once, so a long run shows its figures as they are done even when the output goes to
  // a pipe. A miss is also kept as text for summary().
  void line(const std::string& name, const std::string& figure, const std::string& goal, bool ok) {
    std::printf("%s: %s (goal %s): %s\n", name.c_str(), figure.c_str(), goal.c_str(), ok ? "met" : "MISSED");
    std::fflush(stdout);
    if (ok)
      ++met;
    else
      missed.push_back(name + ": " + figure + " (goal " + goal + ")");
  }
  // Three decimals below 10 and one from there on: 0.4567 prints as 0.457 ms and 200 as 200.0 ms.
  static std::string ms(double v) {
    char out[32];
    std::snprintf(out, sizeof out, v < 10 ? "%.3f ms" : "%.1f ms", v);
    return out;
  }
  // The command's median under `limit` ms, with the bare side beside it.
  void under(const std::string& name, const Pair& p, double limit) {
    // The bare median is printed for the reader and plays no part in the verdict. The limit itself
    // counts as a miss.
    line(name, ms(p.command.median()) + ", bare " + ms(p.bare.median()), "< " + ms(limit), p.command.median() < limit);
  }
  void p99_under(const std::string& name, const Pair& p, double limit) {
    line(name + " p99", ms(p.command.p99()) + ", bare " + ms(p.bare.p99()), "< " + ms(limit), p.command.p99() < limit);
  }
  // Median against median.
  void ratio(const std::string& name, const Pair& p, double limit) {
    // A bare median of 0 gives 0 in place of a division by zero.
    const double r = p.bare.median() > 0 ? p.command.median() / p.bare.median() : 0;
    char out[96];
    std::snprintf(out, sizeof out, "%.2fx, %s against %s", r, ms(p.command.median()).c_str(),
                  ms(p.bare.median()).c_str());
    // The g format drops needless zeros, so limits of 2.0 and 0.1 read as 2x and 0.1x. Unlike the
    // time goals, a ratio equal to its limit is met.
    line(name + " / bare", out, fmt::format("<= {:g}x", limit), r <= limit);
  }
  void summary() const {
    std::printf("summary: %zu goals, %d met, %zu MISSED\n", met + missed.size(), met, missed.size());
    for (const auto& m : missed) std::printf("  missed: %s\n", m.c_str());
  }
};

// The second number in statm is the count of resident pages: 1,000 pages of 4,096 bytes give 4,000
// kB. Where the file cannot be opened or parsed the result is 0.
long resident_kb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long pages = 0, resident = 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// ---- the figures -----------------------------------------------------------------------------------

struct Bench {
  // Borrowed from main, which owns the App and must keep it alive while the figures run.
  App& app;
  Goals goals;
  std::string only;
  // The longest answer of a command run through pair(), in bytes; main holds the growth in memory
  // against it. create_sale goes through call() directly and does not count here.
  std::size_t largest_answer = 0;

  bool wanted(const std::string& name) const { return only.empty() || name.find(only) != std::string::npos; }
  // A key in extra replaces tenantId or branchId if it repeats one of them. Figures whose command
  // gets no branch build their own Json instead.
  std::string args(Json extra = Json::object()) const {
    Json a{{"tenantId", app.tenant}, {"branchId", app.branch}};
    for (auto& [k, v] : extra.items()) a[k] = v;
    return a.dump();
  }
  // command(name, args) beside bare(conn).
  Pair pair(const std::string& command, const std::string& a, const std::function<void(db::Connection&)>& bare) {
    return measure([&] { largest_answer = std::max(largest_answer, call(app, command, a)); },
                   [&] {
                     // Taken anew for each bare call and released when the lambda ends, so the
                     // command's next turn finds the connection free. The cost of taking it counts
                     // as bare time.
                     auto guard = check(app.state.db.lock());
                     bare(*guard);
                   });
  }
  // SQLite works out the day, so the dates share their clock and time zone with the statements
  // that use them. On 15 June 2024 the modifier "start of month" gives 2024-06-01.
  std::string sql_day(const std::string& modifier) {
    auto guard = check(app.state.db.lock());
    return check(db::query_one<std::string>(*guard, "SELECT DATE('now', 'localtime', ?1)", modifier));
  }
};

// The till's batch statement for one product, written so that only the product's own index can serve it.
constexpr std::string_view kBareBatches =
    "SELECT b.id, b.batch_number, b.expiry_date, b.quantity_current, b.unit_cost, l.name FROM batches b "
    "INDEXED BY idx_batches_product LEFT JOIN storage_locations l ON l.id = b.location_id "
    "WHERE b.product_id = ?1 AND b.status = 'active' AND b.tenant_id = ?2 AND b.quantity_current > 0 "
    "AND b.deleted_at IS NULL ORDER BY b.expiry_date, b.created_at, b.id";
// The leading % in ?3 rules out an ordinary index seek on the names. The order and the limit match
// the id query in till_search, so both pick the same rows, 20 at most.
constexpr std::string_view kPlainProductSearch =
    "SELECT id, trade_name, trade_name_ar, barcode, sale_price, unit, is_prescription FROM products "
    "WHERE tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1 AND (barcode = ?2 OR trade_name LIKE ?3 "
    "OR trade_name_ar LIKE ?3 OR generic_name LIKE ?3) ORDER BY trade_name, rowid LIMIT 20";

void batches_of(db::Connection& c, const std::string& tenant, const std::vector<std::string>& ids) {
  for (const auto& id : ids) drain(c, kBareBatches, id, tenant);
}

// Binds two texts, so sql must use ?1 and ?2, and reads the first column alone.
std::vector<std::string> column(db::Connection& c, std::string_view sql, const std::string& a, const std::string& b) {
  auto s = check(db::prepare_bound(c, sql, a, b));
  std::vector<std::string> out;
  while (check(s.step())) out.push_back(check(s.text(0)));
  return out;
}

// Each query is measured twice: against reading hits that are already known, where the goals are
// times, and against finding them by LIKE, where the goal is a ratio.
void till_search(Bench& b) {
  // The hits come from the index in the command; the bare side is handed the same ids and only reads.
  struct Case {
    const char* label;
    const char* query;
  };
  const Case cases[] = {{"fragment", "zen"}, {"arabic", "زين"}, {"barcode", "6281100001234"}};
  for (const auto& c : cases) {
    const std::string name = std::string{"search_products_pos "} + c.label;
    if (!b.wanted(name)) continue;
    const std::string a = b.args({{"query", c.query}});
    // Filled once, outside the timing. The block that follows gives the lock back before pair()
    // asks for it.
    std::vector<std::string> ids;
    {
      auto guard = check(b.app.state.db.lock());
      ids = column(*guard,
                   "SELECT id FROM products WHERE tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1 AND "
                   "(barcode = ?2 OR trade_name LIKE '%' || ?2 || '%' OR trade_name_ar LIKE '%' || ?2 || '%' OR "
                   "generic_name LIKE '%' || ?2 || '%') ORDER BY trade_name, rowid LIMIT 20",
                   b.app.tenant, c.query);
    }
    const bool barcode = std::string_view{c.label} == "barcode";
    // The real limit: the hits' rows by key (by the barcode index for a scan), their batches by product.
    const auto bare = [&](db::Connection& conn) {
      // A scan repeats its look-up by barcode, while a fragment reads the known ids one by one. In
      // both cases ids feeds the batch reads that follow.
      if (barcode)
        drain(conn,
              "SELECT id, trade_name, trade_name_ar, barcode, sale_price, unit, is_prescription FROM products "
              "WHERE barcode = ?2 AND tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1 ORDER BY trade_name",
              b.app.tenant, c.query);
      else
        for (const auto& id : ids)
          drain(conn,
                "SELECT id, trade_name, trade_name_ar, barcode, sale_price, unit, is_prescription FROM products "
                "WHERE id = ?1",
                id);
      batches_of(conn, b.app.tenant, ids);
    };
    const auto p = b.pair("search_products_pos", a, bare);
    // A scan is held to 1 ms at the median; typed fragments get 2 ms at the median and 5 ms at the
    // 99th percentile.
    if (barcode) {
      b.goals.under(name, p, 1.0);
    } else {
      b.goals.under(name + " median", p, 2.0);
      b.goals.p99_under(name, p, 5.0);
    }
    // Against the plain LIKE statement and its batches: what the program would do without its index.
    const auto plain = b.pair("search_products_pos", a, [&](db::Connection& conn) {
      // ?2 takes the word as typed, for the exact barcode match, and ?3 the pattern around it:
      // %zen% for zen.
      drain(conn, kPlainProductSearch, b.app.tenant, std::string{c.query}, "%" + std::string{c.query} + "%");
      batches_of(conn, b.app.tenant, ids);
    });
    // The goal is a tenth: if the plain statement and its batches take 20 ms, the command may take
    // 2 ms.
    b.goals.ratio(name + " against the plain LIKE statement", plain, 0.1);
  }
}

void product_list(Bench& b) {
  const std::string name = "get_products search";
  if (!b.wanted(name)) return;
  // No branchId is sent, and the stock sum on the bare side likewise adds up batches without
  // regard to branch.
  const std::string a = Json{{"tenantId", b.app.tenant}, {"search", "zen"}}.dump();
  const auto p = b.pair("get_products", a, [&](db::Connection& c) {
    // The matching rows by one pass, with each one's stock from its own batches.
    drain(c,
          "SELECT p.*, COALESCE((SELECT SUM(x.quantity_current) FROM batches x INDEXED BY idx_batches_product "
          "WHERE x.product_id = p.id AND x.status = 'active' AND x.deleted_at IS NULL), 0) FROM products p "
          "WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL AND (p.trade_name LIKE ?2 OR p.trade_name_ar LIKE ?2 OR "
          "p.barcode LIKE ?2 OR p.generic_name LIKE ?2 OR p.manufacturer LIKE ?2 OR p.active_ingredient LIKE ?2) "
          "ORDER BY p.trade_name",
          b.app.tenant, std::string{"%zen%"});
  });
  b.goals.ratio(name, p, 2.0);
}

// A product's stock in the branch, one grouped pass over the tenant's batches.
constexpr std::string_view kStockByProduct =
    "SELECT b.product_id, SUM(b.quantity_current) AS qty FROM batches b JOIN storage_locations sl "
    "ON sl.id = b.location_id WHERE b.tenant_id = ?1 AND b.status = 'active' AND b.deleted_at IS NULL "
    "AND sl.deleted_at IS NULL AND sl.branch_id = ?2 GROUP BY b.product_id";

// One command is held against the sum of the statements below, which run on one connection under
// one lock.
void dashboard(Bench& b) {
  const std::string name = "get_dashboard_stats";
  if (!b.wanted(name)) return;
  const auto p = b.pair(name, b.args(), [&](db::Connection& c) {
    const auto& t = b.app.tenant;
    const auto& br = b.app.branch;
    // In June this range starts on 24 May, 8 days before the first of the month. The bound is a
    // plain date compared as text with the stored stamp, so a stamp from any hour of 24 May
    // passes.
    const std::string range =
        " FROM sales s WHERE s.tenant_id = ?1 AND s.created_at >= DATE('now', 'localtime', 'start of month', "
        "'-8 days') AND s.branch_id = ?2 AND s.deleted_at IS NULL";
    drain(c, "SELECT DATE(s.created_at, 'localtime') AS d, COUNT(*), SUM(s.total)" + range + " GROUP BY d", t, br);
    // The bound lies a day before the month because the stamps are in UTC, as the localtime
    // conversions show: at UTC+3 the local 1 June begins at 21:00 on 31 May, and those sales must
    // not be cut off.
    drain(c,
          "SELECT si.product_id, SUM(si.quantity), SUM(si.subtotal), SUM((si.unit_price - si.unit_cost) * "
          "si.quantity) FROM sales s JOIN sale_items si ON si.sale_id = s.id WHERE s.tenant_id = ?1 AND "
          "s.created_at >= DATE('now', 'localtime', 'start of month', '-1 day') AND s.branch_id = ?2 AND "
          "s.deleted_at IS NULL GROUP BY si.product_id",
          t, br);
    // The LEFT JOIN keeps products that have no batch at all, and COALESCE turns their missing
    // quantity into 0. The comparison in the second SUM yields 0 or 1, so it counts rows. A
    // product with a minimum of 10 and no stock counts in both columns.
    drain(c,
          "SELECT SUM(CASE WHEN p.min_stock_level > 0 AND COALESCE(st.qty, 0) < p.min_stock_level THEN 1 ELSE 0 "
          "END), SUM(COALESCE(st.qty, 0) = 0) FROM products p LEFT JOIN (" +
              std::string{kStockByProduct} +
              ") st ON st.product_id = p.id WHERE p.tenant_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL",
          t, br);
    drain(c,
          "SELECT COUNT(*) FROM batches b JOIN storage_locations sl ON sl.id = b.location_id WHERE b.tenant_id = ?1 "
          "AND b.expiry_date < DATE('now', '+32 days') AND b.status = 'active' AND b.deleted_at IS NULL AND "
          "b.quantity_current > 0 AND sl.branch_id = ?2",
          t, br);
    drain(c,
          "SELECT account_type, SUM(current_balance) FROM accounts WHERE tenant_id = ?1 AND branch_id = ?2 GROUP BY 1",
          t, br);
    drain(c,
          "SELECT supplier_id, SUM(total - amount_paid), MIN(confirmed_at) FROM supplier_invoices WHERE tenant_id = ?1 "
          "AND branch_id = ?2 AND status = 'confirmed' AND deleted_at IS NULL GROUP BY supplier_id",
          t, br);
    // A customer is tied to the branch through a sale made there, and EXISTS can stop at the first
    // one. INDEXED BY makes the statement fail to prepare if the index cannot be used, so the plan
    // cannot slide into a scan unnoticed.
    drain(c,
          "SELECT SUM(c.current_balance) FROM customers c WHERE c.tenant_id = ?1 AND c.current_balance > 0 AND "
          "c.deleted_at IS NULL AND EXISTS (SELECT 1 FROM sales s INDEXED BY idx_sales_customer_id WHERE "
          "s.customer_id = c.id AND s.branch_id = ?2)",
          t, br);
    drain(c,
          "SELECT SUM(amount) FROM expenses WHERE tenant_id = ?1 AND branch_id = ?2 AND expense_date >= "
          "DATE('now', 'localtime', 'start of month')",
          t, br);
    // Values are bound by number, so ?2 ahead of ?1 still takes the branch.
    drain(c,
          "SELECT cashier_id, opened_at, sales_count FROM pos_sessions WHERE branch_id = ?2 AND status = 'open' "
          "AND tenant_id = ?1",
          t, br);
    drain(c,
          "SELECT sale_number, total FROM sales WHERE tenant_id = ?1 AND branch_id = ?2 AND deleted_at IS NULL "
          "ORDER BY created_at DESC LIMIT 5",
          t, br);
  });
  // Both goals judge the same Pair: the time is what a person waits, and the ratio still says
  // something on a slower machine.
  b.goals.under(name, p, 200);
  b.goals.ratio(name, p, 2.0);
}

void alerts_and_stock(Bench& b) {
  const auto& t = b.app.tenant;
  const auto& br = b.app.branch;
  if (b.wanted("get_system_alerts")) {
    const auto p = b.pair("get_system_alerts", b.args(), [&](db::Connection& c) {
      // Low stock is counted differently from the dashboard statement: with a minimum of 10,
      // exactly 10 units are low here, and 0 units count as out of stock alone. Stock is summed
      // over the whole tenant, so there is no ?2.
      drain(c,
            "SELECT SUM(p.min_stock_level > 0 AND COALESCE(s.qty, 0) > 0 AND s.qty <= p.min_stock_level), "
            "SUM(COALESCE(s.qty, 0) = 0) FROM products p LEFT JOIN (SELECT product_id, SUM(quantity_current) qty "
            "FROM batches WHERE tenant_id = ?1 AND status = 'active' AND deleted_at IS NULL GROUP BY product_id) s "
            "ON s.product_id = p.id WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1",
            t);
      drain(c,
            "SELECT COUNT(*) FROM batches WHERE tenant_id = ?1 AND expiry_date < DATE('now', '+32 days') AND "
            "status = 'active' AND deleted_at IS NULL AND quantity_current > 0",
            t);
      // DISTINCT counts a supplier with three such invoices once.
      drain(c,
            "SELECT COUNT(DISTINCT supplier_id) FROM supplier_invoices WHERE tenant_id = ?1 AND status = 'confirmed' "
            "AND deleted_at IS NULL AND payment_status <> 'paid' AND invoice_date <= DATE('now', '-30 days')",
            t);
    });
    b.goals.under("get_system_alerts", p, 100);
    b.goals.ratio("get_system_alerts", p, 2.0);
  }
  if (b.wanted("get_low_stock_products")) {
    const auto p = b.pair("get_low_stock_products", b.args(), [&](db::Connection& c) {
      // kStockByProduct brings its own ?1 and ?2, which share the tenant and branch of the outer
      // statement, so neither text can be renumbered alone.
      drain(c,
            "SELECT p.id, p.trade_name, p.trade_name_ar, p.barcode, p.category, p.unit, COALESCE(st.qty, 0), "
            "p.min_stock_level, p.last_purchase_price FROM products p LEFT JOIN (" +
                std::string{kStockByProduct} +
                ") st ON st.product_id = p.id WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1 "
                "AND p.min_stock_level > 0 AND COALESCE(st.qty, 0) < p.min_stock_level",
            t, br);
      // supplier_id is neither grouped nor aggregated. With a single MAX in the query, SQLite
      // takes such a column from the row that holds the maximum, so this is the supplier of the
      // product's latest confirmed invoice.
      drain(c,
            "SELECT it.product_id, inv.supplier_id, MAX(inv.confirmed_at) FROM supplier_invoice_items it JOIN "
            "supplier_invoices inv ON inv.id = it.invoice_id WHERE it.tenant_id = ?1 AND inv.deleted_at IS NULL "
            "GROUP BY it.product_id",
            t);
    });
    b.goals.ratio("get_low_stock_products", p, 2.0);
  }
  if (b.wanted("get_location_batches")) {
    const std::string a = Json{{"locationId", "loc-fridge"}, {"tenantId", t}}.dump();
    const auto p = b.pair("get_location_batches", a, [&](db::Connection& c) {
      drain(c,
            "SELECT b.id, b.product_id, p.trade_name, p.trade_name_ar, b.location_id, l.name, b.supplier_invoice_id, "
            "b.batch_number, b.expiry_date, b.quantity_received, b.quantity_current, b.unit_cost, b.status "
            "FROM batches b JOIN products p ON p.id = b.product_id JOIN storage_locations l ON l.id = b.location_id "
            "WHERE b.location_id = ?1 AND b.tenant_id = ?2 AND b.status = 'active' AND b.deleted_at IS NULL "
            "ORDER BY b.expiry_date",
            std::string{"loc-fridge"}, t);
    });
    b.goals.ratio("get_location_batches", p, 2.0);
  }
}

// The sales of local days ?3..?4 with a margin of a day on the stored stamp.
constexpr std::string_view kPeriodSales =
    " FROM sales s WHERE s.tenant_id = ?1 AND s.created_at >= DATE(?3, '-1 day') AND s.created_at < "
    "DATE(?4, '+2 days') AND s.branch_id = ?2 AND s.deleted_at IS NULL AND DATE(s.created_at, 'localtime') "
    "BETWEEN ?3 AND ?4";

// from is a local day and is itself included; the period ends today. limit is in milliseconds and
// applies to each report on the period, beside a ratio to the bare side.
void period_reports(Bench& b, const std::string& label, const std::string& from, double limit) {
  const auto& t = b.app.tenant;
  const auto& br = b.app.branch;
  const std::string to = b.sql_day("+0 days");
  // 13 is the length of " FROM sales s", so the cut leaves the WHERE part and the join fits in
  // front of it. A change to the start of kPeriodSales must change this number too.
  const std::string lines =
      " FROM sales s JOIN sale_items si ON si.sale_id = s.id" + std::string{kPeriodSales.substr(13)};
  for (const char* group : {"day", "product"}) {
    const std::string name = "get_sales_report by " + std::string{group} + " over " + label;
    if (!b.wanted(name)) continue;
    // This command takes its dates inside filters, with snake-case keys; the profit and tax
    // reports take dateFrom and dateTo at the top level.
    const std::string a = b.args({{"filters", {{"date_from", from}, {"date_to", to}, {"group_by", group}}}});
    const bool by_day = std::string_view{group} == "day";
    const auto p = b.pair("get_sales_report", a, [&](db::Connection& c) {
      // The split by payment method is read for both groupings; what follows depends on the group.
      drain(c, "SELECT s.payment_method, COUNT(*), SUM(s.total)" + std::string{kPeriodSales} + " GROUP BY 1", t, br,
            from, to);
      if (by_day) {
        // Totals come from sales alone. Joined to the items, a sale of 10 lines would add its
        // total 10 times, so cost and margin are summed per line in a second statement.
        drain(c,
              "SELECT DATE(s.created_at, 'localtime') d, COUNT(*), SUM(s.total)" + std::string{kPeriodSales} +
                  " GROUP BY d",
              t, br, from, to);
        drain(c,
              "SELECT DATE(s.created_at, 'localtime') d, SUM(si.unit_cost * si.quantity), SUM((si.unit_price - "
              "si.unit_cost) * si.quantity)" +
                  lines + " GROUP BY d",
              t, br, from, to);
      } else {
        // Grouping by id inside the subquery means products is looked up once for each product
        // sold rather than once for each line.
        drain(c,
              "SELECT COALESCE(p.trade_name_ar, p.trade_name), g.* FROM (SELECT si.product_id, SUM(si.quantity), "
              "SUM(si.subtotal), SUM(si.unit_cost * si.quantity), SUM((si.unit_price - si.unit_cost) * si.quantity)" +
                  lines + " GROUP BY si.product_id) g JOIN products p ON p.id = g.product_id",
              t, br, from, to);
      }
    });
    b.goals.under(name, p, limit);
    b.goals.ratio(name, p, 2.0);
  }
  if (const std::string name = "get_profit_loss_report over " + label; b.wanted(name)) {
    const std::string a = b.args({{"dateFrom", from}, {"dateTo", to}});
    const auto p = b.pair("get_profit_loss_report", a, [&](db::Connection& c) {
      drain(c, "SELECT SUM(s.total)" + std::string{kPeriodSales}, t, br, from, to);
      drain(c, "SELECT SUM(si.unit_cost * si.quantity)" + lines, t, br, from, to);
      // Returns are placed by the local day of their stamp, while expense_date below is compared
      // as it stands. Both ends of the period are included in either case.
      drain(c,
            "SELECT SUM(total) FROM returns WHERE tenant_id = ?1 AND branch_id = ?2 AND status = 'completed' AND "
            "DATE(created_at, 'localtime') BETWEEN ?3 AND ?4",
            t, br, from, to);
      drain(c,
            "SELECT category_id, SUM(amount) FROM expenses WHERE tenant_id = ?1 AND expense_date >= ?3 AND "
            "expense_date <= ?4 AND branch_id = ?2 AND deleted_at IS NULL GROUP BY category_id",
            t, br, from, to);
    });
    b.goals.under(name, p, limit);
    b.goals.ratio(name, p, 2.0);
  }
  if (const std::string name = "get_tax_report over " + label; b.wanted(name)) {
    const std::string a = b.args({{"dateFrom", from}, {"dateTo", to}});
    const auto p = b.pair("get_tax_report", a, [&](db::Connection& c) {
      // One row for each sale and no grouping, so the result grows with the period. The upper
      // bound is the day after to, itself left out: for 2024-06-30 a stamp late that evening still
      // sorts below 2024-07-01. The LEFT JOIN keeps sales without a customer.
      drain(c,
            "SELECT s.sale_number, s.sale_type, c.name, s.subtotal, s.discount, s.tax_amount, s.total, "
            "s.payment_method, s.created_at FROM sales s LEFT JOIN customers c ON c.id = s.customer_id WHERE "
            "s.tenant_id = ?1 AND s.created_at >= ?3 AND s.created_at < DATE(?4, '+1 day') AND s.branch_id = ?2 "
            "AND s.deleted_at IS NULL ORDER BY s.created_at DESC",
            t, br, from, to);
    });
    b.goals.under(name, p, limit);
    b.goals.ratio(name, p, 2.0);
  }
}

void stock_reports(Bench& b) {
  const auto& t = b.app.tenant;
  const auto& br = b.app.branch;
  // Left open at the end so the statements below can add a condition or a GROUP BY. It does not
  // filter on status, so a statement that wants active batches alone has to say so.
  const std::string stocked =
      " FROM batches b JOIN storage_locations sl ON sl.id = b.location_id WHERE b.tenant_id = ?1 AND sl.branch_id = "
      "?2 AND b.deleted_at IS NULL AND sl.deleted_at IS NULL AND b.quantity_current > 0";
  if (b.wanted("get_inventory_report")) {
    const auto p = b.pair("get_inventory_report", b.args(), [&](db::Connection& c) {
      drain(c, "SELECT COUNT(*) FROM products WHERE tenant_id = ?1 AND is_active = 1 AND deleted_at IS NULL", t);
      // Quantity and value cover stocked batches of any status. The last column counts the active
      // ones, as the comparison yields 0 or 1 for each batch.
      drain(c,
            "SELECT b.product_id, SUM(b.quantity_current), SUM(b.quantity_current * b.unit_cost), "
            "SUM(b.status = 'active')" +
                stocked + " GROUP BY b.product_id",
            t, br);
      drain(c,
            "SELECT p.trade_name, p.trade_name_ar, p.min_stock_level, p.last_purchase_price, p.sale_price, "
            "COALESCE(st.qty, 0) FROM products p LEFT JOIN (" +
                std::string{kStockByProduct} +
                ") st ON st.product_id = p.id WHERE p.tenant_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL",
            t, br);
      // One pass over the movements: walking them through the product index reads the table at random.
      drain(c,
            "SELECT sm.product_id, MAX(sm.created_at) FROM stock_movements sm NOT INDEXED WHERE sm.tenant_id = ?1 AND "
            "sm.branch_id = ?2 GROUP BY sm.product_id",
            t, br);
      drain(c, "SELECT sl.id, COUNT(*), SUM(b.quantity_current)" + stocked + " GROUP BY sl.id", t, br);
    });
    b.goals.under("get_inventory_report", p, 1000);
    b.goals.ratio("get_inventory_report", p, 2.0);
  }
  if (b.wanted("get_expiry_report")) {
    const auto p = b.pair("get_expiry_report", b.args(), [&](db::Connection& c) {
      // Inner joins, so a batch without a matching location or product is left out. Batches
      // already past their expiry date are below the bound too and stay in the result.
      drain(c,
            "SELECT COALESCE(p.trade_name_ar, p.trade_name), b.batch_number, b.expiry_date, b.quantity_current, "
            "sl.name, b.quantity_current * b.unit_cost FROM batches b JOIN storage_locations sl ON sl.id = "
            "b.location_id JOIN products p ON p.id = b.product_id WHERE b.tenant_id = ?1 AND b.expiry_date < "
            "DATE('now', '+92 days') AND b.status = 'active' AND b.deleted_at IS NULL AND b.quantity_current > 0 "
            "AND sl.branch_id = ?2 AND sl.deleted_at IS NULL ORDER BY b.expiry_date",
            t, br);
    });
    b.goals.under("get_expiry_report", p, 1000);
    b.goals.ratio("get_expiry_report", p, 2.0);
  }
  if (b.wanted("get_balance_sheet_summary")) {
    const auto p = b.pair("get_balance_sheet_summary", b.args(), [&](db::Connection& c) {
      drain(c, "SELECT name, account_type, current_balance FROM accounts WHERE tenant_id = ?1 AND branch_id = ?2", t,
            br);
      // The status condition goes on the end of the shared tail, so this values active batches
      // alone, unlike the inventory figure above.
      drain(c, "SELECT SUM(b.quantity_current * b.unit_cost)" + stocked + " AND b.status = 'active'", t, br);
      drain(c,
            "SELECT SUM(c.current_balance) FROM customers c WHERE c.tenant_id = ?1 AND c.current_balance > 0 AND "
            "c.deleted_at IS NULL AND EXISTS (SELECT 1 FROM sales s INDEXED BY idx_sales_customer_id WHERE "
            "s.customer_id = c.id AND s.branch_id = ?2)",
            t, br);
      // With two arguments MAX is a plain function, not an aggregate: an invoice of 500 with 600
      // paid adds 0 instead of -100, so an overpayment does not lower what is owed on the others.
      drain(c,
            "SELECT SUM(MAX(total - amount_paid, 0)) FROM supplier_invoices WHERE tenant_id = ?1 AND branch_id = ?2 "
            "AND status = 'confirmed' AND deleted_at IS NULL AND payment_status != 'paid'",
            t, br);
    });
    b.goals.under("get_balance_sheet_summary", p, 1000);
    b.goals.ratio("get_balance_sheet_summary", p, 2.0);
  }
}

void party_reports(Bench& b) {
  const auto& t = b.app.tenant;
  // The reports in this function cover the tenant as a whole, so their arguments carry no
  // branchId.
  const std::string tenant_only = Json{{"tenantId", t}}.dump();
  if (b.wanted("get_supplier_aging_report")) {
    const auto p = b.pair("get_supplier_aging_report", tenant_only, [&](db::Connection& c) {
      // The invoices shrink to one row per supplier before the names are joined. A supplier
      // without an unpaid confirmed invoice does not appear.
      drain(c,
            "SELECT s.name, i.* FROM (SELECT supplier_id, SUM(total - amount_paid), MIN(confirmed_at) FROM "
            "supplier_invoices WHERE tenant_id = ?1 AND status = 'confirmed' AND deleted_at IS NULL AND "
            "payment_status != 'paid' GROUP BY supplier_id) i JOIN suppliers s ON s.id = i.supplier_id",
            t);
    });
    b.goals.under("get_supplier_aging_report", p, 100);
    b.goals.ratio("get_supplier_aging_report", p, 2.0);
  }
  if (b.wanted("get_customer_credit_report")) {
    const auto p = b.pair("get_customer_credit_report", tenant_only, [&](db::Connection& c) {
      // MAX over no rows yields NULL, so a customer who owes money but has no sale on record still
      // gets a row.
      drain(c,
            "SELECT COALESCE(c.name_ar, c.name), c.phone, c.credit_limit, c.current_balance, (SELECT MAX(s.created_at) "
            "FROM sales s INDEXED BY idx_sales_customer_last WHERE s.tenant_id = ?1 AND s.customer_id = c.id AND "
            "s.deleted_at IS NULL) FROM customers c WHERE c.tenant_id = ?1 AND c.deleted_at IS NULL AND "
            "c.current_balance > 0 ORDER BY c.current_balance DESC",
            t);
    });
    b.goals.under("get_customer_credit_report", p, 100);
    b.goals.ratio("get_customer_credit_report", p, 2.0);
  }
  std::string customer, supplier;
  {
    // Looked up before the timing starts, and even when the name filter skips both statements. The
    // block gives the lock back before pair() needs it.
    auto guard = check(b.app.state.db.lock());
    // The customer and the supplier with the most rows: the longest statements.
    customer = check(db::query_one<std::string>(
        *guard,
        "SELECT customer_id FROM sales WHERE customer_id IS NOT NULL GROUP BY 1 ORDER BY COUNT(*) DESC LIMIT 1"));
    supplier = check(db::query_one<std::string>(
        *guard, "SELECT supplier_id FROM supplier_invoices GROUP BY 1 ORDER BY COUNT(*) DESC LIMIT 1"));
  }
  if (b.wanted("get_customer_statement")) {
    const std::string a = Json{{"tenantId", t}, {"customerId", customer}}.dump();
    const auto p = b.pair("get_customer_statement", a, [&](db::Connection& c) {
      // The bare side reads sales, payments and returns as three separate lists; it does not merge
      // them or put them in date order.
      drain(c,
            "SELECT created_at, sale_number, total FROM sales INDEXED BY idx_sales_customer_id WHERE customer_id = ?1 "
            "AND tenant_id = ?2 AND deleted_at IS NULL",
            customer, t);
      drain(c,
            "SELECT created_at, amount FROM customer_payments INDEXED BY idx_customer_payments_customer WHERE "
            "customer_id = ?1 AND tenant_id = ?2",
            customer, t);
      // The customer is not looked for on the return itself but on the sale it points to, so the
      // walk starts from the customer's sales.
      drain(
          c,
          "SELECT r.created_at, r.return_number, r.total FROM sales s INDEXED BY idx_sales_customer_id JOIN returns r "
          "ON r.sale_id = s.id WHERE s.customer_id = ?1 AND r.tenant_id = ?2 AND r.status = 'completed'",
          customer, t);
    });
    b.goals.ratio("get_customer_statement", p, 2.0);
  }
  if (b.wanted("get_supplier_statement")) {
    const std::string a = Json{{"tenantId", t}, {"supplierId", supplier}}.dump();
    const auto p = b.pair("get_supplier_statement", a, [&](db::Connection& c) {
      // The supplier's side follows the same pattern: confirmed invoices, payments and returns,
      // read one list after another.
      drain(c,
            "SELECT confirmed_at, invoice_number, total FROM supplier_invoices INDEXED BY "
            "idx_supplier_invoices_supplier_status "
            "WHERE supplier_id = ?1 AND tenant_id = ?2 AND status = 'confirmed'",
            supplier, t);
      drain(c, "SELECT payment_date, amount FROM supplier_payments WHERE supplier_id = ?1 AND tenant_id = ?2", supplier,
            t);
      drain(c,
            "SELECT created_at, return_number, total_amount FROM supplier_returns WHERE supplier_id = ?1 AND "
            "tenant_id = ?2",
            supplier, t);
    });
    b.goals.ratio("get_supplier_statement", p, 2.0);
  }
  if (b.wanted("get_users")) {
    const auto p = b.pair("get_users", tenant_only, [&](db::Connection& c) {
      // The LEFT JOINs keep a user who has no role or no branch, with NULL in those columns.
      drain(c,
            "SELECT u.id, u.tenant_id, u.branch_id, u.role_id, u.username, u.full_name, u.full_name_ar, u.phone, "
            "u.is_active, u.last_login_at, u.created_at, u.updated_at, r.id, r.tenant_id, r.name, r.name_ar, "
            "r.is_system, b.id, b.tenant_id, b.name, b.name_ar, b.is_main, b.is_active FROM users u LEFT JOIN roles r "
            "ON u.role_id = r.id LEFT JOIN branches b ON u.branch_id = b.id WHERE u.tenant_id = ?1 AND "
            "u.deleted_at IS NULL ORDER BY u.created_at",
            t);
    });
    b.goals.ratio("get_users", p, 3.0);
  }
}

// ---- a till sale -----------------------------------------------------------------------------------

constexpr int kSaleLines = 10;

// One batch with its product and prices. A cart line sells a single unit, so price is also the
// line's subtotal.
struct Stocked {
  std::string product, batch;
  std::int64_t price = 0, cost = 0;
};

// The rows a cash sale of these lines writes, in one transaction: the real limit of a sale.
void bare_sale(db::Connection& c, const App& app, const std::vector<Stocked>& lines, bool allocate) {
  // Everything up to the commit is one transaction, so a sale pays for a single commit and the
  // balances read along the way cannot change before they are written back.
  auto tx = check(db::Transaction::begin(c));
  // Raised first and read afterwards, inside the same transaction: a last_value of 41 becomes 42
  // and the sale is SAL-42.
  check(db::execute(c,
                    "UPDATE sequence_counters SET last_value = last_value + 1 WHERE tenant_id = ?1 AND "
                    "counter_name = 'sale_number'",
                    app.tenant));
  const auto number = check(db::query_one<std::int64_t>(
      c, "SELECT last_value FROM sequence_counters WHERE tenant_id = ?1 AND counter_name = 'sale_number'", app.tenant));
  std::int64_t total = 0;
  for (const auto& l : lines) total += l.price;
  const std::string sale = new_uuid_v4();
  // The sale goes in before its lines and its payment, which carry its id. ?6 fills subtotal,
  // total and amount paid alike: no discount, and paid in full.
  check(
      db::execute(c,
                  "INSERT INTO sales (id, tenant_id, branch_id, sale_number, session_id, cashier_id, subtotal, total, "
                  "amount_paid, payment_method, payment_status) VALUES (?1, ?2, ?3, ?4, ?5, 'user-admin', ?6, ?6, ?6, "
                  "'cash', 'paid')",
                  sale, app.tenant, app.branch, "SAL-" + std::to_string(number), app.session, total));
  for (const auto& l : lines) {
    // A copy, because the search below may put another batch in its place.
    std::string batch = l.batch;
    // Takes the batch that expires soonest and is still in date; those without an expiry date come
    // last. It runs when the command was given no batches either, so both sides do the work of
    // choosing.
    if (allocate)
      batch = check(db::query_one<std::string>(
          c,
          "SELECT id FROM batches INDEXED BY idx_batches_product WHERE product_id = ?1 AND status = 'active' AND "
          "tenant_id = ?2 AND deleted_at IS NULL AND quantity_current > 0 AND (expiry_date IS NULL OR expiry_date > "
          "DATE('now')) ORDER BY expiry_date NULLS LAST, created_at LIMIT 1",
          l.product, app.tenant));
    check(db::execute(c,
                      "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, "
                      "unit_cost, subtotal) VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?6)",
                      new_uuid_v4(), app.tenant, sale, l.product, batch, l.price, l.cost));
    // RETURNING hands back the new quantity without a second read, and the movement below works
    // out the old one from it: 19 back means 20 before. The condition on quantity_current keeps
    // stock from going below 0; an empty batch matches no row.
    const auto after = check(db::query_one<std::int64_t>(
        c,
        "UPDATE batches SET quantity_current = quantity_current - 1, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', "
        "'now') WHERE id = ?1 AND tenant_id = ?2 AND quantity_current >= 1 RETURNING quantity_current",
        batch, app.tenant));
    check(db::execute(c,
                      "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
                      "quantity_change, quantity_before, quantity_after, reference_type, reference_id, created_by) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, 'sell', -1, ?6, ?7, 'sale', ?8, 'user-admin')",
                      new_uuid_v4(), app.tenant, app.branch, l.product, batch, after + 1, after, sale));
  }
  check(db::execute(c,
                    "INSERT INTO sale_payments (id, tenant_id, sale_id, payment_method, amount) VALUES (?1, ?2, ?3, "
                    "'cash', ?4)",
                    new_uuid_v4(), app.tenant, sale, total));
  // The ledger row needs the balance on both sides of the sale: 5,000 with a total of 1,200 is
  // recorded as 5,000 before and 6,200 after, and the account is then set to the same 6,200.
  const auto balance = check(db::query_one<std::int64_t>(
      c, "SELECT current_balance FROM accounts WHERE id = 'acct-main-cash' AND tenant_id = ?1", app.tenant));
  check(db::execute(c,
                    "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, amount, "
                    "balance_before, balance_after, reference_type, reference_id, created_by) VALUES (?1, ?2, "
                    "'acct-main-cash', 'sale_income', 'in', ?3, ?4, ?5, 'sale', ?6, 'user-admin')",
                    new_uuid_v4(), app.tenant, total, balance, balance + total, sale));
  check(db::execute(c, "UPDATE accounts SET current_balance = ?1 WHERE id = 'acct-main-cash' AND tenant_id = ?2",
                    balance + total, app.tenant));
  // The totals are raised in place, so nothing has to be read first. A cash sale adds the same
  // amount to the sales and to the expected cash.
  check(db::execute(c,
                    "UPDATE pos_sessions SET total_sales = total_sales + ?2, sales_count = sales_count + 1, "
                    "expected_cash = expected_cash + ?2 WHERE id = ?1",
                    app.session, total));
  check(db::execute(c,
                    "INSERT INTO audit_log (id, tenant_id, user_id, action, entity_type, entity_id) VALUES (?1, ?2, "
                    "'user-admin', 'create', 'sale', ?3)",
                    new_uuid_v4(), app.tenant, sale));
  // Queued in the same transaction, so the event exists exactly when the sale does.
  check(db::execute(c,
                    "INSERT INTO cloud_sync_outbox (id, tenant_id, event_type, entity_type, entity_id, payload_json) "
                    "VALUES (?1, ?2, 'sale_created', 'sale', ?3, '{}')",
                    new_uuid_v4(), app.tenant, sale));
  // Reached inside the timed call, so the cost of the commit counts as bare time.
  check(tx.commit());
}

void till_sale(Bench& b) {
  std::vector<Stocked> pool;
  {
    auto guard = check(b.app.state.db.lock());
    // Batches with at least 20 units and more than 30 days to expiry, of products that need no
    // prescription, so that many one-unit sales can draw on them. The rows are batches, so a
    // product can occur more than once.
    auto s = check(db::prepare_bound(
        *guard,
        "SELECT b.product_id, b.id, p.sale_price, b.unit_cost FROM batches b JOIN products p ON p.id = b.product_id "
        "WHERE b.tenant_id = ?1 AND b.status = 'active' AND b.quantity_current >= 20 AND b.location_id = 'loc-shelf' "
        "AND p.is_active = 1 AND p.deleted_at IS NULL AND p.is_prescription = 0 AND b.expiry_date > "
        "DATE('now', '+30 days') LIMIT 4000",
        b.app.tenant));
    while (check(s.step())) pool.push_back({check(s.text(0)), check(s.text(1)), check(s.i64(2)), check(s.i64(3))});
  }
  // With 20 rows or more, the command's cart and the bare cart of one round have no batch in
  // common.
  if (pool.size() < kSaleLines * 2) throw std::runtime_error("too few stocked products for the till sale");
  // Shared by both sides and both figures, so a cart starts where the last one ended and wraps at
  // the end of the pool. With 4,000 rows, 400 carts pass before a batch comes round again.
  std::size_t next = 0;
  const auto cart = [&] {
    std::vector<Stocked> lines;
    for (int i = 0; i < kSaleLines; ++i) lines.push_back(pool[next++ % pool.size()]);
    return lines;
  };
  for (const bool chosen : {true, false}) {
    const std::string name =
        std::string{"create_sale of 10 lines "} + (chosen ? "with" : "without") + " chosen batches";
    if (!b.wanted(name)) continue;
    // Goes to measure() directly because pair() sends the same arguments each time, while a sale
    // needs a new cart.
    const auto p = measure(
        [&] {
          Json items = Json::array();
          std::int64_t total = 0;
          for (const auto& l : cart()) {
            Json item{{"product_id", l.product}, {"quantity", 1}, {"unit_price", l.price}, {"unit_cost", l.cost}};
            // Without a batch_id the command has to pick the batches itself; bare_sale gets the
            // matching instruction through !chosen.
            if (chosen) item["batch_id"] = l.batch;
            items.push_back(std::move(item));
            total += l.price;
          }
          // amountPaid is the sum of the line prices, as in bare_sale, so both sides record a sale
          // paid in full.
          call(b.app, "create_sale",
               b.args({{"sessionId", b.app.session},
                       {"cashierId", "user-admin"},
                       {"paymentMethod", "cash"},
                       {"amountPaid", total},
                       {"items", std::move(items)}}));
        },
        [&] {
          const auto lines = cart();
          auto guard = check(b.app.state.db.lock());
          bare_sale(*guard, b.app, lines, !chosen);
        });
    b.goals.ratio(name, p, 2.0);
  }
}

}  // namespace

// Missed goals still end with 0; the result is 1 when an exception stops the run, for instance a
// refused command or a file that cannot be opened.
int main(int argc, char** argv) {
  try {
    fs::path file;
    // Set only when this run makes its own file, so a file named by the caller is not removed at
    // the end.
    std::unique_ptr<fs::path> scratch;
    // An empty variable counts as unset.
    if (const char* v = std::getenv("VZ_PHARMACY_FILE"); v && *v) {
      file = v;
    } else {
      // The UUID in the name keeps two runs at the same time out of each other's folder.
      scratch = std::make_unique<fs::path>(fs::temp_directory_path() / ("vz-pharmacy-" + new_uuid_v4()));
      fs::create_directories(*scratch);
      file = *scratch / "vavarazi.db";
      std::fprintf(stderr, "making the small pharmacy in %s\n", scratch->c_str());
      check(bench::make_pharmacy_file(file, *bench::pharmacy_size("small")));
    }
    // Read after a scratch file has been made but before the open, so memory left over from making
    // it is not charged to the opening.
    const long idle_kb = resident_kb();
    // The first open of a file made by an older version runs its upgrade.
    const auto opening = Clock::now();
    auto app = open_app(file);
    const double open_ms = elapsed_ms(opening);
    // The base for the memory goal: growth is counted from here, with the database open and the
    // user signed in.
    const long signed_in_kb = resident_kb();
    Bench b{.app = *app, .only = argc > 1 ? argv[1] : ""};
    std::printf("file: %s (%.0f MB), opened in %.0f ms\n", file.c_str(), static_cast<double>(fs::file_size(file)) / 1e6,
                open_ms);
    till_search(b);
    product_list(b);
    dashboard(b);
    alerts_and_stock(b);
    // From the first of the current month to today, so on the 15th the period is 15 days long.
    period_reports(b, "a month", b.sql_day("start of month"), 100);
    period_reports(b, "two years", b.sql_day("-730 days"), 1000);
    stock_reports(b);
    party_reports(b);
    // Last of the figures, so the rows it adds cannot change what the reports above have to read.
    till_sale(b);
    // Memory: what the process holds after every report beyond what it held signed in and idle.
    const long after_kb = resident_kb();
    const double grown_mb = static_cast<double>(after_kb - signed_in_kb) / 1024.0;
    const double answer_mb = static_cast<double>(b.largest_answer) / 1e6;
    char figure[128];
    std::snprintf(figure, sizeof figure, "%.1f MB over idle (opening took %.1f MB), largest answer %.1f MB", grown_mb,
                  static_cast<double>(signed_in_kb - idle_kb) / 1024.0, answer_mb);
    // Judged on a full run alone: under a name filter the largest answer may be a small one, and
    // the limit would shrink with it. With a largest answer of 10 MB the growth may reach 20 MB.
    if (b.only.empty())
      b.goals.line("resident size after every report", figure, "<= 2x the largest answer", grown_mb <= 2 * answer_mb);
    b.goals.summary();
    // Closes down the App before its folder is deleted. b.app refers to this same App, so no
    // figure may run after this point.
    app.reset();
    if (scratch) fs::remove_all(*scratch);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pharmacy_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
