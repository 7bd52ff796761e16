// Invoice sales: a sale outside any cash session whose every line names its batch, with an absolute
// tax, one payment into a named account and the rest on the customer's credit; and their list.
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/random.h"
#include "core/time.h"
#include "db/query.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "kit/after_change.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/numbers.h"
#include "kit/refusals.h"
#include "kit/stock.h"
#include "modules/parties/customers.h"
#include "modules/pos/pos_sale.h"
#include "modules/pos/pos_session_detail.h"

namespace vz::cmd {
namespace {

// Records a sale as one invoice and lists the invoices of a branch. create_invoice_sale refuses
// bad input first, then takes the write lock, checks the customer and the lines, and packs the
// outcome into an InvoiceRequest. record_invoice_sale writes from that request and the checked
// lines inside one transaction: the sale row first, then its lines, the customer's debt and the
// account income. The change is announced after the transaction, and the sale is read back for the
// reply. get_invoice_sales is a separate read that takes just the database lock.
constexpr const char* kLogTarget = "pos_invoice";

// Holds the sale as settled by create_invoice_sale: the tenant and cashier come from the checked
// context, not from the raw arguments.
struct InvoiceRequest {
  std::string tenant_id;
  std::string branch_id;
  std::string cashier_id;
  // Never an empty string: the command turns one into nullopt, so record_invoice_sale can test for
  // presence alone.
  std::optional<std::string> customer_id;
  std::string payment_method;
  std::int64_t amount_paid = 0;
  // Looked at only when some money is posted, so a sale with nothing paid up front does not depend
  // on it.
  std::string account_id;
  std::int64_t discount = 0;
  std::int64_t tax_amount = 0;
  std::optional<std::string> notes;
};

// Checks the lines in request order and returns them with the resolved name and the batch's cost
// added. The first bad line ends the whole sale, and nothing has been written by then.
Result<std::vector<CheckedLine>> check_invoice_lines(db::Connection& conn, std::string_view tenant_id,
                                                     const std::vector<SaleItemInput>& items, std::string_view today) {
  std::vector<CheckedLine> lines;
  // Quantities that earlier lines of this request claim from a batch. With lines of 6 and 5 from
  // the same batch, the second check is told that 6 are already spoken for; without this, each
  // line would be judged as if it were alone.
  std::vector<BatchTake> taken;
  for (const auto& item : items) {
    if (!item.batch_id || item.batch_id->empty()) return fail(std::string{kBatchNotFound});
    std::string name = product_display_name(conn, item.product_id);
    TRY(check_min_sale_price(conn, tenant_id, item.product_id, item.unit_price, name));
    const std::int64_t cost = TRY(check_sellable_batch(conn, tenant_id, item.product_id, *item.batch_id, item.quantity,
                                                       taken_from(taken, *item.batch_id), today, name));
    // Noted only after the line has passed, so a line is not counted against itself.
    note_taken(taken, *item.batch_id, item.quantity);
    lines.push_back(
        {item.product_id, *item.batch_id, std::move(name), item.quantity, item.unit_price, item.unit_cost, cost});
  }
  return lines;
}

// Must run inside the caller's transaction: the customer and account refusals come after the sale
// and its lines are inserted, and rely on the rollback to undo them.
Result<std::string> record_invoice_sale(db::Connection& conn, const InvoiceRequest& q,
                                        const std::vector<CheckedLine>& lines) {
  const std::string number = TRY(next_sequence_number(conn, q.tenant_id, "sale_number"));
  const std::string sale_id = new_uuid_v4();
  const std::int64_t subtotal = TRY(lines_subtotal(lines));
  // Stored as the form computes it: a discount beyond the rest never makes a negative total.
  const std::int64_t total =
      std::max<std::int64_t>(0, TRY(money::add(TRY(money::sub(subtotal, q.discount)), q.tax_amount)));
  TRY(money::check_stored(total));
  TRY(check_not_below_cost(lines, subtotal, q.discount));
  // Only cash gives change: 1000 paid in cash on a total of 950 stores 50, while the same bank
  // transfer stores 0.
  const std::int64_t change = q.payment_method == "cash" ? std::max<std::int64_t>(0, q.amount_paid - total) : 0;
  // The method "credit" wins over the amounts, so a credit sale with 300 of 950 paid is still
  // "credit". The other methods are judged by the amount alone, so a "partial" sale paid in full
  // becomes "paid".
  const std::string status = q.payment_method == "credit" ? "credit" : (q.amount_paid < total ? "partial" : "paid");
  TRY(db::with_prefix(
      "فشل إنشاء الفاتورة: ",
      db::execute(conn,
                  "INSERT INTO sales (id, tenant_id, branch_id, sale_number, sale_type, session_id, cashier_id, "
                  "customer_id, subtotal, discount, tax_amount, total, amount_paid, change_amount, payment_method, "
                  "payment_status, notes) VALUES (?1, ?2, ?3, ?4, 'invoice', NULL, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                  "?13, ?14, ?15)",
                  sale_id, q.tenant_id, q.branch_id, number, q.cashier_id, q.customer_id, subtotal, q.discount,
                  q.tax_amount, total, q.amount_paid, change, q.payment_method, status, q.notes)));
  // Shared by all lines; it carries the new sale's id, so the sale row has to be inserted before
  // them.
  const SaleLineWrite w{.tenant_id = q.tenant_id,
                        .branch_id = q.branch_id,
                        .sale_id = sale_id,
                        .user_id = q.cashier_id,
                        .item_error_prefix = "فشل إضافة صنف الفاتورة: "};
  for (const auto& l : lines) TRY(write_sale_line(conn, w, l));
  // Tests the computed status as well as the method, so a cash sale that is paid short also needs
  // a customer to carry the rest.
  if (q.payment_method == "credit" || status == "partial") {
    if (!q.customer_id) return fail("العميل مطلوب للدفع بالائتمان أو الدفع الجزئي");
    // For a total of 950 with 300 paid, 650 is charged. The floor at 0 keeps an overpaid credit
    // sale from charging a negative debt.
    const std::int64_t due = std::max<std::int64_t>(0, total - q.amount_paid);
    TRY(charge_customer_credit(conn, {.tenant_id = q.tenant_id, .customer_id = *q.customer_id}, due,
                               "تجاوز حد الائتمان: "));
  }
  // Only what the sale is worth reaches the account; an overpayment is change, not income.
  const std::int64_t posted = std::min(q.amount_paid, total);
  // With nothing posted, the account is neither checked nor touched.
  if (posted > 0) {
    if (!account_usable(conn, q.tenant_id, q.account_id)) return fail(std::string{kAccountMissingOrInactive});
    TRY(post_sale_income(conn, q.tenant_id, q.account_id, posted, sale_id, q.cashier_id));
  }
  return sale_id;
}

// Input checks that need no database come before the lock, so a malformed request is refused
// without taking it. The customer and line checks run under the lock, and the guard stays in scope
// until the reply is loaded, through the transaction as well.
Result<SaleDetail> create_invoice_sale(Database db, std::string tenant_id, std::string branch_id,
                                       std::string cashier_id, std::optional<std::string> customer_id,
                                       std::string payment_method, std::int64_t amount_paid, std::string account_id,
                                       std::int64_t discount, std::int64_t tax_amount, std::optional<std::string> notes,
                                       std::vector<SaleItemInput> items, AuthSessionState auth) {
  TRY(check_cart_items(items));
  TRY(check_text(notes, TextKind::note, text_label_of("notes")));
  // The kinds the sales table stores; any other would meet its check in the engine's words.
  if (payment_method != "cash" && payment_method != "bank_transfer" && payment_method != "credit" &&
      payment_method != "partial")
    return fail("طريقة الدفع غير صالحة");
  if (amount_paid < 0 || tax_amount < 0) return fail(std::string{kNegativeAmount});
  TRY(money::check_stored(amount_paid));
  TRY(money::check_stored(tax_amount));
  TRY(money::check_stored(discount));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, cashier_id, branch_id, {"pos"}));
  // An empty customer id counts as no customer, here and in the request below.
  if (customer_id && !customer_id->empty()) TRY(check_sale_customer(conn, ctx.tenant_id, customer_id));
  const auto lines = TRY(check_invoice_lines(conn, ctx.tenant_id, items, utc_today()));
  const InvoiceRequest q{.tenant_id = ctx.tenant_id,
                         .branch_id = branch_id,
                         .cashier_id = ctx.user_id,
                         .customer_id = customer_id && !customer_id->empty() ? customer_id : std::nullopt,
                         .payment_method = payment_method,
                         .amount_paid = amount_paid,
                         .account_id = account_id,
                         .discount = discount,
                         .tax_amount = tax_amount,
                         .notes = notes};
  // The lambda passes on the Result of record_invoice_sale, so a refusal inside it reaches the
  // transaction and then the caller.
  const std::string sale_id = TRY(db::in_transaction(conn, [&] { return record_invoice_sale(conn, q, lines); }));
  // Runs only once the transaction has succeeded, so a refused sale leaves no outbox entry.
  after_change(conn, ctx,
               {.command = "create_invoice_sale", .outbox = "invoice_sale_created", .log_target = kLogTarget});
  return load_sale_detail(conn, ctx.tenant_id, sale_id);
}

// The field order must follow the select list in get_invoice_sales, whose computed columns carry
// no names to match by.
struct InvoiceSaleRow {
  std::string id;
  std::string sale_number;
  std::optional<std::string> customer_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_name_ar;  // the page names the customer by its own rule
  std::string cashier_name;
  std::int64_t total = 0;
  std::int64_t tax_amount = 0;
  std::int64_t amount_paid = 0;
  // Computed by the query and not read from a column: a total of 950 with 300 paid gives 650.
  std::int64_t balance_due = 0;
  std::string payment_method;
  std::string payment_status;
  std::optional<std::string> notes;
  std::string created_at;
  // Counts sale lines, not units: one line of 12 pieces counts as 1.
  std::int64_t items_count = 0;
};
VZ_RECORD(InvoiceSaleRow, id, sale_number, customer_id, customer_name, customer_name_ar, cashier_name, total,
          tax_amount, amount_paid, balance_due, payment_method, payment_status, notes, created_at, items_count)

Result<std::vector<InvoiceSaleRow>> get_invoice_sales(Database db, std::string tenant_id, std::string branch_id,
                                                      std::optional<std::string> customer_id,
                                                      std::optional<std::string> payment_status,
                                                      std::optional<std::string> date_from,
                                                      std::optional<std::string> date_to) {
  // Refuses a bad date range before the lock is taken.
  TRY(check_date_range(date_from, date_to));
  auto guard = TRY(db.lock());
  // A filter that is null switches its own condition off. Both dates are inclusive and compare
  // whole days, so giving the same day twice keeps that entire day. The left joins keep invoices
  // without a customer or lines, and grouping by sale folds the joined lines into one row. Newest
  // come first, and anything past 500 rows is cut without notice.
  return query_all<InvoiceSaleRow>(
      *guard,
      "SELECT s.id, s.sale_number, s.customer_id, c.name, c.name_ar, u.full_name, s.total, s.tax_amount, "
      "s.amount_paid, "
      "s.total - s.amount_paid, s.payment_method, s.payment_status, s.notes, s.created_at, COUNT(si.id) "
      "FROM sales s JOIN users u ON u.id = s.cashier_id LEFT JOIN customers c ON c.id = s.customer_id "
      "LEFT JOIN sale_items si ON si.sale_id = s.id "
      "WHERE s.tenant_id = ?1 AND s.branch_id = ?2 AND s.sale_type = 'invoice' AND s.deleted_at IS NULL "
      "AND (?3 IS NULL OR s.customer_id = ?3) AND (?4 IS NULL OR s.payment_status = ?4) "
      "AND (?5 IS NULL OR DATE(s.created_at) >= ?5) AND (?6 IS NULL OR DATE(s.created_at) <= ?6) "
      "GROUP BY s.id ORDER BY s.created_at DESC LIMIT 500",
      tenant_id, branch_id, customer_id, payment_status, date_from, date_to);
}

}  // namespace

// The argument list of each command must stay in the order of its function's parameters, since
// several neighbours share a type and a swap would still compile.
void register_pos_invoice_commands(Registry& r) {
  r.add("create_invoice_sale", create_invoice_sale, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("cashierId"), opt<std::string>("customerId"), arg<std::string>("paymentMethod"),
        arg<std::int64_t>("amountPaid"), arg<std::string>("accountId"), arg<std::int64_t>("discount"),
        arg<std::int64_t>("taxAmount"), opt<std::string>("notes"), arg<std::vector<SaleItemInput>>("items"),
        auth_session());
  r.add("get_invoice_sales", get_invoice_sales, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        opt<std::string>("customerId"), opt<std::string>("paymentStatus"), opt<std::string>("dateFrom"),
        opt<std::string>("dateTo"));
}

}  // namespace vz::cmd
