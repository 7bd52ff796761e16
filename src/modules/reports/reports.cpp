// Balance sheet, supplier aging and customer credit, and what every report module shares.
#include "modules/reports/reports.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/text.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "kit/inputs.h"

namespace vz::cmd {

namespace reports {

// Supplies the guard, SQL fragments and figures that report modules share, then builds three
// reports: a branch's assets against its liabilities, supplier debts by age, and customer balances
// against credit limits. Each of these reports calls lock_reader first and queries with the tenant
// from ctx. The fragments are plain text with fixed parameter numbers, so a statement that joins
// them must bind the tenant as ?1, the branch as ?2 and, for local_days, the period as ?3 and ?4.
// Totals added up in C++ go through checked money helpers, whose failure ends the report.
Result<WriterLock> lock_reader(const Database& db, const AuthSessionState& auth, std::string_view tenant_id,
                               std::string_view branch_id, Right right) {
  // The empty list asks for no named right; the session, tenant and branch still go through
  // lock_writer.
  if (right == Right::session_only) return lock_writer(db, auth, tenant_id, "", branch_id, {});
  return lock_writer(db, auth, tenant_id, "", branch_id, {"reports"});
}

// The blank test comes first so that a missing end gets the message about the period. Each end is
// then checked by itself, date_from first, so the first bad one decides the error.
Result<void> require_period(std::string_view date_from, std::string_view date_to) {
  if (trim(date_from).empty() || trim(date_to).empty()) return fail("يجب تحديد الفترة الزمنية");
  TRY(check_date_bound(std::string{date_from}, kDateFromField));
  TRY(check_date_bound(std::string{date_to}, kDateToField));
  return {};
}

// The extra text is joined on as it stands, so it must bring its own leading space and AND.
std::string branch_sales_where(std::string_view extra) {
  return " WHERE s.tenant_id = ?1 AND s.branch_id = ?2 AND s.deleted_at IS NULL" + std::string{extra};
}

// Unlike branch_sales_where, this has no deleted_at test on the rows it selects.
std::string branch_totals_where(std::string_view extra) {
  return " WHERE t.tenant_id = ?1 AND t.branch_id = ?2" + std::string{extra};
}

// For a period of 10 to 12 March the outer bound admits stamps of UTC days 9 to 13. Day 11 is
// accepted without conversion, and days 9, 10, 12 and 13 are converted and compared. At UTC+3 a
// stamp of 22:30 on the 9th is 01:30 on the 10th and is kept. A period of one day has no inner
// days, so each stamp within the outer bound is converted.
std::string local_days(std::string_view column, Stamps stamps) {
  const std::string c{column};
  // A stamp of UTC day u has local day u-1, u or u+1 (offsets are under a day), so the stamps of the
  // UTC days strictly inside the period are in it once they read as a time: only those of its edge
  // days are converted.
  const std::string a_time = stamps == Stamps::quarters ? "" : " AND julianday(" + c + ") IS NOT NULL";
  // Stamps are compared as text, and a stamp with a time sorts after the bare date it starts with,
  // so "< DATE(?4)" leaves out the whole last day. The parentheses keep both sides of the OR under
  // the outer bound; without them the second side would escape it and the conditions placed before
  // it.
  return " AND " + c + " >= DATE(?3, '-1 day') AND " + c + " < DATE(?4, '+2 days') AND (" + c +
         " >= DATE(?3, '+1 day') AND " + c + " < DATE(?4)" + a_time + " OR DATE(" + c +
         ", 'localtime') >= DATE(?3) AND DATE(" + c + ", 'localtime') <= DATE(?4))";
}

// Sales are looked up by customer: the tenant is checked on the customer's rows (unary +), never
// through the tenant's date index, which would walk every sale for each customer.
Result<std::int64_t> customer_receivables(db::Connection& conn, const std::string& tenant_id,
                                          const std::string& branch_id) {
  // EXISTS counts each customer once: a balance of 500 with three sales in the branch adds 500,
  // where a plain join would add 1500. A customer with sales in two branches counts in full in
  // both.
  return query_one<std::int64_t>(
      conn,
      "SELECT COALESCE(SUM(c.current_balance), 0) FROM customers c "
      "WHERE c.tenant_id = ?1 AND c.deleted_at IS NULL AND c.current_balance > 0 AND EXISTS ("
      "SELECT 1 FROM sales s WHERE s.customer_id = c.id AND +s.tenant_id = ?1 AND s.branch_id = ?2 "
      "AND s.deleted_at IS NULL)",
      tenant_id, branch_id);
}

// The casts come before the division, so 1 of 8 gives 12.5; dividing the integers first would give
// 0.
double percent(std::int64_t part, std::int64_t base) {
  if (base <= 0) return 0.0;
  return static_cast<double>(part) / static_cast<double>(base) * 100.0;
}

}  // namespace reports

namespace {
using reports::Right;

struct BalanceSheetAccount {
  std::string name;
  std::optional<std::string> name_ar;
  std::string account_type;
  std::int64_t current_balance = 0;
};
VZ_RECORD(BalanceSheetAccount, name, name_ar, account_type, current_balance)

struct BalanceSheetSummary {
  std::vector<BalanceSheetAccount> accounts;
  std::int64_t total_cash = 0;
  std::int64_t total_bank = 0;
  std::int64_t cash_and_bank = 0;
  std::int64_t inventory_value = 0;
  std::int64_t customer_receivables = 0;
  std::int64_t total_assets = 0;
  std::int64_t supplier_payables = 0;
  std::int64_t total_liabilities = 0;
  std::int64_t net_equity = 0;
};
VZ_RECORD(BalanceSheetSummary, accounts, total_cash, total_bank, cash_and_bank, inventory_value, customer_receivables,
          total_assets, supplier_payables, total_liabilities, net_equity)

Result<BalanceSheetSummary> get_balance_sheet_summary(Database db, std::string tenant_id, std::string branch_id,
                                                      AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, branch_id, Right::reports));
  const std::string& t = ctx.tenant_id;
  BalanceSheetSummary out;
  out.accounts = TRY(
      query_all<BalanceSheetAccount>(conn,
                                     "SELECT name, name_ar, account_type, current_balance FROM accounts "
                                     "WHERE tenant_id = ?1 AND branch_id = ?2 AND is_active = 1 AND deleted_at IS NULL "
                                     "ORDER BY account_type, name",
                                     t, branch_id));
  // Accounts of another type stay in the list but enter neither total, so the listed balances need
  // not add up to cash_and_bank.
  for (const auto& a : out.accounts) {
    if (a.account_type == "cash") out.total_cash = TRY(money::add(out.total_cash, a.current_balance));
    if (a.account_type == "bank") out.total_bank = TRY(money::add(out.total_bank, a.current_balance));
  }
  // kBranchTotals starts with its own " FROM", so it follows the select list directly. This sums
  // active_value while the inventory report sums stocked_value, so the two stock figures need not
  // agree.
  out.inventory_value = TRY(query_one<std::int64_t>(
      conn, "SELECT COALESCE(SUM(st.active_value), 0)" + std::string{reports::kBranchTotals}, t, branch_id));
  out.customer_receivables = TRY(reports::customer_receivables(conn, t, branch_id));
  // Each invoice's remainder is clipped by itself: an overpaid invoice lowers nothing.
  out.supplier_payables = TRY(
      query_one<std::int64_t>(conn,
                              "SELECT COALESCE(SUM(CASE WHEN remaining > 0 THEN remaining ELSE 0 END), 0) FROM ("
                              "SELECT (total - amount_paid) AS remaining FROM supplier_invoices "
                              "WHERE tenant_id = ?1 AND branch_id = ?2 AND status = 'confirmed' AND deleted_at IS NULL "
                              "AND payment_status != 'paid')",
                              t, branch_id));
  out.cash_and_bank = TRY(money::add(out.total_cash, out.total_bank));
  out.total_assets = TRY(money::add(TRY(money::add(out.cash_and_bank, out.inventory_value)), out.customer_receivables));
  // Supplier payables are the only liability counted, so another kind of debt would have to be
  // added here to reach net_equity.
  out.total_liabilities = out.supplier_payables;
  // Cash 200, bank 300, stock 400 and receivables 100 make assets of 1000; with payables of 300
  // the equity is 700. It goes negative when payables exceed the assets.
  out.net_equity = TRY(money::sub(out.total_assets, out.total_liabilities));
  return out;
}

// Each bucket is named after its lower edge: current holds ages of 0 to 30 days, days_30 holds 31
// to 60, days_60 holds 61 to 90, and days_90_plus the rest above 90.
struct SupplierAgingRow {
  std::string supplier_name;
  std::int64_t current = 0;
  std::int64_t days_30 = 0;
  std::int64_t days_60 = 0;
  std::int64_t days_90_plus = 0;
  std::int64_t total = 0;
};
VZ_RECORD(SupplierAgingRow, supplier_name, current, days_30, days_60, days_90_plus, total)

struct SupplierAgingReport {
  std::int64_t total_payables = 0;
  std::vector<SupplierAgingRow> rows;
};
VZ_RECORD(SupplierAgingReport, total_payables, rows)

Result<SupplierAgingReport> get_supplier_aging_report(Database db, std::string tenant_id, AuthSessionState auth) {
  // The branch is left empty because this report covers the whole tenant.
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, "", Right::reports));
  // Ages are UTC against UTC: the confirmation stamp is stored in UTC.
  SupplierAgingReport out;
  // CAST cuts an age to whole days, so 30.9 days counts as 30 and stays in the first bucket, and
  // the BETWEEN ranges meet without gaps. Overpaid invoices are dropped before grouping, so they
  // cannot offset other debts to the same supplier. The aliases differ from the field names: the
  // columns reach SupplierAgingRow by position and must keep its order.
  out.rows = TRY(query_all<SupplierAgingRow>(
      conn,
      "SELECT COALESCE(sup.name_ar, sup.name) AS supplier_name,"
      " SUM(CASE WHEN inv.days_outstanding BETWEEN 0 AND 30 THEN inv.remaining_due ELSE 0 END) AS current_bucket,"
      " SUM(CASE WHEN inv.days_outstanding BETWEEN 31 AND 60 THEN inv.remaining_due ELSE 0 END) AS bucket_30,"
      " SUM(CASE WHEN inv.days_outstanding BETWEEN 61 AND 90 THEN inv.remaining_due ELSE 0 END) AS bucket_60,"
      " SUM(CASE WHEN inv.days_outstanding > 90 THEN inv.remaining_due ELSE 0 END) AS bucket_90,"
      " 0 AS total "  // filled below with checked arithmetic
      "FROM (SELECT supplier_id, (total - amount_paid) AS remaining_due,"
      " CAST(julianday('now') - julianday(confirmed_at) AS INTEGER) AS days_outstanding"
      " FROM supplier_invoices WHERE tenant_id = ?1 AND status = 'confirmed' AND deleted_at IS NULL"
      " AND payment_status != 'paid' AND (total - amount_paid) > 0) inv "
      "JOIN suppliers sup ON sup.id = inv.supplier_id AND sup.tenant_id = ?1 "
      "GROUP BY inv.supplier_id, supplier_name "
      "HAVING current_bucket + bucket_30 + bucket_60 + bucket_90 > 0 "
      "ORDER BY bucket_90 DESC, bucket_60 DESC, current_bucket + bucket_30 + bucket_60 + bucket_90 DESC",
      ctx.tenant_id));
  // Taken by reference because total is written back into the row. The report's total is then the
  // sum of exactly the rows listed.
  for (auto& r : out.rows) {
    r.total = TRY(money::add(TRY(money::add(r.current, r.days_30)), TRY(money::add(r.days_60, r.days_90_plus))));
    out.total_payables = TRY(money::add(out.total_payables, r.total));
  }
  return out;
}

struct CustomerCreditRow {
  std::string customer_name;
  std::optional<std::string> phone;
  std::int64_t credit_limit = 0;
  std::int64_t current_balance = 0;
  // Passes 100 when the balance exceeds the limit.
  double utilization_pct = 0.0;
  std::optional<std::string> last_purchase_date;
  // One of "normal", "warning" or "over_limit". The report counts the last by comparing the text,
  // so the literal in credit_row and the one in that test must stay the same.
  std::string status;
};
VZ_RECORD(CustomerCreditRow, customer_name, phone, credit_limit, current_balance, utilization_pct, last_purchase_date,
          status)

// The columns the credit statement reads; utilisation and status are worked out afterwards.
struct CreditColumns {
  std::string customer_name;
  std::optional<std::string> phone;
  std::int64_t credit_limit = 0;
  std::int64_t current_balance = 0;
  std::optional<std::string> last_purchase_date;
};
VZ_RECORD(CreditColumns, customer_name, phone, credit_limit, current_balance, last_purchase_date)

struct CustomerCreditReport {
  std::int64_t total_receivables = 0;
  std::int64_t over_limit_count = 0;
  std::vector<CustomerCreditRow> rows;
};
VZ_RECORD(CustomerCreditReport, total_receivables, over_limit_count, rows)

CustomerCreditRow credit_row(CreditColumns c) {
  // The values are given by position, in the field order of CustomerCreditRow. "normal" is the
  // starting status, which the tests below may replace.
  CustomerCreditRow r{std::move(c.customer_name),
                      std::move(c.phone),
                      c.credit_limit,
                      c.current_balance,
                      0.0,
                      std::move(c.last_purchase_date),
                      "normal"};
  // A customer with limit 0 and balance 500 stays "normal" at 0.0 and is not counted as over the
  // limit, though the 500 still enters total_receivables.
  if (r.credit_limit <= 0) return r;  // no credit granted: nothing to use up
  r.utilization_pct = reports::percent(r.current_balance, r.credit_limit);
  // The limit is tested on the integers, so rounding plays no part, and reaching it exactly
  // already counts as over. With a limit of 1000, a balance of 700 is normal, 850 is a warning and
  // 1000 is over_limit.
  if (r.current_balance >= r.credit_limit)
    r.status = "over_limit";
  else if (r.utilization_pct >= 80.0)
    r.status = "warning";
  return r;
}

// A customer's last purchase is the end of its range in the tenant's index of live sales by customer
// and time, one step per customer.
Result<CustomerCreditReport> get_customer_credit_report(Database db, std::string tenant_id, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, "", Right::reports));
  // A customer who owes money but has no live sale is still listed, with last_purchase_date empty,
  // because the subquery then yields NULL.
  auto columns = TRY(query_all<CreditColumns>(
      conn,
      "SELECT COALESCE(c.name_ar, c.name) AS customer_name, c.phone, c.credit_limit, c.current_balance,"
      " (SELECT MAX(s.created_at) FROM sales s WHERE s.tenant_id = ?1 AND s.customer_id = c.id"
      " AND s.deleted_at IS NULL) "
      "FROM customers c WHERE c.tenant_id = ?1 AND c.deleted_at IS NULL AND c.current_balance > 0 "
      "ORDER BY c.current_balance DESC, customer_name ASC",
      ctx.tenant_id));
  CustomerCreditReport out;
  out.rows.reserve(columns.size());
  for (auto& c : columns) {
    // The strings of c are moved into the row, so the lines below work from row and not from c.
    auto row = credit_row(std::move(c));
    out.total_receivables = TRY(money::add(out.total_receivables, row.current_balance));
    if (row.status == "over_limit") ++out.over_limit_count;
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace

// Only the balance sheet takes a branch, so it goes through add_branch_report; the other two are
// declared with just the tenant and the session.
void register_report_commands(Registry& r) {
  reports::add_branch_report(r, "get_balance_sheet_summary", get_balance_sheet_summary);
  r.add("get_supplier_aging_report", get_supplier_aging_report, db(), arg<std::string>("tenantId"), auth_session());
  r.add("get_customer_credit_report", get_customer_credit_report, db(), arg<std::string>("tenantId"), auth_session());
}

}  // namespace vz::cmd
