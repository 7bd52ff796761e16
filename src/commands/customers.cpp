// Customer commands: the customer master (list, create, update, switch on and off), the customer
// profile, payments received from customers, and the customer statement.
//
// A customer's current_balance is what the customer owes. The point of sale raises it by the unpaid
// part of credit sales and lowers it on their returns; a payment here lowers it in the same
// transaction that posts the money into the receiving account. Nothing here rewrites credit_limit.
#include "commands/customers.h"

#include <fmt/format.h>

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

// Input of both create and update. An update writes each of these columns, so an optional field
// the caller leaves out clears the stored value instead of keeping it.
struct CustomerData {
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  // Not optional, so a sent object without this key is refused as a missing field; the 0 only
  // initialises the struct before decoding.
  std::int64_t credit_limit = 0;
  std::optional<std::string> notes;
};
VZ_RECORD(CustomerData, name, name_ar, phone, email, address, credit_limit, notes)

struct CustomerPaymentData {
  // Must be at least 1 and no more than the customer owes; record_customer_payment checks both
  // before it writes.
  std::int64_t amount = 0;
  std::string payment_method;
  std::string account_id;
  std::optional<std::string> notes;
};
VZ_RECORD(CustomerPaymentData, amount, payment_method, account_id, notes)

struct CustomerPayment {
  // Filled by column position from kPaymentSelect. Adding, removing or moving a field here needs
  // the same change in that column list, or values land in the wrong fields.
  std::string id;
  std::int64_t amount = 0;
  std::string payment_method;
  std::string account_name;
  std::optional<std::string> notes;
  std::string created_by_name;
  std::string created_at;
};
VZ_RECORD(CustomerPayment, id, amount, payment_method, account_name, notes, created_by_name, created_at)

struct CustomerSale {
  // Read by position from the sales query in get_customer, whose five columns follow this order.
  std::string id;
  std::string sale_number;
  std::int64_t total = 0;
  std::string payment_method;
  std::string created_at;
};
VZ_RECORD(CustomerSale, id, sale_number, total, payment_method, created_at)

struct CustomerProfile {
  // Not described with VZ_RECORD, because a nested record would be encoded under its own key. The
  // codec below flattens the customer into the outer object instead.
  Customer customer;
  std::vector<CustomerSale> recent_sales;
  std::vector<CustomerPayment> recent_payments;
};

}  // namespace

// The profile is the customer's twelve keys followed by the two lists.
template <>
struct Codec<CustomerProfile> {
  // Starts from the encoded customer and adds the lists to that same object, so the customer's
  // keys come first and stay at top level.
  static Json encode(const CustomerProfile& p) {
    Json o = to_json(p.customer);
    o["recent_sales"] = to_json(p.recent_sales);
    o["recent_payments"] = to_json(p.recent_payments);
    return o;
  }
  // Describes the shape encode produces, as an extension of the Customer type. A key added in
  // encode has to be added here too.
  static std::string ts(TsTypes& t) {
    t.define("CustomerProfile", " extends " + ts_type<Customer>(t) + " {\n  recent_sales: " +
                                    ts_type<std::vector<CustomerSale>>(t) + ";\n  recent_payments: " +
                                    ts_type<std::vector<CustomerPayment>>(t) + ";\n}");
    return "CustomerProfile";
  }
};

namespace {


const std::string kTarget = "customers";

// One query serves the list and the single read. The figures count only sales of the customer's own
// tenant, so a foreign row carrying the same customer id cannot inflate them.
constexpr std::string_view kCustomerSelect =
    "SELECT c.id, c.name, c.name_ar, c.phone, c.email, c.address, c.credit_limit, c.current_balance, "
    "COALESCE((SELECT SUM(s.total) FROM sales s WHERE s.customer_id = c.id AND s.tenant_id = c.tenant_id "
    "AND s.deleted_at IS NULL), 0), "
    "(SELECT MAX(s.created_at) FROM sales s WHERE s.customer_id = c.id AND s.tenant_id = c.tenant_id "
    "AND s.deleted_at IS NULL), "
    "c.is_active, c.notes FROM customers c";

// Callers append their own WHERE to this text. Both joins are inner, so a payment appears only
// while its account and user rows exist; a soft-deleted account still supplies its name, since
// deleted_at is not tested.
constexpr std::string_view kPaymentSelect =
    "SELECT p.id, p.amount, p.payment_method, a.name, p.notes, u.full_name, p.created_at "
    "FROM customer_payments p JOIN accounts a ON a.id = p.account_id JOIN users u ON u.id = p.created_by";

// Called once the change is already written. The failure is logged and not returned, because an
// error answer would make a completed change look undone and invite the user to repeat it, which
// for a payment means paying twice.
void warn_audit(const Result<void>& r, const std::string& command) {
  if (!r) log::after_change_warning(kTarget, "audit log failed", command, r.error());
}
// Follows the same rule as warn_audit: the local change stands even when the refresh request
// cannot be queued.
void refresh_owner(db::Connection& conn, std::string_view tenant_id, std::string_view reason,
                   const std::string& command) {
  if (auto r = db::enqueue_owner_refresh(conn, tenant_id, reason); !r)
    log::after_change_warning(kTarget, "cloud sync enqueue failed", command, r.error());
}

// Trimming serves the test only. A name of three spaces is refused, while " A " passes and is
// stored with its spaces.
Result<void> require_name(const std::string& name) {
  if (trim(name).empty()) return fail("اسم العميل مطلوب");
  return {};
}

// The signed-in user acting on customers: session first, then the "customers" right.
Result<SessionContext> guard_writer(db::Connection& conn, const AuthSessionState& auth, std::string_view tenant_id,
                                    std::string_view user_id) {
  // The context must come first, since the permission is looked up for the user it names and not
  // for the id passed in. Writers then use ctx.tenant_id and ctx.user_id in their statements.
  auto ctx = TRY(require_session(auth, tenant_id, user_id, ""));
  TRY(require_permission(conn, ctx.user_id, "customers"));
  return ctx;
}

// Builds the WHERE clause from the filters that are present and gives each bound value a numbered
// placeholder. The text and the later binds must agree on those numbers. An empty search counts as
// no search, and has_balance = false filters nothing, exactly like leaving it out.
Result<std::vector<Customer>> get_customers(Database db, std::string tenant_id, std::optional<std::string> search,
                                            std::optional<bool> is_active, std::optional<bool> has_balance) {
  auto guard = TRY(db.lock());
  std::string sql{kCustomerSelect};
  sql += " WHERE c.tenant_id = ?1 AND c.deleted_at IS NULL";
  int next = 2;
  const bool searching = search && !search->empty();
  if (searching) {
    // One placeholder serves all three columns, so the pattern is bound once. A customer with a
    // null name_ar or phone can still match on another column.
    sql += " AND (c.name LIKE ?2 OR c.name_ar LIKE ?2 OR c.phone LIKE ?2)";
    ++next;
  }
  // The number depends on the search: with a search the active flag is ?3, without one it is ?2.
  // Fixing it at 3 would leave a gap that the binds below do not expect.
  const int active_param = next;
  if (is_active) sql += fmt::format(" AND c.is_active = ?{}", active_param);
  if (has_balance.value_or(false)) sql += " AND c.current_balance > 0";
  sql += " ORDER BY c.name_ar, c.name";

  auto stmt = TRY(guard->prepare(sql));
  TRY(stmt.bind(1, tenant_id));
  // The text is matched anywhere in the column. A % or _ typed by the user acts as a LIKE
  // wildcard.
  if (searching) TRY(stmt.bind(2, "%" + *search + "%"));
  if (is_active) TRY(stmt.bind(active_param, *is_active));
  return collect_rows<Customer>(stmt);
}

// The name is checked before the lock is taken, so a bad request never waits for the database.
// Session and permission are checked under the lock because the permission is read from the
// connection.
Result<Customer> create_customer(Database db, std::string tenant_id, CustomerData data, AuthSessionState auth) {
  TRY(require_name(data.name));
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto ctx = TRY(guard_writer(conn, auth, tenant_id, ""));
  const std::string id = new_uuid_v4();
  {
    // Columns not listed, current_balance and is_active among them, take the table's defaults; a
    // new customer's balance cannot be set from the input.
    auto stmt = TRY(
        conn.prepare("INSERT INTO customers (id, tenant_id, name, name_ar, phone, email, address, credit_limit, notes) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    // Bind and run share one result, so a failure of either gets the same prefix, followed by the
    // database's own text.
    auto r = stmt.bind_all(id, ctx.tenant_id, data.name, data.name_ar, data.phone, data.email, data.address,
                           data.credit_limit, data.notes);
    if (r) r = stmt.run();
    if (!r) return fail("فشل إنشاء العميل: " + r.error());
  }
  warn_audit(db::write_audit_entry(conn, ctx.tenant_id, "system", "create", "customer", id, std::nullopt),
             "create_customer");
  refresh_owner(conn, ctx.tenant_id, "customer_created", "create_customer");
  // The row is read back instead of built from the input, so the answer also carries the defaults
  // and the computed sales figures.
  return load_customer(conn, ctx.tenant_id, id);
}

// Replaces all the editable columns at once. current_balance is not among them: sales and payments
// move it, and writing it from a form could undo a movement made since the form was loaded.
Result<Customer> update_customer(Database db, std::string tenant_id, std::string customer_id, CustomerData data,
                                 AuthSessionState auth) {
  TRY(require_name(data.name));
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto ctx = TRY(guard_writer(conn, auth, tenant_id, ""));
  {
    // The tenant and deleted_at tests sit in the WHERE clause, so a foreign, deleted or unknown id
    // all end alike with zero changed rows.
    auto stmt = TRY(conn.prepare(
        "UPDATE customers SET name = ?3, name_ar = ?4, phone = ?5, email = ?6, address = ?7, credit_limit = ?8, "
        "notes = ?9, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') "
        "WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL"));
    auto r = stmt.bind_all(customer_id, ctx.tenant_id, data.name, data.name_ar, data.phone, data.email, data.address,
                           data.credit_limit, data.notes);
    if (r) r = stmt.run();
    if (!r) return fail("فشل تحديث العميل: " + r.error());
  }
  // Nothing changed: no audit entry or refresh request for a change that did not happen.
  if (conn.changes() == 0) return fail(std::string{kCustomerNotFound});
  // Must stay below the changes() test: writing the audit row first would replace the count that
  // the test relies on.
  warn_audit(db::write_audit_entry(conn, ctx.tenant_id, "system", "update", "customer", customer_id, std::nullopt),
             "update_customer");
  refresh_owner(conn, ctx.tenant_id, "customer_updated", "update_customer");
  return load_customer(conn, ctx.tenant_id, customer_id);
}

// Flips the state instead of setting it, so calling it twice restores the first state. A caller
// that repeats a request after an unclear answer may undo its own change.
Result<Customer> toggle_customer_active(Database db, std::string tenant_id, std::string customer_id,
                                        AuthSessionState auth) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto ctx = TRY(guard_writer(conn, auth, tenant_id, ""));
  {
    // The new value is computed from the stored one inside the statement, with no separate read. A
    // stored value other than 1, null included, becomes 1.
    auto stmt = TRY(conn.prepare(
        "UPDATE customers SET is_active = CASE WHEN is_active = 1 THEN 0 ELSE 1 END, "
        "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL"));
    TRY(stmt.bind_all(customer_id, ctx.tenant_id));
    TRY(stmt.run());
  }
  // changes() reports the latest completed write, so it is read before refresh_owner can write
  // anything.
  if (conn.changes() == 0) return fail(std::string{kCustomerNotFound});
  refresh_owner(conn, ctx.tenant_id, "customer_toggled", "toggle_customer_active");
  return load_customer(conn, ctx.tenant_id, customer_id);
}

// One lock covers the three reads, so no write through this database handle can fall between the
// balance and the lists shown beside it.
Result<CustomerProfile> get_customer(Database db, std::string tenant_id, std::string customer_id) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  // Loading the customer first makes an unknown or foreign id an error, not an empty profile.
  CustomerProfile profile{TRY(load_customer(conn, tenant_id, customer_id)), {}, {}};
  {
    auto stmt = TRY(conn.prepare(
        "SELECT id, sale_number, total, payment_method, created_at FROM sales "
        "WHERE customer_id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL ORDER BY created_at DESC LIMIT 10"));
    TRY(stmt.bind_all(customer_id, tenant_id));
    profile.recent_sales = collect_rows<CustomerSale>(stmt);
  }
  {
    auto stmt = TRY(conn.prepare(std::string{kPaymentSelect} +
                                 " WHERE p.customer_id = ?1 AND p.tenant_id = ?2 ORDER BY p.created_at DESC LIMIT 10"));
    TRY(stmt.bind_all(customer_id, tenant_id));
    profile.recent_payments = collect_rows<CustomerPayment>(stmt);
  }
  return profile;
}

// Used after the commit to answer with what was stored, including the account and user names that
// only the joins supply.
Result<CustomerPayment> query_customer_payment(db::Connection& conn, std::string_view tenant_id,
                                               std::string_view payment_id) {
  auto row = TRY(query_first_row(conn, std::string{kPaymentSelect} + " WHERE p.id = ?1 AND p.tenant_id = ?2",
                                 payment_id, tenant_id));
  return read_row<CustomerPayment>(row);
}

// The transaction step of a customer payment: the payment row, the customer's balance lowered, the
// posting into the receiving account. Runs inside the caller's transaction; returns the payment id.
Result<std::string> insert_customer_payment_rows(db::Connection& conn, std::string_view tenant_id,
                                                 std::string_view customer_id, std::int64_t amount,
                                                 std::string_view payment_method, std::string_view account_id,
                                                 const std::optional<std::string>& notes, std::string_view user_id,
                                                 std::int64_t balance_before) {
  // Created here and returned because it is used three times: as the row's key, as the reference
  // of the account posting, and by the caller to audit and reread the payment.
  const std::string payment_id = new_uuid_v4();
  {
    auto stmt = TRY(conn.prepare(
        "INSERT INTO customer_payments (id, tenant_id, customer_id, amount, payment_method, account_id, notes, "
        "created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    auto r = stmt.bind_all(payment_id, tenant_id, customer_id, amount, payment_method, account_id, notes, user_id);
    if (r) r = stmt.run();
    if (!r) return fail("فشل تسجيل الدفعة: " + r.error());
  }
  {
    // Subtracts from the stored balance, so the caller's earlier reading is not written back.
    // There is no deleted_at test here; the caller has already made it under the same lock.
    auto stmt =
        TRY(conn.prepare("UPDATE customers SET current_balance = current_balance - ?3, "
                         "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1 AND tenant_id = ?2"));
    TRY(stmt.bind_all(customer_id, tenant_id, amount));
    TRY(stmt.run());
    // The payment row is already inserted at this point. Returning an error keeps the caller from
    // reaching commit, so the payment is not kept without its effect on the balance.
    if (conn.changes() == 0) return fail(std::string{db::kNoRows});
  }
  // Direction "in" because the money arrives in the receiving account while the customer's debt
  // falls by the same amount.
  Posting posting;
  posting.tenant_id = tenant_id;
  posting.account_id = account_id;
  posting.transaction_type = "customer_payment";
  posting.direction = "in";
  posting.amount = amount;
  // This is the receiving account's balance, not the customer's. It goes with an absolute update,
  // so the caller must hold the lock from reading it until the posting; another movement in
  // between would make the figure stale.
  posting.balance_before = balance_before;
  posting.reference_type = "customer_payment";
  posting.reference_id = payment_id;
  posting.created_by = user_id;
  posting.update = BalanceUpdate::absolute;
  TRY(post_account_entry(conn, posting));
  return payment_id;
}

// Makes every refusal before the transaction opens, then writes the three parts together and
// leaves audit and refresh for after the commit. With 500 owed, a payment of 600 is refused, 500
// brings the balance to 0, and 0 or -50 never reaches the lock.
Result<CustomerPayment> record_customer_payment(Database db, std::string tenant_id, std::string customer_id,
                                                std::string user_id, CustomerPaymentData data, AuthSessionState auth) {
  if (data.amount < 1) return fail("المبلغ يجب أن يكون أكبر من صفر");
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto ctx = TRY(guard_writer(conn, auth, tenant_id, user_id));

  // Any failure of these reads, a missing row included, is the fixed not-found text.
  auto customer_row = query_first_row(
      conn, "SELECT current_balance FROM customers WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
      customer_id, ctx.tenant_id);
  auto owed = customer_row ? customer_row->i64(0) : Result<std::int64_t>(fail(customer_row.error()));
  if (!owed) return fail(std::string{kCustomerNotFound});
  // A payment may clear the debt but not exceed it, so this path cannot push the balance below
  // zero. The reading stays valid until the write because the lock is held throughout.
  if (data.amount > *owed)
    return fail(
        fmt::format("مبلغ الدفعة ({}) أكبر من الرصيد المستحق ({})", money::format(data.amount), money::format(*owed)));

  // The account is looked up within the session's tenant, so an id belonging to another tenant
  // reads as not found.
  auto account_row = query_first_row(
      conn, "SELECT is_active, current_balance FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
      data.account_id, ctx.tenant_id);
  if (!account_row) return fail("الحساب غير موجود");
  auto active = account_row->boolean(0);
  auto balance = account_row->i64(1);
  // A row whose flag or balance cannot be read is treated like a missing account. The inactive
  // text is kept for an account that was read properly.
  if (!active || !balance) return fail("الحساب غير موجود");
  if (!*active) return fail("الحساب غير نشط");
  const std::int64_t account_balance = *balance;
  // Refuse before writing anything when the receiving balance would leave int64.
  TRY(money::add(account_balance, data.amount));

  std::string payment_id;
  {
    // The block ends the transaction's lifetime before the audit and refresh calls, so their
    // failures cannot take the payment back.
    auto tx = TRY(db::Transaction::begin(conn));
    payment_id = TRY(insert_customer_payment_rows(conn, ctx.tenant_id, customer_id, data.amount, data.payment_method,
                                                  data.account_id, data.notes, ctx.user_id, account_balance));
    TRY(tx.commit());
  }
  // The entry carries the payment's id, not the customer's, though its entity type is "customer".
  warn_audit(db::write_audit_entry(conn, ctx.tenant_id, ctx.user_id, "payment", "customer", payment_id, std::nullopt),
             "record_customer_payment");
  refresh_owner(conn, ctx.tenant_id, "customer_payment_recorded", "record_customer_payment");
  return query_customer_payment(conn, ctx.tenant_id, payment_id);
}

// Every branch yields the same five columns, named by the first SELECT, with ?1 as the customer
// and ?2 as the tenant; run_statement depends on both. A sale fills debit, while a payment or
// return fills credit. Returns find their customer through the sale they belong to.
constexpr std::string_view kCustomerStatementUnion =
    "SELECT s.created_at AS row_date, 'sale' AS row_type, s.sale_number AS description, s.total AS debit, "
    "0 AS credit FROM sales s WHERE s.customer_id = ?1 AND s.tenant_id = ?2 AND s.deleted_at IS NULL "
    "UNION ALL "
    "SELECT p.created_at, 'payment', 'دفعة', 0, p.amount FROM customer_payments p "
    "WHERE p.customer_id = ?1 AND p.tenant_id = ?2 "
    "UNION ALL "
    // Voided sales still credit their returns (the return's money moved); cancelled returns refund
    // nothing and are left out.
    "SELECT r.created_at, 'return', r.return_number, 0, r.total FROM returns r JOIN sales s ON s.id = r.sale_id "
    "WHERE s.customer_id = ?1 AND r.tenant_id = ?2 AND r.status = 'completed'";

// The customer is checked first because the union alone would answer an unknown id with an empty
// list, which looks the same as a customer without movements.
Result<std::vector<StatementRow>> get_customer_statement(Database db, std::string tenant_id, std::string customer_id,
                                                         std::optional<std::string> date_from,
                                                         std::optional<std::string> date_to) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  if (!query_first_row(conn, "SELECT 1 FROM customers WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                       customer_id, tenant_id))
    return fail(std::string{kCustomerNotFound});
  return run_statement(conn, kCustomerStatementUnion, "row_date", customer_id, tenant_id, date_from, date_to);
}

// Tests the shape only: four digits, two and two, joined by hyphens. A month of 13 passes, which
// does no harm to a bound that is compared as text.
bool is_bare_date(std::string_view s) {
  // The length test must come first, since it keeps the index reads inside the text.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

// Expects the caller to hold the lock, as it works on an open connection. A missing row, a failed
// query and an unreadable column all become the one not-found text, so the underlying cause does
// not reach the caller.
Result<Customer> load_customer(db::Connection& conn, std::string_view tenant_id, std::string_view customer_id) {
  // The lambda gives TRY somewhere to return to: its early exits end here, and the outer function
  // can then replace their error.
  auto read = [&]() -> Result<Customer> {
    auto row = TRY(query_first_row(
        conn, std::string{kCustomerSelect} + " WHERE c.id = ?1 AND c.tenant_id = ?2 AND c.deleted_at IS NULL",
        customer_id, tenant_id));
    return read_row<Customer>(row);
  };
  auto customer = read();
  if (!customer) return fail(std::string{kCustomerNotFound});
  return customer;
}

// Wraps a union in a date filter and adds the running balance. union_sql and order_by are pasted
// into the SQL, so they must be constants from the code and never user input; the party, tenant
// and dates are bound.
Result<std::vector<StatementRow>> run_statement(db::Connection& conn, std::string_view union_sql,
                                                std::string_view order_by, std::string_view party_id,
                                                std::string_view tenant_id, const std::optional<std::string>& date_from,
                                                const std::optional<std::string>& date_to) {
  const bool has_from = date_from && !date_from->empty();
  const bool has_to = date_to && !date_to->empty();
  // Stored dates carry a time of day; a bare end date would otherwise drop that day's rows.
  std::string to_bound = has_to ? *date_to : std::string{};
  // The comparison is textual, and a longer text sorts after its own prefix. That is why only the
  // end needs a time: a bare start date already sorts before all the timed rows of its day.
  if (has_to && is_bare_date(to_bound)) to_bound += "T23:59:59.999Z";

  // The constant 0 fills the column of running_balance, which the loop below overwrites.
  std::string sql = "SELECT row_date, row_type, description, debit, credit, 0 FROM (";
  sql += union_sql;
  sql += ")";
  // Numbers 1 and 2 belong to the union. With both dates the bounds are ?3 and ?4; with an end
  // date alone it becomes ?3.
  int next = 3;
  const int from_param = next;
  if (has_from) {
    sql += fmt::format(" WHERE row_date >= ?{}", from_param);
    ++next;
  }
  const int to_param = next;
  if (has_to) sql += fmt::format("{} row_date <= ?{}", has_from ? " AND" : " WHERE", to_param);
  sql += " ORDER BY ";
  sql += order_by;

  auto stmt = TRY(conn.prepare(sql));
  TRY(stmt.bind_all(party_id, tenant_id));
  if (has_from) TRY(stmt.bind(from_param, *date_from));
  if (has_to) TRY(stmt.bind(to_param, to_bound));
  auto rows = collect_rows<StatementRow>(stmt);
  // Starts at zero for the rows selected, so with a start date the balance covers that period
  // only. Debits of 300 and 50 with a credit of 100 between them give 300, 200, 250. A sum that
  // money::add or money::sub refuses fails the whole statement.
  std::int64_t balance = 0;
  for (auto& row : rows) {
    balance = TRY(money::add(balance, row.debit));
    balance = TRY(money::sub(balance, row.credit));
    row.running_balance = balance;
  }
  return rows;
}

// Declarations are matched to handler parameters by position, not by name. Swapping two text
// arguments, such as tenantId and customerId, would still compile and pass the wrong values.
void register_customer_commands(Registry& r) {
  r.add("get_customers", get_customers, db(), arg<std::string>("tenantId"), opt<std::string>("search"),
        opt<bool>("isActive"), opt<bool>("hasBalance"));
  r.add("create_customer", create_customer, db(), arg<std::string>("tenantId"), arg<CustomerData>("data"),
        auth_session());
  r.add("update_customer", update_customer, db(), arg<std::string>("tenantId"), arg<std::string>("customerId"),
        arg<CustomerData>("data"), auth_session());
  r.add("toggle_customer_active", toggle_customer_active, db(), arg<std::string>("tenantId"),
        arg<std::string>("customerId"), auth_session());
  r.add("get_customer", get_customer, db(), arg<std::string>("tenantId"), arg<std::string>("customerId"));
  r.add("record_customer_payment", record_customer_payment, db(), arg<std::string>("tenantId"),
        arg<std::string>("customerId"), arg<std::string>("userId"), arg<CustomerPaymentData>("data"), auth_session());
  r.add("get_customer_statement", get_customer_statement, db(), arg<std::string>("tenantId"),
        arg<std::string>("customerId"), opt<std::string>("dateFrom"), opt<std::string>("dateTo"));
}

}  // namespace vz::cmd
