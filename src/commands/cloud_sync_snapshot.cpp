// Table snapshots and their commands.
#include "commands/cloud_sync_snapshot.h"

#include "net/sync_store.h"

namespace vz::cmd {

// Runs under one lock from prepare to last row. A failing step ends the call with its error, so
// callers never take a partly read list for the whole.
Result<std::vector<std::string>> list_active_branches(const Database& db, std::string_view tenant_id) {
  auto guard = TRY(db.lock());
  auto stmt =
      TRY(guard->prepare("SELECT id FROM branches WHERE tenant_id = ?1 AND is_active = 1 AND deleted_at IS NULL "
                         "ORDER BY is_main DESC, created_at ASC"));
  TRY(stmt.bind(1, tenant_id));
  std::vector<std::string> out;
  for (;;) {
    auto more = TRY(stmt.step());
    if (!more) break;
    // A row whose id cannot be read as text is passed over; if that leaves nothing, the fallback
    // id below applies.
    if (auto id = stmt.text(0)) out.push_back(std::move(*id));
  }
  if (out.empty()) out.emplace_back("main-branch");
  return out;
}

Result<std::uint64_t> push_all_tables(const Database& db, std::string_view tenant_id, std::string_view branch_id) {
  (void)db;
  (void)tenant_id;
  (void)branch_id;
  // Endpoint before token: with both unset, the error names the endpoint.
  const auto target = net::sync_target_from_env();
  if (!target.endpoint) return fail("لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT");
  if (!target.token) return fail("لم يتم تكوين QEV_OWNER_SYNC_TOKEN");
  return fail("snapshot push is not available yet");
}

}  // namespace vz::cmd
