// Purchase returns: part of a confirmed invoice sent back to its supplier in one step, and the
// lookup of who bought from a batch.
//
// Money of a return of value T: the supplier gives back at most what was paid on the invoice (P, its
// payments less earlier refunds), and only into a named account: R = min(P, T). The rest, C = T − R,
// is a credit note that settles the invoice, so it counts towards amount_paid. The confirmed return
// row itself is the credit note; supplier_payments holds only money that moved.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/checks.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/ledger.h"
#include "kit/refusals.h"
#include "kit/stock.h"
#include "modules/purchasing/purchases.h"
#include "modules/stock/warehouse.h"

namespace vz::cmd {
namespace {

// Records a return against a confirmed invoice and lists the sales made from a batch. The return
// command checks the request, takes the writer lock and hands over to record_purchase_return,
// which does everything in one transaction: stock leaves each batch, the return and its lines are
// inserted, the invoice's paid figure is settled, and a refund is posted to the account. A failure
// at a later step therefore also undoes the stock already moved. The audit note and outbox entry
// follow only after the commit.
constexpr const char* kLogTarget = "purchases_returns";

// Names a batch, not a product: product and cost are taken from the stored batch, so the caller
// cannot set the value of the return.
struct PurchaseReturnItemData {
  std::string batch_id;
  std::int64_t quantity = 0;
  std::optional<std::string> reason;
};
VZ_RECORD(PurchaseReturnItemData, batch_id, quantity, reason)

struct CreatePurchaseReturnData {
  std::string return_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::optional<std::string> account_id;  // absent or "": no refund
  std::vector<PurchaseReturnItemData> items;
};
VZ_RECORD(CreatePurchaseReturnData, return_date, reason, notes, account_id, items)

struct BatchSale {
  std::string sale_id;
  std::string sale_number;
  std::string sale_date;
  // Customer id and name are both empty for a sale made without a customer.
  std::optional<std::string> customer_id;
  std::optional<std::string> customer_name;
  std::int64_t quantity = 0;
  std::int64_t unit_price = 0;
  std::int64_t subtotal = 0;
};
VZ_RECORD(BatchSale, sale_id, sale_number, sale_date, customer_id, customer_name, quantity, unit_price, subtotal)

struct ReturnBatch {
  std::string product_id;
  std::int64_t quantity_current = 0;
  std::int64_t unit_cost = 0;
  // Empty when the batch is linked to no invoice; such a batch fails the ownership check in
  // record_purchase_return.
  std::optional<std::string> supplier_invoice_id;
};
VZ_RECORD(ReturnBatch, product_id, quantity_current, unit_cost, supplier_invoice_id)

// What the supplier still holds of the money paid on the invoice.
Result<std::int64_t> money_paid_on_invoice(db::Connection& conn, std::string_view tenant_id,
                                           std::string_view invoice_id) {
  // SUM over no rows is NULL, and NULL would swallow the whole subtraction, hence COALESCE on both
  // sides. Payments of 200 and 300 with an earlier refund of 150 give 350. Credit notes are not
  // subtracted, because they post no account transaction. The inner join finds refunds by the
  // return id that record_purchase_return stores as reference_id.
  return db::query_one<std::int64_t>(
      conn,
      "SELECT COALESCE((SELECT SUM(amount) FROM supplier_payments WHERE invoice_id = ?1 AND tenant_id = ?2), 0) - "
      "COALESCE((SELECT SUM(t.amount) FROM account_transactions t JOIN supplier_returns r ON r.id = t.reference_id "
      "WHERE t.reference_type = 'supplier_return' AND t.transaction_type = 'supplier_return' AND t.tenant_id = ?2 "
      "AND r.invoice_id = ?1 AND r.tenant_id = ?2), 0)",
      invoice_id, tenant_id);
}

// Needs the writer lock held by its caller, since it reads the invoice and the paid money before
// its transaction begins and relies on both until the commit.
Result<std::string> record_purchase_return(db::Connection& conn, const SessionContext& ctx, std::string_view invoice_id,
                                           const CreatePurchaseReturnData& data) {
  const auto inv = TRY(read_invoice_state(conn, ctx.tenant_id, invoice_id));
  if (inv.status != "confirmed") return fail("مرتجع المشتريات مسموح فقط للفواتير المؤكدة");
  const bool refunding = data.account_id && !data.account_id->empty();
  // Without an account there is no refund to limit, so the query is skipped and the whole value
  // becomes credit.
  const std::int64_t paid = refunding ? TRY(money_paid_on_invoice(conn, ctx.tenant_id, invoice_id)) : 0;

  auto tx = TRY(db::Transaction::begin(conn));
  std::vector<SupplierReturnLine> lines;
  std::int64_t total = 0;
  StockWriter stock{conn};
  // Each line reads its batch after the lines before it: two lines on one batch share its stock.
  for (const auto& item : data.items) {
    if (item.quantity < 1) return fail(std::string{kQuantityBelowOne});
    // Runs on the connection that holds the open transaction, so it sees the stock already taken
    // by earlier lines. With 10 in a batch, lines of 6 and 5 fail at the second, which finds only
    // 4, and the first is undone with it.
    auto batch = query_one<ReturnBatch>(conn,
                                        "SELECT product_id, quantity_current, unit_cost, supplier_invoice_id FROM "
                                        "batches WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                                        item.batch_id, ctx.tenant_id);
    if (!batch) return fail(std::string{kBatchNotFound});
    // An empty optional is unequal to any id, so a batch without an invoice is refused here too.
    if (batch->supplier_invoice_id != invoice_id) return fail("الدفعة لا تنتمي لهذه الفاتورة");
    if (batch->quantity_current < item.quantity)
      return fail(return_above_stock(item.quantity, batch->quantity_current));
    // The delta is negative because goods leave the branch. Returning 10 of 10 leaves the batch
    // "returned"; returning 4 of 10 leaves it "active". The movement refers to the invoice, as the
    // return row gets its id only after this loop.
    TRY(stock.apply(StockChange{.tenant_id = ctx.tenant_id,
                                .batch_id = item.batch_id,
                                .branch_id = inv.branch_id,
                                .user_id = ctx.user_id,
                                .movement_type = "supplier_return",
                                .delta = -item.quantity,
                                .status_at_zero = "returned",
                                .status_above_zero = "active",
                                .reference_type = "supplier_return",
                                .reference_id = invoice_id,
                                .notes = item.reason}));
    // Valued at the cost held on the batch; the invoice's discount and tax do not enter.
    const auto line_total = TRY(money::mul(item.quantity, batch->unit_cost));
    total = TRY(money::add(total, line_total));
    lines.push_back({batch->product_id, item.batch_id, item.quantity, batch->unit_cost, line_total, item.reason});
  }
  // Checked before the total is written to the return or used to settle the invoice.
  TRY(money::check_stored(total));

  // Born confirmed: nobody confirms it later, so confirmed_by and confirmed_at stay empty.
  const std::string return_id = TRY(insert_supplier_return(conn, {.number_prefix = "PRET-",
                                                                  .tenant_id = ctx.tenant_id,
                                                                  .supplier_id = inv.supplier_id,
                                                                  .invoice_id = invoice_id,
                                                                  .branch_id = inv.branch_id,
                                                                  .return_date = data.return_date,
                                                                  .total = total,
                                                                  .status = "confirmed",
                                                                  .reason = data.reason,
                                                                  .notes = data.notes,
                                                                  .created_by = ctx.user_id,
                                                                  .lines = lines}));

  // The clamp also turns a negative paid figure into 0. For a return of 300 with 200 paid, the
  // refund is 200 and the credit 100; with 500 paid, the refund is 300 and the credit 0.
  const std::int64_t refund = refunding ? std::clamp<std::int64_t>(paid, 0, total) : 0;
  const std::int64_t credit = total - refund;
  // Only the credit is added; the refunded part leaves amount_paid as it was. In the first case
  // above it goes from 200 to 300, and without an account from 200 to 500.
  const std::int64_t settled = TRY(money::add(inv.amount_paid, credit));
  // The order of the cases matters: for an invoice with total 0 and nothing settled, the first
  // case wins and the status is "unpaid", although 0 also reaches the total.
  TRY(db::execute(conn,
                  "UPDATE supplier_invoices SET amount_paid = ?3, payment_status = CASE WHEN ?3 <= 0 THEN 'unpaid' "
                  "WHEN ?3 >= total THEN 'paid' ELSE 'partial' END, updated_at = " +
                      std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2",
                  invoice_id, ctx.tenant_id, settled));
  if (refund > 0) {
    // The balance is read just before the posting, which records it as balance_before. If the
    // account is missing or inactive, the return ends here and the stock changes go back with it.
    const std::int64_t balance =
        TRY(read_active_account_balance(conn, ctx.tenant_id, *data.account_id, kAccountMissingOrInactive));
    // The type, reference type and return id must stay as they are: money_paid_on_invoice finds
    // earlier refunds by exactly these values, and a refund it missed could be paid out again by
    // the next return.
    TRY(post_account_entry(conn, Posting{.tenant_id = ctx.tenant_id,
                                         .account_id = *data.account_id,
                                         .transaction_type = "supplier_return",
                                         .direction = "in",
                                         .amount = refund,
                                         .balance_before = balance,
                                         .reference_type = "supplier_return",
                                         .reference_id = return_id,
                                         .description = "مرتجع مشتريات",
                                         .created_by = ctx.user_id,
                                         .update = BalanceUpdate::relative}));
  }
  TRY(tx.commit());
  return return_id;
}

Result<std::string> create_purchase_return(Database db, std::string tenant_id, std::string invoice_id,
                                           std::string user_id, CreatePurchaseReturnData data, AuthSessionState auth) {
  // Without this check an empty list would pass through the loop and leave a confirmed return of
  // value 0.
  if (data.items.empty()) return fail("يجب اختيار صنف واحد على الأقل للإرجاع");
  TRY(check_date(data.return_date, kReturnDateField));
  TRY(check_record_texts(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"purchases"}));
  // Once this succeeds the return is committed, so nothing after it can undo the stock or money
  // moves.
  const std::string return_id = TRY(record_purchase_return(conn, ctx, invoice_id, data));
  // The audit entry's changes are the reason exactly as typed.
  std::optional<std::string> changes = data.reason;
  after_change(
      conn,
      {.command = "create_purchase_return",
       .tenant = ctx.tenant_id,
       .actor = ctx.user_id,
       .audit =
           AuditNote{.action = "return", .entity = "purchase_invoice", .id = invoice_id, .changes = std::move(changes)},
       .outbox = "purchase_returned",
       .log_target = kLogTarget});
  return return_id;
}

// Lines of live sales only, newest sale first; a customer return does not lower the sold quantity.
Result<std::vector<BatchSale>> get_batch_sales(Database db, std::string tenant_id, std::string batch_id) {
  auto guard = TRY(db.lock());
  // The left join keeps sales that have no customer. Columns fill BatchSale by position, so the
  // sale's created_at becomes sale_date. A sale with two lines from the batch appears twice, the
  // later line first.
  return query_all<BatchSale>(*guard,
                              "SELECT s.id, s.sale_number, s.created_at, s.customer_id, c.name, si.quantity, "
                              "si.unit_price, si.subtotal FROM sale_items si JOIN sales s ON s.id = si.sale_id "
                              "LEFT JOIN customers c ON c.id = s.customer_id WHERE si.tenant_id = ?1 AND "
                              "si.batch_id = ?2 AND s.deleted_at IS NULL ORDER BY s.created_at DESC, si.rowid DESC",
                              tenant_id, batch_id);
}

}  // namespace

void register_purchase_return_commands(Registry& r) {
  // Argument order follows the function's parameters; the session comes from auth_session, not
  // from a named argument.
  r.add("create_purchase_return", create_purchase_return, db(), arg<std::string>("tenantId"),
        arg<std::string>("invoiceId"), arg<std::string>("userId"), arg<CreatePurchaseReturnData>("data"),
        auth_session());
  r.add("get_batch_sales", get_batch_sales, db(), arg<std::string>("tenantId"), arg<std::string>("batchId"));
}

}  // namespace vz::cmd
