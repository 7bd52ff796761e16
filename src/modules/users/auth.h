// Records and queries shared by the sign-in, user-administration and guard code.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/frame.h"
#include "kit/roles.h"

namespace vz::cmd {

// An account as the interface sees it; never carries the password hash.
struct User {
  std::string id;
  std::string tenant_id;
  std::optional<std::string> branch_id;
  std::string role_id;
  std::string username;
  std::string full_name;
  std::optional<std::string> full_name_ar;
  std::optional<std::string> phone;
  bool is_active = true;
  std::optional<std::string> last_login_at;
  std::string created_at;
  std::string updated_at;
};
VZ_RECORD(User, id, tenant_id, branch_id, role_id, username, full_name, full_name_ar, phone, is_active, last_login_at,
          created_at, updated_at)

// The twelve User columns in record order, for statements aliasing users as u.
inline constexpr std::string_view kUserColumns =
    "u.id, u.tenant_id, u.branch_id, u.role_id, u.username, u.full_name, u.full_name_ar, u.phone, u.is_active, "
    "u.last_login_at, u.created_at, u.updated_at";

struct BranchSummary {
  std::string id;
  std::string tenant_id;
  std::string name;
  std::optional<std::string> name_ar;
  bool is_main = false;
  bool is_active = true;
};
VZ_RECORD(BranchSummary, id, tenant_id, name, name_ar, is_main, is_active)

struct LoginResponse {
  User user;
  Role role;
  std::vector<std::string> permissions;
  std::string token;
};
VZ_RECORD(LoginResponse, user, role, permissions, token)

// One account of the user list: the twelve User keys, then its role and branch (null when missing).
struct UserListEntry : User {
  std::optional<Role> role;
  std::optional<BranchSummary> branch;
};
VZ_RECORD_EXTENDS(UserListEntry, User, role, branch)

// Feature grants of one account as sent: key → allowed, in sent order. Decoding refuses a key given
// twice (a silent last-wins would store a grant the sender may not have meant) and non-boolean values.
struct PermissionMap {
  std::vector<std::pair<std::string, bool>> entries;
};

template <>
struct Codec<PermissionMap> {
  static std::string expected() { return "a map"; }
  static Result<PermissionMap> decode(const Json& j) {
    if (!j.is_object()) return fail(invalid_type(j, expected()));
    PermissionMap out;
    // The argument parser keeps repeated keys, so they can be seen here.
    for (const auto& [key, value] : j.get_ref<const Json::object_t&>()) {
      for (const auto& e : out.entries)
        if (e.first == key) return fail("duplicate key `" + key + "`");
      out.entries.emplace_back(key, TRY(Codec<bool>::decode(value)));
    }
    return out;
  }
  static Json encode(const PermissionMap& m) {
    Json o = Json::object();
    for (const auto& [k, v] : m.entries) o[k] = v;
    return o;
  }
  static std::string ts(TsTypes&) { return "Record<string, boolean>"; }
};

// The sign-in permission list: the role's sign-in defaults with the account's live rows laid over
// them (a grant appends its key if absent, a denial removes every occurrence). Takes the Database
// lock itself. Failure: kPoisonedLock or the database error text of the permission query.
Result<std::vector<std::string>> load_user_permissions(const Database& db, std::string_view user_id,
                                                       std::string_view role_name);

// The tenant's live accounts, oldest first, each with its role and branch. Takes the lock itself.
// Rows that cannot be read are left out; a stepping error ends the list. Failure: kPoisonedLock or the
// database error text of preparing or binding.
Result<std::vector<UserListEntry>> list_users(const Database& db, std::string_view tenant_id);

}  // namespace vz::cmd
