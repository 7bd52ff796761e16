// User administration (create and edit accounts with their own grants) and the user, role and
// branch lists of the administration screen.
#include <functional>
#include <string>

#include "commands/auth.h"
#include "commands/guard.h"
#include "commands/modules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "crypto/password.h"
#include "db/seed.h"
#include "db/writers.h"

namespace vz::cmd {
namespace {

// Payload shared by create_user and update_user. The two commands read the optional fields
// differently, so a change here has to be checked against both.
struct UserData {
  std::string full_name;
  std::optional<std::string> full_name_ar;
  std::string username;
  // create_user refuses an absent or empty password; update_user takes either one to mean that the
  // stored hash stays as it is.
  std::optional<std::string> password;
  std::string role_id;
  std::string branch_id;
  bool is_active = true;
  // Absent and empty differ on update: absent leaves the stored grants alone, while an empty map
  // deletes them all and inserts none.
  std::optional<PermissionMap> permissions;
};
VZ_RECORD(UserData, full_name, full_name_ar, username, password, role_id, branch_id, is_active, permissions)

// Visits the rows of the user list one by one, in list order.
Result<void> scan_users(const Database& db, std::string_view tenant_id,
                        const std::function<void(UserListEntry&&)>& visit);


constexpr std::string_view kLogTarget = "users";
constexpr std::string_view kNamesRequired = "الاسم الكامل واسم المستخدم مطلوبان";
constexpr std::string_view kUsernameTaken = "اسم المستخدم موجود بالفعل";

// ---- lists --------------------------------------------------------------------------------------

std::string lenient_text(const db::Statement& s, int col) { return s.text(col).value_or(""); }
// Two cases collapse into nullopt here: a NULL column and a column that fails to read.
std::optional<std::string> lenient_opt_text(const db::Statement& s, int col) {
  return s.opt_text(col).value_or(std::nullopt);
}
bool lenient_bool(const db::Statement& s, int col, bool fallback) { return s.boolean(col).value_or(fallback); }

// Columns 0-11 the account, 12-16 its role, 17-22 its branch.
Result<UserListEntry> read_user_entry(const db::Statement& s) {
  // A failure in the account columns fails the whole row, and scan_users then leaves that user out
  // of the list.
  auto e = TRY(read_row<UserListEntry>(s));
  // The LEFT JOIN yields a NULL id when no role matches, so the id alone decides whether e.role is
  // set. The other role columns are read leniently: an unreadable name becomes "" and does not
  // cost the list a user.
  if (auto role_id = TRY(s.opt_text(12)))
    e.role = Role{std::move(*role_id), lenient_text(s, 13), lenient_text(s, 14), lenient_opt_text(s, 15),
                  lenient_bool(s, 16, false)};
  // Same scheme as the role. If the flags cannot be read, the branch counts as not main but
  // active.
  if (auto branch_id = TRY(s.opt_text(17)))
    e.branch = BranchSummary{std::move(*branch_id), lenient_text(s, 18), lenient_text(s, 19),
                             lenient_opt_text(s, 20),     lenient_bool(s, 21, false), lenient_bool(s, 22, true)};
  return e;
}

// Encodes a record by moving its texts into the JSON: the user list is the one large answer of
// this module, and copying every text twice (row → record → JSON) doubled its cost.
template <Record R>
Json move_to_json(R&& r) {
  // Expects an rvalue, since the texts of r are moved out and r must not be read afterwards.
  Json out = Json::object();
  // Works on the container inside the JSON object, so that space can be reserved once and members
  // appended directly.
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(describe_record<R>().size);
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              // A mutable reference into r; were it const, the std::move calls below would
              // silently copy.
              auto& m = r.*(f.member);
              using M = std::remove_cvref_t<decltype(m)>;
              // Starts as JSON null. An empty optional text, role or branch also ends as null, so
              // its key is still present in the output.
              Json v;
              // The branch is picked at compile time by member type: plain and optional texts are
              // moved, a nested role or branch recurses so that its texts are moved too, and
              // everything else goes through its Codec.
              if constexpr (std::is_same_v<M, std::string>) v = std::move(m);
              else if constexpr (std::is_same_v<M, std::optional<std::string>>) v = m ? Json(std::move(*m)) : Json();
              else if constexpr (std::is_same_v<M, std::optional<Role>> || std::is_same_v<M, std::optional<BranchSummary>>)
                v = m ? move_to_json(std::move(*m)) : Json();
              else v = Codec<M>::encode(m);
              // Field names are unique, so appending skips the map's key search.
              members.emplace_back(std::string{f.name}, std::move(v));
            }(),
            ...);
      },
      describe_record<R>().fields);
  return out;
}

// Encodes each row as scan_users delivers it, so no intermediate vector of records is built. The
// encoding therefore runs while scan_users holds the database lock.
Result<JsonAs<std::vector<UserListEntry>>> get_users(const Database& db, const std::string& tenant_id) {
  Json out = Json::array();
  auto& items = out.get_ref<Json::array_t&>();
  TRY(scan_users(db, tenant_id, [&](UserListEntry&& e) { items.push_back(move_to_json(std::move(e))); }));
  return out;
}

Result<std::vector<Role>> get_roles(const Database& db, const std::string& tenant_id) {
  // Declared before the statement, so it is destroyed after it: the lock outlasts every use of the
  // connection.
  auto guard = TRY(db.lock());
  auto stmt = TRY((*guard).prepare(
      "SELECT id, tenant_id, name, name_ar, is_system FROM roles WHERE tenant_id = ?1 AND deleted_at IS NULL "
      "ORDER BY name"));
  TRY(stmt.bind(1, tenant_id));
  return collect_rows<Role>(stmt);
}

// Only soft-deleted branches are left out. Inactive ones are returned too, with is_active telling
// them apart.
Result<std::vector<BranchSummary>> get_branches(const Database& db, const std::string& tenant_id) {
  auto guard = TRY(db.lock());
  auto stmt = TRY((*guard).prepare(
      "SELECT id, tenant_id, name, name_ar, is_main, is_active FROM branches "
      "WHERE tenant_id = ?1 AND deleted_at IS NULL ORDER BY name"));
  TRY(stmt.bind(1, tenant_id));
  return collect_rows<BranchSummary>(stmt);
}

// ---- administration -----------------------------------------------------------------------------

Result<void> check_names(const UserData& d) {
  // A name made of blanks only trims to empty and is refused like a missing one.
  if (trim(d.full_name).empty() || trim(d.username).empty()) return fail(std::string{kNamesRequired});
  return {};
}

// Expects a SELECT EXISTS(...) query, whose single row holds 0 or 1 in column 0. A database error
// stays an error and is not reported as "does not exist".
Result<bool> exists(db::Connection& conn, std::string_view sql, std::string_view a, std::string_view b) {
  auto stmt = TRY(conn.prepare(sql));
  TRY(stmt.bind_all(a, b));
  if (!TRY(stmt.step())) return false;
  return TRY(stmt.i64(0)) != 0;
}

Result<bool> exists(db::Connection& conn, std::string_view sql, std::string_view a, std::string_view b,
                    std::string_view c) {
  auto stmt = TRY(conn.prepare(sql));
  TRY(stmt.bind_all(a, b, c));
  if (!TRY(stmt.step())) return false;
  return TRY(stmt.i64(0)) != 0;
}

// Soft-deleted accounts do not count, so the name of a deleted user passes this check.
Result<bool> username_exists(db::Connection& conn, std::string_view tenant_id, std::string_view username) {
  return exists(conn,
                "SELECT EXISTS(SELECT 1 FROM users WHERE tenant_id = ?1 AND username = ?2 AND deleted_at IS NULL)",
                tenant_id, username);
}

// Leaves out the edited account itself; otherwise saving a user with an unchanged username would
// collide with its own row.
Result<bool> username_taken_by_other(db::Connection& conn, std::string_view tenant_id, std::string_view username,
                                     std::string_view user_id) {
  return exists(conn,
                "SELECT EXISTS(SELECT 1 FROM users WHERE tenant_id = ?1 AND username = ?2 AND id != ?3 "
                "AND deleted_at IS NULL)",
                tenant_id, username, user_id);
}

// The foreign keys only prove that a role or branch exists somewhere; an account must not be tied
// to another pharmacy's role (and through it to that pharmacy's grants) or branch.
Result<void> check_role_and_branch(db::Connection& conn, std::string_view tenant_id, const UserData& d,
                                   const std::string& prefix) {
  // A failed query and a missing row are told apart: the first passes on the database error, the
  // second names what was not found. The role is tested first, so with both ids wrong only the
  // role is reported.
  auto role = exists(conn, "SELECT EXISTS(SELECT 1 FROM roles WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL)",
                     tenant_id, d.role_id);
  if (!role) return fail(prefix + role.error());
  if (!*role) return fail(prefix + "الدور غير موجود");
  auto branch = exists(
      conn, "SELECT EXISTS(SELECT 1 FROM branches WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL)",
      tenant_id, d.branch_id);
  if (!branch) return fail(prefix + branch.error());
  if (!*branch) return fail(prefix + "الفرع غير موجود");
  return {};
}

// Both user-administration commands need "settings", then "settings.users": a manager holds the
// first only, and must not be able to make or edit accounts (an owner account among them).
Result<SessionContext> admin_guard(db::Connection& conn, const AuthSessionState& session, std::string_view tenant_id,
                                   std::string_view actor_id) {
  // The permission checks use the user id from the returned context, and callers go on with that
  // context's tenant and user for their queries and the audit entry.
  auto ctx = TRY(require_session(session, tenant_id, actor_id, ""));
  TRY(require_permission(conn, ctx.user_id, "settings"));
  TRY(require_permission(conn, ctx.user_id, "settings.users"));
  return ctx;
}

Result<std::string> hash_for_storage(std::string_view password) {
  auto hash = crypto::hash_password(password);
  if (!hash) return fail("فشل تشفير كلمة المرور: " + hash.error());
  return std::move(*hash);
}

// Writes one row per entry, including those with allowed = false. It must run inside the caller's
// transaction: if the third entry fails, the first two are already written and only giving up the
// transaction removes them.
Result<void> insert_permissions(db::Connection& conn, std::string_view tenant_id, std::string_view user_id,
                                const PermissionMap& map) {
  for (const auto& [feature, allowed] : map.entries) {
    auto stmt = conn.prepare("INSERT INTO permissions (id, tenant_id, user_id, feature, allowed) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!stmt) return fail("فشل حفظ الصلاحية: " + stmt.error());
    auto r = stmt->bind_all(new_uuid_v4(), tenant_id, user_id, feature, allowed);
    // Runs only if binding succeeded, so r holds the first error of the two steps and one check
    // covers both.
    if (r) r = stmt->run();
    if (!r) return fail("فشل حفظ الصلاحية: " + r.error());
  }
  return {};
}

// Takes the statement by value, so it is destroyed when the call is over, before the caller
// commits.
Result<void> run_prefixed(db::Statement stmt, const std::string& prefix) {
  if (auto r = stmt.run(); !r) return fail(prefix + r.error());
  return {};
}

// Called after the commit. The change is already stored by then, so a failed audit entry is only
// logged; returning an error would make a completed change look failed.
void audit(db::Connection& conn, const SessionContext& ctx, std::string_view action, std::string_view user_id,
           const std::string& command) {
  if (auto r = db::write_audit_entry(conn, ctx.tenant_id, ctx.user_id, action, "user", user_id, std::nullopt); !r)
    log::after_change_warning(std::string{kLogTarget}, "audit log failed", command, r.error());
}

// Fetches the whole tenant list and picks one entry, so the answer has the same form as a list
// row, role and branch included. list_users takes the database lock itself, which is why callers
// end their locked block first.
Result<UserListEntry> reread(const Database& db, std::string_view tenant_id, std::string_view user_id,
                             std::string_view missing) {
  auto list = TRY(list_users(db, tenant_id));
  for (auto& e : list)
    if (e.id == user_id) return std::move(e);
  return fail(std::string{missing});
}

// Checks that need no database come first, then the permission guard, the lookups and the hashing,
// and only then the transaction. A refusal at any of these steps leaves nothing written.
Result<UserListEntry> create_user(const Database& db, const std::string& tenant_id, const std::string& actor_id,
                                  const UserData& data, const AuthSessionState& session) {
  TRY(check_names(data));
  // Not trimmed: a password of spaces is a password.
  if (!data.password || data.password->empty()) return fail("كلمة المرور مطلوبة للمستخدمين الجدد");
  const std::string prefix = "فشل إنشاء المستخدم: ";
  // Made up front because the account row, its grants, the audit entry and the final reread all
  // need the same id.
  const std::string user_id = new_uuid_v4();
  // Declared outside the block because its tenant id is still needed for the reread, after the
  // lock is released.
  SessionContext ctx;
  {
    auto guard = TRY(db.lock());
    db::Connection& conn = *guard;
    // Must precede the username lookup: a caller without the permissions is turned away before
    // learning whether a name is in use.
    ctx = TRY(admin_guard(conn, session, tenant_id, actor_id));
    // This lookup and the insert below happen under the same hold of the lock.
    if (TRY(username_exists(conn, ctx.tenant_id, data.username))) return fail(std::string{kUsernameTaken});
    // Hashed before the transaction begins, so a hashing failure has nothing to undo.
    const std::string hash = TRY(hash_for_storage(*data.password));
    TRY(check_role_and_branch(conn, ctx.tenant_id, data, prefix));

    // The account and its grants stand or fall together.
    auto tx = TRY(db::Transaction::begin(conn));
    auto insert = conn.prepare(
        "INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name, full_name_ar, "
        "is_active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!insert) return fail(prefix + insert.error());
    if (auto b = insert->bind_all(user_id, ctx.tenant_id, data.branch_id, data.role_id, data.username, hash,
                                  data.full_name, data.full_name_ar, data.is_active);
        !b)
      return fail(prefix + b.error());
    TRY(run_prefixed(std::move(*insert), prefix));
    // Without a map the account starts with no grants of its own.
    if (data.permissions) TRY(insert_permissions(conn, ctx.tenant_id, user_id, *data.permissions));
    TRY(tx.commit());
    audit(conn, ctx, "create", user_id, "create_user");
  }
  return reread(db, ctx.tenant_id, user_id, "فشل جلب المستخدم المنشأ");
}

// actor_id is the one making the change and user_id the account being changed; they may be the
// same, which matters for the sign-out further down.
Result<UserListEntry> update_user(const Database& db, const std::string& tenant_id, const std::string& actor_id,
                                  const std::string& user_id, const UserData& data, const AuthSessionState& session,
                                  const AppHandle& app) {
  TRY(check_names(data));
  const std::string prefix = "فشل تحديث المستخدم: ";
  // Serves both the refusal before writing and a failed reread at the end.
  constexpr std::string_view kMissing = "فشل جلب المستخدم المحدث";
  SessionContext ctx;
  {
    auto guard = TRY(db.lock());
    db::Connection& conn = *guard;
    ctx = TRY(admin_guard(conn, session, tenant_id, actor_id));
    // Edits of an account that is not a live account of this tenant would only touch nothing (or
    // insert grants for a stranger) and still be audited; refuse before writing anything.
    if (!TRY(exists(conn, "SELECT EXISTS(SELECT 1 FROM users WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL)",
                    ctx.tenant_id, user_id)))
      return fail(std::string{kMissing});
    if (TRY(username_taken_by_other(conn, ctx.tenant_id, data.username, user_id))) return fail(std::string{kUsernameTaken});
    // Stays empty when the password is to be kept. It later decides both the password update and
    // the removal of the first-password note.
    std::optional<std::string> hash;
    if (data.password && !data.password->empty()) hash = TRY(hash_for_storage(*data.password));
    TRY(check_role_and_branch(conn, ctx.tenant_id, data, prefix));

    // Up to three changes follow: the account row, the password hash and the grants. They are
    // committed together.
    auto tx = TRY(db::Transaction::begin(conn));
    // Leaves password_hash out, so an edit without a new password cannot touch it. The strftime
    // format gives UTC with milliseconds, with a time part such as T09:30:05.123Z.
    auto update = conn.prepare(
        "UPDATE users SET full_name = ?3, full_name_ar = ?4, username = ?5, role_id = ?6, branch_id = ?7, "
        "is_active = ?8, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
        "WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL");
    if (!update) return fail(prefix + update.error());
    if (auto b = update->bind_all(ctx.tenant_id, user_id, data.full_name, data.full_name_ar, data.username,
                                  data.role_id, data.branch_id, data.is_active);
        !b)
      return fail(prefix + b.error());
    TRY(run_prefixed(std::move(*update), prefix));
    if (hash) {
      const std::string pw_prefix = "فشل تحديث كلمة المرور: ";
      auto pw = conn.prepare("UPDATE users SET password_hash = ?3 WHERE tenant_id = ?1 AND id = ?2 AND deleted_at IS NULL");
      if (!pw) return fail(pw_prefix + pw.error());
      if (auto b = pw->bind_all(ctx.tenant_id, user_id, *hash); !b) return fail(pw_prefix + b.error());
      TRY(run_prefixed(std::move(*pw), pw_prefix));
    }
    // The map replaces the whole set and is not merged: with grants a and b stored and only a
    // sent, b is gone afterwards.
    if (data.permissions) {
      auto del = TRY(conn.prepare("DELETE FROM permissions WHERE user_id = ?1 AND tenant_id = ?2"));
      TRY(del.bind_all(user_id, ctx.tenant_id));
      TRY(del.run());
      TRY(insert_permissions(conn, ctx.tenant_id, user_id, *data.permissions));
    }
    // The steps after this reach outside the transaction: removing the note and ending the session
    // could not be rolled back, so they wait until the change is stored.
    TRY(tx.commit());
    // The generated first password is no longer the administrator's: its note must not linger.
    if (hash && user_id == "user-admin") db::remove_initial_password_file(app.data_dir);
    // Deactivation acts at once: a deactivated signed-in user is signed out.
    if (!data.is_active && user_id == ctx.user_id) (void)session.replace(std::nullopt);
    // ctx is a local copy, so the entry still names the actor even if the session was cleared just
    // above.
    audit(conn, ctx, "update", user_id, "update_user");
  }
  return reread(db, ctx.tenant_id, user_id, kMissing);
}

// Holds the lock for the whole scan, visit calls included, so a visitor should stay short and not
// call back into functions that lock the database.
Result<void> scan_users(const Database& db, std::string_view tenant_id,
                        const std::function<void(UserListEntry&&)>& visit) {
  auto guard = TRY(db.lock());
  // kUserColumns has to fill columns 0-11, since read_user_entry finds the role at 12 and the
  // branch at 17 by position. LEFT JOIN keeps accounts whose role or branch row is missing.
  auto stmt = TRY((*guard).prepare(
      std::string{"SELECT "} + std::string{kUserColumns} +
      ", r.id, r.tenant_id, r.name, r.name_ar, r.is_system, b.id, b.tenant_id, b.name, b.name_ar, b.is_main, "
      "b.is_active FROM users u LEFT JOIN roles r ON u.role_id = r.id LEFT JOIN branches b ON u.branch_id = b.id "
      "WHERE u.tenant_id = ?1 AND u.deleted_at IS NULL ORDER BY u.created_at ASC"));
  TRY(stmt.bind(1, tenant_id));
  for (;;) {
    auto more = stmt.step();
    if (!more || !*more) break;  // a stepping error ends the list quietly
    // A row that cannot be read is skipped and the scan goes on, so one damaged account does not
    // hide the others.
    if (auto e = read_user_entry(stmt)) visit(std::move(*e));
  }
  // Errors reach the caller only from locking, preparing or binding.
  return {};
}

}  // namespace

// Collects records where get_users builds JSON; reread uses it to find a single account.
Result<std::vector<UserListEntry>> list_users(const Database& db, std::string_view tenant_id) {
  std::vector<UserListEntry> out;
  TRY(scan_users(db, tenant_id, [&](UserListEntry&& e) { out.push_back(std::move(e)); }));
  return out;
}

// The argument descriptors must follow the parameter order of each function. In update_user,
// tenantId, actorId and userId are all strings, so the compiler would not notice a swap.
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
