// Supplier commands: the supplier master (list, create, update, switch on and off), the supplier
// profile, payments made to suppliers, and the supplier statement.
//
// Suppliers keep no balance column: what the pharmacy owes is computed from confirmed purchase
// invoices and payments each time a supplier is read. opening_balance enters no figure.
#include "modules/parties/suppliers.h"

#include <fmt/format.h>

#include "core/money.h"
#include "core/random.h"
#include "core/text.h"
#include "db/active_flag.h"
#include "db/query.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "kit/after_change.h"
#include "kit/checks.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/ledger.h"
#include "kit/parties.h"
#include "modules/parties/customers.h"

namespace vz::cmd {
namespace {

// The contact fields and their text checks are shared with customers through PartyContact. No
// balance or opening amount can be sent here, so creating or updating a supplier never touches
// what is owed.
struct SupplierData : PartyContact {
  std::optional<std::string> contact_person;
  std::optional<std::string> notes;
};
VZ_RECORD_EXTENDS(SupplierData, PartyContact, contact_person, notes)

struct SupplierPaymentData {
  // Positive money going out. It is held against the paying account's balance and, when an invoice
  // is named, against what is left on that invoice.
  std::int64_t amount = 0;
  std::string payment_method;  // only the answer's fallback; the account type decides what is stored
  // Has to be a live, active account of the same tenant. Its type also settles the stored payment
  // method.
  std::string account_id;
  // Absent and empty mean the same: a payment on account. It still lowers what is owed to the
  // supplier, but no invoice's amount_paid moves.
  std::optional<std::string> invoice_id;
  // The day the statement files the payment under. The profile's list goes by created_at instead,
  // so a backdated payment can sit in different places in the two.
  std::string payment_date;
  std::optional<std::string> notes;
};
VZ_RECORD(SupplierPaymentData, amount, payment_method, account_id, invoice_id, payment_date, notes)

struct SupplierPayment {
  std::string id;
  std::string supplier_id;
  std::int64_t amount = 0;
  // Normally the stored method, "bank_transfer" or "cash", which may differ from the one the
  // request sent.
  std::string payment_method;
  // Empty when the committed payment could not be read back.
  std::string account_name;
  std::string payment_date;
  std::optional<std::string> notes;
  std::string created_at;
};
VZ_RECORD(SupplierPayment, id, supplier_id, amount, payment_method, account_name, payment_date, notes, created_at)

struct SupplierInvoiceBrief {
  // The fields stand in the order of the columns selected in get_supplier; change both together.
  std::string id;
  std::string invoice_number;
  std::string invoice_date;
  std::int64_t total = 0;
  // The running sum of the payments posted against this invoice; post_supplier_payment adds to it
  // and derives payment_status from it in the same UPDATE.
  std::int64_t amount_paid = 0;
  std::string status;
  std::string payment_status;
  std::string created_at;
};
VZ_RECORD(SupplierInvoiceBrief, id, invoice_number, invoice_date, total, amount_paid, status, payment_status,
          created_at)

struct SupplierPaymentLine {
  std::string id;
  std::int64_t amount = 0;
  std::string payment_method;
  std::string account_name;
  std::optional<std::string> account_name_ar;  // the page names the account by its own rule
  // Null for a payment tied to no invoice, which the LEFT JOIN in get_supplier keeps in the list.
  std::optional<std::string> invoice_number;
  std::string payment_date;
  std::optional<std::string> notes;
  std::string created_by_name;
  std::string created_at;
};
VZ_RECORD(SupplierPaymentLine, id, amount, payment_method, account_name, account_name_ar, invoice_number, payment_date,
          notes, created_by_name, created_at)

// What the payment answer reads back of a committed payment.
struct PaymentInfo {
  std::string account_name;
  std::string payment_method;
  std::string created_at;
};
VZ_RECORD(PaymentInfo, account_name, payment_method, created_at)

// What the payment step needs to know of the paying account.
struct PayingAccount {
  // Only "bank" is told apart; every other type counts as cash.
  std::string account_type;
  // Read inside the transaction, it serves both the overflow check and the balance_before of the
  // ledger posting.
  std::int64_t current_balance = 0;
};
VZ_RECORD(PayingAccount, account_type, current_balance)

// What a supplier's profile answers after the supplier's own keys.
struct SupplierProfile {
  // At most ten, newest entry first; the same holds for the payments below.
  std::vector<SupplierInvoiceBrief> recent_invoices;
  std::vector<SupplierPaymentLine> recent_payments;
};
VZ_RECORD(SupplierProfile, recent_invoices, recent_payments)

constexpr const char* kLogTarget = "suppliers";
// extra_column is where insert_party_row and update_party_row put the value passed right after the
// contact data. Each call here passes data.contact_person, so the two must be changed together.
constexpr PartyTable kTable{.table = "suppliers", .extra_column = "contact_person"};
// The payment command answers this text bare; the master commands and the single read add a cause
// after it.
constexpr std::string_view kSupplierNotFound = "المورد غير موجود";

// One query serves the list and the single read; the figures count only rows of the supplier's own
// tenant.
#define VZ_CONFIRMED_INVOICES \
  "FROM supplier_invoices i WHERE i.supplier_id = s.id AND i.tenant_id = s.tenant_id AND i.status = 'confirmed'"
// Both fragments refer to the outer alias s, so they work only inside a query over "suppliers s".
// Payments count here whether or not they name an invoice.
#define VZ_SUPPLIER_PAYMENTS "FROM supplier_payments p WHERE p.supplier_id = s.id AND p.tenant_id = s.tenant_id"
// What the supplier's purchase returns settled: each return's value less the money refunded for it
// (the credit note of purchases_returns.cpp). Counted as paid, like a payment.
#define VZ_RETURN_CREDITS                                                                                   \
  "COALESCE((SELECT SUM(r.total_amount - COALESCE((SELECT SUM(t.amount) FROM account_transactions t "       \
  "WHERE t.reference_id = r.id AND t.tenant_id = r.tenant_id AND t.reference_type = 'supplier_return' AND " \
  "t.transaction_type = 'supplier_return'), 0)) FROM supplier_returns r WHERE r.supplier_id = s.id AND "    \
  "r.tenant_id = s.tenant_id AND r.return_number LIKE 'PRET-%'), 0)"
// The computed columns have no aliases, so their order must follow the Supplier record. Confirmed
// invoices of 1000 and 500, payments of 600 and a return of 200 with 50 refunded give purchases
// 1500, paid 600 + 150 = 750 and balance 750. The overdue sum works differently: it takes total
// less amount_paid of invoices confirmed at least 30 days ago, so a payment without an invoice
// lowers the balance but not the overdue figure. SUM over no rows is NULL, hence each COALESCE;
// the last invoice date stays null.
constexpr std::string_view kSupplierSelect =
    "SELECT s.id, s.name, s.name_ar, s.phone, s.email, s.address, s.contact_person, "
    "COALESCE((SELECT COUNT(*) " VZ_CONFIRMED_INVOICES
    "), 0), "
    "COALESCE((SELECT SUM(i.total) " VZ_CONFIRMED_INVOICES
    "), 0), "
    "COALESCE((SELECT SUM(p.amount) " VZ_SUPPLIER_PAYMENTS "), 0) + " VZ_RETURN_CREDITS
    ", "
    "COALESCE((SELECT SUM(i.total) " VZ_CONFIRMED_INVOICES
    "), 0) - "
    "COALESCE((SELECT SUM(p.amount) " VZ_SUPPLIER_PAYMENTS "), 0) - " VZ_RETURN_CREDITS
    ", "
    "COALESCE((SELECT SUM(i.total - i.amount_paid) " VZ_CONFIRMED_INVOICES
    " AND i.payment_status != 'paid' AND i.confirmed_at <= strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-30 days')), 0), "
    "(SELECT MAX(i.invoice_date) " VZ_CONFIRMED_INVOICES
    "), "
    "s.is_active, s.notes FROM suppliers s";
#undef VZ_CONFIRMED_INVOICES
#undef VZ_SUPPLIER_PAYMENTS
#undef VZ_RETURN_CREDITS

// A name of blanks alone is refused, but only the test uses the trimmed text: the name goes on to
// be stored with its outer blanks.
Result<void> require_name(const std::string& name) {
  if (trim(name).empty()) return fail("اسم المورد مطلوب");
  return {};
}

// Kept apart from the full text below because load_supplier lets with_prefix append the real
// cause, while a write that matched no row has no database error to show and supplies kNoRows
// itself.
std::string supplier_missing_prefix() { return std::string{kSupplierNotFound} + ": "; }
std::string supplier_missing() { return supplier_missing_prefix() + std::string{db::kNoRows}; }

// Every master write ends alike: the change recorded, then the supplier as it now reads.
Result<Supplier> recorded_supplier(db::Connection& conn, std::string_view tenant_id, std::string_view supplier_id,
                                   const MasterChange& change) {
  // Recording comes first, so a read-back that fails cannot skip it: by then the row is already
  // written.
  after_master_change(conn, tenant_id, change, kLogTarget);
  return load_supplier(conn, {.tenant_id = tenant_id, .supplier_id = supplier_id});
}

// The figures are subqueries evaluated for each listed supplier, so the cost of this list grows
// with invoices, payments and returns as well as with suppliers.
Result<std::vector<Supplier>> get_suppliers_full(Database db, std::string tenant_id, std::optional<std::string> search,
                                                 std::optional<bool> is_active) {
  auto guard = TRY(db.lock());
  // Filter parameters start at ?2 because ?1 is the tenant id in the fixed part of the query.
  db::Filters f{2};
  // One pattern serves all three columns and matches anywhere in them. A % or _ typed by the user
  // acts as a LIKE wildcard. The value_or only keeps the pattern buildable when there is no
  // search.
  f.add_text(" AND (s.name LIKE ? OR s.name_ar LIKE ? OR s.phone LIKE ?)", search, "%" + search.value_or("") + "%");
  // Without the argument, active and inactive suppliers are both listed.
  f.add_given(" AND s.is_active = ?", is_active);
  return query_filtered<Supplier>(*guard,
                                  std::string{kSupplierSelect} + " WHERE s.tenant_id = ?1 AND s.deleted_at IS NULL" +
                                      f.sql() + " ORDER BY s.name ASC",
                                  f, tenant_id);
}

Result<Supplier> create_supplier_full(Database db, std::string tenant_id, SupplierData data, AuthSessionState auth) {
  // The checks that need no database run before the lock is taken, so a bad request never holds up
  // other work.
  TRY(require_name(data.name));
  TRY(check_record_texts(data));
  // The guard lives until the function returns, so the insert, its recording and the read-back
  // happen under one lock. From here on the tenant comes from ctx, not from the argument.
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"suppliers"}));
  // Made here rather than by the database, because the audit note and the read-back need the same
  // id.
  const std::string id = new_uuid_v4();
  TRY(db::with_prefix("فشل إنشاء المورد: ",
                      insert_party_row(conn, kTable, id, ctx.tenant_id, data, data.contact_person, data.notes)));
  return recorded_supplier(conn, ctx.tenant_id, id,
                           {.command = "create_supplier_full",
                            .audit = AuditNote{.action = "create", .entity = "supplier", .id = id},
                            .outbox = "supplier_created"});
}

Result<Supplier> update_supplier_full(Database db, std::string tenant_id, std::string supplier_id, SupplierData data,
                                      AuthSessionState auth) {
  TRY(require_name(data.name));
  TRY(check_record_texts(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"suppliers"}));
  // Holds the number of rows matched by id and tenant; zero is not a database error, so it needs
  // its own test below.
  const auto changed =
      TRY(update_party_row(conn, kTable, supplier_id, ctx.tenant_id, data, data.contact_person, data.notes));
  // Nothing changed: no audit entry or refresh request for a change that did not happen.
  if (changed == 0) return fail(supplier_missing());
  return recorded_supplier(conn, ctx.tenant_id, supplier_id,
                           {.command = "update_supplier_full",
                            .audit = AuditNote{.action = "update", .entity = "supplier", .id = supplier_id},
                            .outbox = "supplier_updated"});
}

// The request carries no wanted state, so sending it twice brings the supplier back to where it
// was. An inactive supplier can still be read and listed, but record_supplier_payment refuses it.
Result<Supplier> toggle_supplier_active(Database db, std::string tenant_id, std::string supplier_id,
                                        AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"suppliers"}));
  if (TRY(db::flip_active(conn, kTable.table, supplier_id, ctx.tenant_id)) == 0) return fail(supplier_missing());
  // No audit note is given here, unlike create and update; only the outbox entry is named.
  return recorded_supplier(conn, ctx.tenant_id, supplier_id,
                           {.command = "toggle_supplier_active", .outbox = "supplier_toggled"});
}

Result<Extended<Supplier, SupplierProfile>> get_supplier(Database db, std::string tenant_id, std::string supplier_id) {
  // One lock spans all three reads, so the figures and the two lists describe the same moment.
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  // The supplier is loaded first so that an unknown, foreign or deleted one fails here, before
  // either list is queried.
  Extended<Supplier, SupplierProfile> profile{
      TRY(load_supplier(conn, {.tenant_id = tenant_id, .supplier_id = supplier_id})), {}};
  // Drafts and soft-deleted invoices are listed; a row without a number cannot be read and is left
  // out.
  profile.more.recent_invoices = TRY(query_all<SupplierInvoiceBrief>(
      conn,
      "SELECT id, invoice_number, invoice_date, total, amount_paid, status, payment_status, created_at "
      "FROM supplier_invoices WHERE supplier_id = ?1 AND tenant_id = ?2 AND status != 'cancelled' "
      "ORDER BY created_at DESC LIMIT 10",
      supplier_id, tenant_id));
  // Accounts and users are inner joins: a payment whose account or user row is gone drops out of
  // the list. The invoice is a LEFT JOIN because many payments have none.
  profile.more.recent_payments = TRY(query_all<SupplierPaymentLine>(
      conn,
      "SELECT p.id, p.amount, p.payment_method, a.name, a.name_ar, i.invoice_number, p.payment_date, p.notes, "
      "u.full_name, "
      "p.created_at FROM supplier_payments p JOIN accounts a ON a.id = p.account_id "
      "JOIN users u ON u.id = p.created_by LEFT JOIN supplier_invoices i ON i.id = p.invoice_id "
      "WHERE p.supplier_id = ?1 AND p.tenant_id = ?2 ORDER BY p.created_at DESC LIMIT 10",
      supplier_id, tenant_id));
  return profile;
}

// The order matters: input checks, lock, checks against stored rows, one transaction, then the
// audit and outbox work, then the answer. The lock is held throughout, so the balance and
// remainder tested are still true for other users of this lock when the payment is posted.
Result<SupplierPayment> record_supplier_payment(Database db, std::string tenant_id, std::string supplier_id,
                                                std::string user_id, SupplierPaymentData data, AuthSessionState auth) {
  TRY(check_paid_amount(data.amount));
  TRY(check_date(data.payment_date, kPaymentDateField));
  TRY(check_record_texts(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"suppliers"}));

  {
    auto active = db::query_one<bool>(
        conn, "SELECT is_active FROM suppliers WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL", supplier_id,
        ctx.tenant_id);
    // Two different tests: the first is a read that gave no row or failed, the second a row whose
    // is_active is false.
    if (!active) return fail(std::string{kSupplierNotFound});
    if (!*active) return fail("لا يمكن تسجيل دفعة لمورد غير نشط");
  }
  const std::int64_t balance =
      TRY(read_active_account_balance(conn, ctx.tenant_id, data.account_id, "الحساب غير موجود أو غير نشط"));
  // Spending the account down to zero is allowed: with 500 available, 500 passes and 501 is
  // refused.
  if (data.amount > balance)
    return fail(fmt::format("رصيد الحساب غير كافٍ. المتاح: {} والمطلوب: {}", money::format(balance),
                            money::format(data.amount)));
  // Folds an absent id and an empty one into a single "no invoice" case.
  const std::string invoice_id = data.invoice_id.value_or("");
  if (!invoice_id.empty()) {
    // Only a live confirmed invoice of this supplier may be settled (not a draft, not another's).
    auto remaining = db::query_one<std::int64_t>(conn,
                                                 "SELECT total - amount_paid FROM supplier_invoices WHERE id = ?1 AND "
                                                 "tenant_id = ?2 AND supplier_id = ?3 AND status = 'confirmed' AND "
                                                 "deleted_at IS NULL",
                                                 invoice_id, ctx.tenant_id, supplier_id);
    // A draft, a deleted invoice and one of another supplier all get this same text, since the
    // query matches none of them.
    if (!remaining) return fail("الفاتورة غير موجودة");
    // With a total of 1000 and 700 paid, 300 remains: paying 300 settles the invoice and 301 is
    // refused.
    if (data.amount > *remaining)
      return fail("المبلغ يتجاوز الرصيد المتبقي للفاتورة. المتبقي: " + money::format(*remaining));
  }

  // The payment row, the ledger posting and the invoice update commit together; a failure in any
  // of them leaves none behind.
  const std::string payment_id = TRY(db::in_transaction(conn, [&] {
    return post_supplier_payment(conn, {.tenant_id = ctx.tenant_id,
                                        .supplier_id = supplier_id,
                                        .invoice_id = invoice_id,
                                        .amount = data.amount,
                                        .account_id = data.account_id,
                                        .payment_date = data.payment_date,
                                        .notes = data.notes,
                                        .created_by = ctx.user_id});
  }));
  // Comes after the commit, so a payment that was rolled back is never announced. The audit id is
  // the payment's, although the entity is the supplier.
  after_change(conn, ctx,
               {.command = "record_supplier_payment",
                .audit = AuditNote{.action = "payment", .entity = "supplier", .id = payment_id},
                .outbox = "supplier_payment_recorded",
                .log_target = kLogTarget});

  // The payment is committed: a failed read-back still answers, with what the request said.
  auto info = query_one<PaymentInfo>(conn,
                                     "SELECT a.name, p.payment_method, p.created_at FROM supplier_payments p "
                                     "JOIN accounts a ON a.id = p.account_id WHERE p.id = ?1 AND p.tenant_id = ?2",
                                     payment_id, ctx.tenant_id);
  // Answering an error here would look like a failed payment and invite a second one. The account
  // name and creation time stay empty.
  if (!info) info = PaymentInfo{"", data.payment_method, ""};
  // Filled by position in the order SupplierPayment declares its fields; a new field there has to
  // be added at the same place here.
  return SupplierPayment{payment_id,
                         supplier_id,
                         data.amount,
                         std::move(info->payment_method),
                         std::move(info->account_name),
                         data.payment_date,
                         data.notes,
                         std::move(info->created_at)};
}

// The first SELECT names the columns for the whole union, and run_statement filters on and selects
// by those names. An invoice of 1000, a payment of 600 and a return of 200 with 50 refunded give
// running balances of 1000, 400 and 250. A fully refunded return has a credit of zero and shows no
// line.
constexpr std::string_view kSupplierStatementUnion =
    "SELECT i.confirmed_at AS row_date, 'invoice' AS row_type, COALESCE(i.invoice_number, 'فاتورة') AS description, "
    "i.total AS debit, 0 AS credit FROM supplier_invoices i "
    "WHERE i.supplier_id = ?1 AND i.tenant_id = ?2 AND i.status = 'confirmed' "
    "UNION ALL "
    "SELECT p.payment_date, 'payment', 'دفعة', 0, p.amount FROM supplier_payments p "
    "WHERE p.supplier_id = ?1 AND p.tenant_id = ?2 "
    "UNION ALL "
    // A purchase return's credit note settles like a payment; the refunded part is money back, not credit.
    "SELECT c.created_at, 'payment', c.return_number, 0, c.credit FROM (SELECT r.created_at, r.return_number, "
    "r.total_amount - COALESCE((SELECT SUM(t.amount) FROM account_transactions t WHERE t.reference_id = r.id AND "
    "t.tenant_id = r.tenant_id AND t.reference_type = 'supplier_return' AND t.transaction_type = "
    "'supplier_return'), 0) AS credit FROM supplier_returns r WHERE r.supplier_id = ?1 AND r.tenant_id = ?2 AND "
    "r.return_number LIKE 'PRET-%') c WHERE c.credit > 0";

// No existence check: an unknown supplier simply has no rows.
Result<StatementRows> get_supplier_statement(Database db, std::string tenant_id, std::string supplier_id,
                                             std::optional<std::string> date_from, std::optional<std::string> date_to) {
  TRY(check_date_range(date_from, date_to));
  // The guard moves into the returned rows, so the lock outlasts this function, until the
  // statement has been written out. No row count is passed, so nothing is reserved ahead.
  auto guard = TRY(db.lock());
  // On one date an invoice comes before the payment that settles it.
  return run_statement(std::move(guard), kSupplierStatementUnion, "row_date, row_type", supplier_id, tenant_id,
                       date_from, date_to);
}

}  // namespace

// The caller must already hold the lock. Unlike load_customer, the cause of a failure is kept,
// after the not-found text.
Result<Supplier> load_supplier(db::Connection& conn, const SupplierKey& key) {
  return db::with_prefix(
      supplier_missing_prefix(),
      query_one<Supplier>(
          conn, std::string{kSupplierSelect} + " WHERE s.id = ?1 AND s.tenant_id = ?2 AND s.deleted_at IS NULL",
          key.supplier_id, key.tenant_id));
}

// Opens no transaction of its own, so the caller must run it in one or a failure halfway leaves
// part of the payment written. It does not test whether the account is active, whether it holds
// enough, or what the invoice still lacks; record_supplier_payment does that before calling.
Result<std::string> post_supplier_payment(db::Connection& conn, const SupplierPaymentPosting& p) {
  TRY(money::check_stored(p.amount));
  auto account = query_one<PayingAccount>(
      conn,
      "SELECT account_type, current_balance FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
      p.account_id, p.tenant_id);
  // Also the answer for a deleted account, another tenant's, or a failed read.
  if (!account) return fail("الحساب غير موجود");
  // Refuse before writing when the account would leave int64.
  TRY(money::sub(account->current_balance, p.amount));
  // The method follows the account, so the record cannot say cash for money that left a bank
  // account.
  const std::string_view method = account->account_type == "bank" ? "bank_transfer" : "cash";
  const std::string payment_id = new_uuid_v4();
  // An empty id becomes NULL in the row, and the same value decides below whether an invoice is
  // updated.
  const auto invoice = p.invoice_id && !p.invoice_id->empty() ? p.invoice_id : std::nullopt;
  TRY(db::execute(conn,
                  "INSERT INTO supplier_payments (id, tenant_id, supplier_id, invoice_id, amount, payment_method, "
                  "account_id, payment_date, notes, created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                  payment_id, p.tenant_id, p.supplier_id, invoice, p.amount, method, p.account_id, p.payment_date,
                  p.notes, p.created_by));
  // The amount stays positive and the direction says which way it went. reference_id ties the
  // ledger entry to the payment row inserted just above.
  TRY(post_account_entry(conn, Posting{.tenant_id = p.tenant_id,
                                       .account_id = p.account_id,
                                       .transaction_type = "supplier_payment",
                                       .direction = "out",
                                       .amount = p.amount,
                                       .balance_before = account->current_balance,
                                       .reference_type = "supplier_payment",
                                       .reference_id = payment_id,
                                       .description = "دفعة مورد",
                                       .created_by = p.created_by,
                                       .update = BalanceUpdate::relative}));
  // In an UPDATE, SQL reads amount_paid as it was before the statement, so the CASE must add ?3
  // itself. With a total of 1000 and 700 paid, 300 gives 'paid' and 100 gives 'partial'.
  if (invoice) {
    // Adds to what was paid, never sets it: purchasing relies on repeated payments accumulating.
    TRY(db::execute(conn,
                    "UPDATE supplier_invoices SET amount_paid = amount_paid + ?3, payment_status = CASE "
                    "WHEN amount_paid + ?3 >= total THEN 'paid' WHEN amount_paid + ?3 > 0 THEN 'partial' "
                    "ELSE 'unpaid' END, updated_at = " +
                        std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2",
                    *invoice, p.tenant_id, p.amount));
  }
  return payment_id;
}

// Each descriptor feeds the handler parameter at the same position, so reordering one side means
// reordering the other. The quoted keys are what callers send; renaming one breaks them.
void register_supplier_commands(Registry& r) {
  r.add("get_suppliers_full", get_suppliers_full, db(), arg<std::string>("tenantId"), opt<std::string>("search"),
        opt<bool>("isActive"));
  r.add("create_supplier_full", create_supplier_full, db(), arg<std::string>("tenantId"), arg<SupplierData>("data"),
        auth_session());
  r.add("update_supplier_full", update_supplier_full, db(), arg<std::string>("tenantId"),
        arg<std::string>("supplierId"), arg<SupplierData>("data"), auth_session());
  r.add("toggle_supplier_active", toggle_supplier_active, db(), arg<std::string>("tenantId"),
        arg<std::string>("supplierId"), auth_session());
  r.add("get_supplier", get_supplier, db(), arg<std::string>("tenantId"), arg<std::string>("supplierId"));
  // userId goes to lock_writer; the payment itself is stored under the user id that comes back in
  // ctx.
  r.add("record_supplier_payment", record_supplier_payment, db(), arg<std::string>("tenantId"),
        arg<std::string>("supplierId"), arg<std::string>("userId"), arg<SupplierPaymentData>("data"), auth_session());
  // Either date may be left out, which leaves that end of the statement open.
  r.add("get_supplier_statement", get_supplier_statement, db(), arg<std::string>("tenantId"),
        arg<std::string>("supplierId"), opt<std::string>("dateFrom"), opt<std::string>("dateTo"));
}

}  // namespace vz::cmd
