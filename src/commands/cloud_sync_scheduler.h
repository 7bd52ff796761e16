// The outbox thread: one automatic cycle at once, then one after each pause of the interval. A
// cycle runs every tenant's outbox while holding the sync-busy flag; a held flag skips the cycle.
#pragma once
#include <cstdint>
#include <functional>

#include "db/database.h"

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

}  // namespace vz::cmd
