// Turning a row's is_active over: the one statement of every "toggle active" command.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "db/query.h"

namespace vz::db {

// Flips is_active of the tenant's live row `id` in `table` (a fixed name from the code, never
// input) and stamps updated_at. Answers how many rows changed: 0 when there is no such live row.
inline Result<std::int64_t> flip_active(Connection& conn, std::string_view table, std::string_view id,
                                        std::string_view tenant_id) {
  return execute(conn,
                 "UPDATE " + std::string{table} + " SET is_active = CASE WHEN is_active = 1 THEN 0 ELSE 1 END, " +
                     "updated_at = " + std::string{kNowSql} +
                     " WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                 id, tenant_id);
}

}  // namespace vz::db
