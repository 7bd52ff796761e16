/*
 * Two endless background loops keep the owner's server supplied: one runs the outbox sync for the
 * active tenants, the other pushes each active branch's tables and then queues a snapshot of the
 * owner's figures. The snapshot is a JSON object filled from a table of SQL statements and stored
 * as a pending row in cloud_sync_outbox. A command queues the same snapshot on demand after a
 * writer check. Both ways meet in enqueue_owner_snapshot, whose caller must already hold the
 * database lock. In the loops a failure is logged and costs only that branch, tenant or pass, so
 * the next round still comes.
 */
#include "modules/sync/cloud_sync_scheduler.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "core/time.h"
#include "db/query.h"
#include "db/writers.h"
#include "frame/modules.h"
#include "kit/guard.h"
#include "modules/sync/cloud_sync.h"
#include "modules/sync/cloud_sync_snapshot.h"
#include "net/settings.h"

namespace vz::cmd {
namespace {

constexpr const char* kLogTarget = "cloud_sync_scheduler";

// Seconds between sync ticks, held within 15 to 3600. A readable number outside the range is
// clamped, while text that is not a number falls back to 120: "5" gives 15, "+90" gives 90, "7200"
// gives 3600, "-5" and "2m" give 120. Digits too long for 64 bits also give 120, not 3600, because
// from_chars reports them as an error.
std::int64_t read_interval() {
  constexpr std::int64_t kDefault = 120;
  const auto raw = net::setting("QEV_OWNER_SYNC_INTERVAL_SECONDS");
  if (!raw || !is_valid_utf8(*raw)) return kDefault;
  std::string_view text = trim(*raw);
  // from_chars accepts no plus sign, so one is dropped here; a second one fails the digit check
  // below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return kDefault;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return kDefault;
  return static_cast<std::int64_t>(std::clamp<std::uint64_t>(value, 15, 3600));
}

// One statement of the owner snapshot and the payload keys its columns fill, in column order. ?1 is
// the tenant; a dated statement also takes utc_today() as ?2, so the owner's "today" is the till's
// and the alerts'. Expiry counts batches of any status and products of the tenant whatever their
// state: a batch on the shelf expires either way.
struct OwnerFigure {
  const char* sql;
  std::string_view key;
  std::string_view second_key;  // the total beside a count; "" when the statement yields one figure
  bool dated = false;
};

// A product with no batch left is out of stock but not low; one whose batches sum to 0 counts as
// both when its minimum is above 0. With a minimum of 10, batches of 4 and 6 are already low,
// since the limit is included. The expiry window includes today and the thirtieth day after it.
// Payables are netted per supplier first: invoices with 100 owed and 40 overpaid leave 60.
constexpr OwnerFigure kOwnerFigures[] = {
    {"SELECT COUNT(*) FROM products WHERE tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1", "products_count",
     ""},
    {"SELECT COUNT(*) FROM customers WHERE tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1", "customers_count",
     ""},
    {"SELECT COUNT(*) FROM suppliers WHERE tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1", "suppliers_count",
     ""},
    {"SELECT COUNT(*), COALESCE(SUM(total), 0) FROM sales "
     "WHERE tenant_id = ?1 AND deleted_at IS NULL AND DATE(created_at) = ?2",
     "today_sales_count", "today_sales_total", true},
    {"SELECT COUNT(*), COALESCE(SUM(total), 0) FROM sales "
     "WHERE tenant_id = ?1 AND deleted_at IS NULL AND strftime('%Y-%m', created_at) = substr(?2, 1, 7)",
     "month_sales_count", "month_sales_total", true},
    {"SELECT COUNT(*) FROM products p WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1 "
     "AND p.min_stock_level > 0 "
     "AND EXISTS (SELECT 1 FROM batches b WHERE b.product_id = p.id AND b.deleted_at IS NULL) "
     "AND (SELECT SUM(b.quantity_current) FROM batches b WHERE b.product_id = p.id AND b.deleted_at IS NULL) "
     "<= p.min_stock_level",
     "low_stock_count", ""},
    {"SELECT COUNT(*) FROM products p WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1 "
     "AND NOT EXISTS (SELECT 1 FROM batches b WHERE b.product_id = p.id AND b.deleted_at IS NULL "
     "AND b.quantity_current > 0)",
     "out_of_stock_count", ""},
    {"SELECT COUNT(*) FROM batches b JOIN products p ON p.id = b.product_id WHERE p.tenant_id = ?1 "
     "AND b.deleted_at IS NULL AND b.quantity_current > 0 AND b.expiry_date IS NOT NULL "
     "AND DATE(b.expiry_date) BETWEEN ?2 AND DATE(?2, '+30 days')",
     "expiring_soon_count", "", true},
    {"SELECT COALESCE(SUM(current_balance), 0) FROM customers "
     "WHERE tenant_id = ?1 AND deleted_at IS NULL AND current_balance > 0",
     "total_customer_receivables", ""},
    // A supplier paid ahead (a negative balance) does not lower what is owed to the others.
    {"SELECT COALESCE(SUM(balance), 0) FROM (SELECT SUM(i.total - i.amount_paid) AS balance FROM suppliers s "
     "JOIN supplier_invoices i ON i.supplier_id = s.id AND i.tenant_id = s.tenant_id "
     "AND i.status = 'confirmed' AND i.deleted_at IS NULL "
     "WHERE s.tenant_id = ?1 AND s.deleted_at IS NULL GROUP BY s.id) WHERE balance > 0",
     "total_supplier_payables", ""},
};

// The figure's one row; any failure (prepare, no row, a column that is not an integer) is absent.
std::optional<std::pair<std::int64_t, std::int64_t>> read_figure(db::Connection& conn, const OwnerFigure& figure,
                                                                 std::string_view tenant_id, const std::string& today) {
  // SQLite refuses to bind a parameter number the statement lacks, so the day is passed only to
  // statements marked dated. A new entry that uses ?2 must set the flag.
  auto stmt = figure.dated ? db::prepare_bound(conn, figure.sql, tenant_id, today)
                           : db::prepare_bound(conn, figure.sql, tenant_id);
  if (!stmt) return std::nullopt;
  const auto row = stmt->step();
  // Two different failures end here: the step itself went wrong, or it gave no row.
  if (!row || !*row) return std::nullopt;
  const auto first = stmt->i64(0);
  if (!first) return std::nullopt;
  if (figure.second_key.empty()) return std::pair{*first, std::int64_t{0}};
  const auto second = stmt->i64(1);
  if (!second) return std::nullopt;
  return std::pair{*first, *second};
}

// nlohmann::json keeps object members in a std::map, so the text has its keys in byte order.
std::string owner_snapshot_payload(db::Connection& conn, std::string_view tenant_id) {
  // Read once, so every dated figure covers the same day even if midnight passes between two
  // statements.
  const std::string today = utc_today();
  nlohmann::json payload = nlohmann::json::object();
  for (const auto& figure : kOwnerFigures) {
    // A figure that could not be read goes out as 0, and its total too, so one broken statement
    // neither stops the others nor removes a key from the payload.
    const auto values = read_figure(conn, figure, tenant_id, today).value_or(std::pair{0, 0});
    payload[std::string{figure.key}] = values.first;
    if (!figure.second_key.empty()) payload[std::string{figure.second_key}] = values.second;
  }
  // COALESCE covers a tenant whose name is NULL, value_or a missing tenant or a failed query;
  // either way the member is an empty string.
  payload["vavarazi_name"] =
      db::query_one<std::string>(conn, "SELECT COALESCE(name, '') FROM tenants WHERE id = ?1", tenant_id).value_or("");
  payload["generated_at"] = now_iso_timestamp();
  // With the default handler, dump throws on text that is not valid UTF-8, such as a damaged
  // tenant name; replace puts U+FFFD there instead. The -1 keeps the text on one line.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct OwnerSnapshotQueued {
  std::int64_t queued = 1;
  std::optional<std::string> message;
  std::string snapshot_event_id;
};
VZ_RECORD(OwnerSnapshotQueued, queued, message, snapshot_event_id)

Result<OwnerSnapshotQueued> queue_owner_read_model_snapshot(Database db, std::string tenant_id, AuthSessionState auth) {
  // The lock is held across both the writer check and the insert, and a refused caller returns
  // before anything is queued.
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  TRY(require_writer(conn, auth, tenant_id, "", "", {}));
  std::string id = TRY(enqueue_owner_snapshot(conn, tenant_id));
  return OwnerSnapshotQueued{.queued = 1, .message = std::nullopt, .snapshot_event_id = std::move(id)};
}

}  // namespace

OutboxSchedulerSettings read_scheduler_settings() {
  return {env_int_setting("QEV_OWNER_SYNC_PAGE_SIZE", 50, 500),
          env_int_setting("QEV_OWNER_SYNC_MAX_PAGES_PER_CYCLE", 5, 100), read_interval()};
}

void sync_scheduler_tick(const Database& db, const CloudSyncRuntime& runtime, const OutboxSchedulerSettings& settings) {
  auto log = log::get(kLogTarget);
  // Taken before any tenant is listed and kept until the tick returns, so one hold covers the runs
  // of all tenants. A tick that does not get it gives up at once instead of waiting; the loop
  // tries again after its interval.
  const SyncBusyHold hold{runtime};
  if (!hold.held()) {
    log->debug("cloud sync scheduler skipped: a sync run is already in progress");
    return;
  }
  const auto tenants = list_active_tenants(db);
  if (!tenants) {
    log->warn("cloud sync scheduler failed to list tenants: {}", tenants.error());
    return;
  }
  for (const auto& tenant : *tenants) {
    const auto run =
        run_outbox_sync(db, net::sync_store(), tenant,
                        {.page_size = settings.page_size, .max_pages = settings.max_pages, .auto_run = true});
    // A failed run ends only this tenant's turn; the ones after it are still synced in the same
    // tick.
    if (!run) {
      log->warn("cloud sync auto-run failed for tenant {}: {}", tenant, run.error());
      continue;
    }
    // An idle run logs nothing, otherwise each tenant would add a line every interval.
    if (run->processed > 0 || run->failed > 0 || run->retried > 0)
      log->info("cloud sync auto-run tenant={} processed={} synced={} failed={} retried={} pages={}", tenant,
                run->processed, run->synced, run->failed, run->retried, run->pages_run);
  }
}

void start_sync_scheduler(const Database& db, const CloudSyncRuntime& runtime,
                          const std::function<void(std::function<void()>)>& spawn) {
  // Settings are read once, before the loop starts, so a changed value takes effect only when the
  // scheduler is started again.
  const auto settings = read_scheduler_settings();
  log::get(kLogTarget)
      ->info("cloud sync scheduler enabled: interval={}s page_size={} max_pages={}", settings.interval_seconds,
             settings.page_size, settings.max_pages);
  // The function handed to spawn never returns, so it needs a thread of its own. It captures
  // copies because the loop outlives this call and its reference parameters.
  spawn([db, runtime, settings] {
    for (;;) {
      sync_scheduler_tick(db, runtime, settings);
      // The first tick runs at once, and the pause is counted from the end of a tick: with an
      // interval of 120 and a tick of 30 seconds, ticks start 150 seconds apart.
      std::this_thread::sleep_for(std::chrono::seconds{settings.interval_seconds});
    }
  });
}

// Every call adds a new row under a fresh id and leaves earlier pending snapshots in place, so
// calling it twice queues two. The figures are those of the moment of queuing, not of sending.
Result<std::string> enqueue_owner_snapshot(db::Connection& conn, std::string_view tenant_id) {
  const std::string payload = owner_snapshot_payload(conn, tenant_id);
  std::string id = new_uuid_v4();
  TRY(db::with_prefix("فشل وضع لقطة المالك في قائمة الانتظار: ",
                      db::execute(conn,
                                  "INSERT INTO cloud_sync_outbox (id, tenant_id, event_type, entity_type, entity_id, "
                                  "payload_json, status, attempt_count) "
                                  "VALUES (?1, ?2, 'snapshot', 'owner_dashboard', 'owner_dashboard', ?3, 'pending', 0)",
                                  id, tenant_id, payload)));
  // Reached only after the insert succeeded, since TRY returns early on failure.
  db::touch_sync_state(conn, tenant_id);
  return id;
}

void snapshot_scheduler_pass(const Database& db) {
  auto log = log::get(kLogTarget);
  const auto tenants = list_active_tenants(db);
  if (!tenants) {
    log->warn("snapshot scheduler: failed to list tenants: {}", tenants.error());
    return;
  }
  for (const auto& tenant : *tenants) {
    const auto branches = list_active_branches(db, tenant);
    // When the branches cannot be listed the tenant is skipped whole, its owner snapshot included.
    // An empty list is no failure: nothing is pushed, but the snapshot is still queued.
    if (!branches) {
      log->warn("snapshot scheduler: failed to list branches for {}: {}", tenant, branches.error());
      continue;
    }
    for (const auto& branch : *branches) {
      const auto sent = push_all_tables(db, tenant, branch);
      if (sent)
        log->info("snapshot scheduler: pushed {} rows for {} / {}", *sent, tenant, branch);
      else
        log->warn("snapshot scheduler: push_all_tables failed for {} / {}: {}", tenant, branch, sent.error());
    }
    // The owner's figures travel through the outbox, so they are queued even when every push failed.
    auto guard = db.lock();
    // The guard belongs to this tenant's turn: it is taken after the pushes and released before
    // the next tenant's begin, so this pass never holds it while a push runs.
    if (!guard) {
      log->warn("snapshot scheduler: lock error: {}", guard.error());
      continue;
    }
    const auto id = enqueue_owner_snapshot(**guard, tenant);
    if (id)
      log->debug("snapshot scheduler: enqueued snapshot {} for {}", *id, tenant);
    else
      log->warn("snapshot scheduler: failed for {}: {}", tenant, id.error());
  }
}

void start_snapshot_scheduler(const Database& db, const std::function<void(std::function<void()>)>& spawn) {
  log::get(kLogTarget)->info("cloud sync snapshot scheduler enabled: interval={}s", kSnapshotIntervalSeconds);
  spawn([db] {
    for (;;) {
      // Sleeping comes first here, unlike in the outbox loop, so the first pass runs a full
      // interval after start.
      std::this_thread::sleep_for(std::chrono::seconds{kSnapshotIntervalSeconds});
      snapshot_scheduler_pass(db);
    }
  });
}

void register_cloud_sync_scheduler_commands(Registry& r) {
  // The argument sources stand in the order of the function's parameters: database, tenant id,
  // session. The tenant id comes from the caller, which is why the command checks it against the
  // session before writing.
  r.add("queue_owner_read_model_snapshot", queue_owner_read_model_snapshot, db(), arg<std::string>("tenantId"),
        auth_session());
}

}  // namespace vz::cmd
