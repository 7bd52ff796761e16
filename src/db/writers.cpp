/*
 * Builds and runs the secondary SQL writes on the caller's connection, with no transaction of its
 * own. Each public function delegates to a helper in the unnamed namespace that prepares a
 * statement, binds its values and runs it, and TRY returns early when preparing or binding fails.
 * The public layer decides what becomes of that error: prefixed with context, passed on as it is,
 * or dropped. Queuing a refresh also stamps the tenant's sync state, but only after the outbox row
 * went in.
 */
#include "db/writers.h"

#include <nlohmann/json.hpp>

#include "core/random.h"
#include "core/time.h"

namespace vz::db {
namespace {

// {"generated_at":"…","reason":"…"}: compact, in this key order. Invalid UTF-8 in a reason is
// replaced rather than thrown, so the writer never fails on the payload itself.
std::string refresh_payload(std::string_view reason) {
  nlohmann::ordered_json payload;
  payload["generated_at"] = now_iso_timestamp();
  payload["reason"] = std::string(reason);
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<void> insert_audit(Connection& conn, std::string_view tenant_id, std::string_view user_id,
                          std::string_view action, std::string_view entity_type, std::string_view entity_id,
                          const std::optional<std::string>& changes_json) {
  auto stmt =
      TRY(conn.prepare("INSERT INTO audit_log (id, tenant_id, user_id, action, entity_type, entity_id, changes_json) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  TRY(stmt.bind_all(new_uuid_v4(), tenant_id, user_id, action, entity_type, entity_id, changes_json));
  return stmt.run();
}

// The id comes from the caller, unlike in the other inserts, because enqueue_owner_refresh has to
// return it.
Result<void> insert_refresh(Connection& conn, const std::string& id, std::string_view tenant_id,
                            std::string_view reason) {
  // branch_id is left to its column default.
  auto stmt =
      TRY(conn.prepare("INSERT INTO cloud_sync_outbox "
                       "(id, tenant_id, event_type, entity_type, entity_id, payload_json, status, attempt_count) "
                       "VALUES (?1, ?2, 'refresh_request', 'owner_dashboard', 'owner_dashboard', ?3, 'pending', 0)"));
  TRY(stmt.bind_all(id, tenant_id, refresh_payload(reason)));
  return stmt.run();
}

Result<void> insert_deletion(Connection& conn, std::string_view tenant_id, std::string_view branch_id,
                             std::string_view table, std::string_view record_id) {
  // OR IGNORE makes a row that breaks a uniqueness constraint count as success: nothing is
  // inserted and the existing row stays. The id is new on each call, so it can't be what marks a
  // repeat.
  auto stmt =
      TRY(conn.prepare("INSERT OR IGNORE INTO cloud_sync_deletions (id, tenant_id, branch_id, table_name, record_id) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)"));
  TRY(stmt.bind_all(new_uuid_v4(), tenant_id, branch_id, table, record_id));
  return stmt.run();
}

Result<void> upsert_sync_state(Connection& conn, std::string_view tenant_id) {
  // The first touch inserts the tenant's row and later ones only move updated_at. SQLite accepts
  // this conflict target only while tenant_id has a unique or primary key constraint.
  auto stmt =
      TRY(conn.prepare("INSERT INTO cloud_sync_state (tenant_id, updated_at) VALUES (?1, ?2) "
                       "ON CONFLICT(tenant_id) DO UPDATE SET updated_at = excluded.updated_at"));
  TRY(stmt.bind_all(tenant_id, now_iso_timestamp()));
  return stmt.run();
}

}  // namespace

Result<void> write_audit_entry(Connection& conn, std::string_view tenant_id, std::string_view user_id,
                               std::string_view action, std::string_view entity_type, std::string_view entity_id,
                               const std::optional<std::string>& changes_json) {
  if (auto r = insert_audit(conn, tenant_id, user_id, action, entity_type, entity_id, changes_json); !r)
    return fail("audit log failed: " + r.error());
  return {};
}

Result<std::string> enqueue_owner_refresh(Connection& conn, std::string_view tenant_id, std::string_view reason) {
  std::string id = new_uuid_v4();
  if (auto r = insert_refresh(conn, id, tenant_id, reason); !r)
    return fail("فشل وضع طلب تحديث المالك في قائمة الانتظار: " + r.error());
  // Reached only once the request is stored. A failure here doesn't change the result, so the
  // caller still gets the id.
  touch_sync_state(conn, tenant_id);
  return id;
}

Result<void> record_sync_deletion(Connection& conn, std::string_view tenant_id, std::string_view branch_id,
                                  std::string_view table, std::string_view record_id) {
  return insert_deletion(conn, tenant_id, branch_id, table, record_id);
}

void touch_sync_state(Connection& conn, std::string_view tenant_id) {
  // The state row only tells the sender that something changed; losing one touch is harmless.
  (void)upsert_sync_state(conn, tenant_id);
}

}  // namespace vz::db
