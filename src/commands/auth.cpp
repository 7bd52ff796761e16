// Sign-in: login, the token questions (current user, permission check) and the session's end.
#include "commands/auth.h"

#include <algorithm>

#include "commands/guard.h"
#include "commands/modules.h"
#include "crypto/password.h"
#include "crypto/tokens.h"

namespace vz::cmd {
namespace {

constexpr std::string_view kBadCredentials = "بيانات الدخول غير صحيحة";

struct SignInRow {
  User user;
  std::string password_hash;
  Role role;
};

// The account of the tenant with exactly this user name, with its hash and role. A role row is
// joined whatever its deleted_at: roles are never removed by commands, and a retired role must not
// lock its holders out silently.
Result<std::optional<SignInRow>> find_sign_in_row(db::Connection& conn, std::string_view tenant_id,
                                                  std::string_view username) {
  auto stmt = TRY(conn.prepare(std::string{"SELECT "} + std::string{kUserColumns} +
                               ", u.password_hash, r.id, r.tenant_id, r.name, r.name_ar, r.is_system "
                               "FROM users u JOIN roles r ON u.role_id = r.id "
                               "WHERE u.tenant_id = ?1 AND u.username = ?2 AND u.deleted_at IS NULL"));
  // Every failure past preparing reads as "no such account": the answer must not tell which part failed.
  if (!stmt.bind_all(tenant_id, username)) return std::optional<SignInRow>{};
  auto more = stmt.step();
  if (!more || !*more) return std::optional<SignInRow>{};
  auto user = read_row<User>(stmt);
  auto hash = stmt.text(12);
  auto role = read_row<Role>(stmt, 13);
  if (!user || !hash || !role) return std::optional<SignInRow>{};
  return std::optional<SignInRow>{SignInRow{std::move(*user), std::move(*hash), std::move(*role)}};
}

Result<LoginResponse> login(const Database& db, const std::string& username, const std::string& password,
                            const std::string& tenant_id, const AuthSessionState& session) {
  SignInRow row;
  {
    auto guard = TRY(db.lock());
    auto found = TRY(find_sign_in_row(*guard, tenant_id, username));
    if (!found || !found->user.is_active) return fail(std::string{kBadCredentials});
    row = std::move(*found);
  }
  // Argon2 costs ~19 MiB and tens of milliseconds: verify with the lock released.
  if (!crypto::verify_password(row.password_hash, password)) return fail(std::string{kBadCredentials});
  {
    auto guard = TRY(db.lock());
    // Record the sign-in only if the account is still the one verified (not deactivated, deleted or
    // given a new password meanwhile). A failing statement is ignored; a vanished match is refused.
    auto stmt = (*guard).prepare(
        "UPDATE users SET last_login_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
        "WHERE id = ?1 AND password_hash = ?2 AND is_active = 1 AND deleted_at IS NULL");
    if (stmt && stmt->bind_all(row.user.id, row.password_hash) && stmt->run() && (*guard).changes() == 0)
      return fail(std::string{kBadCredentials});
  }
  auto token = TRY(crypto::issue_token(row.user.id));
  auto permissions = TRY(load_user_permissions(db, row.user.id, row.role.name));
  // A poisoned session lock does not undo a verified sign-in; the guard then refuses later commands.
  (void)store_auth_session(session, AuthSession{row.user.id, row.user.tenant_id, row.user.branch_id.value_or(""),
                                                row.role.name, row.user.username});
  return LoginResponse{std::move(row.user), std::move(row.role), std::move(permissions), std::move(token)};
}

Result<User> get_current_user(const Database& db, const std::string& token, const AuthSessionState& session) {
  const std::string user_id = TRY(crypto::verify_token(token));
  User user;
  std::optional<std::string> role_name;
  {
    auto guard = TRY(db.lock());
    auto stmt = (*guard).prepare(std::string{"SELECT "} + std::string{kUserColumns} +
                                  ", r.name FROM users u LEFT JOIN roles r ON u.role_id = r.id "
                                  "WHERE u.id = ?1 AND u.deleted_at IS NULL AND u.is_active = 1");
    if (!stmt || !stmt->bind(1, user_id)) return fail(std::string{kUserNotFound});
    auto more = stmt->step();
    if (!more || !*more) return fail(std::string{kUserNotFound});
    auto read = read_row<User>(*stmt);
    if (!read) return fail(std::string{kUserNotFound});
    user = std::move(*read);
    if (auto name = stmt->opt_text(12)) role_name = std::move(*name);
  }
  // A remembered sign-in survives a restart: a valid token of a live, active account signs in again
  // (stored after the Database lock is released, as login does).
  (void)store_auth_session(session, AuthSession{user.id, user.tenant_id, user.branch_id.value_or(""),
                                                role_name.value_or(""), user.username});
  return user;
}

Result<bool> check_permission(const Database& db, const std::string& token, const std::string& feature) {
  const std::string user_id = TRY(crypto::verify_token(token));
  std::string role;
  {
    auto guard = TRY(db.lock());
    role = TRY(active_user_role(*guard, user_id));
  }
  const auto list = TRY(load_user_permissions(db, user_id, role));
  return std::find(list.begin(), list.end(), feature) != list.end();
}

Result<void> clear_auth_session(const AuthSessionState& session) { return session.replace(std::nullopt); }

Result<void> reset_admin_password(const Database&, const std::string&, const AuthSessionState&) {
  return fail("هذا الأمر متاح في بيئة التطوير فقط");
}

}  // namespace

Result<std::vector<std::string>> load_user_permissions(const Database& db, std::string_view user_id,
                                                       std::string_view role_name) {
  auto list = role_default_permissions(role_name);
  auto guard = TRY(db.lock());
  auto stmt = TRY((*guard).prepare("SELECT feature, allowed FROM permissions WHERE user_id = ?1 AND deleted_at IS NULL"));
  TRY(stmt.bind(1, user_id));
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) break;
    auto feature = stmt.text(0);
    auto allowed = stmt.i64(1);
    if (!feature || !allowed) continue;
    if (*allowed != 0) {
      if (std::find(list.begin(), list.end(), *feature) == list.end()) list.push_back(std::move(*feature));
    } else {
      std::erase(list, *feature);
    }
  }
  return list;
}

void register_auth_commands(Registry& r) {
  r.add("login", login, db(), arg<std::string>("username"), arg<std::string>("password"), arg<std::string>("tenantId"),
        auth_session());
  r.add("get_current_user", get_current_user, db(), arg<std::string>("token"), auth_session());
  r.add("check_permission", check_permission, db(), arg<std::string>("token"), arg<std::string>("feature"));
  r.add("clear_auth_session", clear_auth_session, auth_session());
  r.add("reset_admin_password", reset_admin_password, db(), arg<std::string>("newPassword"), auth_session());
}

}  // namespace vz::cmd
