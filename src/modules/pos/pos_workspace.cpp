// The till's parked carts: one opaque text per tenant and cash session, saved after every change of
// the till screen, read back when a session resumes and cleared when it closes. The text belongs to
// the interface; nothing here parses it.
#include <string>

#include "db/query.h"
#include "frame/modules.h"
#include "kit/guard.h"
#include "modules/pos/pos_sale.h"

namespace vz::cmd {
namespace {

// The row key joins the two ids with "-", so "a-b" + "c" and "a" + "b-c" share a key: every
// statement also matches both columns, and the first of two clashing workspaces keeps the row.
std::string workspace_key(const std::string& tenant_id, const std::string& session_id) {
  return tenant_id + "-" + session_id;
}

Result<void> save_pos_workspace_state(Database db, std::string tenant_id, std::string session_id,
                                      std::string state_json, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"pos"}));
  const auto changed = TRY(db::execute(
      conn,
      "INSERT INTO pos_parked_carts (id, session_id, tenant_id, state_json, saved_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, " +
          std::string{db::kNowSql} + ", " + std::string{db::kNowSql} +
          ") ON CONFLICT(id) DO UPDATE SET state_json = excluded.state_json, updated_at = excluded.updated_at "
          "WHERE pos_parked_carts.tenant_id = excluded.tenant_id AND pos_parked_carts.session_id = "
          "excluded.session_id",
      workspace_key(ctx.tenant_id, session_id), session_id, ctx.tenant_id, state_json));
  if (changed == 0) return fail(std::string{kSessionNotFound});
  return {};
}

// The stored text exactly as saved, or "" when this session has none.
Result<std::string> load_pos_workspace_state(Database db, std::string tenant_id, std::string session_id,
                                             AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"pos"}));
  auto stmt = TRY(db::prepare_bound(
      conn, "SELECT state_json FROM pos_parked_carts WHERE id = ?1 AND tenant_id = ?2 AND session_id = ?3",
      workspace_key(ctx.tenant_id, session_id), ctx.tenant_id, session_id));
  if (!TRY(stmt.step())) return std::string{};
  return stmt.text(0);
}

Result<void> clear_pos_workspace_state(Database db, std::string tenant_id, std::string session_id,
                                       AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"pos"}));
  (void)TRY(db::execute(conn, "DELETE FROM pos_parked_carts WHERE id = ?1 AND tenant_id = ?2 AND session_id = ?3",
                        workspace_key(ctx.tenant_id, session_id), ctx.tenant_id, session_id));
  return {};
}

}  // namespace

void register_pos_workspace_commands(Registry& r) {
  r.add("save_pos_workspace_state", save_pos_workspace_state, db(), arg<std::string>("tenantId"),
        arg<std::string>("sessionId"), arg<std::string>("stateJson"), auth_session());
  r.add("load_pos_workspace_state", load_pos_workspace_state, db(), arg<std::string>("tenantId"),
        arg<std::string>("sessionId"), auth_session());
  r.add("clear_pos_workspace_state", clear_pos_workspace_state, db(), arg<std::string>("tenantId"),
        arg<std::string>("sessionId"), auth_session());
}

}  // namespace vz::cmd
