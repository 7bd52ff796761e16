// Till reads of the point of sale, the cash sessions and their history, and the document numbers and
// payment accounts that every sale draws on.
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/random.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/guard.h"
#include "kit/ledger.h"
#include "modules/pos/pos_sale.h"

namespace vz::cmd {
namespace {

// One row of the accounts list. The SELECT in get_accounts names its columns in the same order as
// the VZ_RECORD line below, so a new field has to be added to the struct, the record and the query
// together.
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
  // The guard holds the database lock until the function returns, so the whole list is read under
  // one lock.
  auto guard = TRY(db.lock());
  return query_all<PosAccount>(
      *guard,
      "SELECT id, tenant_id, branch_id, name, name_ar, account_type, current_balance, is_default, is_active "
      "FROM accounts WHERE tenant_id = ?1 AND branch_id = ?2 AND deleted_at IS NULL AND is_active = 1 "
      "ORDER BY is_default DESC, name ASC",
      tenant_id, branch_id);
}

}  // namespace

// ---- document numbers, payment accounts, cash sessions ------------------------------------------

Result<std::string> next_sequence_number(db::Connection& conn, std::string_view tenant_id,
                                         std::string_view counter_name) {
  // The counter is raised before it is read, so the number returned is the new value and the row
  // always holds the last number handed out. A missing counter row makes this update touch nothing
  // and report no error; the read below is what notices it.
  TRY(db::execute(conn,
                  "UPDATE sequence_counters SET last_value = last_value + 1 WHERE tenant_id = ?1 AND counter_name = ?2",
                  tenant_id, counter_name));
  // This reads back the row just updated, on the same connection. The two statements belong
  // together: the caller must keep the connection locked so that no other increment falls between
  // them.
  auto stmt = TRY(db::prepare_bound(
      conn, "SELECT prefix, last_value FROM sequence_counters WHERE tenant_id = ?1 AND counter_name = ?2", tenant_id,
      counter_name));
  // No row means the tenant has no counter of this name. None is created here; the caller gets the
  // database's "no rows" text.
  if (!TRY(stmt.step())) return fail(std::string{db::kNoRows});
  const auto prefix = TRY(stmt.opt_text(0));
  std::string digits = std::to_string(TRY(stmt.i64(1)));
  // Pads to at least five digits: 42 has two digits, so three zeros go in front and it becomes
  // "00042". A number of five digits or more, such as 123456, stays whole. The size test also
  // keeps the unsigned subtraction from wrapping around.
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  // A null prefix counts as empty, leaving the digits alone. With prefix "S-" and value 42 the
  // result is "S-00042".
  return prefix.value_or("") + digits;
}

namespace {
// Both columns are nullable, so a method that exists without an account can be told apart from a
// method that was not found, and each gets its own message.
struct MethodRow {
  std::optional<std::string> account_id;
  std::optional<std::string> name;
};
VZ_RECORD(MethodRow, account_id, name)
}  // namespace

// Turns a payment method chosen at the till into the account its money goes to. It looks only at
// the method's own row; whether the linked account is still in use is a separate question, which
// account_usable answers.
Result<MethodAccount> resolve_payment_method_account(db::Connection& conn, std::string_view tenant_id,
                                                     std::string_view payment_method_id) {
  auto row = query_one<MethodRow>(conn,
                                  "SELECT account_id, name FROM payment_methods WHERE id = ?1 AND tenant_id = ?2 "
                                  "AND deleted_at IS NULL AND is_active = 1",
                                  payment_method_id, tenant_id);
  // A deleted, inactive or other tenant's method ends here just like an unknown id, and so does a
  // read that fails: the caller sees one message for all of them.
  if (!row) return fail("طريقة الدفع البنكية المختارة غير موجودة");
  // An empty string is treated like null, so a successful result always carries a non-empty
  // account id.
  if (!row->account_id || row->account_id->empty())
    return fail("طريقة الدفع البنكية لا تملك حساباً محدداً — يُرجى تعيين حساب بنكي لطريقة الدفع هذه");
  // The row is local and not used again, so its strings are moved out instead of copied.
  return MethodAccount{std::move(*row->account_id), std::move(row->name)};
}

// The account a session was opened on, as stored by open_session. The session's status is not part
// of the condition, so a closed session answers too.
Result<std::string> session_account_id(db::Connection& conn, std::string_view tenant_id, std::string_view session_id) {
  return db::query_one<std::string>(conn, "SELECT account_id FROM pos_sessions WHERE id = ?1 AND tenant_id = ?2",
                                    session_id, tenant_id);
}

// True only for a live, active account of this tenant. It returns a plain bool, so the caller
// supplies the message for a refusal.
bool account_usable(db::Connection& conn, std::string_view tenant_id, std::string_view account_id) {
  const auto usable = db::has_row(
      conn, "SELECT 1 FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL AND is_active = 1",
      account_id, tenant_id);
  // The first test asks whether the query ran, the second whether it found a row. A database error
  // therefore counts as "not usable", and the caller refuses instead of going on.
  return usable && *usable;
}

// The shared money step: read the account's balance, refuse a payout it cannot cover, then post
// the ledger entry. The check and the posting use the same balance figure, so the caller must hold
// the locked connection and let nothing else change the account in between.
Result<void> post_sale_money(db::Connection& conn, const SaleMoney& m) {
  const std::int64_t balance = TRY(read_account_balance(conn, m.tenant_id, m.account_id));
  // Only "out" is checked; incoming money passes whatever the balance is. Paying out the exact
  // balance is allowed: with 5000 in the account, 5000 goes through and leaves zero, while 5001 is
  // refused before anything is posted.
  if (m.direction == "out" && balance < m.amount)
    return fail("صندوق النقدية يحتوي على " + money::format(balance) + " ج.س فقط. لا يمكن إعادة " +
                money::format(m.amount) + " ج.س.");
  // The balance read above goes in as balance_before, so the entry continues from the very figure
  // that was checked.
  TRY(post_account_entry(conn, Posting{.tenant_id = m.tenant_id,
                                       .account_id = m.account_id,
                                       .transaction_type = m.transaction_type,
                                       .direction = m.direction,
                                       .amount = m.amount,
                                       .balance_before = balance,
                                       .reference_type = m.reference_type,
                                       .reference_id = m.reference_id,
                                       .created_by = m.user_id,
                                       .update = BalanceUpdate::absolute}));
  return {};
}

// Fixes the type, direction and reference kind for income from a sale. Since the direction is
// "in", the balance check in post_sale_money never refuses it, though reading the balance or
// posting can still fail.
Result<void> post_sale_income(db::Connection& conn, std::string_view tenant_id, std::string_view account_id,
                              std::int64_t amount, std::string_view sale_id, std::string_view user_id) {
  return post_sale_money(conn, {.tenant_id = tenant_id,
                                .account_id = account_id,
                                .transaction_type = "sale_income",
                                .direction = "in",
                                .amount = amount,
                                .reference_type = "sale",
                                .reference_id = sale_id,
                                .user_id = user_id});
}

namespace {

// Log target shared by the after_change calls of open_session and close_session.
constexpr const char* kSessionLog = "pos";

// A full pos_sessions row. The fields, the VZ_RECORD line and kSessionSelect keep one column
// order, and every read that returns a PosSession starts from that SELECT, so a change to one must
// be made in all three.
struct PosSession {
  std::string id;
  std::string tenant_id;
  std::string branch_id;
  std::string cashier_id;
  std::string account_id;
  std::string status;
  std::int64_t opening_cash = 0;
  // Starts equal to opening_cash when the session opens, and is the figure the counted cash is
  // compared with at closing.
  std::int64_t expected_cash = 0;
  // Not set by open_session; close_session stores the counted amount here.
  std::optional<std::int64_t> actual_cash;
  // Counted minus expected, so a shortage is negative: 9500 counted against 10000 expected gives
  // -500, and 10200 gives 200.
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

// Reads one session by id within the tenant. Both open_session and close_session end with it, so
// the caller receives the row as stored and not a copy assembled from the arguments.
Result<PosSession> fetch_pos_session(db::Connection& conn, std::string_view tenant_id, std::string_view id) {
  return query_one<PosSession>(conn, std::string{kSessionSelect} + " WHERE id = ?1 AND tenant_id = ?2", id, tenant_id);
}

// Opens a cash session for a cashier on one account. The refusals come first, the single INSERT
// next, and the change is announced only once that INSERT has succeeded.
Result<PosSession> open_session(Database db, std::string tenant_id, std::string branch_id, std::string user_id,
                                std::string account_id, std::int64_t opening_cash, AuthSessionState auth) {
  // The amount's range is checked before the lock is taken, so a bad value is turned away without
  // holding up other users of the database.
  TRY(money::check_stored(opening_cash));
  // From here on the tenant and user come from ctx and not from the arguments. guard looks unused
  // but must stay in scope, because it keeps the connection locked from the open-session check
  // through the INSERT; otherwise two calls could both find no open session.
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, branch_id, {"pos"}));
  // One open session per cashier of the tenant, whatever the branch.
  if (TRY(db::has_row(conn, "SELECT 1 FROM pos_sessions WHERE tenant_id = ?1 AND cashier_id = ?2 AND status = 'open'",
                      ctx.tenant_id, ctx.user_id)))
    return fail("يوجد جلسة مفتوحة بالفعل لهذا المستخدم");
  // Checked before the INSERT so that a missing, deleted or inactive account gives a clear message
  // and leaves no session behind.
  if (!account_usable(conn, ctx.tenant_id, account_id))
    return fail("فشل فتح الجلسة: " + std::string{kAccountMissingOrInactive});
  // The id is made here and not by the database, so the final read can find the new row by it.
  const std::string id = new_uuid_v4();
  // ?6 is used twice, so an opening float of 20000 is stored as both opening_cash and
  // expected_cash. Columns not named here, opened_at among them, are left to the table's
  // definition.
  TRY(db::with_prefix("فشل فتح الجلسة: ",
                      db::execute(conn,
                                  "INSERT INTO pos_sessions (id, tenant_id, branch_id, cashier_id, account_id, "
                                  "opening_cash, expected_cash, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 'open')",
                                  id, ctx.tenant_id, branch_id, ctx.user_id, account_id, opening_cash)));
  after_change(conn, ctx, {.command = "open_session", .outbox = "pos_session_opened", .log_target = kSessionLog});
  // Reading the row back picks up the values the INSERT did not supply, such as opened_at.
  return fetch_pos_session(conn, ctx.tenant_id, id);
}

// The two columns close_session needs for its decision: the status to refuse a second close, and
// the expected cash to compute the difference.
struct SessionCount {
  std::string status;
  std::int64_t expected_cash = 0;
};
VZ_RECORD(SessionCount, status, expected_cash)

// Any "pos" user of the tenant may close a session: the drawer is counted by whoever is there.
Result<PosSession> close_session(Database db, std::string tenant_id, std::string session_id, std::int64_t actual_cash,
                                 std::optional<std::string> notes, AuthSessionState auth) {
  TRY(money::check_stored(actual_cash));
  // This command takes no user or branch argument, so both are passed empty, and the tenant used
  // below is the one in ctx.
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"pos"}));
  auto stored =
      query_one<SessionCount>(conn, "SELECT status, expected_cash FROM pos_sessions WHERE id = ?1 AND tenant_id = ?2",
                              session_id, ctx.tenant_id);
  // A failed read gives the same "not found" message as an unknown id or another tenant's session.
  if (!stored) return fail(std::string{kSessionNotFound});
  // Without this test a second close would overwrite the counted cash, the difference and the
  // closing time of a session already settled.
  if (stored->status != "open") return fail("الجلسة مغلقة بالفعل");
  // money::sub returns a Result, so a difference that cannot be represented ends the command here,
  // before the session is changed.
  const std::int64_t difference = TRY(money::sub(actual_cash, stored->expected_cash));
  // This is SQL text spliced into the statement for the database to evaluate, not a bound value;
  // bound as a parameter it would be stored as literal text.
  const std::string now{db::kNowSql};
  // The status and the count are written in one UPDATE, so a session is never closed without its
  // figures. notes is replaced outright, and leaving it out stores null over an earlier note.
  // expected_cash is not touched, so the difference can still be retraced.
  TRY(db::execute(conn,
                  "UPDATE pos_sessions SET status = 'closed', actual_cash = ?3, cash_difference = ?4, closed_at = " +
                      now + ", notes = ?5, updated_at = " + now + " WHERE id = ?1 AND tenant_id = ?2",
                  session_id, ctx.tenant_id, actual_cash, difference, notes));
  after_change(conn, ctx, {.command = "close_session", .outbox = "pos_session_closed", .log_target = kSessionLog});
  return fetch_pos_session(conn, ctx.tenant_id, session_id);
}

// Finds the cashier's open session in the given branch. open_session looks across all branches of
// the tenant, so a cashier with a session open in branch A gets an empty answer here for branch B,
// yet cannot open a second one there.
Result<std::optional<PosSession>> get_active_session(Database db, std::string tenant_id, std::string branch_id,
                                                     std::string user_id) {
  auto guard = TRY(db.lock());
  auto stmt = TRY(db::prepare_bound(*guard,
                                    std::string{kSessionSelect} +
                                        " WHERE tenant_id = ?1 AND branch_id = ?2 AND cashier_id = ?3 AND "
                                        "status = 'open' LIMIT 1",
                                    tenant_id, branch_id, user_id));
  // Having no open session is a normal answer, returned as a success holding an empty optional;
  // only a database problem is a failure.
  if (!TRY(stmt.step())) return std::optional<PosSession>{};
  return std::optional<PosSession>{TRY(read_row<PosSession>(stmt))};
}

// One line of the session history. The cashier's name comes from the users table, and the rest
// comes from the session row except total_returns.
struct SessionHistoryEntry {
  std::string id;
  std::string cashier_name;
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::int64_t sales_count = 0;
  std::int64_t total_sales = 0;
  // Summed from the returns table when the history is read, not taken from the column of the same
  // name in pos_sessions, which PosSession carries.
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
  auto guard = TRY(db.lock());
  // ?1 and ?2 are already taken by the tenant and the branch, so the optional filters number their
  // parameters from 3.
  db::Filters filters{3};
  filters.add_text(" AND ps.cashier_id = ?", cashier_id);
  filters.add_text(" AND ps.opened_at >= ?", date_from);
  filters.add_text(" AND ps.opened_at <= ?", date_to);
  // SUM over no rows is null in SQL, so COALESCE turns a session without returns into 0. The join
  // to users is an inner one: a session whose cashier row no longer exists drops out of the list.
  // Open sessions are included, with closed_at and the count still null.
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

// The argument descriptors line up by position with each function's parameters, and many
// neighbours are strings, so two swapped names would still compile. Only the commands that write
// take auth_session(), which they hand to lock_writer.
void register_pos_commands(Registry& r) {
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

// ---- till search and substitutes -----------------------------------------------------------------
//
// What the cashier finds by typing or scanning: sellable products with the batches the till offers.
// The offered batches are every active, stocked batch, expired dates included and undated first; the
// sale decides later which of them it may really draw from, so a batch listed here can be refused.

#include "core/text.h"
#include "modules/catalogue/product_search.h"

namespace vz::cmd {
namespace {

// A batch as the till shows it. The fields follow the column order of the SELECT in
// PosBatches::prepare.
struct PosBatch {
  std::string batch_id;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
  // Always above zero here, since the batch query leaves out empty batches.
  std::int64_t quantity_current = 0;
  std::int64_t unit_cost = 0;
  std::optional<std::string> location_name;  // null when the location row is gone
};
VZ_RECORD(PosBatch, batch_id, batch_number, expiry_date, quantity_current, unit_cost, location_name)

struct PosProduct {
  // Filled from the products table's id column, the first in the shared column list; the names
  // differ, so the order of the columns is what has to match.
  std::string product_id;
  std::string product_name;
  std::optional<std::string> product_name_ar;
  std::optional<std::string> barcode;
  std::int64_t sale_price = 0;
  std::string unit;
  bool is_prescription = false;
  std::vector<PosBatch> batches;  // may be empty: being in stock is not a condition
};
// batches comes last because the shared column list has no column for it: the product queries fill
// the seven fields before it, and attach_batches fills this one afterwards.
VZ_RECORD(PosProduct, product_id, product_name, product_name_ar, barcode, sale_price, unit, is_prescription, batches)

constexpr int kPosSearchLimit = 20;

// The seven product columns in PosProduct's order, for every statement that reads one.
#define VZ_POS_PRODUCT_COLUMNS "id, trade_name, trade_name_ar, barcode, sale_price, unit, is_prescription"

// The batch statement, prepared once per command and run per product.
class PosBatches {
 public:
  // A factory and not a public constructor, so that a failed prepare can be returned as a Result
  // and no object exists without a usable statement.
  static Result<PosBatches> prepare(db::Connection& conn) {
    // The LEFT JOIN keeps a batch whose storage location row is gone. SQLite sorts nulls first in
    // ascending order, which puts undated batches at the top; creation time and then id settle
    // equal dates, so the order stays the same between calls.
    return PosBatches{TRY(
        conn.prepare("SELECT b.id, b.batch_number, b.expiry_date, b.quantity_current, b.unit_cost, l.name "
                     "FROM batches b LEFT JOIN storage_locations l ON l.id = b.location_id "
                     "WHERE b.product_id = ?1 AND b.tenant_id = ?2 AND b.status = 'active' AND b.quantity_current > 0 "
                     "AND b.deleted_at IS NULL ORDER BY b.expiry_date ASC, b.created_at ASC, b.id ASC"))};
  }
  // A row that cannot be read is left out; a failing step ends the list.
  Result<std::vector<PosBatch>> load(std::string_view tenant_id, std::string_view product_id) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this has
    // to come before bind_all on every run after the first.
    TRY(stmt_.reset());
    // The SQL has the product as ?1 and the tenant as ?2, the reverse of this method's parameters.
    // Both are text, so a swap would compile and simply find no batches.
    TRY(stmt_.bind_all(product_id, tenant_id));
    return collect_rows<PosBatch>(stmt_);
  }

 private:
  explicit PosBatches(db::Statement s) : stmt_(std::move(s)) {}
  // Prepared on the caller's connection, so this object should live no longer than the lock on
  // that connection; attach_batches keeps it as a local.
  db::Statement stmt_;
};

// Fills in the batches of products already read, in place, for both the search and the
// substitutes. The caller must still hold the database lock.
Result<void> attach_batches(db::Connection& conn, std::string_view tenant_id, std::vector<PosProduct>& products) {
  // With no products there is nothing to look up, so the statement is not even prepared.
  if (products.empty()) return {};
  auto batches = TRY(PosBatches::prepare(conn));
  // The statement runs once per product, so a full search page of 20 products means 20 runs. If
  // one load returns a failure, the whole command fails instead of showing that product as out of
  // stock.
  for (auto& p : products) p.batches = TRY(batches.load(tenant_id, p.product_id));
  return {};
}

// The search index says which products match; the plain statement answers whatever the index
// declines, with the same rows and order: by name, then by row, the way the index sorts ties.
Result<std::vector<PosProduct>> matching_products(db::Connection& conn, const std::string& tenant_id,
                                                  const std::string& query) {
  // The outcome has three forms: a failure, a success without a list (the index declined), and a
  // success with a list, which may be empty. The barcode must equal the whole query, while the
  // three name fields are searched for its text.
  const auto hits = find_products(conn, {.tenant_id = tenant_id,
                                         .text = query,
                                         .fields = kTradeName | kTradeNameAr | kGenericName,
                                         .barcode_equals = query,
                                         .is_active = true,
                                         .limit = static_cast<std::size_t>(kPosSearchLimit)});
  // A failed index search is handled like a declined one, so the cashier still gets an answer. In
  // the LIKE search "para" becomes "%para%", matching anywhere in a name, while the barcode is
  // compared with the query as typed.
  if (!hits || !*hits)
    return query_all<PosProduct>(
        conn,
        "SELECT " VZ_POS_PRODUCT_COLUMNS
        " FROM products WHERE tenant_id = ?1 AND deleted_at IS NULL AND is_active = 1 "
        "AND (barcode = ?2 OR trade_name LIKE ?3 OR trade_name_ar LIKE ?3 OR generic_name LIKE ?3) "
        "ORDER BY trade_name ASC, rowid ASC LIMIT ?4",
        tenant_id, query, "%" + query + "%", kPosSearchLimit);
  // An empty list is a real answer, meaning nothing matches, so it does not go on to the slower
  // LIKE search.
  if ((*hits)->empty()) return std::vector<PosProduct>{};
  // The row ids travel as one JSON array in a single bound parameter, so the SQL text is the same
  // for any number of hits. Hits on rows 12 and 7 give "[12,7]".
  std::string rowids = "[";
  for (const auto& h : **hits) {
    // A size above 1 means something already follows the opening bracket, so the first id gets no
    // comma before it.
    if (rowids.size() > 1) rowids += ',';
    rowids += std::to_string(h.rowid);
  }
  // IN does not keep the order of the array, so the query below sorts again by name and row. It
  // needs no LIMIT, because the index search was already capped at kPosSearchLimit.
  rowids += ']';
  // The unary + keeps the planner on the rowids rather than on the tenant index.
  return query_all<PosProduct>(conn,
                               "SELECT " VZ_POS_PRODUCT_COLUMNS
                               " FROM products WHERE rowid IN (SELECT value FROM json_each(?1)) AND +tenant_id = ?2 "
                               "AND deleted_at IS NULL AND is_active = 1 ORDER BY trade_name ASC, rowid ASC",
                               rowids, tenant_id);
}

// The query is used as sent: its spaces count, and "%" or "_" in it are wildcards, as the cashier
// may type them.
Result<std::vector<PosProduct>> search_products_pos(Database db, std::string tenant_id, std::string /*branch_id*/,
                                                    std::string query) {
  // Trimming is used only for this test; the search gets the query untouched. Without the test an
  // empty query would become "%%" in the LIKE search and match any product that has a name.
  if (trim(query).empty()) return std::vector<PosProduct>{};
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  // Products and their batches are read under the same lock, so a sale made through this database
  // handle cannot slip in between the two steps.
  auto products = TRY(matching_products(conn, tenant_id, query));
  TRY(attach_batches(conn, tenant_id, products));
  return products;
}

// Links count in both directions. A linked product that is gone, inactive or another tenant's is
// skipped; the asked product's own state is not looked at.
Result<std::vector<PosProduct>> get_pos_substitutes(Database db, std::string tenant_id, std::string /*branch_id*/,
                                                    std::string product_id) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  // UNION also removes duplicates: if A lists B and B lists A, asking for A yields B once. UNION
  // ALL would show it twice.
  auto link_stmt = TRY(db::prepare_bound(conn,
                                         "SELECT substitute_id FROM product_substitutes WHERE tenant_id = ?1 AND "
                                         "product_id = ?2 UNION SELECT product_id FROM product_substitutes "
                                         "WHERE tenant_id = ?1 AND substitute_id = ?2",
                                         tenant_id, product_id));
  std::vector<std::string> linked;
  // The ids are all collected before any product is read. A failing step ends the loop just as the
  // last row does, keeping the ids read so far.
  for (;;) {
    auto more = link_stmt.step();
    if (!more || !*more) break;
    // An id that cannot be read is left out and the loop goes on to the next link.
    if (auto id = link_stmt.text(0)) linked.push_back(std::move(*id));
  }
  std::vector<PosProduct> out;
  for (const auto& id : linked) {
    // Each id is looked up under the same conditions the search uses, live, active and of this
    // tenant, so a substitute offered here is also one the search could find.
    auto p = query_one<PosProduct>(conn,
                                   "SELECT " VZ_POS_PRODUCT_COLUMNS
                                   " FROM products WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL "
                                   "AND is_active = 1 LIMIT 1",
                                   id, tenant_id);
    // The results keep the order in which the links were read; unlike the search, they are not
    // sorted by name.
    if (p) out.push_back(std::move(*p));
  }
  TRY(attach_batches(conn, tenant_id, out));
  return out;
}

#undef VZ_POS_PRODUCT_COLUMNS

}  // namespace

// Both commands declare branchId because the handlers have a parameter in that position, but the
// handlers leave it unnamed and unused: the products and batches found are those of the whole
// tenant.
void register_pos_search_commands(Registry& r) {
  r.add("search_products_pos", search_products_pos, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("query"));
  r.add("get_pos_substitutes", get_pos_substitutes, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("productId"));
}

}  // namespace vz::cmd
