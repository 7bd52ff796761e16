// The two sync threads and the owner dashboard snapshot. The outbox thread runs one automatic
// cycle at once, then one after each pause of the interval; a cycle runs every tenant's outbox
// while holding the sync-busy flag, and a held flag skips the cycle. The snapshot thread waits
// first, then pushes every active branch of every tenant and queues one owner snapshot per tenant;
// it never takes the flag.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/database.h"
#include "db/sqlite.h"

namespace vz::cmd {

struct OutboxSchedulerSettings {
  std::int64_t page_size = 50;          // QEV_OWNER_SYNC_PAGE_SIZE, 1..500
  std::int64_t max_pages = 5;           // QEV_OWNER_SYNC_MAX_PAGES_PER_CYCLE, 1..100
  std::int64_t interval_seconds = 120;  // QEV_OWNER_SYNC_INTERVAL_SECONDS, 15..3600
};

// The three launch settings, read once. The interval takes an unsigned decimal with an optional
// "+"; anything else gives 120.
OutboxSchedulerSettings read_scheduler_settings();

// One cycle. Failures go to the log only; the flag is cleared on every path once taken.
void sync_scheduler_tick(const Database& db, const CloudSyncRuntime& runtime, const OutboxSchedulerSettings& settings);

// Reads the settings, logs the start line and hands the endless loop to spawn (which starts a
// detached thread and stops the program when it cannot).
void start_sync_scheduler(const Database& db, const CloudSyncRuntime& runtime,
                          const std::function<void(std::function<void()>)>& spawn);

// Seconds the snapshot thread sleeps before each pass; fixed, no setting changes it.
inline constexpr std::int64_t kSnapshotIntervalSeconds = 300;

// Queues the tenant's owner dashboard snapshot: twelve tenant-wide figures, the tenant's name and
// the time, as compact JSON with its keys in byte order, in a pending 'snapshot' outbox row. A
// figure whose statement fails counts 0 (the name ""), so only the insert can fail:
// "فشل وضع لقطة المالك في قائمة الانتظار: " + cause. Answers the row's id. The caller holds the
// Database lock.
Result<std::string> enqueue_owner_snapshot(db::Connection& conn, std::string_view tenant_id);

// One pass of the snapshot thread: per tenant, a push per active branch, then the owner snapshot,
// queued even when every push failed. Failures are log lines only.
void snapshot_scheduler_pass(const Database& db);

// Logs the start line and hands the endless sleep-then-pass loop to spawn (as for the outbox thread).
void start_snapshot_scheduler(const Database& db, const std::function<void(std::function<void()>)>& spawn);

}  // namespace vz::cmd
