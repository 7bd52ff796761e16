// The till's cash sessions (open, close, the active one, their history) and the branch's accounts a
// session can bind its drawer to.
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/random.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/refusals.h"
#include "modules/pos/pos_sale.h"

namespace vz::cmd {
namespace {

// Runs a cash session from opening to closing and answers what the till asks about it.
// open_session stores the opening cash as the first expected cash; close_session sets the counted
// cash against the expected figure of that moment and stores the difference. Both writes go
// through lock_writer, announce themselves with after_change once the row is written, and return
// the row read back by fetch_pos_session. The reading commands hold the plain Database lock and
// write nothing.
struct PosAccount {
  std::string id;
  std::string tenant_id;
  std::string branch_id;
  std::string name;
  std::optional<std::string> name_ar;
  std::string account_type;
  std::int64_t current_balance = 0;
  bool is_default = false;
  bool is_active = true;
};
VZ_RECORD(PosAccount, id, tenant_id, branch_id, name, name_ar, account_type, current_balance, is_default, is_active)

// The branch's accounts in use, default first: the till binds its session to the first default one.
Result<std::vector<PosAccount>> get_accounts(Database db, std::string tenant_id, std::string branch_id) {
  auto guard = TRY(db.lock());
  return query_all<PosAccount>(
      *guard,
      "SELECT id, tenant_id, branch_id, name, name_ar, account_type, current_balance, is_default, is_active "
      "FROM accounts WHERE tenant_id = ?1 AND branch_id = ?2 AND deleted_at IS NULL AND is_active = 1 "
      "ORDER BY is_default DESC, name ASC",
      tenant_id, branch_id);
}

}  // namespace

namespace {

constexpr const char* kSessionLog = "pos";

// The fields stand in the column order of kSessionSelect; a column added to one must be added at
// the same place in the other and in the record line below.
struct PosSession {
  std::string id;
  std::string tenant_id;
  std::string branch_id;
  std::string cashier_id;
  std::string account_id;
  std::string status;
  std::int64_t opening_cash = 0;
  // Starts equal to opening_cash and is the figure the count is compared with at closing.
  std::int64_t expected_cash = 0;
  // Null while the session is open; close_session fills it together with cash_difference and
  // closed_at.
  std::optional<std::int64_t> actual_cash;
  // Counted minus expected, so a shortage is negative.
  std::optional<std::int64_t> cash_difference;
  std::int64_t total_sales = 0;
  std::int64_t total_returns = 0;
  std::int64_t sales_count = 0;
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::optional<std::string> notes;
};
VZ_RECORD(PosSession, id, tenant_id, branch_id, cashier_id, account_id, status, opening_cash, expected_cash,
          actual_cash, cash_difference, total_sales, total_returns, sales_count, opened_at, closed_at, notes)

constexpr std::string_view kSessionSelect =
    "SELECT id, tenant_id, branch_id, cashier_id, account_id, status, opening_cash, expected_cash, actual_cash, "
    "cash_difference, total_sales, total_returns, sales_count, opened_at, closed_at, notes FROM pos_sessions";

// Status is not part of the condition, so the same read serves a session just opened and one just
// closed.
Result<PosSession> fetch_pos_session(db::Connection& conn, std::string_view tenant_id, std::string_view id) {
  return query_one<PosSession>(conn, std::string{kSessionSelect} + " WHERE id = ?1 AND tenant_id = ?2", id, tenant_id);
}

Result<PosSession> open_session(Database db, std::string tenant_id, std::string branch_id, std::string user_id,
                                std::string account_id, std::int64_t opening_cash, AuthSessionState auth) {
  // The amount is checked before the lock is taken, so a bad value is refused without waiting for
  // the database.
  TRY(money::check_stored(opening_cash));
  // The guard lives until the function returns, which keeps the open-session check and the insert
  // under one lock. From here on the tenant and user are taken from ctx, not from the arguments.
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, branch_id, {"pos"}));
  // One open session per cashier of the tenant, whatever the branch.
  if (TRY(db::has_row(conn, "SELECT 1 FROM pos_sessions WHERE tenant_id = ?1 AND cashier_id = ?2 AND status = 'open'",
                      ctx.tenant_id, ctx.user_id)))
    return fail("يوجد جلسة مفتوحة بالفعل لهذا المستخدم");
  if (!account_usable(conn, ctx.tenant_id, account_id))
    return fail("فشل فتح الجلسة: " + std::string{kAccountMissingOrInactive});
  const std::string id = new_uuid_v4();
  // ?6 is bound once and fills both opening_cash and expected_cash: opening with 20000 stores
  // 20000 in each.
  TRY(db::with_prefix("فشل فتح الجلسة: ",
                      db::execute(conn,
                                  "INSERT INTO pos_sessions (id, tenant_id, branch_id, cashier_id, account_id, "
                                  "opening_cash, expected_cash, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 'open')",
                                  id, ctx.tenant_id, branch_id, ctx.user_id, account_id, opening_cash)));
  after_change(conn, ctx, {.command = "open_session", .outbox = "pos_session_opened", .log_target = kSessionLog});
  // The row is read back because the insert leaves out columns the answer carries, such as
  // opened_at and the totals.
  return fetch_pos_session(conn, ctx.tenant_id, id);
}

// The two stored values that closing depends on: whether the session is still open and what the
// drawer should hold.
struct SessionCount {
  std::string status;
  std::int64_t expected_cash = 0;
};
VZ_RECORD(SessionCount, status, expected_cash)

// Any "pos" user of the tenant may close a session: the drawer is counted by whoever is there.
Result<PosSession> close_session(Database db, std::string tenant_id, std::string session_id, std::int64_t actual_cash,
                                 std::optional<std::string> notes, AuthSessionState auth) {
  TRY(money::check_stored(actual_cash));
  TRY(check_text(notes, TextKind::note, text_label_of("notes")));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"pos"}));
  auto stored =
      query_one<SessionCount>(conn, "SELECT status, expected_cash FROM pos_sessions WHERE id = ?1 AND tenant_id = ?2",
                              session_id, ctx.tenant_id);
  if (!stored) return fail(std::string{kSessionNotFound});
  // A second close is refused, so the first count and its closing time are not overwritten.
  if (stored->status != "open") return fail("الجلسة مغلقة بالفعل");
  // With 50000 expected and 49200 counted this is -800; 50300 counted gives 300. A subtraction
  // that fails ends the command before anything is written.
  const std::int64_t difference = TRY(money::sub(actual_cash, stored->expected_cash));
  // This is SQL text, so it is joined into the statement; bound as a parameter it would be stored
  // as a plain string.
  const std::string now{db::kNowSql};
  // expected_cash is left as it was, so the stored difference can still be recomputed from the
  // row. Notes are replaced by the argument, and a missing one writes null.
  TRY(db::execute(conn,
                  "UPDATE pos_sessions SET status = 'closed', actual_cash = ?3, cash_difference = ?4, closed_at = " +
                      now + ", notes = ?5, updated_at = " + now + " WHERE id = ?1 AND tenant_id = ?2",
                  session_id, ctx.tenant_id, actual_cash, difference, notes));
  after_change(conn, ctx, {.command = "close_session", .outbox = "pos_session_closed", .log_target = kSessionLog});
  return fetch_pos_session(conn, ctx.tenant_id, session_id);
}

// Looks in the given branch only, while open_session refuses across the whole tenant: a cashier
// whose session is open in another branch gets an empty answer here.
Result<std::optional<PosSession>> get_active_session(Database db, std::string tenant_id, std::string branch_id,
                                                     std::string user_id) {
  auto guard = TRY(db.lock());
  auto stmt = TRY(db::prepare_bound(*guard,
                                    std::string{kSessionSelect} +
                                        " WHERE tenant_id = ?1 AND branch_id = ?2 AND cashier_id = ?3 AND "
                                        "status = 'open' LIMIT 1",
                                    tenant_id, branch_id, user_id));
  // Having no open session is a normal answer, an empty optional, while a failing step is still
  // returned as an error.
  if (!TRY(stmt.step())) return std::optional<PosSession>{};
  return std::optional<PosSession>{TRY(read_row<PosSession>(stmt))};
}

// One line of the history list, with the cashier's name in place of the ids and without the
// expected cash.
struct SessionHistoryEntry {
  std::string id;
  std::string cashier_name;
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::int64_t sales_count = 0;
  std::int64_t total_sales = 0;
  // Summed from the returns rows when the list is read, not taken from the session's own
  // total_returns column.
  std::int64_t total_returns = 0;
  std::int64_t opening_cash = 0;
  std::optional<std::int64_t> actual_cash;
  std::optional<std::int64_t> cash_difference;
  std::string status;
};
VZ_RECORD(SessionHistoryEntry, id, cashier_name, opened_at, closed_at, sales_count, total_sales, total_returns,
          opening_cash, actual_cash, cash_difference, status)

// Bounds compare the stored text as it is: a bare date as dateTo admits nothing of that day, which
// is why the till sends "T23:59:59".
Result<std::vector<SessionHistoryEntry>> get_session_history(Database db, std::string tenant_id, std::string branch_id,
                                                             std::optional<std::string> cashier_id,
                                                             std::optional<std::string> date_from,
                                                             std::optional<std::string> date_to) {
  TRY(check_date_range(date_from, date_to));
  auto guard = TRY(db.lock());
  // Numbering starts at 3 because ?1 and ?2 are the tenant and the branch in the statement below.
  db::Filters filters{3};
  filters.add_text(" AND ps.cashier_id = ?", cashier_id);
  filters.add_text(" AND ps.opened_at >= ?", date_from);
  filters.add_text(" AND ps.opened_at <= ?", date_to);
  // The inner join drops a session whose cashier has no users row. A session without returns shows
  // 0, since SUM over no rows is null. The newest opening comes first, and the number of rows is
  // not limited.
  return query_filtered<SessionHistoryEntry>(
      *guard,
      "SELECT ps.id, u.full_name, ps.opened_at, ps.closed_at, ps.sales_count, ps.total_sales, "
      "COALESCE((SELECT SUM(r.total) FROM returns r WHERE r.session_id = ps.id), 0), ps.opening_cash, "
      "ps.actual_cash, ps.cash_difference, ps.status FROM pos_sessions ps JOIN users u ON u.id = ps.cashier_id "
      "WHERE ps.tenant_id = ?1 AND ps.branch_id = ?2" +
          filters.sql() + " ORDER BY ps.opened_at DESC",
      filters, tenant_id, branch_id);
}

}  // namespace

// The entries after each function follow the order of its parameters, so a changed signature needs
// the same change here. The quoted names are the argument names of the command; those given with
// opt go to optional parameters.
void register_pos_session_commands(Registry& r) {
  r.add("get_accounts", get_accounts, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"));
  r.add("open_session", open_session, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("userId"), arg<std::string>("accountId"), arg<std::int64_t>("openingCash"), auth_session());
  r.add("close_session", close_session, db(), arg<std::string>("tenantId"), arg<std::string>("sessionId"),
        arg<std::int64_t>("actualCash"), opt<std::string>("notes"), auth_session());
  r.add("get_active_session", get_active_session, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("userId"));
  r.add("get_session_history", get_session_history, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        opt<std::string>("cashierId"), opt<std::string>("dateFrom"), opt<std::string>("dateTo"));
}

}  // namespace vz::cmd
