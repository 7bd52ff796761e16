// The moves of a purchase invoice out of its state: confirmation (its lines received into new
// batches, the supplier optionally paid at once), cancellation, deletion of a draft, and the way back
// from confirmed to draft.
//
// Stock leaves a cancelled or reverted invoice only while its batches hold exactly what receiving
// and transfers put there: once a batch has been sold from, disposed, returned or counted, taking the
// invoice back would either lose that history or revive stock that is gone, so it is refused.
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/random.h"
#include "core/time.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/ledger.h"
#include "kit/refusals.h"
#include "kit/stock.h"
#include "modules/parties/suppliers.h"
#include "modules/pos/pos_sale.h"
#include "modules/purchasing/purchases.h"
#include "modules/stock/warehouse.h"

namespace vz::cmd {
namespace {

// Moves purchase invoices between draft, confirmed and cancelled, and keeps stock, payments and
// instalments in step. Each command takes the writer lock, reads the invoice state, refuses what
// does not fit, writes, and then calls after_change. Confirmation stamps each new batch with the
// invoice id; cancellation and the way back to draft find the stock again through that id, first
// with require_untouched_stock, then with withdraw_invoice_stock inside their transaction. The
// small helpers open no transaction of their own, so they can join the caller's.
constexpr const char* kLogTarget = "purchases";

struct ConfirmPaymentData {
  // Once checked, this text is also stored as the invoice's payment_status, which is_paid reads
  // later; a new mode has to be added in both places.
  std::string payment_mode;  // "paid", "partial" or "unpaid"
  std::optional<std::string> account_id;
  std::optional<std::string> payment_method;
  std::optional<std::string> payment_date;
  // Under "paid" the invoice's own total is used instead, so a differing amount from the caller
  // has no effect.
  std::optional<std::int64_t> amount_paid;  // read only under "partial"
  std::optional<std::string> notes;
};
VZ_RECORD(ConfirmPaymentData, payment_mode, account_id, payment_method, payment_date, amount_paid, notes)

struct InvoiceBatchRow {
  std::string id;
  std::string product_id;
  // Its negative becomes the delta that takes the batch to 0.
  std::int64_t quantity_current = 0;
};
VZ_RECORD(InvoiceBatchRow, id, product_id, quantity_current)

bool non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

// The location that receives the lines: a given one must be the tenant's and live (an inactive one
// is allowed: the user chose it); else the first active live location of the invoice's branch.
Result<std::string> receiving_location(db::Connection& conn, std::string_view tenant_id, std::string_view branch_id,
                                       const std::optional<std::string>& location_id) {
  if (location_id) {
    TRY(require_live_location(conn, tenant_id, *location_id));
    return *location_id;
  }
  // "First" means the lowest rowid, so the same location is picked each time while the branch's
  // locations stay unchanged.
  auto id = db::query_one<std::string>(conn,
                                       "SELECT id FROM storage_locations WHERE tenant_id = ?1 AND branch_id = ?2 AND "
                                       "is_active = 1 AND deleted_at IS NULL ORDER BY rowid LIMIT 1",
                                       tenant_id, branch_id);
  if (!id) return fail("لا يوجد موقع تخزين نشط");
  return id;
}

// Every line reaches stock with a real expiry date after today: a batch already expired on arrival
// would be counted as stock the till can never sell. Lines without a date pass.
Result<void> check_receivable(db::Connection& conn, const std::vector<PurchaseItemInput>& lines,
                              std::string_view today) {
  for (const auto& l : lines) {
    if (!l.expiry_date) continue;
    // Has to come before the comparison below, which orders dates as text and is right only for
    // zero-padded year-month-day.
    TRY(check_date(*l.expiry_date, kExpiryDateField));
    // Today itself is refused: with today "2025-03-10", a line dated "2025-03-10" fails and one
    // dated "2025-03-11" passes.
    if (*l.expiry_date <= today)
      return fail("لا يمكن استلام دفعة منتهية الصلاحية: " + product_display_name(conn, l.product_id));
  }
  return {};
}

// Everything that can be refused from the input, the draft, its lines and the account balance is
// checked before the transaction begins. Inside it come the batches, then the invoice row, then
// the payment, because the payment builds on the amount_paid that the invoice update resets.
Result<PurchaseInvoiceDetail> confirm_purchase_with_payment(Database db, std::string tenant_id, std::string invoice_id,
                                                            std::string user_id, std::optional<std::string> location_id,
                                                            ConfirmPaymentData pay, AuthSessionState auth) {
  TRY(check_date(pay.payment_date, kPaymentDateField));
  TRY(check_record_texts(pay));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "main-branch", {"purchases"}));
  const bool paying = pay.payment_mode == "paid" || pay.payment_mode == "partial";
  if (paying) {
    // An empty string counts as missing here, so a blank form field is refused like an absent one.
    if (!non_empty(pay.account_id)) return fail("يجب تحديد الحساب عند الدفع");
    if (!non_empty(pay.payment_method)) return fail("يجب تحديد طريقة الدفع");
  } else if (pay.payment_mode != "unpaid") {
    return fail("وضع الدفع غير صالح");
  }

  const auto head = TRY(read_invoice_state(conn, ctx.tenant_id, invoice_id));
  // Also stops a repeated confirmation: after the first one the status is 'confirmed', so the
  // lines cannot be received twice.
  if (head.status != "draft") return fail("لا يمكن تأكيد فاتورة ليست مسودة");
  // The fixed order decides the order in which batches are created and, for a product on several
  // lines, which line sets its prices last.
  const auto lines = TRY(query_all<PurchaseItemInput>(conn,
                                                      "SELECT product_id, batch_number, expiry_date, quantity, "
                                                      "unit_cost, sale_price FROM supplier_invoice_items WHERE "
                                                      "invoice_id = ?1 AND tenant_id = ?2 ORDER BY created_at, rowid",
                                                      invoice_id, ctx.tenant_id));
  if (lines.empty()) return fail("لا يمكن تأكيد فاتورة بدون أصناف");
  // A draft stored before today's value rules must meet them before it reaches stock.
  TRY(purchase_totals(lines, head.discount, head.tax_amount));
  TRY(check_receivable(conn, lines, utc_today()));
  const std::string location = TRY(receiving_location(conn, ctx.tenant_id, head.branch_id, location_id));

  // For a total of 50000, "paid" gives 50000, "partial" accepts 1 to 49999, and "unpaid" stays at
  // 0.
  std::int64_t amount = 0;
  if (pay.payment_mode == "paid") amount = head.total;
  if (pay.payment_mode == "partial") {
    // A missing amount becomes 0 and so falls into the refusal on the next line.
    amount = pay.amount_paid.value_or(0);
    if (amount < 1) return fail("مبلغ الدفعة الجزئية يجب أن يكون أكبر من صفر");
    // An amount equal to the total has to be sent as "paid"; that way a 'partial' status means
    // something was still owed at confirmation.
    if (amount >= head.total) return fail("الدفعة الجزئية يجب أن تكون أقل من إجمالي الفاتورة");
  }
  if (paying) {
    // Checked before any write, and still true when the payment is posted, since the writer lock
    // is held from here to there.
    TRY(require_account_covers(conn, ctx.tenant_id, *pay.account_id, amount));
  }

  {
    // A TRY that fails before commit() leaves this block without committing, so no batch, price or
    // payment stays behind from a half-received invoice.
    auto tx = TRY(db::Transaction::begin(conn));
    // Lines are never merged: each becomes its own batch with its own receive movement.
    StockWriter stock{conn};
    for (const auto& l : lines) {
      const std::string batch_id = new_uuid_v4();
      // The batch is born empty and the receive brings it from 0 to the line's quantity, so the
      // movement is journalled by the one stock routine like every other change.
      TRY(db::with_prefix("فشل إنشاء الدفعة: ",
                          db::execute(conn, kInsertEmptyBatchSql, batch_id, ctx.tenant_id, l.product_id, invoice_id,
                                      location, l.batch_number, l.expiry_date, l.quantity, l.unit_cost)));
      // The type has to stay one that require_untouched_stock lets through; under another name the
      // invoice's own receipt would block its later cancellation.
      TRY(db::with_prefix("فشل تسجيل حركة المخزون: ", stock.apply(StockChange{.tenant_id = ctx.tenant_id,
                                                                              .batch_id = batch_id,
                                                                              .branch_id = head.branch_id,
                                                                              .user_id = ctx.user_id,
                                                                              .movement_type = "receive",
                                                                              .delta = l.quantity,
                                                                              .reference_type = "supplier_invoice",
                                                                              .reference_id = invoice_id})));
      // A line sale price of 0 keeps the product's current one. Two lines of one product with
      // costs 400 then 450 and sale prices 600 then 0 leave a last purchase price of 450 and a
      // sale price of 600.
      TRY(db::execute(conn,
                      "UPDATE products SET last_purchase_price = ?3, sale_price = CASE WHEN ?4 > 0 THEN ?4 ELSE "
                      "sale_price END, updated_at = " +
                          std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2",
                      l.product_id, ctx.tenant_id, l.unit_cost, l.sale_price));
    }
    // amount_paid starts at 0 even for a paid invoice, as the posting below adds to it: writing
    // 50000 here and posting 50000 would show 100000. payment_status is set here in any case, so a
    // "paid" invoice of total 0 is marked paid without a posting.
    TRY(db::execute(conn,
                    "UPDATE supplier_invoices SET status = 'confirmed', confirmed_at = " + std::string{db::kNowSql} +
                        ", confirmed_by = ?3, amount_paid = 0, payment_status = ?4, updated_at = " +
                        std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2",
                    invoice_id, ctx.tenant_id, ctx.user_id, pay.payment_mode));
    // The posting raises amount_paid once; nothing to post for an invoice of total 0.
    if (paying && amount > 0)
      TRY(post_supplier_payment(
          conn, {.tenant_id = ctx.tenant_id,
                 .supplier_id = head.supplier_id,
                 .invoice_id = invoice_id,
                 .amount = amount,
                 .account_id = *pay.account_id,
                 .payment_date = pay.payment_date ? std::string_view{*pay.payment_date} : std::string_view{""},
                 .notes = pay.notes,
                 .created_by = ctx.user_id}));
    TRY(tx.commit());
  }
  // Comes after the commit, so a confirmation that was rolled back leaves no audit note or outbox
  // entry.
  after_change(conn, ctx,
               {.command = "confirm_purchase_with_payment",
                .audit = AuditNote{.action = "confirm", .entity = "purchase_invoice", .id = invoice_id},
                .outbox = "purchase_confirmed",
                .log_target = kLogTarget});
  // Read afresh from the database, so the caller sees the new status and the paid amount as
  // stored.
  return load_purchase_invoice(conn, ctx.tenant_id, invoice_id);
}

// Refusals shared by cancel and back to draft once payments and instalments are looked at.
Result<void> require_untouched_stock(db::Connection& conn, std::string_view tenant_id, std::string_view invoice_id,
                                     std::string_view sold_text) {
  // Every sale line counts, whatever happened to its sale later.
  const auto sold =
      TRY(db::query_one<std::int64_t>(conn,
                                      "SELECT COUNT(*) FROM sale_items WHERE tenant_id = ?2 AND batch_id IN "
                                      "(SELECT id FROM batches WHERE supplier_invoice_id = ?1 AND tenant_id = ?2)",
                                      invoice_id, tenant_id));
  // Tested before the movements so that sold goods are refused in the caller's own words, not with
  // the general text below.
  if (sold > 0) return fail(std::string{sold_text});
  // A list of permitted types, so a movement type added later blocks the withdrawal until it is
  // listed here. The deleted_at filter matters for an invoice confirmed a second time: its first
  // batches carry the 'adjust' movements of the return to draft, but they are soft-deleted and so
  // do not block it.
  const bool moved = TRY(db::has_row(conn,
                                     "SELECT 1 FROM stock_movements m JOIN batches b ON b.id = m.batch_id "
                                     "WHERE b.supplier_invoice_id = ?1 AND b.tenant_id = ?2 AND b.deleted_at IS NULL "
                                     "AND m.movement_type NOT IN ('receive', 'transfer_in', 'transfer_out') LIMIT 1",
                                     invoice_id, tenant_id));
  if (moved) return fail("لا يمكن إلغاء الفاتورة أو إرجاعها للمسودة: توجد حركات مخزون على أصنافها");
  return {};
}

// Takes every live batch of the invoice to 0, journalling an 'adjust' for those above 0.
Result<void> withdraw_invoice_stock(db::Connection& conn, std::string_view tenant_id, std::string_view invoice_id,
                                    std::string_view branch_id, std::string_view user_id,
                                    std::string_view reference_type, std::string_view notes) {
  // The deltas below rest on the quantities read here, so the caller must hold the writer lock
  // from this read to the last change.
  const auto rows = TRY(query_all<InvoiceBatchRow>(conn,
                                                   "SELECT id, product_id, quantity_current FROM batches WHERE "
                                                   "supplier_invoice_id = ?1 AND tenant_id = ?2 AND deleted_at IS "
                                                   "NULL ORDER BY rowid",
                                                   invoice_id, tenant_id));
  StockWriter stock{conn};
  for (const auto& b : rows) {
    // An empty batch has nothing to take out, and a movement of 0 would only clutter the journal.
    if (b.quantity_current <= 0) continue;
    // A batch holding 12 gets a delta of -12. The movement carries the caller's reference_type,
    // which tells a cancellation from a return to draft in the journal.
    TRY(stock.apply(StockChange{.tenant_id = tenant_id,
                                .batch_id = b.id,
                                .branch_id = branch_id,
                                .user_id = user_id,
                                .movement_type = "adjust",
                                .delta = -b.quantity_current,
                                .status_at_zero = "depleted",
                                .reference_type = reference_type,
                                .reference_id = invoice_id,
                                .notes = notes}));
  }
  // Has to follow the loop: run first, it would zero the batches before their withdrawal was
  // journalled. It also marks as depleted the batches the loop skipped.
  TRY(db::execute(conn,
                  "UPDATE batches SET quantity_current = 0, status = 'depleted', updated_at = " +
                      std::string{db::kNowSql} + " WHERE supplier_invoice_id = ?1 AND tenant_id = ?2",
                  invoice_id, tenant_id));
  return {};
}

// Paid instalments stay as a record of money that was spent. Those already deleted are left out,
// so they keep their first deletion time.
Result<void> delete_unpaid_schedules(db::Connection& conn, std::string_view tenant_id, std::string_view invoice_id) {
  TRY(db::execute(conn,
                  "UPDATE supplier_payment_schedules SET deleted_at = " + std::string{db::kNowSql} +
                      ", updated_at = " + std::string{db::kNowSql} +
                      " WHERE invoice_id = ?1 AND tenant_id = ?2 AND is_paid = 0 AND deleted_at IS NULL",
                  invoice_id, tenant_id));
  return {};
}

// Changes the status and nothing else. For a confirmed invoice the caller must withdraw the stock
// and drop the open instalments in the same transaction.
Result<void> mark_cancelled(db::Connection& conn, std::string_view tenant_id, std::string_view invoice_id) {
  TRY(db::execute(conn,
                  "UPDATE supplier_invoices SET status = 'cancelled', updated_at = " + std::string{db::kNowSql} +
                      " WHERE id = ?1 AND tenant_id = ?2",
                  invoice_id, tenant_id));
  return {};
}

// Goes by the status, not by the amount: an invoice of total 0 confirmed as "paid" counts as paid
// although no money moved, and can then be neither cancelled nor returned to draft.
bool is_paid(const PurchaseInvoiceState& head) {
  return head.payment_status == "paid" || head.payment_status == "partial";
}

// Takes one of two paths by status: a draft only changes status, while a confirmed invoice must
// first pass the payment and stock checks and then has its receipt undone.
Result<void> cancel_purchase(Database db, std::string tenant_id, std::string invoice_id, std::string user_id,
                             AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"purchases"}));
  const auto head = TRY(read_invoice_state(conn, ctx.tenant_id, invoice_id));
  if (head.status == "cancelled") return fail("الفاتورة ملغاة بالفعل");
  // A draft holds no received stock, either because it was never confirmed or because the return
  // to draft withdrew it, so one update is enough and no transaction is opened.
  if (head.status == "draft") {
    TRY(mark_cancelled(conn, ctx.tenant_id, invoice_id));
    after_change(conn, ctx,
                 {.command = "cancel_purchase (draft)", .outbox = "purchase_cancelled", .log_target = kLogTarget});
    return {};
  }
  if (is_paid(head)) return fail("لا يمكن إلغاء فاتورة تم دفع جزء منها أو كلها. يُرجى إزالة المدفوعات أولاً.");
  // Refusals come before the transaction, which then contains only writes.
  TRY(require_untouched_stock(conn, ctx.tenant_id, invoice_id, "لا يمكن إلغاء فاتورة تم البيع منها"));
  {
    auto tx = TRY(db::Transaction::begin(conn));
    // The batches stay undeleted at 0, unlike in return_purchase_to_draft, which clears the way
    // for a new receipt. No command here takes an invoice out of 'cancelled'.
    TRY(withdraw_invoice_stock(conn, ctx.tenant_id, invoice_id, head.branch_id, ctx.user_id, "supplier_invoice_cancel",
                               "إلغاء فاتورة مؤكدة"));
    TRY(delete_unpaid_schedules(conn, ctx.tenant_id, invoice_id));
    TRY(mark_cancelled(conn, ctx.tenant_id, invoice_id));
    TRY(tx.commit());
  }
  after_change(conn, ctx,
               {.command = "cancel_purchase (confirmed)", .outbox = "purchase_cancelled", .log_target = kLogTarget});
  return {};
}

Result<void> delete_purchase_draft(Database db, std::string tenant_id, std::string invoice_id, std::string user_id,
                                   AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "main-branch", {"purchases"}));
  const auto head = TRY(read_invoice_state(conn, ctx.tenant_id, invoice_id));
  // A confirmed invoice has batches that point to it, so deleting it would leave their stock
  // without its source; it has to go back to draft first.
  if (head.status != "draft") return fail("يمكن حذف المسودات فقط");
  // The deleting user is kept in confirmed_by: the table has no deleted_by.
  TRY(db::execute(conn,
                  "UPDATE supplier_invoices SET deleted_at = " + std::string{db::kNowSql} + ", updated_at = " +
                      std::string{db::kNowSql} + ", confirmed_by = ?3 WHERE id = ?1 AND tenant_id = ?2",
                  invoice_id, ctx.tenant_id, ctx.user_id));
  after_change(conn, ctx,
               {.command = "delete_purchase_draft",
                .audit = AuditNote{.action = "delete", .entity = "purchase_invoice", .id = invoice_id},
                .outbox = "purchase_draft_deleted",
                .log_target = kLogTarget});
  return {};
}

// Undoes a confirmation so that the invoice can be edited and confirmed again. Its checks are
// stricter than those of cancel_purchase: a single paid instalment is enough to refuse it.
Result<PurchaseInvoiceDetail> return_purchase_to_draft(Database db, std::string tenant_id, std::string invoice_id,
                                                       std::string user_id, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "main-branch", {"purchases"}));
  const auto head = TRY(read_invoice_state(conn, ctx.tenant_id, invoice_id));
  if (head.status != "confirmed") return fail("الإرجاع للمسودة ممكن فقط للفواتير المؤكدة");
  if (is_paid(head)) return fail("لا يمكن الإرجاع للمسودة: توجد مدفوعات مسجّلة. استخدم مرتجع المشتريات.");
  // Looked up separately from is_paid, which sees only the invoice's payment_status and not the
  // instalments themselves.
  const auto paid_schedules = TRY(db::query_one<std::int64_t>(
      conn,
      "SELECT COUNT(*) FROM supplier_payment_schedules WHERE invoice_id = ?1 AND tenant_id = ?2 AND is_paid = 1 AND "
      "deleted_at IS NULL",
      invoice_id, ctx.tenant_id));
  if (paid_schedules > 0) return fail("لا يمكن الإرجاع للمسودة: تم سداد بعض الدفعات المجدولة.");
  TRY(require_untouched_stock(conn, ctx.tenant_id, invoice_id,
                              "لا يمكن الإرجاع للمسودة: تم بيع بعض الأصناف. استخدم مرتجع المشتريات."));
  {
    auto tx = TRY(db::Transaction::begin(conn));
    // Must run before the batches are soft-deleted: it reads live batches only, so in the other
    // order it would find none and their quantities would drop to 0 with no 'adjust' in the
    // journal.
    TRY(withdraw_invoice_stock(conn, ctx.tenant_id, invoice_id, head.branch_id, ctx.user_id, "return_to_draft",
                               "إرجاع فاتورة مؤكدة للمسودة"));
    // Withdrawn batches stay as history, soft-deleted; a new confirmation makes new ones.
    TRY(db::execute(conn,
                    "UPDATE batches SET deleted_at = " + std::string{db::kNowSql} +
                        " WHERE supplier_invoice_id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                    invoice_id, ctx.tenant_id));
    TRY(delete_unpaid_schedules(conn, ctx.tenant_id, invoice_id));
    // Clears what confirmation wrote on the invoice, so that confirm_purchase_with_payment meets
    // an ordinary draft: no confirming user, nothing paid, status 'draft'.
    TRY(db::execute(conn,
                    "UPDATE supplier_invoices SET status = 'draft', confirmed_at = NULL, confirmed_by = NULL, "
                    "amount_paid = 0, payment_status = 'unpaid', updated_at = " +
                        std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2",
                    invoice_id, ctx.tenant_id));
    TRY(tx.commit());
  }
  after_change(conn, ctx,
               {.command = "return_purchase_to_draft",
                .audit = AuditNote{.action = "return_to_draft", .entity = "purchase_invoice", .id = invoice_id},
                .outbox = "purchase_returned_to_draft",
                .log_target = kLogTarget});
  return load_purchase_invoice(conn, ctx.tenant_id, invoice_id);
}

}  // namespace

// Refuses a payment larger than the account's balance; an equal one passes, so 5000 covers 5000
// but not 5001. It only reads and sets nothing aside, so the caller must hold the writer lock
// until the payment is posted. A missing or inactive account fails earlier, with its own text.
Result<void> require_account_covers(db::Connection& conn, std::string_view tenant_id, std::string_view account_id,
                                    std::int64_t amount) {
  const std::int64_t balance = TRY(read_active_account_balance(conn, tenant_id, account_id, kAccountMissingOrInactive));
  if (balance < amount)
    return fail("رصيد الحساب غير كافٍ. المتاح: " + money::format(balance) + " والمطلوب: " + money::format(amount));
  return {};
}

// Arguments are passed by position and must follow each handler's parameters; most are plain
// strings, so a swapped pair would still compile. locationId is the one optional argument: without
// it, receiving_location picks the location.
void register_purchase_commands(Registry& r) {
  r.add("confirm_purchase_with_payment", confirm_purchase_with_payment, db(), arg<std::string>("tenantId"),
        arg<std::string>("invoiceId"), arg<std::string>("userId"), opt<std::string>("locationId"),
        arg<ConfirmPaymentData>("paymentInfo"), auth_session());
  r.add("cancel_purchase", cancel_purchase, db(), arg<std::string>("tenantId"), arg<std::string>("invoiceId"),
        arg<std::string>("userId"), auth_session());
  r.add("delete_purchase_draft", delete_purchase_draft, db(), arg<std::string>("tenantId"),
        arg<std::string>("invoiceId"), arg<std::string>("userId"), auth_session());
  r.add("return_purchase_to_draft", return_purchase_to_draft, db(), arg<std::string>("tenantId"),
        arg<std::string>("invoiceId"), arg<std::string>("userId"), auth_session());
}

}  // namespace vz::cmd
