// Accounts' roles: the record a sign-in and the user lists carry, the lookup by which the guards find
// whose defaults apply to a signed-in account, and the refusals of both.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/sqlite.h"
#include "frame/frame.h"

namespace vz::cmd {

inline constexpr std::string_view kUserNotFound = "المستخدم غير موجود";
// What a role's defaults and the account's own grants leave out: the refusal names the feature.
inline constexpr std::string_view kNoPermissionPrefix = "ليس لديك صلاحية: ";

struct Role {
  std::string id;
  std::string tenant_id;
  std::string name;
  std::optional<std::string> name_ar;
  bool is_system = false;
};
VZ_RECORD(Role, id, tenant_id, name, name_ar, is_system)

// The role name of a live, active account (joined by role_id), or kUserNotFound. The caller holds
// the Database lock.
Result<std::string> active_user_role(db::Connection& conn, std::string_view user_id);

}  // namespace vz::cmd
