// One outbox run for a tenant, the client it delivers through, the tenant list a background cycle
// walks, and the bounded integer settings of the sender.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/database.h"
#include "modules/sync/cloud_sync_outbox.h"
#include "net/http.h"
#include "net/sync_store.h"

namespace vz::cmd {

// The client of one run: a 30 s time-out and the header X-QEV-Client-Version: 1; the token goes
// per request. Failure: "فشل إنشاء عميل المزامنة السحابية: " + cause.
Result<net::Client> build_sync_client();
// Tests shorten the run client's time-out; absent returns to 30 s.
void set_sync_client_timeout_for_tests(std::optional<std::chrono::milliseconds> timeout);

// Ids of the tenants not deleted, oldest first.
Result<std::vector<std::string>> list_active_tenants(const Database& db);

// A launch setting read as a signed 64-bit decimal (trimmed, optional sign): absent or invalid
// gives the default unchanged, 0 or less gives 1, above the maximum gives the maximum.
std::int64_t env_int_setting(std::string_view name, std::int64_t fallback, std::int64_t maximum);

struct OutboxRunOptions {
  std::int64_t page_size = 50;  // clamped to 1..500
  std::int64_t max_pages = 5;   // clamped to 1..100
  bool auto_run = false;        // the recorded mode: "auto" or "manual"
  bool strict = false;          // a missing endpoint is an error (and nothing is recorded)
};

// Pages from the oldest pending row until no more are pending, a page delivers nothing or the page
// limit is reached, then records the run. The caller holds the sync-busy flag.
Result<OutboxRunResult> run_outbox_sync(const Database& db, const net::SyncStore& store, std::string_view tenant_id,
                                        const OutboxRunOptions& options);

}  // namespace vz::cmd
