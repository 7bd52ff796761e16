// The audit log as the other modules read it: the dashboard and the screens list the same rows that
// get_audit_log answers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.h"

namespace vz::cmd {

// One audit entry with the acting user's full name (null for "system" and unknown ids).
struct AuditLogRecord {
  std::string id;
  std::string user_id;
  std::optional<std::string> user_name;
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::optional<std::string> changes_json;
  std::string created_at;
};
VZ_RECORD(AuditLogRecord, id, user_id, user_name, action, entity_type, entity_id, changes_json, created_at)

struct AuditLogQuery {
  std::optional<std::string> entity_type;  // each given filter must match exactly; "" is a filter too
  std::optional<std::string> entity_id;
  std::optional<std::string> user_id;
  std::optional<std::int64_t> limit;  // absent: 100; clamped to 0..10,000, a negative limit is the cap
};

// The tenant's entries, newest first. Unreadable rows are left out. Failure: the database's text.
// The caller holds the Database lock.
Result<std::vector<AuditLogRecord>> read_audit_log(db::Connection& conn, std::string_view tenant_id,
                                                   const AuditLogQuery& q);

}  // namespace vz::cmd
