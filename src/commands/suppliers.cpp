// Supplier commands: the supplier master (list, create, update, switch on and off), the supplier
// profile, payments made to suppliers, and the supplier statement.
//
// Suppliers keep no balance column: what the pharmacy owes is computed from confirmed purchase
// invoices and payments each time a supplier is read. opening_balance enters no figure.
#include "commands/suppliers.h"

#include <fmt/format.h>

#include "commands/customers.h"
#include "commands/guard.h"
#include "commands/ledger.h"
#include "commands/modules.h"
#include "core/log.h"
#include "core/money.h"
#include "core/random.h"
#include "core/text.h"
#include "db/writers.h"

namespace vz::cmd {
namespace {

// What create and update both take. Update writes all seven fields, so an optional without a value
// replaces what was stored; a caller changing one field has to send the others along.
struct SupplierData {
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> contact_person;
  std::optional<std::string> notes;
};
VZ_RECORD(SupplierData, name, name_ar, phone, email, address, contact_person, notes)

struct SupplierPaymentData {
  // At least 1, at most the account's balance and, when an invoice is named, at most what is left
  // to pay on it.
  std::int64_t amount = 0;
  std::string payment_method;  // only the answer's fallback; the account type decides what is stored
  std::string account_id;
  // Absent and empty mean the same thing: a payment tied to no invoice.
  std::optional<std::string> invoice_id;
  std::string payment_date;
  std::optional<std::string> notes;
};
VZ_RECORD(SupplierPaymentData, amount, payment_method, account_id, invoice_id, payment_date, notes)

struct SupplierPayment {
  std::string id;
  std::string supplier_id;
  std::int64_t amount = 0;
  // The method as stored, 'cash' or 'bank_transfer'; the request's own text only when the
  // read-back fails.
  std::string payment_method;
  // Empty when the read-back after the commit fails, and so is created_at.
  std::string account_name;
  std::string payment_date;
  std::optional<std::string> notes;
  std::string created_at;
};
VZ_RECORD(SupplierPayment, id, supplier_id, amount, payment_method, account_name, payment_date, notes,
          created_at)

struct SupplierInvoiceBrief {
  std::string id;
  std::string invoice_number;
  std::string invoice_date;
  std::int64_t total = 0;
  std::int64_t amount_paid = 0;
  // Can be a draft's status, but never 'cancelled': the profile query filters those out.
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
  // Null for a payment made without an invoice.
  std::optional<std::string> invoice_number;
  std::string payment_date;
  std::optional<std::string> notes;
  std::string created_by_name;
  std::string created_at;
};
VZ_RECORD(SupplierPaymentLine, id, amount, payment_method, account_name, invoice_number, payment_date, notes,
          created_by_name, created_at)

struct SupplierProfile {
  Supplier supplier;
  std::vector<SupplierInvoiceBrief> recent_invoices;
  std::vector<SupplierPaymentLine> recent_payments;
};

}  // namespace

// The profile is the supplier's fifteen keys followed by the two lists.
template <>
struct Codec<SupplierProfile> {
  // Starts from the supplier's own object, so its keys stay at the top level and the two lists sit
  // beside them. Nesting the supplier under a key would no longer match the type that ts declares.
  static Json encode(const SupplierProfile& p) {
    Json o = to_json(p.supplier);
    o["recent_invoices"] = to_json(p.recent_invoices);
    o["recent_payments"] = to_json(p.recent_payments);
    return o;
  }
  // Declares the shape encode produces as an extension of the Supplier type. A key added in encode
  // has to be added here too, or the TypeScript side will not know it.
  static std::string ts(TsTypes& t) {
    t.define("SupplierProfile", " extends " + ts_type<Supplier>(t) + " {\n  recent_invoices: " +
                                    ts_type<std::vector<SupplierInvoiceBrief>>(t) + ";\n  recent_payments: " +
                                    ts_type<std::vector<SupplierPaymentLine>>(t) + ";\n}");
    return "SupplierProfile";
  }
};

namespace {


const std::string kTarget = "suppliers";
constexpr std::string_view kSupplierNotFound = "المورد غير موجود";

// One query serves the list and the single read; the figures count only rows of the supplier's own
// tenant.
#define VZ_CONFIRMED_INVOICES \
  "FROM supplier_invoices i WHERE i.supplier_id = s.id AND i.tenant_id = s.tenant_id AND i.status = 'confirmed'"
// Counts every payment row of the supplier, whether or not it names an invoice.
#define VZ_SUPPLIER_PAYMENTS "FROM supplier_payments p WHERE p.supplier_id = s.id AND p.tenant_id = s.tenant_id"
// Rows are read by position, so the order of these fifteen columns has to follow Supplier's
// record. After the contact fields come the invoice count, total invoiced, total paid, balance,
// overdue amount and last invoice date. With confirmed invoices of 500 and 300 and payments of
// 600, the balance is 800 - 600 = 200; it goes negative when payments exceed invoices. The overdue
// sum uses each invoice's own amount_paid, so a payment without an invoice lowers the balance but
// not the overdue amount. Without invoices the sums are 0 and the date is null.
constexpr std::string_view kSupplierSelect =
    "SELECT s.id, s.name, s.name_ar, s.phone, s.email, s.address, s.contact_person, "
    "COALESCE((SELECT COUNT(*) " VZ_CONFIRMED_INVOICES
    "), 0), "
    "COALESCE((SELECT SUM(i.total) " VZ_CONFIRMED_INVOICES
    "), 0), "
    "COALESCE((SELECT SUM(p.amount) " VZ_SUPPLIER_PAYMENTS
    "), 0), "
    "COALESCE((SELECT SUM(i.total) " VZ_CONFIRMED_INVOICES
    "), 0) - "
    "COALESCE((SELECT SUM(p.amount) " VZ_SUPPLIER_PAYMENTS
    "), 0), "
    "COALESCE((SELECT SUM(i.total - i.amount_paid) " VZ_CONFIRMED_INVOICES
    " AND i.payment_status != 'paid' AND i.confirmed_at <= strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-30 days')), 0), "
    "(SELECT MAX(i.invoice_date) " VZ_CONFIRMED_INVOICES
    "), "
    "s.is_active, s.notes FROM suppliers s";
#undef VZ_CONFIRMED_INVOICES
#undef VZ_SUPPLIER_PAYMENTS

// Called once the change has been written, so a failed audit entry is only logged and the command
// still answers with success.
void warn_audit(const Result<void>& r, const std::string& command) {
  if (!r) log::after_change_warning(kTarget, "audit log failed", command, r.error());
}
// Follows the same rule as warn_audit: a refresh request that cannot be queued leaves a warning in
// the log and does not fail a change already made.
void refresh_owner(db::Connection& conn, std::string_view tenant_id, std::string_view reason,
                   const std::string& command) {
  if (auto r = db::enqueue_owner_refresh(conn, tenant_id, reason); !r)
    log::after_change_warning(kTarget, "cloud sync enqueue failed", command, r.error());
}

// Trims only for the test. A name of spaces is refused, while one with spaces around it passes and
// is stored as it was sent.
Result<void> require_name(const std::string& name) {
  if (trim(name).empty()) return fail("اسم المورد مطلوب");
  return {};
}

// The signed-in user acting on suppliers: session first, then the "suppliers" right.
Result<SessionContext> guard_writer(db::Connection& conn, const AuthSessionState& auth, std::string_view tenant_id,
                                    std::string_view user_id) {
  // The right is looked up for the user of the returned context, not for the id the request gave.
  // Callers likewise take the tenant for their statements from this context and not from their own
  // argument.
  auto ctx = TRY(require_session(auth, tenant_id, user_id, ""));
  TRY(require_permission(conn, ctx.user_id, "suppliers"));
  return ctx;
}

// Built like load_supplier's failure, message then cause, so an update or toggle that finds no row
// reads like a load that finds none.
std::string supplier_missing() { return std::string{kSupplierNotFound} + ": " + std::string{db::kNoRows}; }

// Builds the statement from the shared SELECT plus the filters asked for. The conditions that add
// SQL are repeated where the values are bound, so a new filter has to be added in both places.
Result<std::vector<Supplier>> get_suppliers_full(Database db, std::string tenant_id, std::optional<std::string> search,
                                                 std::optional<bool> is_active) {
  auto guard = TRY(db.lock());
  std::string sql{kSupplierSelect};
  sql += " WHERE s.tenant_id = ?1 AND s.deleted_at IS NULL";
  // An empty search string counts as no search and lists every supplier the other filters allow.
  const bool searching = search && !search->empty();
  // One bound value serves all three columns and matches anywhere in them. A null name_ar or phone
  // does not match, but the row can still be found by its name.
  if (searching) sql += " AND (s.name LIKE ?2 OR s.name_ar LIKE ?2 OR s.phone LIKE ?2)";
  // The flag takes the next free parameter number: ?3 when ?2 holds the search text, ?2 when there
  // is no search. A fixed number would leave a gap or clash with the search.
  const int active_param = searching ? 3 : 2;
  if (is_active) sql += fmt::format(" AND s.is_active = ?{}", active_param);
  sql += " ORDER BY s.name ASC";

  auto stmt = TRY(guard->prepare(sql));
  TRY(stmt.bind(1, tenant_id));
  if (searching) TRY(stmt.bind(2, "%" + *search + "%"));
  if (is_active) TRY(stmt.bind(active_param, *is_active));
  return collect_rows<Supplier>(stmt);
}

// Checks the name before taking the lock and the session and right before writing. The answer is
// read back through load_supplier, so it carries the same computed figures as the list, all zero
// for a new supplier.
Result<Supplier> create_supplier_full(Database db, std::string tenant_id, SupplierData data, AuthSessionState auth) {
  TRY(require_name(data.name));
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto ctx = TRY(guard_writer(conn, auth, tenant_id, ""));
  // Made here and not by the database, because the audit entry and the read-back need it after the
  // INSERT.
  const std::string id = new_uuid_v4();
  {
    auto stmt = TRY(conn.prepare(
        "INSERT INTO suppliers (id, tenant_id, name, name_ar, phone, email, address, contact_person, notes) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    // Binding and running share one result, so a failure of either is reported with the same
    // message in front of the database's reason.
    auto r = stmt.bind_all(id, ctx.tenant_id, data.name, data.name_ar, data.phone, data.email, data.address,
                           data.contact_person, data.notes);
    if (r) r = stmt.run();
    if (!r) return fail("فشل إنشاء المورد: " + r.error());
  }
  warn_audit(db::write_audit_entry(conn, ctx.tenant_id, "system", "create", "supplier", id, std::nullopt),
             "create_supplier_full");
  refresh_owner(conn, ctx.tenant_id, "supplier_created", "create_supplier_full");
  return load_supplier(conn, id, ctx.tenant_id);
}

// Replaces the whole editable record of a live supplier. The is_active flag is left alone; only
// toggle_supplier_active changes it among these commands.
Result<Supplier> update_supplier_full(Database db, std::string tenant_id, std::string supplier_id, SupplierData data,
                                      AuthSessionState auth) {
  TRY(require_name(data.name));
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto ctx = TRY(guard_writer(conn, auth, tenant_id, ""));
  {
    auto stmt = TRY(conn.prepare(
        "UPDATE suppliers SET name = ?3, name_ar = ?4, phone = ?5, email = ?6, address = ?7, contact_person = ?8, "
        "notes = ?9, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
        "WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL"));
    // Order matters: ?1 and ?2 pick the row and the new values start at ?3, unlike the INSERT in
    // create, where the name is also ?3 but ?1 and ?2 are stored.
    TRY(stmt.bind_all(supplier_id, ctx.tenant_id, data.name, data.name_ar, data.phone, data.email, data.address,
                      data.contact_person, data.notes));
    // The change count tested next belongs to the latest write on this connection, so no other
    // write may come between. A row saved with identical values still counts as changed; 0 means
    // no live supplier of the tenant has this id.
    TRY(stmt.run());
  }
  // Nothing changed: no audit entry or refresh request for a change that did not happen.
  if (conn.changes() == 0) return fail(supplier_missing());
  warn_audit(db::write_audit_entry(conn, ctx.tenant_id, "system", "update", "supplier", supplier_id, std::nullopt),
             "update_supplier_full");
  refresh_owner(conn, ctx.tenant_id, "supplier_updated", "update_supplier_full");
  return load_supplier(conn, supplier_id, ctx.tenant_id);
}

// Flips the flag inside one UPDATE, with no read beforehand: 1 becomes 0 and anything else becomes
// 1. The caller sends no target state, so sending the command twice puts the supplier back where
// it was.
Result<Supplier> toggle_supplier_active(Database db, std::string tenant_id, std::string supplier_id,
                                        AuthSessionState auth) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto ctx = TRY(guard_writer(conn, auth, tenant_id, ""));
  {
    auto stmt = TRY(conn.prepare(
        "UPDATE suppliers SET is_active = CASE WHEN is_active = 1 THEN 0 ELSE 1 END, "
        "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL"));
    TRY(stmt.bind_all(supplier_id, ctx.tenant_id));
    TRY(stmt.run());
  }
  // Has to come before refresh_owner, whose own write could replace the count.
  if (conn.changes() == 0) return fail(supplier_missing());
  refresh_owner(conn, ctx.tenant_id, "supplier_toggled", "toggle_supplier_active");
  return load_supplier(conn, supplier_id, ctx.tenant_id);
}

// Loads the supplier first, so an unknown or deleted one fails before the lists are read. Each
// list holds at most the ten newest rows, while the supplier's figures cover all of its confirmed
// invoices and payments; the lists need not add up to them.
Result<SupplierProfile> get_supplier(Database db, std::string tenant_id, std::string supplier_id) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  SupplierProfile profile{TRY(load_supplier(conn, supplier_id, tenant_id)), {}, {}};
  {
    // Drafts and soft-deleted invoices are listed; a row without a number cannot be read and is
    // left out.
    auto stmt = TRY(
        conn.prepare("SELECT id, invoice_number, invoice_date, total, amount_paid, status, payment_status, created_at "
                     "FROM supplier_invoices WHERE supplier_id = ?1 AND tenant_id = ?2 AND status != 'cancelled' "
                     "ORDER BY created_at DESC LIMIT 10"));
    TRY(stmt.bind_all(supplier_id, tenant_id));
    profile.recent_invoices = collect_rows<SupplierInvoiceBrief>(stmt);
  }
  {
    // The account and the user are inner joins, so a payment missing either row is not listed. The
    // invoice is a left join because a payment need not have one.
    auto stmt = TRY(conn.prepare(
        "SELECT p.id, p.amount, p.payment_method, a.name, i.invoice_number, p.payment_date, p.notes, u.full_name, "
        "p.created_at FROM supplier_payments p JOIN accounts a ON a.id = p.account_id "
        "JOIN users u ON u.id = p.created_by LEFT JOIN supplier_invoices i ON i.id = p.invoice_id "
        "WHERE p.supplier_id = ?1 AND p.tenant_id = ?2 ORDER BY p.created_at DESC LIMIT 10"));
    TRY(stmt.bind_all(supplier_id, tenant_id));
    profile.recent_payments = collect_rows<SupplierPaymentLine>(stmt);
  }
  return profile;
}

// An account that is unknown, inactive, deleted or another tenant's gives no row and so an error,
// never a balance of 0.
Result<std::int64_t> query_active_account_balance(db::Connection& conn, std::string_view account_id,
                                                  std::string_view tenant_id) {
  auto row = TRY(query_first_row(
      conn,
      "SELECT current_balance FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND is_active = 1 AND deleted_at IS NULL",
      account_id, tenant_id));
  return row.i64(0);
}

// What is left to pay on a live confirmed invoice of this supplier; any other invoice (a draft,
// another supplier's) is not one this payment may settle.
Result<std::int64_t> query_invoice_remaining(db::Connection& conn, std::string_view invoice_id,
                                             std::string_view supplier_id, std::string_view tenant_id) {
  // An invoice of 1000 with 400 paid gives 600. A fully paid one gives 0, which makes the caller
  // refuse every payment, since the smallest amount is 1.
  auto row = TRY(query_first_row(conn,
                                 "SELECT total - amount_paid FROM supplier_invoices WHERE id = ?1 AND tenant_id = ?2 "
                                 "AND supplier_id = ?3 AND status = 'confirmed' AND deleted_at IS NULL",
                                 invoice_id, tenant_id, supplier_id));
  return row.i64(0);
}

// The parts of the answer that are known only from the database: the account's name, the method
// derived from the account type, and the creation time, which the INSERT does not set.
struct PaymentInfo {
  std::string account_name;
  std::string payment_method;
  std::string created_at;
};

Result<PaymentInfo> query_supplier_payment_info(db::Connection& conn, std::string_view payment_id,
                                                std::string_view tenant_id) {
  auto row = TRY(query_first_row(conn,
                                 "SELECT a.name, p.payment_method, p.created_at FROM supplier_payments p "
                                 "JOIN accounts a ON a.id = p.account_id WHERE p.id = ?1 AND p.tenant_id = ?2",
                                 payment_id, tenant_id));
  return PaymentInfo{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
}

// Checks everything first, then writes in one transaction, then does the audit, refresh and
// read-back. The lock is held from the first check to the end, so another command using this
// Database cannot spend the balance between the check and the posting.
Result<SupplierPayment> record_supplier_payment(Database db, std::string tenant_id, std::string supplier_id,
                                                std::string user_id, SupplierPaymentData data, AuthSessionState auth) {
  if (data.amount < 1) return fail("المبلغ يجب أن يكون أكبر من صفر");
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto ctx = TRY(guard_writer(conn, auth, tenant_id, user_id));

  {
    auto row =
        query_first_row(conn, "SELECT is_active FROM suppliers WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                        supplier_id, ctx.tenant_id);
    // Folds a missing row and an unreadable flag into one error, which leaves the plain false
    // value to mean a supplier that exists but is switched off.
    auto active = row ? row->boolean(0) : Result<bool>(fail(row.error()));
    if (!active) return fail(std::string{kSupplierNotFound});
    if (!*active) return fail("لا يمكن تسجيل دفعة لمورد غير نشط");
  }
  // Only active accounts pass here. post_supplier_payment reads the account again without that
  // condition, so this is where an inactive one is stopped.
  auto balance = query_active_account_balance(conn, data.account_id, ctx.tenant_id);
  if (!balance) return fail("الحساب غير موجود أو غير نشط");
  // Paying out the full balance is allowed: with 500 in the account, 500 passes and leaves 0,
  // while 501 is refused with both figures in the message.
  if (data.amount > *balance)
    return fail(fmt::format("رصيد الحساب غير كافٍ. المتاح: {} والمطلوب: {}", money::format(*balance),
                            money::format(data.amount)));
  const std::string invoice_id = data.invoice_id.value_or("");
  if (!invoice_id.empty()) {
    // Looked up with the payment's own supplier, so an invoice of another supplier is reported as
    // not found.
    auto remaining = query_invoice_remaining(conn, invoice_id, supplier_id, ctx.tenant_id);
    if (!remaining) return fail("الفاتورة غير موجودة");
    if (data.amount > *remaining)
      return fail("المبلغ يتجاوز الرصيد المتبقي للفاتورة. المتبقي: " + money::format(*remaining));
  }

  std::string payment_id;
  {
    // Covers the payment row, the account entry and the invoice update together. A failure in any
    // of them returns before the commit, so a payment is not committed without its effect on the
    // account.
    auto tx = TRY(db::Transaction::begin(conn));
    payment_id =
        TRY(post_supplier_payment(conn, ctx.tenant_id, supplier_id, invoice_id, data.amount, data.payment_method,
                                  data.account_id, data.payment_date, data.notes, ctx.user_id, *balance));
    TRY(tx.commit());
  }
  // Placed after the commit so that trouble with the audit log or the refresh queue cannot undo a
  // recorded payment.
  warn_audit(db::write_audit_entry(conn, ctx.tenant_id, ctx.user_id, "payment", "supplier", payment_id, std::nullopt),
             "record_supplier_payment");
  refresh_owner(conn, ctx.tenant_id, "supplier_payment_recorded", "record_supplier_payment");

  // The payment is committed: a failed read-back still answers, with what the request said.
  auto info = query_supplier_payment_info(conn, payment_id, ctx.tenant_id);
  if (!info) info = PaymentInfo{"", data.payment_method, ""};
  return SupplierPayment{payment_id,
                         supplier_id,
                         data.amount,
                         std::move(info->payment_method),
                         std::move(info->account_name),
                         data.payment_date,
                         data.notes,
                         std::move(info->created_at)};
}

// Both halves bind the supplier as ?1 and the tenant as ?2 and return the same five columns in the
// same order; the names come from the first half. Invoices are debits, which raise what is owed,
// and payments are credits, which lower it. UNION ALL is needed because the rows carry no id: two
// payments of 100 on one date are identical, and a plain UNION would merge them into one.
constexpr std::string_view kSupplierStatementUnion =
    "SELECT i.confirmed_at AS row_date, 'invoice' AS row_type, COALESCE(i.invoice_number, 'فاتورة') AS description, "
    "i.total AS debit, 0 AS credit FROM supplier_invoices i "
    "WHERE i.supplier_id = ?1 AND i.tenant_id = ?2 AND i.status = 'confirmed' "
    "UNION ALL "
    "SELECT p.payment_date, 'payment', 'دفعة', 0, p.amount FROM supplier_payments p "
    "WHERE p.supplier_id = ?1 AND p.tenant_id = ?2";

// No existence check: an unknown supplier simply has no rows.
Result<std::vector<StatementRow>> get_supplier_statement(Database db, std::string tenant_id, std::string supplier_id,
                                                         std::optional<std::string> date_from,
                                                         std::optional<std::string> date_to) {
  // Rows with an equal row_date are ordered by row_type, and 'invoice' sorts before 'payment'.
  // Renaming either label can reverse that order.
  auto guard = TRY(db.lock());
  // On one date an invoice comes before the payment that settles it.
  return run_statement(*guard, kSupplierStatementUnion, "row_date, row_type", supplier_id, tenant_id, date_from,
                       date_to);
}

}  // namespace

// The single read behind create, update, toggle and the profile. It works on a connection whose
// lock the caller already holds, and after a write it sees the new values because it uses that
// same connection.
Result<Supplier> load_supplier(db::Connection& conn, std::string_view supplier_id, std::string_view tenant_id) {
  // Query and decoding sit in one lambda so that a failure of either gets the same message in
  // front of its cause.
  auto read = [&]() -> Result<Supplier> {
    auto row = TRY(query_first_row(
        conn, std::string{kSupplierSelect} + " WHERE s.id = ?1 AND s.tenant_id = ?2 AND s.deleted_at IS NULL",
        supplier_id, tenant_id));
    return read_row<Supplier>(row);
  };
  auto supplier = read();
  if (!supplier) return fail(std::string{kSupplierNotFound} + ": " + supplier.error());
  return supplier;
}

// Makes up to three writes and opens no transaction, so the caller has to hold one around the
// call. It also leaves to the caller the checks that the supplier is active, that the account has
// enough money and that the invoice belongs to the supplier and can take the amount. Returns the
// id of the new payment.
Result<std::string> post_supplier_payment(db::Connection& conn, std::string_view tenant_id,
                                          std::string_view supplier_id, std::string_view invoice_id,
                                          std::int64_t amount, std::string_view /*payment_method*/,
                                          std::string_view account_id, std::string_view payment_date,
                                          const std::optional<std::string>& notes, std::string_view user_id,
                                          std::int64_t /*balance_before*/) {
  std::string account_type;
  std::int64_t stored_balance = 0;
  {
    // Type and balance come from the account row itself; the method and balance passed in are not
    // used. A missing row and unreadable columns give the same error.
    auto row = query_first_row(
        conn,
        "SELECT account_type, current_balance FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
        account_id, tenant_id);
    if (!row) return fail("الحساب غير موجود");
    auto type = row->text(0);
    auto balance = row->i64(1);
    if (!type || !balance) return fail("الحساب غير موجود");
    account_type = std::move(*type);
    stored_balance = *balance;
  }
  // Refuse before writing when the account would leave int64.
  TRY(money::sub(stored_balance, amount));
  // Only the type 'bank' gives 'bank_transfer'; every other account type is stored as 'cash',
  // whatever method the request named.
  const std::string_view method = account_type == "bank" ? "bank_transfer" : "cash";
  const std::string payment_id = new_uuid_v4();
  // An empty id is stored as NULL, so the row refers to no invoice, and it also skips the invoice
  // update at the end.
  const std::optional<std::string_view> invoice =
      invoice_id.empty() ? std::nullopt : std::optional<std::string_view>{invoice_id};
  {
    auto stmt = TRY(conn.prepare(
        "INSERT INTO supplier_payments (id, tenant_id, supplier_id, invoice_id, amount, payment_method, account_id, "
        "payment_date, notes, created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    TRY(stmt.bind_all(payment_id, tenant_id, supplier_id, invoice, amount, method, account_id, payment_date, notes,
                      user_id));
    TRY(stmt.run());
  }
  // Describes the same amount as money leaving the account. The payment row is inserted first
  // because the entry refers to it by id.
  Posting posting;
  posting.tenant_id = tenant_id;
  posting.account_id = account_id;
  posting.transaction_type = "supplier_payment";
  posting.direction = "out";
  posting.amount = amount;
  posting.balance_before = stored_balance;
  posting.reference_type = "supplier_payment";
  posting.reference_id = payment_id;
  posting.description = "دفعة مورد";
  posting.created_by = user_id;
  posting.update = BalanceUpdate::relative;
  TRY(post_account_entry(conn, posting));
  // The expressions of an UPDATE see the row as it was, so the CASE repeats the addition instead
  // of reading the new amount_paid. For a total of 1000 with 400 paid, a payment of 600 gives 1000
  // >= 1000 and 'paid', while one of 100 gives 500 and 'partial'.
  if (invoice) {
    // Adds to what was paid, never sets it: purchasing relies on repeated payments accumulating.
    auto stmt = TRY(conn.prepare(
        "UPDATE supplier_invoices SET amount_paid = amount_paid + ?3, payment_status = CASE "
        "WHEN amount_paid + ?3 >= total THEN 'paid' WHEN amount_paid + ?3 > 0 THEN 'partial' ELSE 'unpaid' END, "
        "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1 AND tenant_id = ?2"));
    TRY(stmt.bind_all(*invoice, tenant_id, amount));
    TRY(stmt.run());
  }
  return payment_id;
}

// The arguments after each function are matched to its parameters by position, so they have to
// stay in the order of its signature. The quoted names are the keys callers send, and those given
// with opt fill the std::optional parameters.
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
  r.add("record_supplier_payment", record_supplier_payment, db(), arg<std::string>("tenantId"),
        arg<std::string>("supplierId"), arg<std::string>("userId"), arg<SupplierPaymentData>("data"), auth_session());
  r.add("get_supplier_statement", get_supplier_statement, db(), arg<std::string>("tenantId"),
        arg<std::string>("supplierId"), opt<std::string>("dateFrom"), opt<std::string>("dateTo"));
}

}  // namespace vz::cmd
