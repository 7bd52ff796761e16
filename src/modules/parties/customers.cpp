// Customer commands: the customer master (list, create, update, switch on and off), the customer
// profile, payments received from customers, and the customer statement.
//
// A customer's current_balance is what the customer owes. The point of sale raises it by the unpaid
// part of credit sales and lowers it on their returns; a payment here lowers it in the same
// transaction that posts the money into the receiving account. Nothing here rewrites credit_limit.
#include "modules/parties/customers.h"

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

namespace vz::cmd {
namespace {

struct CustomerData : PartyContact {
  std::int64_t credit_limit = 0;
  std::optional<std::string> notes;
};
VZ_RECORD_EXTENDS(CustomerData, PartyContact, credit_limit, notes)

struct CustomerPaymentData {
  std::int64_t amount = 0;
  std::string payment_method;
  std::string account_id;
  std::optional<std::string> notes;
};
VZ_RECORD(CustomerPaymentData, amount, payment_method, account_id, notes)

struct CustomerPayment {
  std::string id;
  std::int64_t amount = 0;
  std::string payment_method;
  std::string account_name;
  std::optional<std::string> account_name_ar;  // the page names the account by its own rule
  std::optional<std::string> notes;
  std::string created_by_name;
  std::string created_at;
};
VZ_RECORD(CustomerPayment, id, amount, payment_method, account_name, account_name_ar, notes, created_by_name,
          created_at)

struct CustomerSale {
  std::string id;
  std::string sale_number;
  std::int64_t total = 0;
  std::string payment_method;
  std::string created_at;
};
VZ_RECORD(CustomerSale, id, sale_number, total, payment_method, created_at)

// What a payment needs to know of the receiving account.
struct ReceivingAccount {
  bool is_active = false;
  std::int64_t current_balance = 0;
};
VZ_RECORD(ReceivingAccount, is_active, current_balance)

// What a customer's profile answers after the customer's own keys.
struct CustomerProfile {
  std::vector<CustomerSale> recent_sales;
  std::vector<CustomerPayment> recent_payments;
};
VZ_RECORD(CustomerProfile, recent_sales, recent_payments)

constexpr const char* kLogTarget = "customers";
constexpr PartyTable kTable{.table = "customers", .extra_column = "credit_limit"};

// One query serves the list and the single read. The figures count only sales of the customer's own
// tenant, so a foreign row carrying the same customer id cannot inflate them. Here and below a
// customer's sales and payments are found by customer: the tenant is checked on those rows (unary +),
// never through a tenant index, which would walk every sale of the pharmacy for each customer.
constexpr std::string_view kCustomerSelect =
    "SELECT c.id, c.name, c.name_ar, c.phone, c.email, c.address, c.credit_limit, c.current_balance, "
    "COALESCE((SELECT SUM(s.total) FROM sales s WHERE s.customer_id = c.id AND +s.tenant_id = c.tenant_id "
    "AND s.deleted_at IS NULL), 0), "
    "(SELECT MAX(s.created_at) FROM sales s WHERE s.customer_id = c.id AND +s.tenant_id = c.tenant_id "
    "AND s.deleted_at IS NULL), "
    "c.is_active, c.notes FROM customers c";

constexpr std::string_view kPaymentSelect =
    "SELECT p.id, p.amount, p.payment_method, a.name, a.name_ar, p.notes, u.full_name, p.created_at "
    "FROM customer_payments p JOIN accounts a ON a.id = p.account_id JOIN users u ON u.id = p.created_by";

// The checks of a customer's data that need no database: the name, then the credit limit's ceiling.
Result<void> check_customer_data(const CustomerData& data) {
  if (trim(data.name).empty()) return fail("اسم العميل مطلوب");
  TRY(check_record_texts(data));
  return money::check_stored(data.credit_limit);
}

// Every master write ends alike: the change recorded, then the customer as it now reads.
Result<Customer> recorded_customer(db::Connection& conn, std::string_view tenant_id, std::string_view customer_id,
                                   const MasterChange& change) {
  after_master_change(conn, tenant_id, change, kLogTarget);
  return load_customer(conn, {.tenant_id = tenant_id, .customer_id = customer_id});
}

Result<std::vector<Customer>> get_customers(Database db, std::string tenant_id, std::optional<std::string> search,
                                            std::optional<bool> is_active, std::optional<bool> has_balance) {
  auto guard = TRY(db.lock());
  db::Filters f{2};
  f.add_text(" AND (c.name LIKE ? OR c.name_ar LIKE ? OR c.phone LIKE ?)", search, "%" + search.value_or("") + "%");
  f.add_given(" AND c.is_active = ?", is_active);
  std::string sql{kCustomerSelect};
  sql += " WHERE c.tenant_id = ?1 AND c.deleted_at IS NULL" + f.sql();
  if (has_balance.value_or(false)) sql += " AND c.current_balance > 0";
  sql += " ORDER BY c.name_ar, c.name";

  return query_filtered<Customer>(*guard, sql, f, tenant_id);
}

Result<Customer> create_customer(Database db, std::string tenant_id, CustomerData data, AuthSessionState auth) {
  TRY(check_customer_data(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"customers"}));
  const std::string id = new_uuid_v4();
  TRY(db::with_prefix("فشل إنشاء العميل: ",
                      insert_party_row(conn, kTable, id, ctx.tenant_id, data, data.credit_limit, data.notes)));
  return recorded_customer(conn, ctx.tenant_id, id,
                           {.command = "create_customer",
                            .audit = AuditNote{.action = "create", .entity = "customer", .id = id},
                            .outbox = "customer_created"});
}

Result<Customer> update_customer(Database db, std::string tenant_id, std::string customer_id, CustomerData data,
                                 AuthSessionState auth) {
  TRY(check_customer_data(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"customers"}));
  const auto changed =
      TRY(db::with_prefix("فشل تحديث العميل: ", update_party_row(conn, kTable, customer_id, ctx.tenant_id, data,
                                                                 data.credit_limit, data.notes)));
  // Nothing changed: no audit entry or refresh request for a change that did not happen.
  if (changed == 0) return fail(std::string{kCustomerNotFound});
  return recorded_customer(conn, ctx.tenant_id, customer_id,
                           {.command = "update_customer",
                            .audit = AuditNote{.action = "update", .entity = "customer", .id = customer_id},
                            .outbox = "customer_updated"});
}

Result<Customer> toggle_customer_active(Database db, std::string tenant_id, std::string customer_id,
                                        AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"customers"}));
  if (TRY(db::flip_active(conn, kTable.table, customer_id, ctx.tenant_id)) == 0)
    return fail(std::string{kCustomerNotFound});
  return recorded_customer(conn, ctx.tenant_id, customer_id,
                           {.command = "toggle_customer_active", .outbox = "customer_toggled"});
}

Result<Extended<Customer, CustomerProfile>> get_customer(Database db, std::string tenant_id, std::string customer_id) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  Extended<Customer, CustomerProfile> profile{
      TRY(load_customer(conn, {.tenant_id = tenant_id, .customer_id = customer_id})), {}};
  profile.more.recent_sales = TRY(query_all<CustomerSale>(
      conn,
      "SELECT id, sale_number, total, payment_method, created_at FROM sales "
      "WHERE customer_id = ?1 AND +tenant_id = ?2 AND deleted_at IS NULL ORDER BY created_at DESC LIMIT 10",
      customer_id, tenant_id));
  profile.more.recent_payments = TRY(query_all<CustomerPayment>(
      conn,
      std::string{kPaymentSelect} +
          " WHERE p.customer_id = ?1 AND +p.tenant_id = ?2 ORDER BY p.created_at DESC LIMIT 10",
      customer_id, tenant_id));
  return profile;
}

Result<CustomerPayment> query_customer_payment(db::Connection& conn, std::string_view tenant_id,
                                               std::string_view payment_id) {
  return query_one<CustomerPayment>(conn, std::string{kPaymentSelect} + " WHERE p.id = ?1 AND p.tenant_id = ?2",
                                    payment_id, tenant_id);
}

// What a payment, a void or a return takes off what the customer owes; answers the rows changed.
Result<std::int64_t> lower_balance(db::Connection& conn, std::string_view tenant_id, std::string_view customer_id,
                                   std::int64_t amount) {
  return db::execute(conn,
                     "UPDATE customers SET current_balance = current_balance - ?3, updated_at = " +
                         std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2",
                     customer_id, tenant_id, amount);
}

// The transaction step of a customer payment: the payment row, the customer's balance lowered, the
// posting into the receiving account. Runs inside the caller's transaction; returns the payment id.
Result<std::string> insert_customer_payment_rows(db::Connection& conn, const SessionContext& ctx,
                                                 std::string_view customer_id, const CustomerPaymentData& data,
                                                 std::int64_t balance_before) {
  const std::string payment_id = new_uuid_v4();
  TRY(db::with_prefix("فشل تسجيل الدفعة: ",
                      db::execute(conn,
                                  "INSERT INTO customer_payments (id, tenant_id, customer_id, amount, payment_method, "
                                  "account_id, notes, created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                                  payment_id, ctx.tenant_id, customer_id, data.amount, data.payment_method,
                                  data.account_id, data.notes, ctx.user_id)));
  if (TRY(lower_balance(conn, ctx.tenant_id, customer_id, data.amount)) == 0) return fail(std::string{db::kNoRows});
  TRY(post_account_entry(conn, Posting{.tenant_id = ctx.tenant_id,
                                       .account_id = data.account_id,
                                       .transaction_type = "customer_payment",
                                       .direction = "in",
                                       .amount = data.amount,
                                       .balance_before = balance_before,
                                       .reference_type = "customer_payment",
                                       .reference_id = payment_id,
                                       .created_by = ctx.user_id,
                                       .update = BalanceUpdate::absolute}));
  return payment_id;
}

Result<CustomerPayment> record_customer_payment(Database db, std::string tenant_id, std::string customer_id,
                                                std::string user_id, CustomerPaymentData data, AuthSessionState auth) {
  TRY(check_paid_amount(data.amount));
  TRY(check_record_texts(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"customers"}));

  // Any failure of these reads, a missing row included, is the fixed not-found text.
  auto owed = db::query_one<std::int64_t>(
      conn, "SELECT current_balance FROM customers WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
      customer_id, ctx.tenant_id);
  if (!owed) return fail(std::string{kCustomerNotFound});
  if (data.amount > *owed)
    return fail(
        fmt::format("مبلغ الدفعة ({}) أكبر من الرصيد المستحق ({})", money::format(data.amount), money::format(*owed)));

  auto account = query_one<ReceivingAccount>(
      conn, "SELECT is_active, current_balance FROM accounts WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
      data.account_id, ctx.tenant_id);
  if (!account) return fail("الحساب غير موجود");
  if (!account->is_active) return fail("الحساب غير نشط");
  const std::int64_t account_balance = account->current_balance;
  // Refuse before writing anything when the receiving balance would leave int64.
  TRY(money::add(account_balance, data.amount));

  const std::string payment_id = TRY(db::in_transaction(
      conn, [&] { return insert_customer_payment_rows(conn, ctx, customer_id, data, account_balance); }));
  after_change(conn, ctx,
               {.command = "record_customer_payment",
                .audit = AuditNote{.action = "payment", .entity = "customer", .id = payment_id},
                .outbox = "customer_payment_recorded",
                .log_target = kLogTarget});
  return query_customer_payment(conn, ctx.tenant_id, payment_id);
}

constexpr std::string_view kCustomerStatementUnion =
    "SELECT s.created_at AS row_date, 'sale' AS row_type, s.sale_number AS description, s.total AS debit, "
    "0 AS credit FROM sales s WHERE s.customer_id = ?1 AND +s.tenant_id = ?2 AND s.deleted_at IS NULL "
    "UNION ALL "
    "SELECT p.created_at, 'payment', 'دفعة', 0, p.amount FROM customer_payments p "
    "WHERE p.customer_id = ?1 AND +p.tenant_id = ?2 "
    "UNION ALL "
    // Voided sales still credit their returns (the return's money moved); cancelled returns refund
    // nothing and are left out.
    "SELECT r.created_at, 'return', r.return_number, 0, r.total FROM returns r JOIN sales s ON s.id = r.sale_id "
    "WHERE s.customer_id = ?1 AND r.tenant_id = ?2 AND r.status = 'completed'";

Result<StatementRows> get_customer_statement(Database db, std::string tenant_id, std::string customer_id,
                                             std::optional<std::string> date_from, std::optional<std::string> date_to) {
  TRY(check_date_range(date_from, date_to));
  auto guard = TRY(db.lock());
  const auto found =
      db::has_row(*guard, "SELECT 1 FROM customers WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                  customer_id, tenant_id);
  if (!found || !*found) return fail(std::string{kCustomerNotFound});
  // The customer's sales and payments, counted on their customer indexes alone: enough to reserve the
  // text once (returns are few and fit the reservation's slack) instead of doubling it through copies
  // of itself, which held twice the answer meanwhile. An unreadable count reserves nothing.
  const auto likely = db::query_one<std::int64_t>(*guard,
                                                  "SELECT (SELECT count(*) FROM sales WHERE customer_id = ?1) + "
                                                  "(SELECT count(*) FROM customer_payments WHERE customer_id = ?1)",
                                                  customer_id);
  return run_statement(std::move(guard), kCustomerStatementUnion, "row_date", customer_id, tenant_id, date_from,
                       date_to, likely ? static_cast<std::size_t>(std::max<std::int64_t>(*likely, 0)) : 0);
}

bool is_bare_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

Result<Customer> load_customer(db::Connection& conn, const CustomerKey& key) {
  auto customer = query_one<Customer>(
      conn, std::string{kCustomerSelect} + " WHERE c.id = ?1 AND c.tenant_id = ?2 AND c.deleted_at IS NULL",
      key.customer_id, key.tenant_id);
  if (!customer) return fail(std::string{kCustomerNotFound});
  return customer;
}

namespace {
struct CreditState {
  std::int64_t current_balance = 0;
  std::int64_t credit_limit = 0;
};
VZ_RECORD(CreditState, current_balance, credit_limit)
}  // namespace

Result<void> charge_customer_credit(db::Connection& conn, const CustomerKey& key, std::int64_t amount,
                                    std::string_view over_limit_prefix) {
  auto state = query_one<CreditState>(conn,
                                      "SELECT current_balance, credit_limit FROM customers WHERE id = ?1 AND "
                                      "tenant_id = ?2 AND deleted_at IS NULL AND is_active = 1",
                                      key.customer_id, key.tenant_id);
  if (!state) return fail("العميل غير موجود أو غير نشط");
  if (state->credit_limit == 0) return fail("هذا العميل نقدي فقط (لا يسمح بالائتمان)");
  const std::int64_t after = TRY(money::add(state->current_balance, amount));
  if (state->credit_limit > 0 && after > state->credit_limit)
    return fail(std::string{over_limit_prefix} + "الرصيد " + money::format(state->current_balance) + " + المبلغ " +
                money::format(amount) + " > الحد " + money::format(state->credit_limit));
  TRY(money::check_stored(after));
  TRY(db::execute(conn,
                  "UPDATE customers SET current_balance = ?3, updated_at = " + std::string{db::kNowSql} +
                      " WHERE id = ?1 AND tenant_id = ?2",
                  key.customer_id, key.tenant_id, after));
  return {};
}

Result<void> lower_customer_balance(db::Connection& conn, const CustomerKey& key, std::int64_t amount) {
  TRY(lower_balance(conn, key.tenant_id, key.customer_id, amount));
  return {};
}

Result<void> RunningBalance::operator()(const db::Statement& line) {
  const auto debit = line.i64(3), credit = line.i64(4);
  if (!debit || !credit) return {};  // an unreadable line is left out of the list
  balance = TRY(money::add(balance, *debit));
  balance = TRY(money::sub(balance, *credit));
  return {};
}

// A busy customer's statement is 100,000 lines: they are written as they are read.
Result<StatementRows> run_statement(Database::Guard guard, std::string_view union_sql, std::string_view order_by,
                                    std::string_view party_id, std::string_view tenant_id,
                                    const std::optional<std::string>& date_from,
                                    const std::optional<std::string>& date_to, std::size_t likely_rows) {
  // Stored dates carry a time of day; a bare end date would otherwise drop that day's rows.
  std::string to_bound = date_to.value_or("");
  if (is_bare_date(to_bound)) to_bound += "T23:59:59.999Z";

  db::Filters f{3};
  f.add_text(" AND row_date >= ?", date_from);
  f.add_text(" AND row_date <= ?", date_to, to_bound);
  std::string sql = "SELECT row_date, row_type, description, debit, credit, 0 FROM (";
  sql += union_sql;
  sql += ") WHERE 1";  // each bound then starts with AND
  sql += f.sql();
  sql += " ORDER BY ";
  sql += order_by;

  auto stmt = TRY(guard->prepare(sql));
  TRY(stmt.bind_all(party_id, tenant_id));
  TRY(f.bind(stmt));
  return StatementRows{std::move(guard), std::move(stmt), likely_rows};
}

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
