#include "db/writers.h"

namespace vz::db {
// Placeholders until the writers land.
Result<void> write_audit_entry(Connection&, std::string_view, std::string_view, std::string_view, std::string_view,
                               std::string_view, const std::optional<std::string>&) { return fail("audit log failed: not built"); }
Result<std::string> enqueue_owner_refresh(Connection&, std::string_view, std::string_view) { return fail("not built"); }
Result<void> record_sync_deletion(Connection&, std::string_view, std::string_view, std::string_view, std::string_view) { return fail("not built"); }
void touch_sync_state(Connection&, std::string_view) {}
}  // namespace vz::db
