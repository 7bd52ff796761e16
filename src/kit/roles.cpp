/*
 * Finds a user's role name with one joined query, answering every failure, database errors
 * included, with the same refusal.
 */
#include "kit/roles.h"

namespace vz::cmd {

Result<std::string> active_user_role(db::Connection& conn, std::string_view user_id) {
  auto stmt = conn.prepare(
      "SELECT r.name FROM users u JOIN roles r ON u.role_id = r.id "
      "WHERE u.id = ?1 AND u.deleted_at IS NULL AND u.is_active = 1");
  if (!stmt || !stmt->bind(1, user_id)) return fail(std::string{kUserNotFound});
  auto row = stmt->step();
  // An error and an empty result are separate outcomes of step, so both are tested before the
  // column is read.
  if (!row || !*row) return fail(std::string{kUserNotFound});
  auto name = stmt->text(0);
  if (!name) return fail(std::string{kUserNotFound});
  return std::move(*name);
}

}  // namespace vz::cmd
