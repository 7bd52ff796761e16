// One outbox run of a tenant and the manual cycle command.
#include "modules/sync/cloud_sync.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "core/text.h"
#include "core/time.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/guard.h"
#include "modules/sync/cloud_sync_outbox_helpers.h"
#include "net/settings.h"

namespace vz::cmd {
namespace {

// Sends a tenant's outbox to the sync endpoint page by page and records how the run went. The
// manual command checks the session, takes the busy flag and calls run_outbox_sync in strict mode;
// that function first puts interrupted rows back, then either stops for lack of an endpoint or
// loops over pages with one client. Database guards are kept in short scopes, so none is held by
// the run itself while a page is delivered. The remaining functions supply the client, the tenant
// list and bounded settings.
std::atomic<long long> test_timeout_ms{0};

// Recorded as the last error of a skipped run, and only when the tenant has rows waiting.
constexpr std::string_view kNoEndpointSkipped = "لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT. تم تخطي المزامنة في الخلفية.";

}  // namespace

void set_sync_client_timeout_for_tests(std::optional<std::chrono::milliseconds> timeout) {
  // Zero stands for "no override", so an absent time-out restores the default.
  test_timeout_ms.store(timeout ? timeout->count() : 0);
}

Result<net::Client> build_sync_client() {
  // Read once into a local, so the test and the use see the same value even if another thread
  // stores a new one: 200 gives 200 ms, 0 gives 30000 ms.
  const long long t = test_timeout_ms.load();
  auto client = net::Client::create(
      {.timeout = std::chrono::milliseconds{t > 0 ? t : 30000}, .default_headers = {{"X-QEV-Client-Version", "1"}}});
  if (!client) return fail("فشل إنشاء عميل المزامنة السحابية: " + client.error());
  return std::move(*client);
}

Result<std::vector<std::string>> list_active_tenants(const Database& db) {
  auto guard = TRY(db.lock());
  auto stmt = TRY(guard->prepare("SELECT id FROM tenants WHERE deleted_at IS NULL ORDER BY created_at ASC"));
  std::vector<std::string> out;
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) break;
    if (auto id = stmt.text(0)) out.push_back(std::move(*id));
  }
  return out;
}

// With a maximum of 500, " +20 " gives 20, "-5" gives 1 and "900" gives 500, while "12x" and "+-5"
// give the fallback. The fallback itself is not held to the maximum.
std::int64_t env_int_setting(std::string_view name, std::int64_t fallback, std::int64_t maximum) {
  const auto raw = net::setting(name);
  if (!raw || !is_valid_utf8(*raw)) return fallback;
  const std::string_view text = trim(*raw);
  // One optional sign, then digits only; from_chars takes "-" but not "+".
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return fallback;
  const std::string_view number = text.front() == '-' ? text : digits;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Only digits are left by now, so this catches numbers too large for 64 bits, in either
  // direction; they count as invalid and are not cut to the maximum.
  if (ec != std::errc{} || end != number.data() + number.size()) return fallback;
  if (value <= 0) return 1;
  return std::min(value, maximum);
}

Result<OutboxRunResult> run_outbox_sync(const Database& db, const net::SyncStore& store, std::string_view tenant_id,
                                        const OutboxRunOptions& options) {
  const auto target = net::sync_target_from_env(store);
  // Clamped here as well, because the manual command passes the caller's numbers straight on: a
  // page size of 0 becomes 1 and 9000 becomes 500.
  const std::int64_t page_size = std::clamp<std::int64_t>(options.page_size, 1, 500);
  const std::int64_t max_pages = std::clamp<std::int64_t>(options.max_pages, 1, 100);
  const std::string started_at = now_iso_timestamp();
  {
    // Only the flag's holder runs here, so nothing is in flight: a row still 'processing' was cut
    // short (a crash, a failed finish) and goes back to the retry queue under its own id.
    auto guard = TRY(db.lock());
    (void)fail_interrupted_rows(*guard);
  }
  if (!target.endpoint) {
    bool unsent = false;
    {
      auto guard = TRY(db.lock());
      // Asks only whether any undelivered row exists, so that a missing endpoint is reported as an
      // error just when it holds something back.
      unsent = TRY(db::query_one<bool>(*guard,
                                       "SELECT EXISTS (SELECT 1 FROM cloud_sync_outbox WHERE tenant_id = ?1 AND "
                                       "status IN ('pending', 'failed', 'processing'))",
                                       tenant_id));
    }
    // Leaves before record_sync_run, so a strict run without an endpoint adds no entry; a
    // non-strict one records a run with zero counts.
    if (options.strict) return fail(std::string{kNoSyncEndpoint});
    auto guard = TRY(db.lock());
    SyncRunSummary skipped;
    if (unsent) skipped.last_error = std::string{kNoEndpointSkipped};
    record_sync_run(*guard, tenant_id, options.auto_run, started_at, skipped);
    return OutboxRunResult{};
  }
  auto client = TRY(build_sync_client());
  SyncPeer peer{client, *target.endpoint, target.token};
  OutboxRunResult out;
  out.endpoint = *target.endpoint;
  SyncRunSummary run;
  std::optional<std::string> cursor;
  // The cursor starts absent, meaning the first page, and then moves on page by page. With 5 pages
  // of 50, one run handles at most 250 rows.
  for (std::int64_t i = 0; i < max_pages; ++i) {
    const auto page = TRY(sync_outbox_page(db, peer, tenant_id, page_size, cursor));
    add_page(run, page.delivered);
    if (page.next_cursor) out.next_cursor = page.next_cursor;
    ++out.pages_run;
    out.has_more_pending = page.has_more;
    // Having no next cursor ends the loop too, since the following call would start from the first
    // page again. When the page limit ends it instead, has_more_pending stays true and tells the
    // caller that rows remain.
    if (!page.has_more || !page.next_cursor || page.delivered.processed == 0) break;
    cursor = page.next_cursor;
  }
  {
    auto guard = TRY(db.lock());
    record_sync_run(*guard, tenant_id, options.auto_run, started_at, run);
  }
  out.processed = run.processed;
  out.synced = run.synced;
  out.failed = run.failed;
  out.retried = run.retried;
  return out;
}

namespace {

Result<OutboxRunResult> run_cloud_sync_cycle(Database db, CloudSyncRuntime runtime, std::string tenant_id,
                                             std::optional<std::int64_t> page_size,
                                             std::optional<std::int64_t> max_pages, AuthSessionState auth) {
  TRY(require_session(auth, tenant_id, "", ""));
  // The hold must live until run_outbox_sync returns: that function treats every row in processing
  // as interrupted, which is true only while no other run is active.
  const SyncBusyHold hold{runtime};
  if (!hold.held()) return fail(std::string{kSyncBusy});
  // Strict, so whoever starts a cycle by hand is told that the endpoint is missing. auto_run keeps
  // its default of false, which records the run as manual.
  return run_outbox_sync(db, net::sync_store(), tenant_id,
                         {.page_size = page_size.value_or(50), .max_pages = max_pages.value_or(5), .strict = true});
}

}  // namespace

void register_cloud_sync_commands(Registry& r) {
  r.add("run_cloud_sync_cycle", run_cloud_sync_cycle, db(), runtime(), arg<std::string>("tenantId"),
        opt<std::int64_t>("pageSize"), opt<std::int64_t>("maxPages"), auth_session());
}

}  // namespace vz::cmd
