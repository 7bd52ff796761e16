// Voiding a sale of today while its session is open: the sale is soft-deleted and everything it
// moved goes back in one transaction (stock, its own postings, the customer's debt, the session).
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/money.h"
#include "core/random.h"
#include "core/time.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "modules/parties/customers.h"
#include "modules/pos/pos_sale.h"

namespace vz::cmd {
namespace {

// Reverses a sale in two stages. void_sale does the refusing: the sale must be live, dated today
// in UTC, in an open session if it has one, and free of completed returns. record_sale_void does
// the writing, inside one transaction, with restore_stock for each line and pay_back for the
// money. The ids and the sale row travel between them in a VoidContext, so amounts come from the
// row as read before it was marked deleted. after_change is called only once the transaction has
// succeeded.
constexpr const char* kLogTarget = "pos_void";

struct VoidedSale {
  // Empty for a sale made outside a cash session; both the open-session check and the session
  // counters are then skipped.
  std::optional<std::string> session_id;
  // The first ten characters of created_at, as in "2025-03-10" from "2025-03-10 14:05:00", ready
  // to compare with utc_today().
  std::string sale_date;
  std::int64_t total = 0;
  std::int64_t amount_paid = 0;
  std::optional<std::string> customer_id;
  std::string branch_id;
};
// Keep this order equal to the column order of the select in void_sale: the date there is a substr
// without an alias, so nothing ties it to sale_date by name.
VZ_RECORD(VoidedSale, session_id, sale_date, total, amount_paid, customer_id, branch_id)

struct SoldLine {
  std::string batch_id;
  std::string product_id;
  std::int64_t quantity = 0;
};
VZ_RECORD(SoldLine, batch_id, product_id, quantity)

struct Income {
  std::string account_id;
  std::int64_t amount = 0;
};
VZ_RECORD(Income, account_id, amount)

struct VoidContext {
  // Views and a reference, not copies: void_sale owns the strings and the sale row and must keep
  // them alive until the transaction ends.
  std::string_view tenant_id;
  std::string_view user_id;
  std::string_view sale_id;
  const VoidedSale& sale;
};

// Goods return to the batch they were sold from and under the branch of the sale, whichever branch
// the cashier is working in now.
Result<void> restore_stock(db::Connection& conn, const VoidContext& v, const SoldLine& line) {
  return restock_batch(conn,
                       {.tenant_id = v.tenant_id,
                        .branch_id = v.sale.branch_id,
                        .user_id = v.user_id,
                        .movement_type = "void_sale",
                        .reference_type = "sale_void",
                        .reference_id = v.sale_id},
                       line.product_id, line.batch_id, line.quantity);
}

// The money goes back out of the very accounts the sale's postings put it in, so a payment method
// remapped since the sale drains nothing else.
Result<void> pay_back(db::Connection& conn, const VoidContext& v) {
  const auto incomes = TRY(query_all<Income>(conn,
                                             "SELECT account_id, amount FROM account_transactions WHERE tenant_id = ?1 "
                                             "AND reference_type = 'sale' AND reference_id = ?2 AND "
                                             "transaction_type = 'sale_income' ORDER BY rowid",
                                             v.tenant_id, v.sale_id));
  // One "out" posting per income: a sale that put 3000 in one account and 2000 in another gives
  // two postings of those amounts. A sale with no income posts nothing and still succeeds.
  for (const auto& in : incomes)
    TRY(post_sale_money(conn, {.tenant_id = v.tenant_id,
                               .account_id = in.account_id,
                               .transaction_type = "sale_void",
                               .direction = "out",
                               .amount = in.amount,
                               .reference_type = "sale_void",
                               .reference_id = v.sale_id,
                               .user_id = v.user_id}));
  return {};
}

// Call it only inside a transaction: it opens none itself, and an error halfway would otherwise
// leave the sale deleted with its stock or money not yet returned.
Result<void> record_sale_void(db::Connection& conn, const VoidContext& v, const std::optional<std::string>& reason,
                              const std::vector<SoldLine>& lines) {
  // SQL text joined into the statements, not a bound value.
  const std::string now{db::kNowSql};
  TRY(db::execute(conn,
                  "UPDATE sales SET deleted_at = " + now + ", updated_at = " + now +
                      ", void_reason = ?3 WHERE id = ?1 AND tenant_id = ?2",
                  v.sale_id, v.tenant_id, reason));
  for (const auto& l : lines) TRY(restore_stock(conn, v, l));
  TRY(pay_back(conn, v));
  // What the sale added to the customer's debt. With a total of 10000 and 7000 paid, 3000 is taken
  // off; with 12000 paid the difference is negative, max makes it 0 and the balance is left alone.
  const std::int64_t owed = std::max<std::int64_t>(0, v.sale.total - v.sale.amount_paid);
  if (v.sale.customer_id && owed > 0)
    TRY(lower_customer_balance(conn, {.tenant_id = v.tenant_id, .customer_id = *v.sale.customer_id}, owed));
  if (v.sale.session_id) {
    // Only cash counts towards expected_cash. SUM over no rows is NULL, so COALESCE gives 0 for a
    // sale without a cash payment.
    const std::int64_t cash = TRY(db::query_one<std::int64_t>(
        conn,
        "SELECT COALESCE(SUM(amount), 0) FROM sale_payments WHERE sale_id = ?1 AND tenant_id = ?2 AND "
        "payment_method = 'cash'",
        v.sale_id, v.tenant_id));
    // total_sales falls by the whole total, expected_cash by the cash part alone: a sale of 10000
    // with 4000 in cash lowers them by 10000 and 4000.
    TRY(db::execute(conn,
                    "UPDATE pos_sessions SET total_sales = total_sales - ?3, sales_count = sales_count - 1, "
                    "expected_cash = expected_cash - ?4, updated_at = " +
                        now + " WHERE id = ?1 AND tenant_id = ?2",
                    *v.sale.session_id, v.tenant_id, v.sale.total, cash));
  }
  return {};
}

Result<void> void_sale(Database db, std::string tenant_id, std::string sale_id, std::string cashier_id,
                       std::optional<std::string> void_reason, AuthSessionState auth) {
  TRY(check_text(void_reason, TextKind::note, text_label_of("reason")));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, cashier_id, "", {"pos"}));
  // The deleted_at filter makes a second void of the same sale stop here, before stock or money
  // could go back twice.
  auto sale = query_one<VoidedSale>(conn,
                                    "SELECT session_id, substr(created_at, 1, 10), total, amount_paid, customer_id, "
                                    "branch_id FROM sales WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                                    sale_id, ctx.tenant_id);
  if (!sale) return fail("عملية البيع غير موجودة");
  // The day is the UTC one, not the shop's: a sale at 23:50 UTC can no longer be voided at 00:10
  // UTC.
  if (sale->sale_date != utc_today()) return fail("لا يمكن إلغاء عملية بيع من يوم سابق");
  if (sale->session_id) {
    auto status = db::query_one<std::string>(conn, "SELECT status FROM pos_sessions WHERE id = ?1 AND tenant_id = ?2",
                                             *sale->session_id, ctx.tenant_id);
    if (!status) return fail(std::string{kSessionNotFound});
    if (*status != "open") return fail("لا يمكن إلغاء بيع بعد إغلاق الجلسة");
  }
  // A full reversal would put returned stock back and refund returned money a second time.
  if (TRY(db::has_row(conn, "SELECT 1 FROM returns WHERE sale_id = ?1 AND tenant_id = ?2 AND status = 'completed'",
                      sale_id, ctx.tenant_id)))
    return fail("لا يمكن إلغاء عملية بيع عليها مرتجعات");
  const auto lines = TRY(query_all<SoldLine>(
      conn,
      "SELECT batch_id, product_id, quantity FROM sale_items WHERE sale_id = ?1 AND tenant_id = ?2 ORDER BY rowid",
      sale_id, ctx.tenant_id));
  const VoidContext v{.tenant_id = ctx.tenant_id, .user_id = ctx.user_id, .sale_id = sale_id, .sale = *sale};
  // The lambda captures by reference, which holds because it runs before this call returns.
  TRY(db::in_transaction(conn, [&] { return record_sale_void(conn, v, void_reason, lines); }));
  // The entry's changes are the reason as the cashier typed it (none without one).
  after_change(conn, ctx,
               {.command = "void_sale",
                .audit = AuditNote{.action = "void", .entity = "sale", .id = sale_id, .changes = void_reason},
                .outbox = "sale_voided",
                .deletion = SyncDeletion{.branch_id = sale->branch_id, .table = "pos_sales", .id = sale_id},
                .log_target = kLogTarget});
  return {};
}

}  // namespace

void register_pos_void_commands(Registry& r) {
  // The argument list follows the parameter order of void_sale; three of them are plain strings,
  // so a swap would still compile.
  r.add("void_sale", void_sale, db(), arg<std::string>("tenantId"), arg<std::string>("saleId"),
        arg<std::string>("cashierId"), opt<std::string>("voidReason"), auth_session());
}

}  // namespace vz::cmd
