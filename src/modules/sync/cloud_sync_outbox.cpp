// The outbox: delivery of one event, the page, and the commands that show, fill and export it.
#include "modules/sync/cloud_sync_outbox.h"

#include <nlohmann/json.hpp>

#include "core/random.h"
#include "core/text.h"
#include "core/time.h"
#include "db/query.h"
#include "db/writers.h"
#include "frame/modules.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "modules/sync/cloud_sync.h"
#include "modules/sync/cloud_sync_outbox_helpers.h"

namespace vz::cmd {
namespace {

// One event as the sender reads it. kQueueColumns selects its columns in the same order as the
// record list below, so a new field goes into both at the same place.
struct OutboxQueueRow {
  std::string id;
  std::string event_type;
  std::string entity_type;
  std::string entity_id;
  std::optional<std::string> payload_json;
  std::string created_at;
  std::int64_t attempt_count = 0;
  std::optional<std::string> last_attempt_at;
  std::string status;
};
VZ_RECORD(OutboxQueueRow, id, event_type, entity_type, entity_id, payload_json, created_at, attempt_count,
          last_attempt_at, status)

constexpr std::string_view kQueueColumns =
    "SELECT id, event_type, entity_type, entity_id, payload_json, created_at, attempt_count, last_attempt_at, status "
    "FROM cloud_sync_outbox ";

// The event as the owner's server takes it: seven members in byte order, compact.
std::string event_body(const OutboxQueueRow& row, std::string_view tenant_id) {
  nlohmann::json payload;  // null unless the stored text parses
  if (row.payload_json) {
    // Parsed with exceptions off, so broken text gives a discarded value, not a throw. Stored text
    // {"a":1} travels as a nested object and not as a quoted string; text that does not parse
    // travels as null and the event is still sent.
    payload = nlohmann::json::parse(*row.payload_json, nullptr, false);
    if (payload.is_discarded()) payload = nullptr;
  }
  // ordered_json writes members in the order they are inserted, so the assignments below fix the
  // byte order of the body; a new member has to be inserted at its alphabetical place.
  nlohmann::ordered_json body;
  body["created_at"] = row.created_at;
  body["entity_id"] = row.entity_id;
  body["entity_type"] = row.entity_type;
  body["event_id"] = row.id;
  body["event_type"] = row.event_type;
  body["payload"] = std::move(payload);
  body["tenant_id"] = std::string{tenant_id};
  // With the replace handler, invalid UTF-8 in a stored text comes out as U+FFFD. The default
  // handler would throw here, after the row was already marked 'processing'.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Second half of a delivery: moves the row out of 'processing'. An absent last_error is written as
// NULL, which clears the text of an earlier failure once the row is synced.
Result<void> finish_outbox_row(const Database& db, std::string_view tenant_id, std::string_view id,
                               std::string_view status, const std::optional<std::string>& last_error,
                               std::string_view updated_at) {
  auto guard = TRY(db.lock());
  TRY(db::with_prefix("فشل إنهاء صف المزامنة: ",
                      db::execute(*guard,
                                  "UPDATE cloud_sync_outbox SET status = ?3, last_error = ?4, updated_at = ?5 "
                                  "WHERE id = ?1 AND tenant_id = ?2",
                                  id, tenant_id, status, last_error, updated_at)));
  return {};
}

// Absent when the row ended 'synced'; else why not (the caller counts it as failed).
std::optional<std::string> send_outbox_event(const Database& db, SyncPeer& peer, std::string_view tenant_id,
                                             const OutboxQueueRow& row) {
  // The attempt is counted and stamped before the request goes out. If the process dies during the
  // exchange, the row stays 'processing' with its count and time already stored, so after
  // fail_interrupted_rows the retry delay runs from that attempt.
  const std::string t1 = now_iso_timestamp();
  {
    auto guard = db.lock();
    // On this return and the one after the UPDATE nothing was sent and the row keeps its old
    // status, yet the caller counts the event as processed and failed.
    if (!guard) return guard.error();
    auto marked = db::with_prefix("فشل وضع علامة على صف المزامنة قيد المعالجة: ",
                                  db::execute(**guard,
                                              "UPDATE cloud_sync_outbox SET status = 'processing', "
                                              "attempt_count = attempt_count + 1, last_attempt_at = ?3, "
                                              "updated_at = ?3 WHERE id = ?1 AND tenant_id = ?2",
                                              row.id, tenant_id, t1));
    if (!marked) return marked.error();
  }
  // The lock's scope has closed by now, so other commands can use the database while the server
  // takes its time to answer.
  net::Request request{.method = "POST", .url = net::sync_url(peer.endpoint, "/v1/events")};
  request.headers.emplace_back("Content-Type", "application/json");
  if (peer.token) request.headers.emplace_back("Authorization", "Bearer " + *peer.token);
  request.body = event_body(row, tenant_id);
  const auto reply = peer.client.send(request);
  // Stays absent for a status from 200 to 299. Both other outcomes give a text, which is stored in
  // the row and also returned for the run's summary.
  std::optional<std::string> failure;
  if (!reply)
    // Also a reply cut after its status line: the exchange never completed, so it is sent again.
    failure = "Request failed: " + reply.error().text;
  else if (reply->status < 200 || reply->status > 299)
    failure = "HTTP " + net::status_text(reply->status);
  const std::string t2 = now_iso_timestamp();
  // When this update fails the row stays 'processing' even if the server took the event. The next
  // export makes it 'failed' and sends it again under the same event_id.
  if (auto done = finish_outbox_row(db, tenant_id, row.id, failure ? "failed" : "synced", failure, t2); !done)
    return done.error();
  return failure;
}

// Keeps processed equal to synced plus failed. A success does not clear last_error: a failure
// followed by a success gives processed 2, failed 1, synced 1 and still the text of the failure.
void count_delivery(SyncRunSummary& delivered, const std::optional<std::string>& failure) {
  ++delivered.processed;
  if (failure) {
    ++delivered.failed;
    delivered.last_error = failure;
  } else {
    ++delivered.synced;
  }
}

}  // namespace

// Works in two passes: pending rows after the cursor, oldest first, then failed rows in whatever
// room is left. A single event's failure is counted and the page goes on; a failed lock or query
// ends the page at once.
Result<OutboxPageResult> sync_outbox_page(const Database& db, SyncPeer& peer, std::string_view tenant_id,
                                          std::int64_t page_size, const std::optional<std::string>& cursor) {
  OutboxPageResult page;
  // A cursor that does not parse counts as no cursor, so the page starts at the tenant's oldest
  // pending row.
  const auto position = parse_outbox_cursor(cursor);
  std::vector<OutboxQueueRow> pending;
  {
    // The rows are copied out under the lock and delivered after this scope ends, because
    // send_outbox_event takes the lock itself.
    auto guard = TRY(db.lock());
    // Keyset paging: id breaks ties between rows created at the same time. After the position (T,
    // "b") the next row is (T, "c") if there is one, else the first row with a later created_at.
    // The ORDER BY has to match this comparison, or rows would be skipped or read twice.
    if (position)
      pending = TRY(query_all<OutboxQueueRow>(*guard,
                                              std::string{kQueueColumns} +
                                                  "WHERE tenant_id = ?1 AND status = 'pending' AND (created_at > ?2 OR "
                                                  "(created_at = ?2 AND id > ?3)) ORDER BY created_at ASC, id ASC "
                                                  "LIMIT ?4",
                                              tenant_id, position->first, position->second, page_size));
    else
      pending = TRY(query_all<OutboxQueueRow>(
          *guard,
          std::string{kQueueColumns} +
              "WHERE tenant_id = ?1 AND status = 'pending' ORDER BY created_at ASC, id ASC LIMIT ?2",
          tenant_id, page_size));
  }
  // Taken from the last row read, before any delivery, so the cursor moves on whatever the
  // outcomes are. A row that could not even be marked stays 'pending' behind the cursor and is met
  // again by a run that starts without one.
  if (!pending.empty()) page.next_cursor = outbox_cursor(pending.back().created_at, pending.back().id);
  for (const auto& row : pending) count_delivery(page.delivered, send_outbox_event(db, peer, tenant_id, row));

  // Every pending row read was counted as processed, delivered or not, so the room is page_size
  // less the pending rows: with a page of 50 and 30 pending rows, at most 20 failed ones are read.
  if (const std::int64_t room = page_size - page.delivered.processed; room > 0) {
    std::vector<OutboxQueueRow> failed;
    {
      auto guard = TRY(db.lock());
      // Rows whose last attempt is longest ago come first. A row that failed in the first pass can
      // turn up here as well; its delay after a first attempt is 5 seconds, so it is sent twice in
      // one page only if the deliveries since then took that long.
      failed = TRY(query_all<OutboxQueueRow>(*guard,
                                             std::string{kQueueColumns} +
                                                 "WHERE tenant_id = ?1 AND status = 'failed' ORDER BY "
                                                 "COALESCE(last_attempt_at, created_at) ASC, created_at ASC, id ASC "
                                                 "LIMIT ?2",
                                             tenant_id, room));
    }
    for (const auto& row : failed) {
      // Not yet due: passed over, but it keeps its place in the LIMIT.
      if (row.status == "failed" && !retry_is_due(row.last_attempt_at, row.attempt_count)) continue;
      // Counted besides processed and not instead of it: of 30 pending rows and 5 due failed ones,
      // processed is 35 and retried 5.
      ++page.delivered.retried;
      count_delivery(page.delivered, send_outbox_event(db, peer, tenant_id, row));
    }
  }

  // Asked after the deliveries, so events queued in the meantime count too. Failed rows do not:
  // has_more can be false while some still wait for their delay.
  auto guard = TRY(db.lock());
  // If the page read no pending row there is no position, and the question then covers all of the
  // tenant's pending rows, including any before the cursor the caller passed in.
  const auto after = parse_outbox_cursor(page.next_cursor);
  if (after)
    page.has_more =
        TRY(db::query_one<bool>(*guard,
                                "SELECT EXISTS (SELECT 1 FROM cloud_sync_outbox WHERE tenant_id = ?1 AND "
                                "status = 'pending' AND (created_at > ?2 OR (created_at = ?2 AND id > ?3)))",
                                tenant_id, after->first, after->second));
  else
    page.has_more = TRY(db::query_one<bool>(
        *guard, "SELECT EXISTS (SELECT 1 FROM cloud_sync_outbox WHERE tenant_id = ?1 AND status = 'pending')",
        tenant_id));
  return page;
}

// Works across all tenants, in one statement. attempt_count and last_attempt_at are left as the
// interrupted attempt set them, so the row waits out its normal delay before it is sent again.
Result<std::int64_t> fail_interrupted_rows(db::Connection& conn) {
  return db::execute(conn, std::string{"UPDATE cloud_sync_outbox SET status = 'failed', "
                                       "last_error = 'Request failed: interrupted', updated_at = "} +
                               std::string{db::kNowSql} + " WHERE status = 'processing'");
}

namespace {

// ---- commands -----------------------------------------------------------------------------------

struct CloudSyncStatus {
  // The fields down to last_run_retried come from the tenant's stored last run; those after it are
  // worked out from the outbox at the moment of the call.
  std::string tenant_id;
  std::optional<std::string> last_synced_at;
  std::optional<std::string> last_attempt_at;
  std::optional<std::string> last_error;
  std::optional<std::string> last_auto_run_at;
  std::optional<std::string> last_run_mode;
  std::int64_t last_run_processed = 0;
  std::int64_t last_run_synced = 0;
  std::int64_t last_run_failed = 0;
  std::int64_t last_run_retried = 0;
  std::int64_t pending_count = 0;
  std::int64_t failed_count = 0;
  // The failed rows split in two: those whose delay has run out and those still waiting.
  std::int64_t retry_ready_count = 0;
  std::int64_t retry_waiting_count = 0;
  std::optional<std::string> oldest_pending_created_at;
  std::optional<std::string> oldest_failed_created_at;
};
VZ_RECORD(CloudSyncStatus, tenant_id, last_synced_at, last_attempt_at, last_error, last_auto_run_at, last_run_mode,
          last_run_processed, last_run_synced, last_run_failed, last_run_retried, pending_count, failed_count,
          retry_ready_count, retry_waiting_count, oldest_pending_created_at, oldest_failed_created_at)

struct RetryRow {
  std::int64_t attempt_count = 0;
  std::optional<std::string> last_attempt_at;
};
VZ_RECORD(RetryRow, attempt_count, last_attempt_at)

Result<std::optional<std::string>> oldest_created_at(db::Connection& conn, std::string_view tenant_id,
                                                     std::string_view status) {
  auto stmt = TRY(db::prepare_bound(conn,
                                    "SELECT created_at FROM cloud_sync_outbox WHERE tenant_id = ?1 AND status = ?2 "
                                    "ORDER BY created_at ASC LIMIT 1",
                                    tenant_id, status));
  // No row is a successful answer holding an absent value, which the status shows as null; a
  // failed read comes back as a failure instead.
  if (!TRY(stmt.step())) return std::optional<std::string>{};
  return stmt.opt_text(0);
}

Result<CloudSyncStatus> get_cloud_sync_status(Database db, std::string tenant_id) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  // The stored run, its counts left at zero for the reads below; a tenant that never ran has none.
  auto state = TRY(query_all<CloudSyncStatus>(
      conn,
      "SELECT ?1, last_synced_at, last_attempt_at, last_error, last_auto_run_at, last_run_mode, last_run_processed, "
      "last_run_synced, last_run_failed, last_run_retried, 0, 0, 0, 0, NULL, NULL FROM cloud_sync_state WHERE "
      "tenant_id = ?1",
      tenant_id));
  CloudSyncStatus out = state.empty() ? CloudSyncStatus{.tenant_id = tenant_id} : std::move(state.front());
  constexpr std::string_view kCount = "SELECT COUNT(*) FROM cloud_sync_outbox WHERE tenant_id = ?1 AND status = ?2";
  out.pending_count = TRY(db::query_one<std::int64_t>(conn, kCount, tenant_id, std::string_view{"pending"}));
  out.failed_count = TRY(db::query_one<std::int64_t>(conn, kCount, tenant_id, std::string_view{"failed"}));
  out.oldest_pending_created_at = TRY(oldest_created_at(conn, tenant_id, "pending"));
  out.oldest_failed_created_at = TRY(oldest_created_at(conn, tenant_id, "failed"));
  // One reading of the clock for the whole loop, so all rows are judged at the same instant.
  const auto now = SyncClock::now();
  for (const auto& row : TRY(query_all<RetryRow>(
           conn,
           "SELECT attempt_count, last_attempt_at FROM cloud_sync_outbox WHERE tenant_id = ?1 AND status = 'failed'",
           tenant_id)))
    ++(retry_is_due(row.last_attempt_at, row.attempt_count, now) ? out.retry_ready_count : out.retry_waiting_count);
  return out;
}

struct OutboxRow {
  std::string id;
  std::string event_type;
  std::string entity_type;
  std::optional<std::string> entity_id;
  std::optional<std::string> payload_json;
  std::string status;
  std::int64_t attempt_count = 0;
  std::optional<std::string> last_attempt_at;
  std::optional<std::string> last_error;
  // Absent unless the row is failed. next_retry_at is set only when this is false; for a row that
  // is ready it stays absent.
  std::optional<bool> retry_ready;
  std::optional<std::string> next_retry_at;
  std::string created_at;
  std::optional<std::string> updated_at;
};
VZ_RECORD(OutboxRow, id, event_type, entity_type, entity_id, payload_json, status, attempt_count, last_attempt_at,
          last_error, retry_ready, next_retry_at, created_at, updated_at)

Result<std::vector<OutboxRow>> list_cloud_sync_outbox(Database db, std::string tenant_id,
                                                      std::optional<std::int64_t> limit, AuthSessionState auth) {
  auto guard = TRY(db.lock());
  // Checked before any row is read, so a refused session gets an error and no part of the list.
  TRY(require_session(auth, tenant_id, "", ""));
  // The retry columns are worked out here, and only for failed rows.
  auto rows = TRY(query_all<OutboxRow>(
      *guard,
      "SELECT id, event_type, entity_type, entity_id, payload_json, status, attempt_count, last_attempt_at, "
      "last_error, NULL, NULL, created_at, updated_at FROM cloud_sync_outbox WHERE tenant_id = ?1 ORDER BY "
      "created_at DESC LIMIT ?2",
      tenant_id, clamp_limit(limit, 100)));
  const auto now = SyncClock::now();
  for (auto& o : rows) {
    if (o.status == "failed") {
      // For a row with 3 attempts, the last at 12:00:00, the delay is 20 seconds: at 12:00:05 it
      // is not ready and next_retry_at is 12:00:20. A row that is not ready has a parsable last
      // attempt, so the time can be computed.
      o.retry_ready = retry_is_due(o.last_attempt_at, o.attempt_count, now);
      if (!*o.retry_ready) o.next_retry_at = compute_next_retry_at(o.last_attempt_at, o.attempt_count);
    }
  }
  return rows;
}

// What a caller may set on a new event; the id, the tenant, the status and the attempt count are
// filled in by the command.
struct CloudSyncOutboxInput {
  std::string event_type;
  std::string entity_type;
  std::string entity_id;
  std::optional<std::string> payload_json;
};
VZ_RECORD(CloudSyncOutboxInput, event_type, entity_type, entity_id, payload_json)

Result<std::string> enqueue_cloud_sync_event(Database db, std::string tenant_id, CloudSyncOutboxInput data,
                                             AuthSessionState auth) {
  // The views point into `data`, which lives until the function returns. Text made of blanks
  // becomes empty and is refused below, and the trimmed form is what gets stored.
  const std::string_view event_type = trim(data.event_type), entity_type = trim(data.entity_type),
                         entity_id = trim(data.entity_id);
  if (event_type.empty()) return fail("نوع الحدث مطلوب");
  if (entity_type.empty()) return fail("نوع الكيان مطلوب");
  if (entity_id.empty()) return fail("معرف الكيان مطلوب");
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  TRY(require_session(auth, tenant_id, "", ""));
  // This id identifies the row and later goes to the server as event_id, the same on each retry.
  const std::string id = new_uuid_v4();
  // The row starts as 'pending' with no attempts, which is what the first pass of sync_outbox_page
  // looks for. created_at and updated_at are left to the table's defaults. payload_json is stored
  // untouched and unchecked; event_body sends null if it does not parse.
  TRY(db::with_prefix("فشل وضع حدث المزامنة في قائمة الانتظار: ",
                      db::execute(conn,
                                  "INSERT INTO cloud_sync_outbox (id, tenant_id, event_type, entity_type, entity_id, "
                                  "payload_json, status, attempt_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', 0)",
                                  id, tenant_id, event_type, entity_type, entity_id, data.payload_json)));
  db::touch_sync_state(conn, tenant_id);
  return id;
}

// Delivers one page per call. To go on, the caller passes next_cursor back in while
// has_more_pending is true.
Result<OutboxRunResult> run_cloud_sync_export(Database db, CloudSyncRuntime runtime, std::string tenant_id,
                                              std::optional<std::int64_t> limit, std::optional<std::string> cursor,
                                              AuthSessionState auth) {
  TRY(require_session(auth, tenant_id, "", ""));
  // Held until the function returns, on each path. It has to come before fail_interrupted_rows,
  // which would otherwise mark rows that another run is sending right now as failed.
  const SyncBusyHold hold{runtime};
  if (!hold.held()) return fail(std::string{kSyncBusy});
  {
    // A failed lock ends the export, while a failure of the update itself is dropped: the stuck
    // rows then wait for a later run. This also happens when no endpoint is configured, as that is
    // checked afterwards.
    auto guard = TRY(db.lock());
    (void)fail_interrupted_rows(*guard);
  }
  const auto target = net::sync_target_from_env();
  if (!target.endpoint) return fail(std::string{kNoSyncEndpoint});
  auto client = TRY(build_sync_client());
  // The peer refers to the client and does not own it, so the client must be declared first and
  // outlive it.
  SyncPeer peer{client, *target.endpoint, target.token};
  // Keeps the page size at 1 or more, as sync_outbox_page requires: 0 becomes 1, 1000 becomes 500,
  // and no limit gives 50.
  const std::int64_t page_size = limit ? std::clamp<std::int64_t>(*limit, 1, 500) : 50;
  // A page that fails returns here, before the run is recorded, so the tenant's state still shows
  // the run before it.
  const auto page = TRY(sync_outbox_page(db, peer, tenant_id, page_size, cursor));
  // Read once the page is done, so the stored time of the run is when its deliveries ended.
  const std::string at = now_iso_timestamp();
  {
    auto guard = TRY(db.lock());
    record_sync_run(*guard, tenant_id, false, at, page.delivered);
  }
  const SyncRunSummary& sent = page.delivered;
  // Filled by position, so the order must follow the fields of OutboxRunResult; the 1 is pages_run
  // and the last value is last_error.
  return OutboxRunResult{*target.endpoint, sent.processed, sent.synced, sent.failed, sent.retried, 1,
                         page.next_cursor, page.has_more,  std::nullopt};
}

}  // namespace

// After the handler, each entry lists one source per parameter in the handler's own order, with
// opt for the std::optional ones. A change to a handler's parameters has to be made here too.
void register_cloud_sync_outbox_commands(Registry& r) {
  r.add("get_cloud_sync_status", get_cloud_sync_status, db(), arg<std::string>("tenantId"));
  r.add("list_cloud_sync_outbox", list_cloud_sync_outbox, db(), arg<std::string>("tenantId"),
        opt<std::int64_t>("limit"), auth_session());
  r.add("enqueue_cloud_sync_event", enqueue_cloud_sync_event, db(), arg<std::string>("tenantId"),
        arg<CloudSyncOutboxInput>("data"), auth_session());
  r.add("run_cloud_sync_export", run_cloud_sync_export, db(), runtime(), arg<std::string>("tenantId"),
        opt<std::int64_t>("limit"), opt<std::string>("cursor"), auth_session());
}

}  // namespace vz::cmd
