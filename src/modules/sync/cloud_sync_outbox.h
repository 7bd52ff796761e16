// The outbox sender's page and single-event delivery, and the answer record of a run. A page reads
// pending rows by keyset, then due failed rows, and delivers them one by one; the Database lock is
// taken per statement and never held while a request is in flight.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/database.h"
#include "frame/record.h"
#include "modules/sync/cloud_sync_outbox_helpers.h"
#include "net/http.h"

namespace vz::cmd {

// What a run or an export answers. last_error is always null: the run's latest failure text goes
// to the tenant's sync state, where the status command shows it.
struct OutboxRunResult {
  std::string endpoint;  // the configured endpoint; "" for an automatic run that found none
  std::int64_t processed = 0;
  std::int64_t synced = 0;
  std::int64_t failed = 0;
  std::int64_t retried = 0;
  std::int64_t pages_run = 0;
  std::optional<std::string> next_cursor;
  bool has_more_pending = false;
  std::optional<std::string> last_error;
};
VZ_RECORD(OutboxRunResult, endpoint, processed, synced, failed, retried, pages_run, next_cursor, has_more_pending,
          last_error)

struct OutboxPageResult {
  std::optional<std::string> next_cursor;  // of the last pending row read; absent when none was
  SyncRunSummary delivered;                // last_error: of the page's latest failed row
  bool has_more = false;
};

// Where and as whom a page delivers.
struct SyncPeer {
  net::Client& client;
  std::string endpoint;
  std::optional<std::string> token;
};

// One page for the tenant, page_size at least 1. Failure (lock or a page query): its text; rows
// delivered before it keep their new status.
Result<OutboxPageResult> sync_outbox_page(const Database& db, SyncPeer& peer, std::string_view tenant_id,
                                          std::int64_t page_size, const std::optional<std::string>& cursor);

// Rows left 'processing' by an attempt that never finished become 'failed' under their own id, so
// the next run sends them again. Only safe while nothing can be in flight: at start-up, or by the
// holder of the sync-busy flag. Answers the number of rows changed; errors are the caller's to drop.
Result<std::int64_t> fail_interrupted_rows(db::Connection& conn);

inline constexpr std::string_view kSyncBusy = "تصدير المزامنة السحابية قيد التقدم بالفعل.";
inline constexpr std::string_view kNoSyncEndpoint =
    "لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT. قم بتعيينه إلى عنوان URL الأساسي لواجهة برمجة تطبيقات المزامنة السحابية.";

// Holds the sync-busy flag for a scope: taken or not at construction, cleared at destruction only
// when this holder took it.
class SyncBusyHold {
 public:
  explicit SyncBusyHold(const CloudSyncRuntime& runtime) : runtime_(runtime), held_(runtime.try_begin()) {}
  ~SyncBusyHold() {
    if (held_) runtime_.end();
  }
  SyncBusyHold(const SyncBusyHold&) = delete;
  SyncBusyHold& operator=(const SyncBusyHold&) = delete;
  bool held() const { return held_; }

 private:
  const CloudSyncRuntime& runtime_;
  bool held_;
};

}  // namespace vz::cmd
