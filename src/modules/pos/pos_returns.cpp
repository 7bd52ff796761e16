// Customer returns against a live sale: each line gives back at most what is still returnable of
// its sale line, the stock goes back into the sale line's batch, and the refund leaves the drawer,
// the branch's bank account, or (for a credit sale) only the customer's debt.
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
#include "kit/numbers.h"
#include "modules/parties/customers.h"
#include "modules/pos/pos_sale.h"
#include "modules/pos/pos_session_detail.h"

namespace vz::cmd {
namespace {

// Takes goods back against a sale and reverses their stock and money. create_return checks the
// request, takes the write lock, finds the sale, and has check_returnable tie the lines to what
// was sold. The resulting ReturnRequest goes to record_return, which in one transaction writes the
// return and its lines, restocks, adjusts the session and the customer's debt, and posts the
// refund. The new return is then read back for the reply. Two reads complete the set: a sale
// looked up by its number, and the returns of one session.
constexpr const char* kLogTarget = "pos_returns";

// One requested line. The product and batch are not taken on trust: both must equal those stored
// on the sale line.
struct ReturnItemInput {
  std::string sale_item_id;
  std::string product_id;
  std::string batch_id;
  std::int64_t quantity = 0;
  // What the caller wants refunded per unit; it may be below the sale's price, and anything above
  // is cut down to it.
  std::int64_t unit_price = 0;
};
VZ_RECORD(ReturnItemInput, sale_item_id, product_id, batch_id, quantity, unit_price)

struct ReturnItemDetail {
  // Field order follows the select list in load_return_detail.
  std::string id;
  std::string product_id;
  std::string product_name;
  std::string batch_id;
  std::int64_t quantity = 0;
  std::int64_t unit_price = 0;
  std::int64_t subtotal = 0;
};
VZ_RECORD(ReturnItemDetail, id, product_id, product_name, batch_id, quantity, unit_price, subtotal)

struct ReturnDetail {
  std::string id;
  std::string return_number;
  std::optional<std::string> sale_id;
  std::string sale_number;
  std::string return_type;
  std::int64_t total = 0;
  std::string refund_method;
  std::string status;
  std::optional<std::string> reason;
  std::vector<ReturnItemDetail> items;
  std::string created_at;
};
VZ_RECORD(ReturnDetail, id, return_number, sale_id, sale_number, return_type, total, refund_method, status, reason,
          items, created_at)

struct SessionReturn {
  std::string id;
  std::string return_number;
  std::string sale_number;
  std::string return_type;
  std::int64_t total = 0;
  std::string refund_method;
  std::string created_at;
};
VZ_RECORD(SessionReturn, id, return_number, sale_number, return_type, total, refund_method, created_at)

struct ReturnedSale {
  std::string sale_number;
  // Decides where the refund goes: "credit" moves only debt, whatever method the request names.
  std::string payment_method;
  std::optional<std::string> customer_id;
};
VZ_RECORD(ReturnedSale, sale_number, payment_method, customer_id)

struct SoldLine {
  // Compared with the requested sale, so a line of another sale cannot be returned under this one.
  std::string sale_id;
  std::string product_id;
  std::string batch_id;
  std::int64_t quantity = 0;
  std::int64_t unit_price = 0;
  // Units given back by earlier recorned returns of this sale line, summed by the query.
  std::int64_t returned = 0;
};
VZ_RECORD(SoldLine, sale_id, product_id, batch_id, quantity, unit_price, returned)

struct ReturnRequest {
  std::string tenant_id;
  std::string branch_id;
  std::string sale_id;
  // When present, the session's totals are adjusted and a cash refund leaves that session's
  // account.
  std::optional<std::string> session_id;
  std::string return_type;
  std::string refund_method;  // "none" for a credit sale: only the debt moves
  std::optional<std::string> reason;
  std::string user_id;
  std::optional<std::string> credit_customer;  // the customer whose debt falls
  std::vector<ReturnItemInput> lines;          // prices already capped at the sale line's
};

// Checks that need no database. An empty list is refused, as is a quantity below 1, which would
// otherwise turn a return into a further removal of stock; a price of 0 is allowed.
Result<void> check_input(const std::vector<ReturnItemInput>& items) {
  if (items.empty()) return fail("يجب إضافة صنف واحد على الأقل للمرتجع");
  for (const auto& i : items) {
    if (i.quantity < 1) return fail(std::string{kQuantityBelowOne});
    if (i.unit_price < 0) return fail(std::string{kNegativeAmount});
    TRY(money::check_stored(i.unit_price));
  }
  return {};
}

// Ties each line to its sale line (same sale, product and batch), caps its price at the sale's and
// refuses more than is left after earlier returns and the earlier lines of this request.
Result<std::vector<ReturnItemInput>> check_returnable(db::Connection& conn, std::string_view tenant_id,
                                                      std::string_view sale_id, std::vector<ReturnItemInput> items) {
  std::vector<BatchTake> asked;  // per sale line, reusing the take ledger
  for (auto& item : items) {
    // The sum over no earlier returns is NULL in SQL, so COALESCE turns it into 0 for a first
    // return.
    auto sold = query_one<SoldLine>(conn,
                                    "SELECT si.sale_id, si.product_id, si.batch_id, si.quantity, si.unit_price, "
                                    "COALESCE((SELECT SUM(ri.quantity) FROM return_items ri JOIN returns r ON "
                                    "r.id = ri.return_id WHERE ri.sale_item_id = si.id), 0) FROM sale_items si "
                                    "WHERE si.id = ?1 AND si.tenant_id = ?2",
                                    item.sale_item_id, tenant_id);
    // A missing sale line and one that differs in sale, product or batch get the same refusal. The
    // missing case is tested first because the other tests read the row.
    if (!sold || sold->sale_id != sale_id || sold->product_id != item.product_id || sold->batch_id != item.batch_id)
      return fail("صنف البيع غير موجود");
    // Counts earlier returns and this request together. If 10 were sold, 4 came back before and a
    // previous line here asks for 3, then 3 are left and a line asking for 4 is refused.
    const std::int64_t left = sold->quantity - sold->returned - taken_from(asked, item.sale_item_id);
    if (item.quantity > left)
      return fail("الكمية المرتجعة (" + std::to_string(item.quantity) + ") أكبر من المتاح (" + std::to_string(left) +
                  ")");
    // Keyed by sale line and not by batch, so two sale lines that drew on the same batch keep
    // separate allowances.
    note_taken(asked, item.sale_item_id, item.quantity);
    // Sold at 500 and requested at 600 gives 500; requested at 400 stays 400. The change is made
    // in the list that is returned, so later totals use the capped price.
    item.unit_price = std::min(item.unit_price, sold->unit_price);
  }
  return items;
}

// Writes one return line and puts its quantity back into stock. The stock movement refers to the
// return by id, and an error from either step is passed up to end the whole return.
Result<void> restore_line(db::Connection& conn, const ReturnRequest& q, std::string_view return_id,
                          const ReturnItemInput& line) {
  // Multiplied with a checked helper, so a product that cannot be represented ends the return
  // before this line is inserted.
  const std::int64_t subtotal = TRY(money::mul(line.quantity, line.unit_price));
  TRY(db::with_prefix(
      "فشل إضافة صنف المرتجع: ",
      db::execute(conn,
                  "INSERT INTO return_items (id, tenant_id, return_id, sale_item_id, product_id, "
                  "batch_id, quantity, unit_price, subtotal) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                  new_uuid_v4(), q.tenant_id, return_id, line.sale_item_id, line.product_id, line.batch_id,
                  line.quantity, line.unit_price, subtotal)));
  return restock_batch(conn,
                       {.tenant_id = q.tenant_id,
                        .branch_id = q.branch_id,
                        .user_id = q.user_id,
                        .movement_type = "customer_return",
                        .reference_type = "return",
                        .reference_id = return_id},
                       line.product_id, line.batch_id, line.quantity);
}

// The account a refund leaves; absent when no money moves.
Result<std::optional<std::string>> refund_account(db::Connection& conn, const ReturnRequest& q) {
  // Picks the first matching active account of the branch by name, so the choice is stable when
  // several match. The condition is joined into the SQL text, so pass only literals written in
  // this function, never request data.
  const auto first_of_branch = [&](std::string_view condition) {
    return db::query_one<std::string>(conn,
                                      "SELECT id FROM accounts WHERE tenant_id = ?1 AND branch_id = ?2 AND " +
                                          std::string{condition} +
                                          " AND is_active = 1 AND deleted_at IS NULL ORDER BY name LIMIT 1",
                                      q.tenant_id, q.branch_id);
  };
  // Cash leaves the session's own account when there is a session, otherwise the branch's default
  // account. If that lookup fails, the return fails with it.
  if (q.refund_method == "cash") {
    if (q.session_id) return std::optional<std::string>{TRY(session_account_id(conn, q.tenant_id, *q.session_id))};
    return std::optional<std::string>{TRY(first_of_branch("is_default = 1"))};
  }
  if (q.refund_method == "bank_transfer") {
    // A bank account of the branch comes first. The session's account is tried only when there is
    // none, and with neither the refund is refused.
    if (auto bank = first_of_branch("account_type = 'bank'")) return std::optional<std::string>{std::move(*bank)};
    if (q.session_id)
      if (auto drawer = session_account_id(conn, q.tenant_id, *q.session_id))
        return std::optional<std::string>{*drawer};
    return fail("لا يوجد حساب بنكي نشط لتسجيل الاسترداد البنكي");
  }
  // Reached by "none" and by every method other than the two above; the caller then posts nothing.
  return std::optional<std::string>{};
}

// Needs lines already checked and capped, and a surrounding transaction: the refund account is
// looked up last, so a missing one is found when the return, stock and session have already been
// changed.
Result<std::string> record_return(db::Connection& conn, const ReturnRequest& q) {
  const std::string number = TRY(next_sequence_number(conn, q.tenant_id, "return_number"));
  const std::string id = new_uuid_v4();
  // Summed from the capped lines. The insert below uses this one value for both subtotal and
  // total.
  const std::int64_t total = TRY(lines_subtotal(q.lines));
  TRY(db::with_prefix(
      "فشل إنشاء المرتجع: ",
      db::execute(conn,
                  "INSERT INTO returns (id, tenant_id, branch_id, return_number, sale_id, session_id, "
                  "return_type, subtotal, total, refund_method, reason, created_by) VALUES (?1, ?2, ?3, "
                  "?4, ?5, ?6, ?7, ?8, ?8, ?9, ?10, ?11)",
                  id, q.tenant_id, q.branch_id, number, q.sale_id, q.session_id, q.return_type, total, q.refund_method,
                  q.reason, q.user_id)));
  for (const auto& l : q.lines) TRY(restore_line(conn, q, id, l));
  // A return of 200 adds 200 to the session's returns and takes 200 off its sales. Expected cash
  // falls by 200 only for a cash refund, and by 0 for other methods. The condition on status
  // limits the update to an open session.
  if (q.session_id)
    TRY(db::execute(conn,
                    "UPDATE pos_sessions SET total_returns = total_returns + ?3, total_sales = total_sales - ?3, "
                    "expected_cash = expected_cash - ?4, updated_at = " +
                        std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2 AND status = 'open'",
                    *q.session_id, q.tenant_id, total, q.refund_method == "cash" ? total : 0));
  // The debt falls by the full return total. The refund method is "none" in this case, so no
  // account is found below and the customer is not also paid out.
  if (q.credit_customer)
    TRY(lower_customer_balance(conn, {.tenant_id = q.tenant_id, .customer_id = *q.credit_customer}, total));
  const auto account = TRY(refund_account(conn, q));
  // A return made up of zero-priced lines has a total of 0 and posts no money, though its stock
  // has still gone back.
  if (account && !account->empty() && total > 0)
    TRY(post_sale_money(conn, {.tenant_id = q.tenant_id,
                               .account_id = *account,
                               .transaction_type = "customer_refund",
                               .direction = "out",
                               .amount = total,
                               .reference_type = "return",
                               .reference_id = id,
                               .user_id = q.user_id}));
  return id;
}

// The stored head of a return; the sale's id and number are not read again, as the caller already
// has them.
struct StoredReturn {
  std::string return_number;
  std::string return_type;
  std::int64_t total = 0;
  std::string refund_method;
  std::string status;
  std::optional<std::string> reason;
  std::string created_at;
};
VZ_RECORD(StoredReturn, return_number, return_type, total, refund_method, status, reason, created_at)

Result<ReturnDetail> load_return_detail(db::Connection& conn, std::string_view tenant_id, std::string_view id,
                                        std::string_view sale_id, std::string_view sale_number) {
  // Read back because status and creation time are not among the values record_return inserts.
  auto head = TRY(query_one<StoredReturn>(conn,
                                          "SELECT return_number, return_type, total, refund_method, status, reason, "
                                          "created_at FROM returns WHERE id = ?1 AND tenant_id = ?2",
                                          id, tenant_id));
  // Ordering by rowid gives the lines in the order they were inserted, which is the order of the
  // request. The product name comes from the product table, not from the return line.
  auto items = TRY(query_all<ReturnItemDetail>(
      conn,
      "SELECT ri.id, ri.product_id, p.trade_name, ri.batch_id, ri.quantity, ri.unit_price, ri.subtotal FROM "
      "return_items ri JOIN products p ON p.id = ri.product_id WHERE ri.return_id = ?1 AND ri.tenant_id = ?2 "
      "ORDER BY ri.rowid",
      id, tenant_id));
  return ReturnDetail{.id = std::string{id},
                      .return_number = std::move(head.return_number),
                      .sale_id = std::string{sale_id},
                      .sale_number = std::string{sale_number},
                      .return_type = std::move(head.return_type),
                      .total = head.total,
                      .refund_method = std::move(head.refund_method),
                      .status = std::move(head.status),
                      .reason = std::move(head.reason),
                      .items = std::move(items),
                      .created_at = std::move(head.created_at)};
}

// The returnable quantities are read under the same lock that covers the write, so the figures
// checked are the ones the transaction works from.
Result<ReturnDetail> create_return(Database db, std::string tenant_id, std::string branch_id, std::string sale_id,
                                   std::optional<std::string> session_id, std::string return_type,
                                   std::string refund_method, std::optional<std::string> reason,
                                   std::vector<ReturnItemInput> items, std::string created_by, AuthSessionState auth) {
  TRY(check_input(items));
  TRY(check_text(reason, TextKind::note, text_label_of("reason")));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, created_by, branch_id, {"pos", "pos.returns"}));
  // Deleted sales are filtered out, so they get the same refusal as an unknown id.
  auto sale = query_one<ReturnedSale>(conn,
                                      "SELECT sale_number, payment_method, customer_id FROM sales WHERE id = ?1 AND "
                                      "tenant_id = ?2 AND deleted_at IS NULL",
                                      sale_id, ctx.tenant_id);
  if (!sale) return fail(std::string{kSaleNotFound});
  auto lines = TRY(check_returnable(conn, ctx.tenant_id, sale_id, std::move(items)));
  // A credit sale was never paid: its return only lowers what the customer owes.
  const bool credit = sale->payment_method == "credit";
  // For a credit sale, a request for "cash" is stored as "none" and the sale's customer is set for
  // the debt reduction. For other sales the requested method stands and no debt is touched.
  const ReturnRequest q{.tenant_id = ctx.tenant_id,
                        .branch_id = branch_id,
                        .sale_id = sale_id,
                        .session_id = session_id,
                        .return_type = return_type,
                        .refund_method = credit ? "none" : refund_method,
                        .reason = reason,
                        .user_id = ctx.user_id,
                        .credit_customer = credit ? sale->customer_id : std::nullopt,
                        .lines = std::move(lines)};
  const std::string id = TRY(db::in_transaction(conn, [&] { return record_return(conn, q); }));
  // Comes after the transaction, so the audit note and outbox entry describe a return that was
  // really recorded.
  after_change(conn, ctx,
               {.command = "create_return",
                .audit = AuditNote{.action = "create", .entity = "return", .id = id},
                .outbox = "return_created",
                .log_target = kLogTarget});
  return load_return_detail(conn, ctx.tenant_id, id, sale_id, sale->sale_number);
}

// Resolves the printed number to an id within the tenant, then loads the sale by the same path as
// a new invoice's reply. The guard is held across both reads.
Result<SaleDetail> get_sale_by_number(Database db, std::string tenant_id, std::string sale_number) {
  auto guard = TRY(db.lock());
  auto id = db::query_one<std::string>(
      *guard, "SELECT id FROM sales WHERE tenant_id = ?1 AND sale_number = ?2 AND deleted_at IS NULL LIMIT 1",
      tenant_id, sale_number);
  if (!id) return fail(std::string{kSaleNotFound});
  return load_sale_detail(*guard, tenant_id, *id);
}

// Lists one session's returns from oldest to newest. The sale number comes from a subquery and not
// a join, so the sales table cannot drop or repeat a return.
Result<std::vector<SessionReturn>> get_session_returns(Database db, std::string tenant_id, std::string session_id) {
  auto guard = TRY(db.lock());
  return query_all<SessionReturn>(
      *guard,
      "SELECT r.id, r.return_number, (SELECT s.sale_number FROM sales s WHERE s.id = r.sale_id), r.return_type, "
      "r.total, r.refund_method, r.created_at FROM returns r WHERE r.tenant_id = ?1 AND r.session_id = ?2 "
      "ORDER BY r.created_at ASC",
      tenant_id, session_id);
}

}  // namespace

// The bindings follow the parameter order of each function. Session and reason are the optional
// ones for a return; without a session, cash is refunded from the branch's default account.
void register_pos_return_commands(Registry& r) {
  r.add("create_return", create_return, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("saleId"), opt<std::string>("sessionId"), arg<std::string>("returnType"),
        arg<std::string>("refundMethod"), opt<std::string>("reason"), arg<std::vector<ReturnItemInput>>("items"),
        arg<std::string>("createdBy"), auth_session());
  r.add("get_sale_by_number", get_sale_by_number, db(), arg<std::string>("tenantId"), arg<std::string>("saleNumber"));
  r.add("get_session_returns", get_session_returns, db(), arg<std::string>("tenantId"), arg<std::string>("sessionId"));
}

}  // namespace vz::cmd
