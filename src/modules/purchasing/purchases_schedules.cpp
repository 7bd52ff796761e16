// Payment schedules: a confirmed invoice's remainder split into instalments, each paid once from a
// money account through the ordinary supplier payment, or withdrawn.
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/random.h"
#include "core/text.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/checks.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "modules/parties/suppliers.h"
#include "modules/purchasing/purchases.h"

namespace vz::cmd {
namespace {

// Plans, settles and withdraws instalments against the unpaid part of a confirmed supplier
// invoice. Creating one claims part of total - amount_paid, settling one posts a supplier payment
// and links it to the row in one transaction, and withdrawing one only stamps deleted_at. Checks
// on the submitted data run before the writer lock is taken; after it the writers use the tenant
// in ctx, not the one passed in. What is still owed is read afresh from the invoice on each
// creation and payment, so no schedule keeps its own copy of it.
constexpr const char* kLogTarget = "purchases_schedules";
constexpr std::string_view kScheduleNotFound = "جدول الدفع غير موجود";
constexpr std::string_view kConfirmedOnly = "جداول الدفع خاصة بالفواتير المؤكدة فقط";

struct PaymentScheduleData {
  std::string due_date;
  std::int64_t amount = 0;
  std::optional<std::string> note;
};
VZ_RECORD(PaymentScheduleData, due_date, amount, note)

struct SchedulePaymentData {
  std::string account_id;
  std::string payment_method;  // required by the form, not stored: the account's type decides
  std::string payment_date;
  std::optional<std::string> notes;
};
VZ_RECORD(SchedulePaymentData, account_id, payment_method, payment_date, notes)

struct PaymentSchedule {
  std::string id;
  std::string invoice_id;
  std::string due_date;
  std::int64_t amount = 0;
  std::optional<std::string> note;
  bool is_paid = false;
  // Filled together with payment_id and account_id by the single UPDATE in mark_schedule_paid. The
  // insert names none of them, nor is_paid, and leaves them to the table's defaults.
  std::optional<std::string> paid_at;
  std::optional<std::string> payment_id;
  std::optional<std::string> account_id;
  std::string created_at;
};
// Rows are read into the fields by position, so this order and the column order of kScheduleSelect
// must change together.
VZ_RECORD(PaymentSchedule, id, invoice_id, due_date, amount, note, is_paid, paid_at, payment_id, account_id, created_at)

constexpr std::string_view kScheduleSelect =
    "SELECT id, invoice_id, due_date, amount, note, is_paid, paid_at, payment_id, account_id, created_at "
    "FROM supplier_payment_schedules";

struct ScheduleCheck {
  std::string invoice_id;
  std::int64_t amount = 0;
  std::int64_t is_paid = 0;
};
VZ_RECORD(ScheduleCheck, invoice_id, amount, is_paid)

Result<PaymentSchedule> load_payment_schedule(db::Connection& conn, std::string_view tenant_id,
                                              std::string_view schedule_id) {
  // Looks the row up by id and tenant alone, with no deleted_at test. The writers call it while
  // they still hold the lock, to answer with the row as stored, including the columns the database
  // filled in.
  auto row = query_one<PaymentSchedule>(conn, std::string{kScheduleSelect} + " WHERE id = ?1 AND tenant_id = ?2",
                                        schedule_id, tenant_id);
  if (!row) return fail(std::string{kScheduleNotFound});
  return row;
}

// The tenant's live invoice, confirmed; anything else cannot carry instalments.
Result<PurchaseInvoiceState> confirmed_invoice(db::Connection& conn, std::string_view tenant_id,
                                               std::string_view invoice_id) {
  auto inv = TRY(read_invoice_state(conn, tenant_id, invoice_id));
  // Creation and payment both pass through this test, so an instalment planned on an invoice that
  // has since left the confirmed status can no longer be paid.
  if (inv.status != "confirmed") return fail(std::string{kConfirmedOnly});
  return inv;
}

// Lists paid and unpaid instalments alike and leaves out withdrawn ones. The rowid settles equal
// due dates, so their order does not change from one call to the next.
Result<std::vector<PaymentSchedule>> get_payment_schedules(Database db, std::string tenant_id, std::string invoice_id) {
  auto guard = TRY(db.lock());
  return query_all<PaymentSchedule>(
      *guard,
      std::string{kScheduleSelect} +
          " WHERE tenant_id = ?1 AND invoice_id = ?2 AND deleted_at IS NULL ORDER BY due_date ASC, rowid ASC",
      tenant_id, invoice_id);
}

// Adds one instalment after checking that it fits beside the unpaid ones already planned. With
// total 1000, amount_paid 400 and unpaid plans of 500, the remainder is 600: an amount of 100
// passes, while 101 is refused and 100 is reported as available.
Result<PaymentSchedule> create_payment_schedule(Database db, std::string tenant_id, std::string invoice_id,
                                                PaymentScheduleData data, AuthSessionState auth) {
  TRY(check_paid_amount(data.amount));
  if (trim(data.due_date).empty()) return fail("تاريخ الاستحقاق مطلوب");
  TRY(check_date(data.due_date, kDueDateField));
  TRY(check_record_texts(data));
  // The hold lasts until the handler returns, so no other writer can add a schedule between the
  // sum below and the insert.
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"purchases"}));
  const auto inv = TRY(confirmed_invoice(conn, ctx.tenant_id, invoice_id));
  const std::int64_t remainder = inv.total - inv.amount_paid;
  // An overpaid invoice has a negative remainder and is turned away here along with a fully paid
  // one.
  if (remainder <= 0) return fail("لا يوجد رصيد متبقِ لهذه الفاتورة");
  // Withdrawn and paid instalments are left out: the former claim nothing, and the latter have
  // already become supplier payments. COALESCE turns the NULL sum of no rows into 0.
  const auto planned = TRY(db::query_one<std::int64_t>(
      conn,
      "SELECT COALESCE(SUM(amount), 0) FROM supplier_payment_schedules WHERE invoice_id = ?1 AND tenant_id = ?2 AND "
      "is_paid = 0 AND deleted_at IS NULL",
      invoice_id, ctx.tenant_id));
  // Planning exactly the remainder is allowed.
  if (TRY(money::add(planned, data.amount)) > remainder)
    return fail("إجمالي جداول الدفع يتجاوز الرصيد المتبقي (" + money::format(remainder) +
                "). متاح: " + money::format(remainder - planned));
  const std::string id = new_uuid_v4();
  TRY(db::with_prefix("فشل إنشاء جدول الدفع: ",
                      db::execute(conn,
                                  "INSERT INTO supplier_payment_schedules (id, tenant_id, invoice_id, due_date, "
                                  "amount, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                  id, ctx.tenant_id, invoice_id, data.due_date, data.amount, data.note)));
  return load_payment_schedule(conn, ctx.tenant_id, id);
}

// Turns one instalment into a supplier payment for its whole amount. The amount comes from the
// stored row and not from the form, so an instalment cannot be paid in part.
Result<PaymentSchedule> mark_schedule_paid(Database db, std::string tenant_id, std::string schedule_id,
                                           std::string user_id, SchedulePaymentData data, AuthSessionState auth) {
  TRY(check_date(data.payment_date, kPaymentDateField));
  TRY(check_record_texts(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"purchases"}));
  auto schedule = query_one<ScheduleCheck>(conn,
                                           "SELECT invoice_id, amount, is_paid FROM supplier_payment_schedules WHERE "
                                           "id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                                           schedule_id, ctx.tenant_id);
  if (!schedule) return fail(std::string{kScheduleNotFound});
  // Stops a second payment of the same instalment. This test and the UPDATE that sets is_paid run
  // under one writer hold, so a repeated request finds the mark here.
  if (schedule->is_paid != 0) return fail("هذه الدفعة سُدِّدت مسبقاً");
  const auto inv = TRY(confirmed_invoice(conn, ctx.tenant_id, schedule->invoice_id));
  TRY(require_account_covers(conn, ctx.tenant_id, data.account_id, schedule->amount));
  const std::int64_t remainder = inv.total - inv.amount_paid;
  // Tested again because other payments may have lowered the remainder since the planning: an
  // instalment of 300 planned while 500 was open is refused once only 200 is left. An amount equal
  // to the remainder passes.
  if (remainder < schedule->amount)
    return fail("المبلغ يتجاوز الرصيد المتبقي للفاتورة (" + money::format(remainder) + ")");
  {
    // The payment and the mark on the schedule stand or fall together. If the UPDATE fails, TRY
    // leaves this block before the commit; without the transaction the payment would be kept while
    // the instalment still looked unpaid and could be paid again.
    auto tx = TRY(db::Transaction::begin(conn));
    // The supplier comes from the invoice and the user from ctx, not from the submitted form. The
    // returned id is what ties the schedule to its payment.
    const std::string payment_id = TRY(post_supplier_payment(conn, {.tenant_id = ctx.tenant_id,
                                                                    .supplier_id = inv.supplier_id,
                                                                    .invoice_id = schedule->invoice_id,
                                                                    .amount = schedule->amount,
                                                                    .account_id = data.account_id,
                                                                    .payment_date = data.payment_date,
                                                                    .notes = data.notes,
                                                                    .created_by = ctx.user_id}));
    TRY(db::execute(conn,
                    "UPDATE supplier_payment_schedules SET is_paid = 1, paid_at = " + std::string{db::kNowSql} +
                        ", payment_id = ?3, account_id = ?4, updated_at = " + std::string{db::kNowSql} +
                        " WHERE id = ?1 AND tenant_id = ?2",
                    schedule_id, ctx.tenant_id, payment_id, data.account_id));
    TRY(tx.commit());
  }
  // Placed after the commit, so it is reached only once the payment and the mark are stored.
  after_change(conn, ctx, {.command = "mark_schedule_paid", .outbox = "schedule_paid", .log_target = kLogTarget});
  return load_payment_schedule(conn, ctx.tenant_id, schedule_id);
}

// Answers null whether or not a live schedule matched; a paid one's payment stays.
Result<void> delete_payment_schedule(Database db, std::string tenant_id, std::string schedule_id,
                                     AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"purchases"}));
  // The row is kept and only stamped. An unpaid instalment then drops out of the planned sum,
  // which frees its amount for a new one. A second withdrawal matches nothing, so the first stamp
  // stands.
  TRY(db::execute(conn,
                  "UPDATE supplier_payment_schedules SET deleted_at = " + std::string{db::kNowSql} + ", updated_at = " +
                      std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                  schedule_id, ctx.tenant_id));
  return {};
}

}  // namespace

// The argument entries follow each handler's parameter order, so a change to a handler's
// parameters needs the same change here.
void register_purchase_schedule_commands(Registry& r) {
  r.add("get_payment_schedules", get_payment_schedules, db(), arg<std::string>("tenantId"),
        arg<std::string>("invoiceId"));
  r.add("create_payment_schedule", create_payment_schedule, db(), arg<std::string>("tenantId"),
        arg<std::string>("invoiceId"), arg<PaymentScheduleData>("data"), auth_session());
  r.add("mark_schedule_paid", mark_schedule_paid, db(), arg<std::string>("tenantId"), arg<std::string>("scheduleId"),
        arg<std::string>("userId"), arg<SchedulePaymentData>("data"), auth_session());
  r.add("delete_payment_schedule", delete_payment_schedule, db(), arg<std::string>("tenantId"),
        arg<std::string>("scheduleId"), auth_session());
}

}  // namespace vz::cmd
