// The secondary writes that changing commands make after their change: the audit entry, the owner
// refresh request in the outbox, and the record of a deleted row. None takes the Database lock: the
// caller holds it. A command that gets an error from one of these logs it with
// log::after_change_warning and still succeeds.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/sqlite.h"

namespace vz::db {

// One audit_log row; user is the acting user id or "system"; changes is JSON text or absent.
// Failure: "audit log failed: " + cause.
Result<void> write_audit_entry(Connection& conn, std::string_view tenant_id, std::string_view user_id,
                               std::string_view action, std::string_view entity_type, std::string_view entity_id,
                               const std::optional<std::string>& changes_json);

// Queues a "refresh_request" outbox row for the owner's dashboard with the given reason and touches
// the tenant's sync state. Returns the new row's id. Failure:
// "فشل وضع طلب تحديث المالك في قائمة الانتظار: " + cause.
Result<std::string> enqueue_owner_refresh(Connection& conn, std::string_view tenant_id, std::string_view reason);

// Records a deleted row (table and id) for the sync peer. Failure: the cause alone.
Result<void> record_sync_deletion(Connection& conn, std::string_view tenant_id, std::string_view branch_id,
                                  std::string_view table, std::string_view record_id);

// Marks the tenant's sync state as changed now; errors are discarded.
void touch_sync_state(Connection& conn, std::string_view tenant_id);

}  // namespace vz::db
