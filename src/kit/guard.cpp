// The session guard and the permission guard.
//
// Two sets of role lists live here on purpose: the guard's lists decide what commands allow, the
// sign-in lists are what the interface is told at sign-in. They differ only by "pos.returns" and
// neither is derived from the other, so each is written out in full.
#include "kit/guard.h"

#include <algorithm>
#include <array>
#include <span>

#include "kit/roles.h"

namespace vz::cmd {
namespace {

constexpr std::array<std::string_view, 16> kGuardOwner = {
    "pos",       "pos.returns", "products", "products.create", "products.edit", "products.delete",
    "purchases", "warehouse",   "sales",    "expenses",        "customers",     "suppliers",
    "accounts",  "reports",     "settings", "settings.users"};
constexpr std::array<std::string_view, 15> kGuardManager = {
    "pos",       "pos.returns", "products", "products.create", "products.edit", "products.delete",
    "purchases", "warehouse",   "sales",    "expenses",        "customers",     "suppliers",
    "accounts",  "reports",     "settings"};
constexpr std::array<std::string_view, 6> kGuardPharmacist = {"pos",       "pos.returns", "products",
                                                              "warehouse", "purchases",   "reports"};
constexpr std::array<std::string_view, 1> kGuardCashier = {"pos"};

constexpr std::array<std::string_view, 15> kSignInOwner = {
    "pos",       "products",  "products.create", "products.edit", "products.delete",
    "purchases", "warehouse", "sales",           "expenses",      "customers",
    "suppliers", "accounts",  "reports",         "settings",      "settings.users"};
constexpr std::array<std::string_view, 14> kSignInManager = {
    "pos",   "products", "products.create", "products.edit", "products.delete", "purchases", "warehouse",
    "sales", "expenses", "customers",       "suppliers",     "accounts",        "reports",   "settings"};
constexpr std::array<std::string_view, 5> kSignInPharmacist = {"pos", "products", "warehouse", "purchases", "reports"};
constexpr std::array<std::string_view, 1> kSignInCashier = {"pos"};

// Each system role with its two lists. Role names match exactly; "Owner" or any other name has no
// lists.
struct RoleLists {
  std::string_view role;
  std::span<const std::string_view> guard;
  std::span<const std::string_view> sign_in;
};
constexpr RoleLists kRoleLists[] = {
    {"owner", kGuardOwner, kSignInOwner},
    {"manager", kGuardManager, kSignInManager},
    {"pharmacist", kGuardPharmacist, kSignInPharmacist},
    {"cashier", kGuardCashier, kSignInCashier},
};

RoleLists role_lists(std::string_view role) {
  for (const auto& lists : kRoleLists)
    if (lists.role == role) return lists;
  return {};
}

enum class Explicit { kNone, kGrant, kDeny };

// The account's live row for the key. Anything unreadable counts as a denial: an unreadable denial
// must not turn into the role's grant.
Explicit explicit_row(db::Connection& conn, std::string_view user_id, std::string_view feature) {
  auto stmt =
      conn.prepare("SELECT allowed FROM permissions WHERE user_id = ?1 AND feature = ?2 AND deleted_at IS NULL");
  if (!stmt || !stmt->bind_all(user_id, feature)) return Explicit::kDeny;
  auto row = stmt->step();
  if (!row) return Explicit::kDeny;
  if (!*row) return Explicit::kNone;
  auto allowed = stmt->i64(0);
  if (!allowed) return Explicit::kDeny;
  return *allowed != 0 ? Explicit::kGrant : Explicit::kDeny;
}

}  // namespace

Result<SessionContext> require_session(const AuthSessionState& state, std::string_view tenant_id,
                                       std::string_view user_id, std::string_view /*branch_id: never compared*/) {
  // Fail closed: after a start or a sign-out there is nobody to act as.
  auto held = state.current();
  if (!held || !*held) return fail(std::string{kSignInFirst});
  const AuthSession& s = **held;
  if (!tenant_id.empty() && tenant_id != s.tenant_id) return fail(std::string{kTenantMismatch});
  if (!user_id.empty() && user_id != s.user_id) return fail(std::string{kUserMismatch});
  return SessionContext{s.tenant_id, s.user_id, s.branch_id};
}

Result<void> require_permission(db::Connection& conn, std::string_view user_id, std::string_view feature) {
  const std::string role = TRY(active_user_role(conn, user_id));
  const auto refuse = [&] { return fail(std::string{kNoPermissionPrefix} + std::string{feature}); };
  switch (explicit_row(conn, user_id, feature)) {
    case Explicit::kGrant: return {};
    case Explicit::kDeny: return refuse();
    case Explicit::kNone: break;
  }
  const auto list = role_lists(role).guard;
  if (std::find(list.begin(), list.end(), feature) != list.end()) return {};
  return refuse();
}

Result<SessionContext> require_writer(db::Connection& conn, const AuthSessionState& auth, std::string_view tenant_id,
                                      std::string_view user_id, std::string_view branch_id,
                                      std::initializer_list<std::string_view> keys) {
  auto ctx = TRY(require_session(auth, tenant_id, user_id, branch_id));
  for (const auto key : keys) TRY(require_permission(conn, ctx.user_id, key));
  return ctx;
}

Result<WriterLock> lock_writer(const Database& db, const AuthSessionState& auth, std::string_view tenant_id,
                               std::string_view user_id, std::string_view branch_id,
                               std::initializer_list<std::string_view> keys) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto ctx = TRY(require_writer(conn, auth, tenant_id, user_id, branch_id, keys));
  return WriterLock{std::move(guard), conn, std::move(ctx)};
}

std::vector<std::string> role_default_permissions(std::string_view role) {
  const auto list = role_lists(role).sign_in;
  return {list.begin(), list.end()};
}

Result<void> store_auth_session(const AuthSessionState& state, AuthSession session) {
  return state.replace(std::move(session));
}

}  // namespace vz::cmd
