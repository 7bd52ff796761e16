// User administration (create and edit accounts with their own grants) and the user, role and
// branch lists of the administration screen.
#include <string>

#include "core/random.h"
#include "core/text.h"
#include "crypto/password.h"
#include "db/query.h"
#include "db/seed.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/guard.h"
#include "modules/users/auth.h"

namespace vz::cmd {
namespace {

// The form that both create_user and update_user decode. The two read its optional fields
// differently: a missing or empty password is refused on create but keeps the stored hash on
// update.
struct UserData {
  std::string full_name;
  std::optional<std::string> full_name_ar;
  std::string username;
  std::optional<std::string> password;
  std::string role_id;
  std::string branch_id;
  bool is_active = true;
  // Absent and empty differ on update: absent keeps the account's grants, while an empty map
  // deletes them all.
  std::optional<PermissionMap> permissions;
};
VZ_RECORD(UserData, full_name, full_name_ar, username, password, role_id, branch_id, is_active, permissions)

constexpr std::string_view kLogTarget = "users";
constexpr std::string_view kNamesRequired = "الاسم الكامل واسم المستخدم مطلوبان";
constexpr std::string_view kUsernameTaken = "اسم المستخدم موجود بالفعل";

// ---- lists --------------------------------------------------------------------------------------

std::string lenient_text(const db::Statement& s, int col) { return s.text(col).value_or(""); }
// Two layers are folded here: the outer result says whether the column could be read, the inner
// optional whether it was NULL. Both a read error and NULL end up as no value.
std::optional<std::string> lenient_opt_text(const db::Statement& s, int col) {
  return s.opt_text(col).value_or(std::nullopt);
}
bool lenient_bool(const db::Statement& s, int col, bool fallback) { return s.boolean(col).value_or(fallback); }

// Columns 0-11 the account, 12-16 its role, 17-22 its branch.
Result<UserListEntry> read_user_entry(const db::Statement& s) {
  // An account column that cannot be read fails the whole entry, and list_users then skips that
  // row. The role and branch details below are read more loosely.
  auto e = TRY(read_row<UserListEntry>(s));
  // The joined id decides whether there is a role at all: a LEFT JOIN without a match gives NULL
  // in column 12, so role stays empty. Once the id is there, an unreadable name becomes an empty
  // text instead of costing the entry.
  if (auto role_id = TRY(s.opt_text(12)))
    e.role = Role{std::move(*role_id), lenient_text(s, 13), lenient_text(s, 14), lenient_opt_text(s, 15),
                  lenient_bool(s, 16, false)};
  // Same rule with column 17. The fallbacks, not main and active, equal the defaults of
  // BranchSummary.
  if (auto branch_id = TRY(s.opt_text(17)))
    e.branch = BranchSummary{std::move(*branch_id),   lenient_text(s, 18),        lenient_text(s, 19),
                             lenient_opt_text(s, 20), lenient_bool(s, 21, false), lenient_bool(s, 22, true)};
  return e;
}

// The answer gives up the records' texts instead of copying them (to_json of an rvalue moves).
Result<std::vector<UserListEntry>> get_users(Database db, std::string tenant_id) { return list_users(db, tenant_id); }

// The guard stays alive until query_all has built its vector. Deleted roles are left out here, but
// the join in list_users does not filter them, so an account can show a role that this list lacks.
Result<std::vector<Role>> get_roles(Database db, std::string tenant_id) {
  auto guard = TRY(db.lock());
  return query_all<Role>(
      *guard,
      "SELECT id, tenant_id, name, name_ar, is_system FROM roles WHERE tenant_id = ?1 AND deleted_at IS NULL "
      "ORDER BY name",
      tenant_id);
}

// Switched-off branches are included, with is_active telling them apart; only deleted ones are
// filtered out.
Result<std::vector<BranchSummary>> get_branches(Database db, std::string tenant_id) {
  auto guard = TRY(db.lock());
  return query_all<BranchSummary>(*guard,
                                  "SELECT id, tenant_id, name, name_ar, is_main, is_active FROM branches "
                                  "WHERE tenant_id = ?1 AND deleted_at IS NULL ORDER BY name",
                                  tenant_id);
}

// ---- administration -----------------------------------------------------------------------------

Result<void> check_names(const UserData& d) {
  // Needs no database, so both commands run it before they take the lock.
  if (trim(d.full_name).empty() || trim(d.username).empty()) return fail(std::string{kNamesRequired});
  return {};
}

// Deleted accounts do not count, so their usernames pass this check. The caller keeps the lock
// from here to its insert, so nobody else going through that lock can take the name in between.
Result<bool> username_exists(db::Connection& conn, std::string_view tenant_id, std::string_view username) {
  return db::query_one<bool>(
      conn, "SELECT EXISTS(SELECT 1 FROM users WHERE tenant_id = ?1 AND username = ?2 AND deleted_at IS NULL)",
      tenant_id, username);
}

// Leaves out the edited account itself; otherwise saving a user without changing the username
// would collide with that user's own row.
Result<bool> username_taken_by_other(db::Connection& conn, std::string_view tenant_id, std::string_view username,
                                     std::string_view user_id) {
  return db::query_one<bool>(conn,
                             "SELECT EXISTS(SELECT 1 FROM users WHERE tenant_id = ?1 AND username = ?2 AND id != ?3 "
                             "AND deleted_at IS NULL)",
                             tenant_id, username, user_id);
}

// The foreign keys only prove that a role or branch exists somewhere; an account must not be tied
// to another pharmacy's role (and through it to that pharmacy's grants) or branch.
Result<void> check_role_and_branch(db::Connection& conn, std::string_view tenant_id, const UserData& d,
                                   const std::string& prefix) {
  // There are two ways to fail: !role means the query broke, !*role means it ran and found no such
  // live role. Both carry the caller's prefix, so the message names the operation that was
  // refused.
  auto role = db::query_one<bool>(
      conn, "SELECT EXISTS(SELECT 1 FROM roles WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL)", tenant_id,
      d.role_id);
  if (!role) return fail(prefix + role.error());
  if (!*role) return fail(prefix + "الدور غير موجود");
  // Reached only with a valid role, so when both ids are wrong the role is the one reported. A
  // switched-off branch passes, since only deleted_at is tested.
  auto branch = db::query_one<bool>(
      conn, "SELECT EXISTS(SELECT 1 FROM branches WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL)", tenant_id,
      d.branch_id);
  if (!branch) return fail(prefix + branch.error());
  if (!*branch) return fail(prefix + "الفرع غير موجود");
  return {};
}

// Both callers run this before they begin their transaction, so a hashing failure leaves nothing
// to undo.
Result<std::string> hash_for_storage(std::string_view password) {
  auto hash = crypto::hash_password(password);
  if (!hash) return fail("فشل تشفير كلمة المرور: " + hash.error());
  return std::move(*hash);
}

// Expects the caller's open transaction: the first row that fails ends the loop, and the caller
// then returns without committing. A false entry is stored too, because at sign-in a denial takes
// a key away from the role's defaults, which a missing row would not do.
Result<void> insert_permissions(db::Connection& conn, std::string_view tenant_id, std::string_view user_id,
                                const PermissionMap& map) {
  for (const auto& [feature, allowed] : map.entries) {
    TRY(db::with_prefix("فشل حفظ الصلاحية: ",
                        db::execute(conn,
                                    "INSERT INTO permissions (id, tenant_id, user_id, feature, allowed) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                                    new_uuid_v4(), tenant_id, user_id, feature, allowed)));
  }
  return {};
}

// Called with the lock held and after the commit, so the note describes a change that is already
// stored. It returns nothing, so its callers carry on regardless of how it went.
void audit(db::Connection& conn, const SessionContext& ctx, std::string_view action, std::string_view user_id,
           std::string_view command) {
  after_change(conn, ctx,
               {.command = command,
                .audit = AuditNote{.action = action, .entity = "user", .id = user_id},
                .log_target = kLogTarget});
}

// Takes the lock through list_users, so the caller's own guard must be gone by then; this is why
// both commands keep their locked work in an inner block. It walks the tenant's whole list to give
// the same shape as get_users, and a row that list_users skipped counts as missing.
Result<UserListEntry> reread(const Database& db, std::string_view tenant_id, std::string_view user_id,
                             std::string_view missing) {
  auto list = TRY(list_users(db, tenant_id));
  for (auto& e : list)
    if (e.id == user_id) return std::move(e);
  return fail(std::string{missing});
}

// Runs from the cheap form checks to the permission check, then the lookups, and writes last, so
// each refusal before the transaction leaves the database as it was.
Result<UserListEntry> create_user(Database db, std::string tenant_id, std::string actor_id, UserData data,
                                  AuthSessionState session) {
  TRY(check_names(data));
  // Not trimmed: a password of spaces is a password.
  if (!data.password || data.password->empty()) return fail("كلمة المرور مطلوبة للمستخدمين الجدد");
  const std::string prefix = "فشل إنشاء المستخدم: ";
  // Chosen here and not by the database, because the grants, the audit note and the final reread
  // all need the same id.
  const std::string user_id = new_uuid_v4();
  // Declared outside the block because the reread needs its tenant after the guard is released.
  SessionContext ctx;
  {
    auto guard = TRY(db.lock());
    db::Connection& conn = *guard;
    // "settings", then "settings.users": a manager holds the first only, and must not be able to make
    // or edit accounts (an owner account among them).
    ctx = TRY(require_writer(conn, session, tenant_id, actor_id, "", {"settings", "settings.users"}));
    // From here on the statements use the tenant in ctx, as returned by require_writer, and not
    // the argument.
    if (TRY(username_exists(conn, ctx.tenant_id, data.username))) return fail(std::string{kUsernameTaken});
    const std::string hash = TRY(hash_for_storage(*data.password));
    TRY(check_role_and_branch(conn, ctx.tenant_id, data, prefix));

    // The account and its grants stand or fall together.
    auto tx = TRY(db::Transaction::begin(conn));
    TRY(db::with_prefix(
        prefix, db::execute(conn,
                            "INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name, "
                            "full_name_ar, is_active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                            user_id, ctx.tenant_id, data.branch_id, data.role_id, data.username, hash, data.full_name,
                            data.full_name_ar, data.is_active)));
    // Without a map no rows are written, and the account starts with the sign-in defaults of its
    // role alone.
    if (data.permissions) TRY(insert_permissions(conn, ctx.tenant_id, user_id, *data.permissions));
    TRY(tx.commit());
    audit(conn, ctx, "create", user_id, "create_user");
  }
  // Runs after the commit, so an error from here does not mean that the account was not created.
  return reread(db, ctx.tenant_id, user_id, "فشل جلب المستخدم المنشأ");
}

Result<UserListEntry> update_user(Database db, std::string tenant_id, std::string actor_id, std::string user_id,
                                  UserData data, AuthSessionState session, AppHandle app) {
  TRY(check_names(data));
  const std::string prefix = "فشل تحديث المستخدم: ";
  constexpr std::string_view kMissing = "فشل جلب المستخدم المحدث";
  SessionContext ctx;
  {
    auto guard = TRY(db.lock());
    db::Connection& conn = *guard;
    ctx = TRY(require_writer(conn, session, tenant_id, actor_id, "", {"settings", "settings.users"}));
    // Edits of an account that is not a live account of this tenant would only touch nothing (or
    // insert grants for a stranger) and still be audited; refuse before writing anything.
    if (!TRY(db::query_one<bool>(
            conn, "SELECT EXISTS(SELECT 1 FROM users WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL)",
            ctx.tenant_id, user_id)))
      return fail(std::string{kMissing});
    // Comes after the existence check, so an unknown id is reported as missing even when the
    // username is taken too.
    if (TRY(username_taken_by_other(conn, ctx.tenant_id, data.username, user_id)))
      return fail(std::string{kUsernameTaken});
    // Stays empty when the form brings no password or an empty one. Later steps test this
    // variable, not the form, to know whether the password changes.
    std::optional<std::string> hash;
    if (data.password && !data.password->empty()) hash = TRY(hash_for_storage(*data.password));
    TRY(check_role_and_branch(conn, ctx.tenant_id, data, prefix));

    // Covers the account row, the password and the grants together. In the first UPDATE the
    // right-hand sides see the old row, so is_active there is the value before the edit: going
    // from 1 to 0 adds 1 to session_epoch, while 0 to 0, 0 to 1 and 1 to 1 add nothing.
    auto tx = TRY(db::Transaction::begin(conn));
    // A switch-off (and a new password) raises the session counter that the user's tokens are
    // signed with: every token issued before stays dead, also once the user is switched on again.
    TRY(db::with_prefix(
        prefix,
        db::execute(conn,
                    "UPDATE users SET full_name = ?3, full_name_ar = ?4, username = ?5, "
                    "role_id = ?6, branch_id = ?7, session_epoch = session_epoch + (is_active <> 0 AND ?8 = 0), "
                    "is_active = ?8, updated_at = " +
                        std::string{db::kNowSql} + " WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL",
                    ctx.tenant_id, user_id, data.full_name, data.full_name_ar, data.username, data.role_id,
                    data.branch_id, data.is_active)));
    // Raises the counter on its own account. An edit that both switches the user off and sets a
    // password moves it twice, for example from 4 to 5 and then to 6.
    if (hash) {
      TRY(db::with_prefix(
          "فشل تحديث كلمة المرور: ",
          db::execute(conn,
                      "UPDATE users SET password_hash = ?3, session_epoch = session_epoch + 1 WHERE tenant_id = ?1 "
                      "AND id = ?2 AND deleted_at IS NULL",
                      ctx.tenant_id, user_id, *hash)));
    }
    // The map replaces the old grants as a whole: a key that it does not mention loses its row.
    // The delete must come first, or it would remove the new rows as well.
    if (data.permissions) {
      TRY(db::execute(conn, "DELETE FROM permissions WHERE user_id = ?1 AND tenant_id = ?2", user_id, ctx.tenant_id));
      TRY(insert_permissions(conn, ctx.tenant_id, user_id, *data.permissions));
    }
    // The file removal and the sign-out below wait for the commit, since a rollback could not
    // bring either of them back.
    TRY(tx.commit());
    // The generated first password is no longer the administrator's: its note must not linger.
    if (hash && user_id == "user-admin") db::remove_initial_password_file(app.data_dir);
    // Deactivation acts at once: a deactivated signed-in user is signed out.
    if (!data.is_active && user_id == ctx.user_id) (void)session.replace(std::nullopt);
    audit(conn, ctx, "update", user_id, "update_user");
  }
  return reread(db, ctx.tenant_id, user_id, kMissing);
}

}  // namespace

// The guard is declared before the statement, so the statement is destroyed first and the
// connection stays locked for the whole walk.
Result<std::vector<UserListEntry>> list_users(const Database& db, std::string_view tenant_id) {
  auto guard = TRY(db.lock());
  // The column order is a contract with read_user_entry: kUserColumns fills 0 to 11, r.id lands on
  // 12 and b.id on 17. LEFT JOIN keeps accounts whose role or branch row is gone.
  auto stmt = TRY((*guard).prepare(
      std::string{"SELECT "} + std::string{kUserColumns} +
      ", r.id, r.tenant_id, r.name, r.name_ar, r.is_system, b.id, b.tenant_id, b.name, b.name_ar, b.is_main, "
      "b.is_active FROM users u LEFT JOIN roles r ON u.role_id = r.id LEFT JOIN branches b ON u.branch_id = b.id "
      "WHERE u.tenant_id = ?1 AND u.deleted_at IS NULL ORDER BY u.created_at ASC"));
  TRY(stmt.bind(1, tenant_id));
  std::vector<UserListEntry> out;
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) break;  // a stepping error ends the list quietly
    // A row that fails to read is passed over and the walk goes on, so one bad account does not
    // hide the others.
    if (auto e = read_user_entry(stmt)) out.push_back(std::move(*e));
  }
  return out;
}

// The entries after each function stand in the order of its parameters, so a changed signature
// needs the same change here. The quoted names are the keys under which the arguments arrive.
void register_user_commands(Registry& r) {
  r.add("create_user", create_user, db(), arg<std::string>("tenantId"), arg<std::string>("actorId"),
        arg<UserData>("data"), auth_session());
  r.add("update_user", update_user, db(), arg<std::string>("tenantId"), arg<std::string>("actorId"),
        arg<std::string>("userId"), arg<UserData>("data"), auth_session(), app_handle());
  r.add("get_users", get_users, db(), arg<std::string>("tenantId"));
  r.add("get_roles", get_roles, db(), arg<std::string>("tenantId"));
  r.add("get_branches", get_branches, db(), arg<std::string>("tenantId"));
}

}  // namespace vz::cmd
