/*
 * Runs the outbox sync for the active tenants in an endless loop, started through a spawn function
 * that the caller supplies. Settings are read once at the start, so a later change has no effect
 * on a running loop. A round is skipped when another sync holds the busy flag; otherwise tenants
 * are synced one after another, and a failure for one is logged without stopping the rest.
 */
#include "commands/cloud_sync_scheduler.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "commands/cloud_sync.h"
#include "core/log.h"
#include "core/text.h"
#include "net/settings.h"

namespace vz::cmd {
namespace {

constexpr const char* kLogTarget = "cloud_sync_scheduler";

std::int64_t read_interval() {
  constexpr std::int64_t kDefault = 120;
  const auto raw = net::setting("QEV_OWNER_SYNC_INTERVAL_SECONDS");
  if (!raw || !is_valid_utf8(*raw)) return kDefault;
  std::string_view text = trim(*raw);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Only plain digits pass: "+90" gives 90, while "-5" and "1.5" give 120.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return kDefault;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return kDefault;
  // Readable values are clamped, so 5 becomes 15 and 9000 becomes 3600. A number too large for 64
  // bits has already fallen back to 120.
  return static_cast<std::int64_t>(std::clamp<std::uint64_t>(value, 15, 3600));
}

}  // namespace

OutboxSchedulerSettings read_scheduler_settings() {
  return {env_int_setting("QEV_OWNER_SYNC_PAGE_SIZE", 50, 500),
          env_int_setting("QEV_OWNER_SYNC_MAX_PAGES_PER_CYCLE", 5, 100), read_interval()};
}

void sync_scheduler_tick(const Database& db, const CloudSyncRuntime& runtime, const OutboxSchedulerSettings& settings) {
  auto log = log::get(kLogTarget);
  // Stays in scope for the whole round, covering the tenant list and each run.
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
    if (!run) {
      log->warn("cloud sync auto-run failed for tenant {}: {}", tenant, run.error());
      continue;
    }
    if (run->processed > 0 || run->failed > 0 || run->retried > 0)
      log->info("cloud sync auto-run tenant={} processed={} synced={} failed={} retried={} pages={}", tenant,
                run->processed, run->synced, run->failed, run->retried, run->pages_run);
  }
}

void start_sync_scheduler(const Database& db, const CloudSyncRuntime& runtime,
                          const std::function<void(std::function<void()>)>& spawn) {
  const auto settings = read_scheduler_settings();
  log::get(kLogTarget)
      ->info("cloud sync scheduler enabled: interval={}s page_size={} max_pages={}", settings.interval_seconds,
             settings.page_size, settings.max_pages);
  // Captured by value because the loop outlives this call. The first round starts without a wait,
  // and the sleep follows the work: a 30 s round with a 120 s interval starts every 150 s.
  spawn([db, runtime, settings] {
    for (;;) {
      sync_scheduler_tick(db, runtime, settings);
      std::this_thread::sleep_for(std::chrono::seconds{settings.interval_seconds});
    }
  });
}

}  // namespace vz::cmd
