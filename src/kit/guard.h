// The session guard and the permission guard that changing commands call.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/database.h"
#include "db/sqlite.h"

namespace vz::cmd {

inline constexpr std::string_view kSignInFirst = "يجب تسجيل الدخول أولاً";
inline constexpr std::string_view kTenantMismatch = "هوية المستأجر غير متطابقة";
inline constexpr std::string_view kUserMismatch = "هوية المستخدم غير متطابقة";

// The identity a guarded command acts as: always the signed-in session's ids.
struct SessionContext {
  std::string tenant_id;
  std::string user_id;
  std::string branch_id;
};

// Fails closed: with no session (or a poisoned session lock) the answer is kSignInFirst. With a
// session, a non-empty tenant that differs from the session's gives kTenantMismatch (checked first,
// "default-tenant" included), then a non-empty user that differs gives kUserMismatch. The branch is
// never compared. Takes only the session lock, briefly; callers usually hold the Database lock.
Result<SessionContext> require_session(const AuthSessionState& state, std::string_view tenant_id,
                                       std::string_view user_id, std::string_view branch_id);

// Whether the user holds the feature key: an explicit live permissions row wins in both directions,
// else the guard's role list decides. Refusal: "ليس لديك صلاحية: " + key; unknown, deleted or
// inactive user: "المستخدم غير موجود". The caller holds the Database lock.
Result<void> require_permission(db::Connection& conn, std::string_view user_id, std::string_view feature);

// The guard of every changing command: the session (as require_session), then each feature key in
// order; the first refusal ends the call. The caller holds the Database lock.
Result<SessionContext> require_writer(db::Connection& conn, const AuthSessionState& auth, std::string_view tenant_id,
                                      std::string_view user_id, std::string_view branch_id,
                                      std::initializer_list<std::string_view> keys);

// A changing command's hold on the database: the lock, its connection and who acts, taken in that
// order (the lock, then require_writer). Unpacked where the handler starts:
//   auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"key"}));
struct WriterLock {
  Database::Guard guard;
  db::Connection& conn;
  SessionContext ctx;
};
Result<WriterLock> lock_writer(const Database& db, const AuthSessionState& auth, std::string_view tenant_id,
                               std::string_view user_id, std::string_view branch_id,
                               std::initializer_list<std::string_view> keys);

// The sign-in role lists (as reported to the interface); empty for any other role name.
std::vector<std::string> role_default_permissions(std::string_view role);

// Replaces the held session; kPoisonedLock when the session lock is poisoned.
Result<void> store_auth_session(const AuthSessionState& state, AuthSession session);

}  // namespace vz::cmd
