// Sign-in: login (throttled, Argon2 off the command thread), the token questions (current user,
// permission check) and the session's end, which revokes its token.
#include "modules/users/auth.h"

#include <algorithm>
#include <filesystem>
#include <semaphore>

#include "crypto/password.h"
#include "crypto/tokens.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/guard.h"
#include "modules/catalogue/product_search.h"

namespace vz::cmd {
namespace {

constexpr std::string_view kBadCredentials = "بيانات الدخول غير صحيحة";

std::string wait_text(std::int64_t seconds) {
  return "محاولات دخول كثيرة، حاول مرة أخرى بعد " + std::to_string(seconds) + " ثانية";
}

// At most two Argon2 checks at a time: each takes ~19 MiB, and a flood of guesses must not take
// every core from the rest of the program.
std::counting_semaphore<2> g_argon2_slots{2};

struct Argon2Slot {
  Argon2Slot() { g_argon2_slots.acquire(); }
  ~Argon2Slot() { g_argon2_slots.release(); }
  Argon2Slot(const Argon2Slot&) = delete;
  Argon2Slot& operator=(const Argon2Slot&) = delete;
};

// ---- revoked tokens -----------------------------------------------------------------------------

std::filesystem::path revoked_file(const AppHandle& app) {
  return app.data_dir.empty() ? std::filesystem::path{} : app.data_dir / crypto::kRevokedTokensFile;
}

// The revoked tokens, read from the data folder on first use. Without a data folder they are kept
// in memory only.
Result<Poisonable<RevokedTokens>::Guard> revoked_tokens(const AuthSessionState& session, const AppHandle& app) {
  auto guard = TRY(session.revoked_tokens());
  if (!guard->loaded) {
    const auto file = revoked_file(app);
    if (!file.empty()) guard->expiry_by_digest = crypto::read_revoked_tokens(file, crypto::unix_seconds_now());
    guard->loaded = true;
  }
  return guard;
}

Result<bool> is_revoked(const AuthSessionState& session, const AppHandle& app, std::string_view token) {
  auto guard = TRY(revoked_tokens(session, app));
  return guard->expiry_by_digest.contains(crypto::token_digest(token));
}

// Adds the token to the revoked set and rewrites the file, dropping the entries that expired.
Result<void> revoke_token(const AuthSessionState& session, const AppHandle& app, std::string_view token) {
  const auto expiry = crypto::token_expiry(token);
  const auto now = crypto::unix_seconds_now();
  if (!expiry || *expiry < now) return {};  // refused by its expiry already
  auto guard = TRY(revoked_tokens(session, app));
  auto& map = guard->expiry_by_digest;
  std::erase_if(map, [&](const auto& e) { return e.second < now; });
  map[crypto::token_digest(token)] = *expiry;
  const auto file = revoked_file(app);
  if (file.empty()) return {};
  if (auto w = crypto::write_revoked_tokens(file, map); !w) return fail("فشل حفظ الرموز الملغاة: " + w.error());
  return {};
}

// What a user's tokens are signed with: the password hash and the session counter.
struct TokenKey {
  std::string password_hash;
  std::int64_t session_epoch = 0;
  bool live = false;  // not deleted and active
};
VZ_RECORD(TokenKey, password_hash, session_epoch, live)

// The user id of a token that may still open a session: genuine under the session key of the
// user's current password hash (any earlier password's tokens fail the signature), unexpired and
// not signed out, and signed since the account's last switch-off. A token naming no account, or a
// deleted or switched-off one, answers kUserNotFound.
Result<std::string> token_owner(const Database& db, const AuthSessionState& session, const AppHandle& app,
                                std::string_view token) {
  std::string user_id = TRY(crypto::claimed_token_user(token));
  Result<TokenKey> key = fail(std::string{kUserNotFound});
  {
    auto guard = TRY(db.lock());
    key = query_one<TokenKey>(*guard,
                              "SELECT password_hash, session_epoch, deleted_at IS NULL AND is_active = 1 FROM users "
                              "WHERE id = ?1",
                              user_id);
  }
  // A switched-off account's tokens no longer match its raised counter; it answers as before, as
  // an account that is not there.
  if (!key || !key->live) return fail(std::string{kUserNotFound});
  TRY(crypto::verify_token(token, crypto::token_binding(key->password_hash, key->session_epoch)));
  if (TRY(is_revoked(session, app, token))) return fail(std::string{crypto::kTokenExpired});
  return user_id;
}

// ---- sign-in ------------------------------------------------------------------------------------

struct SignInRow {
  User user;
  std::string password_hash;
  std::int64_t session_epoch = 0;
  Role role;
};

// The account of the tenant with exactly this user name, with its hash and role. A role row is
// joined whatever its deleted_at: roles are never removed by commands, and a retired role must not
// lock its holders out silently.
Result<std::optional<SignInRow>> find_sign_in_row(db::Connection& conn, std::string_view tenant_id,
                                                  std::string_view username) {
  auto stmt = TRY(conn.prepare(std::string{"SELECT "} + std::string{kUserColumns} +
                               ", u.password_hash, u.session_epoch, r.id, r.tenant_id, r.name, r.name_ar, "
                               "r.is_system "
                               "FROM users u JOIN roles r ON u.role_id = r.id "
                               "WHERE u.tenant_id = ?1 AND u.username = ?2 AND u.deleted_at IS NULL"));
  // Every failure past preparing reads as "no such account": the answer must not tell which part failed.
  if (!stmt.bind_all(tenant_id, username)) return std::optional<SignInRow>{};
  auto more = stmt.step();
  if (!more || !*more) return std::optional<SignInRow>{};
  auto user = read_row<User>(stmt);
  auto hash = stmt.text(12);
  auto epoch = stmt.i64(13);
  auto role = read_row<Role>(stmt, 14);
  if (!user || !hash || !epoch || !role) return std::optional<SignInRow>{};
  return std::optional<SignInRow>{SignInRow{std::move(*user), std::move(*hash), *epoch, std::move(*role)}};
}

// Runs on the task runtime (see the dispatcher), so the Argon2 check never holds up the ordered
// command thread; the Database lock is taken only around the reads and the write.
Result<LoginResponse> login(Database db, std::string username, std::string password, std::string tenant_id,
                            AuthSessionState session, AppHandle app) {
  SignInThrottle& throttle = session.throttle();
  // Held-back names are refused before any work: no read, no Argon2.
  if (auto wait = throttle.seconds_to_wait(username)) return fail(wait_text(*wait));
  SignInRow row;
  {
    auto guard = TRY(db.lock());
    auto found = TRY(find_sign_in_row(*guard, tenant_id, username));
    // Unknown names count as failures too, so the throttle's answer never tells which names exist.
    if (!found || !found->user.is_active) {
      throttle.failed(username);
      return fail(std::string{kBadCredentials});
    }
    row = std::move(*found);
  }
  bool verified = false;
  {
    Argon2Slot slot;
    // Attempts that waited for a slot may have pushed the name over the limit meanwhile.
    if (auto wait = throttle.seconds_to_wait(username)) return fail(wait_text(*wait));
    // Argon2 costs ~19 MiB and tens of milliseconds: verify with the lock released.
    verified = crypto::verify_password(row.password_hash, password);
  }
  if (!verified) {
    throttle.failed(username);
    return fail(std::string{kBadCredentials});
  }
  {
    auto guard = TRY(db.lock());
    // Record the sign-in only if the account is still the one verified (not deactivated, deleted or
    // given a new password meanwhile). A failing statement is ignored; a vanished match is refused.
    auto changed = db::execute(*guard,
                               "UPDATE users SET last_login_at = " + std::string{db::kNowSql} +
                                   " WHERE id = ?1 AND password_hash = ?2 AND session_epoch = ?3 AND is_active = 1 "
                                   "AND deleted_at IS NULL",
                               row.user.id, row.password_hash, row.session_epoch);
    if (changed && *changed == 0) return fail(std::string{kBadCredentials});
    // The product list's search index takes seconds on a large catalogue: built from here on, the
    // first keystroke at the till need not wait for it.
    build_product_index_soon(*guard, row.user.tenant_id);
  }
  throttle.succeeded(username);
  // Tokens are deterministic per second: one issued in the second of a sign-out would equal the
  // token just signed out, so step the expiry past any revoked one.
  std::int64_t expiry = crypto::unix_seconds_now() + crypto::kTokenLifetimeSeconds;
  const std::string binding = crypto::token_binding(row.password_hash, row.session_epoch);
  std::string token = TRY(crypto::issue_token(row.user.id, binding, expiry));
  while (TRY(is_revoked(session, app, token))) token = TRY(crypto::issue_token(row.user.id, binding, ++expiry));
  auto permissions = TRY(load_user_permissions(db, row.user.id, row.role.name));
  // A poisoned session lock does not undo a verified sign-in; the guard then refuses later commands.
  (void)store_auth_session(session, AuthSession{row.user.id, row.user.tenant_id, row.user.branch_id.value_or(""),
                                                row.role.name, row.user.username, token});
  return LoginResponse{std::move(row.user), std::move(row.role), std::move(permissions), std::move(token)};
}

Result<User> get_current_user(Database db, std::string token, AuthSessionState session, AppHandle app) {
  const std::string user_id = TRY(token_owner(db, session, app, token));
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
                                                role_name.value_or(""), user.username, token});
  return user;
}

Result<bool> check_permission(Database db, std::string token, std::string feature, AuthSessionState session,
                              AppHandle app) {
  const std::string user_id = TRY(token_owner(db, session, app, token));
  std::string role;
  {
    auto guard = TRY(db.lock());
    role = TRY(active_user_role(*guard, user_id));
  }
  const auto list = TRY(load_user_permissions(db, user_id, role));
  return std::find(list.begin(), list.end(), feature) != list.end();
}

// Signs out: the session ends, and the token that opened it is refused from now on, across
// restarts too. The session is cleared even when the revoked-token file cannot be written.
Result<void> clear_auth_session(AuthSessionState session, AppHandle app) {
  auto held = TRY(session.current());
  TRY(session.replace(std::nullopt));
  if (held && !held->token.empty()) TRY(revoke_token(session, app, held->token));
  return {};
}

Result<void> reset_admin_password(Database, std::string, AuthSessionState) {
  return fail("هذا الأمر متاح في بيئة التطوير فقط");
}

}  // namespace

Result<std::vector<std::string>> load_user_permissions(const Database& db, std::string_view user_id,
                                                       std::string_view role_name) {
  auto list = role_default_permissions(role_name);
  auto guard = TRY(db.lock());
  auto stmt =
      TRY((*guard).prepare("SELECT feature, allowed FROM permissions WHERE user_id = ?1 AND deleted_at IS NULL"));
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
        auth_session(), app_handle());
  r.add("get_current_user", get_current_user, db(), arg<std::string>("token"), auth_session(), app_handle());
  r.add("check_permission", check_permission, db(), arg<std::string>("token"), arg<std::string>("feature"),
        auth_session(), app_handle());
  r.add("clear_auth_session", clear_auth_session, auth_session(), app_handle());
  r.add("reset_admin_password", reset_admin_password, db(), arg<std::string>("newPassword"), auth_session());
}

}  // namespace vz::cmd
