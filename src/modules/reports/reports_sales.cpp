// The dashboard's figures and the sales report. Days and months are the machine's local calendar
// ('localtime' in SQL). Each local-day test is paired with a looser bound on the stored UTC stamp,
// a day wider on each side, so that the date index serves it without changing which rows match.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/money.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "frame/stream.h"
#include "modules/reports/reports.h"

namespace vz::cmd {
namespace {
using reports::Right;

using reports::branch_sales_where;

using reports::branch_totals_where;

// The local days of the dashboard, on a sale's stamp (s.created_at) or a kept quarter (t.quarter).
std::string today(std::string_view c) {
  const std::string col{c};
  return " AND " + col + " >= DATE('now', 'localtime', '-1 day') AND DATE(" + col +
         ", 'localtime') = DATE('now', 'localtime')";
}
std::string yesterday(std::string_view c) {
  const std::string col{c};
  return " AND " + col + " >= DATE('now', 'localtime', '-2 days') AND DATE(" + col +
         ", 'localtime') = DATE('now', 'localtime', '-1 day')";
}
std::string this_month(std::string_view c) {
  const std::string col{c};
  return " AND " + col + " >= DATE('now', 'localtime', 'start of month', '-1 day') AND strftime('%Y-%m', " + col +
         ", 'localtime') = strftime('%Y-%m', 'now', 'localtime')";
}

// The kept sales by product (product_sales_totals) are read in one of two orders. A period's quarter
// hours come from the key in time order and are then sorted by product: the group is written
// `+t.product_id`, which the product index cannot serve, or the planner would walk the whole history
// to skip the sort. A period that covers much of the history is cheaper the other way: the product
// index is walked whole, each product's rows together, and grouped as they come; the period's bounds
// are then written on `+t.quarter`, so that the key cannot serve them.
constexpr std::string_view kGroupSorted = "+t.product_id";
constexpr std::string_view kGroupWalked = "t.product_id";

struct OverdueSupplier {
  std::string supplier_name;
  std::int64_t balance_due = 0;
  std::int64_t days_overdue = 0;
};
VZ_RECORD(OverdueSupplier, supplier_name, balance_due, days_overdue)

struct DashboardTopProduct {
  std::string product_name;
  std::int64_t total_qty = 0;
  std::int64_t total_revenue = 0;
};
VZ_RECORD(DashboardTopProduct, product_name, total_qty, total_revenue)

struct DashboardOpenSession {
  std::string cashier_name;
  std::string opened_at;
  std::int64_t sales_count = 0;
  std::int64_t total_sales = 0;
};
VZ_RECORD(DashboardOpenSession, cashier_name, opened_at, sales_count, total_sales)

struct DashboardRecentSale {
  std::string sale_number;
  std::int64_t total = 0;
  std::string payment_method;
  std::string created_at;
};
VZ_RECORD(DashboardRecentSale, sale_number, total, payment_method, created_at)

struct DailySalesTotal {
  std::string date;
  std::int64_t total = 0;
};
VZ_RECORD(DailySalesTotal, date, total)

struct DashboardStats {
  std::int64_t today_sales_total = 0;
  std::int64_t today_sales_count = 0;
  std::int64_t today_avg_sale = 0;
  std::int64_t yesterday_sales_total = 0;
  double sales_change_pct = 0.0;
  std::int64_t month_sales_total = 0;
  std::int64_t month_expenses_total = 0;
  std::int64_t month_gross_profit = 0;
  std::int64_t month_net_profit = 0;
  std::int64_t low_stock_count = 0;
  std::int64_t out_of_stock_count = 0;
  std::int64_t expiring_30_count = 0;
  std::int64_t expired_count = 0;
  std::int64_t total_cash_balance = 0;
  std::int64_t total_bank_balance = 0;
  std::int64_t supplier_payables = 0;
  std::int64_t customer_receivables = 0;
  std::vector<OverdueSupplier> overdue_suppliers;
  std::vector<DashboardTopProduct> top_products;
  std::vector<DashboardOpenSession> open_sessions;
  std::vector<DashboardRecentSale> recent_sales;
  std::vector<DailySalesTotal> last_7_days_sales;
};
VZ_RECORD(DashboardStats, today_sales_total, today_sales_count, today_avg_sale, yesterday_sales_total, sales_change_pct,
          month_sales_total, month_expenses_total, month_gross_profit, month_net_profit, low_stock_count,
          out_of_stock_count, expiring_30_count, expired_count, total_cash_balance, total_bank_balance,
          supplier_payables, customer_receivables, overdue_suppliers, top_products, open_sessions, recent_sales,
          last_7_days_sales)

// Two figures of one statement, both required.
struct FigurePair {
  std::int64_t first = 0;
  std::int64_t second = 0;
};
VZ_RECORD(FigurePair, first, second)

// Every figure below binds ?1 tenant and ?2 branch.
struct Scope {
  db::Connection& conn;
  const std::string& tenant;
  const std::string& branch;
  Result<std::int64_t> figure(const std::string& sql) const {
    return query_one<std::int64_t>(conn, sql, tenant, branch);
  }
  Result<FigurePair> pair(const std::string& sql) const { return query_one<FigurePair>(conn, sql, tenant, branch); }
  template <class R>
  Result<std::vector<R>> list(const std::string& sql) const {
    return query_all<R>(conn, sql, tenant, branch);
  }
};

Result<void> sales_figures(const Scope& q, DashboardStats& out) {
  // The sales figures are summed from the kept totals per quarter hour.
  const std::string total = "SELECT COALESCE(SUM(t.total), 0) FROM sales_totals t";
  const auto day = TRY(q.pair("SELECT COALESCE(SUM(t.total), 0), COALESCE(SUM(t.sales_count), 0) FROM sales_totals t" +
                              branch_totals_where(today("t.quarter"))));
  out.today_sales_total = day.first;
  out.today_sales_count = day.second;
  out.yesterday_sales_total = TRY(q.figure(total + branch_totals_where(yesterday("t.quarter"))));
  out.month_sales_total = TRY(q.figure(total + branch_totals_where(this_month("t.quarter"))));
  // A business date, compared as stored.
  out.month_expenses_total = TRY(
      q.figure("SELECT COALESCE(SUM(amount), 0) FROM expenses WHERE tenant_id = ?1 AND branch_id = ?2"
               " AND deleted_at IS NULL AND strftime('%Y-%m', expense_date) = strftime('%Y-%m', 'now', 'localtime')"));
  out.month_gross_profit = TRY(
      q.figure("SELECT COALESCE(SUM(t.profit), 0) FROM sales_totals t" + branch_totals_where(this_month("t.quarter"))));
  return {};
}

// Both from kept counts, a few rows whatever the size of the catalogue or the stock. The low and out
// of stock products are those of the tenant's active products that are not counted at their minimum
// or with stock in the branch's live locations.
Result<void> stock_figures(const Scope& q, DashboardStats& out) {
  const auto stock =
      TRY(q.pair("SELECT COALESCE(t.with_minimum, 0) - COALESCE(bc.at_minimum, 0), COALESCE(t.products, 0) -"
                 " COALESCE(bc.stocked, 0) FROM (SELECT 1) LEFT JOIN tenant_stock_counts t ON t.tenant = ?1"
                 " LEFT JOIN branch_stock_counts bc ON bc.tenant = ?1 AND bc.branch = ?2"));
  out.low_stock_count = stock.first;
  out.out_of_stock_count = stock.second;
  // A batch expiring today is already expired, as the alerts and the till count it.
  const auto expiry =
      TRY(q.pair("SELECT COALESCE(SUM(CASE WHEN DATE(e.expiry_date) > DATE('now', 'localtime') THEN e.batches ELSE 0"
                 " END), 0), COALESCE(SUM(CASE WHEN DATE(e.expiry_date) <= DATE('now', 'localtime') THEN e.batches"
                 " ELSE 0 END), 0) FROM expiry_counts e JOIN storage_locations sl ON sl.id = e.location_id"
                 " WHERE e.tenant = ?1 AND sl.branch_id = ?2 AND sl.deleted_at IS NULL"
                 " AND e.expiry_date < DATE('now', '+32 days', 'localtime')"
                 " AND DATE(e.expiry_date) <= DATE('now', '+30 days', 'localtime')"));
  out.expiring_30_count = expiry.first;
  out.expired_count = expiry.second;
  return {};
}

Result<void> money_figures(const Scope& q, DashboardStats& out) {
  const std::string balance =
      "SELECT COALESCE(SUM(current_balance), 0) FROM accounts WHERE tenant_id = ?1 AND branch_id = ?2"
      " AND deleted_at IS NULL AND is_active = 1 AND account_type = ";
  out.total_cash_balance = TRY(q.figure(balance + "'cash'"));
  out.total_bank_balance = TRY(q.figure(balance + "'bank'"));
  // Each supplier's invoices net out first: a supplier in credit adds nothing and takes nothing away.
  // They are found by supplier; the tenant is checked on the supplier's own invoices (unary +).
  out.supplier_payables = TRY(q.figure(
      "SELECT COALESCE(SUM(CASE WHEN supplier_balance > 0 THEN supplier_balance ELSE 0 END), 0) FROM ("
      "SELECT COALESCE((SELECT SUM(si.total - si.amount_paid) FROM supplier_invoices si WHERE si.supplier_id = s.id"
      " AND +si.tenant_id = ?1 AND si.branch_id = ?2 AND si.status = 'confirmed' AND si.deleted_at IS NULL), 0)"
      " AS supplier_balance FROM suppliers s WHERE s.tenant_id = ?1 AND s.deleted_at IS NULL)"));
  out.customer_receivables = TRY(reports::customer_receivables(q.conn, q.tenant, q.branch));
  return {};
}

Result<void> dashboard_lists(const Scope& q, DashboardStats& out) {
  // Ages in UTC against the UTC confirmation stamp; more than 30 whole days, compared as real numbers.
  out.overdue_suppliers = TRY(q.list<OverdueSupplier>(
      "SELECT COALESCE(sup.name_ar, sup.name) AS supplier_name, SUM(si.total - si.amount_paid) AS balance_due,"
      " MAX(CAST(julianday('now') - julianday(si.confirmed_at) AS INTEGER)) AS days_overdue "
      "FROM supplier_invoices si JOIN suppliers sup ON si.supplier_id = sup.id AND sup.tenant_id = ?1 "
      "WHERE si.tenant_id = ?1 AND si.branch_id = ?2 AND si.status = 'confirmed' AND si.deleted_at IS NULL"
      " AND si.payment_status != 'paid' AND (si.total - si.amount_paid) > 0"
      " AND julianday('now') - julianday(si.confirmed_at) > 30 "
      "GROUP BY si.supplier_id, supplier_name ORDER BY days_overdue DESC, balance_due DESC LIMIT 10"));
  // The month's quarter hours of the kept sales by product, grouped by id first and named afterwards;
  // equal figures come by product id, the order they have always come in.
  out.top_products = TRY(q.list<DashboardTopProduct>(
      "SELECT COALESCE(p.trade_name_ar, p.trade_name) AS product_name, g.total_qty, g.total_revenue FROM ("
      "SELECT t.product_id, SUM(t.line_count) AS lines, SUM(t.quantity) AS total_qty, SUM(t.revenue) AS total_revenue"
      " FROM product_sales_totals t" +
      branch_totals_where(this_month("t.quarter")) + " GROUP BY " + std::string{kGroupSorted} +
      " HAVING lines > 0) g JOIN products p ON p.id = g.product_id AND p.tenant_id = ?1 "
      "ORDER BY g.total_qty DESC, g.total_revenue DESC, g.product_id LIMIT 5"));
  // A user saved with an empty Arabic name is named by the full name.
  out.open_sessions = TRY(q.list<DashboardOpenSession>(
      "SELECT COALESCE(NULLIF(u.full_name_ar, ''), u.full_name), ps.opened_at, ps.sales_count, ps.total_sales "
      "FROM pos_sessions ps JOIN users u ON ps.cashier_id = u.id AND u.tenant_id = ?1 "
      "WHERE ps.tenant_id = ?1 AND ps.branch_id = ?2 AND ps.status = 'open' ORDER BY ps.opened_at ASC"));
  out.recent_sales =
      TRY(q.list<DashboardRecentSale>("SELECT s.sale_number, s.total, s.payment_method, s.created_at FROM sales s" +
                                      branch_sales_where("") + " ORDER BY s.created_at DESC LIMIT 5"));
  return {};
}

// The last seven local days, oldest first, each with its sales total (0 without sales). The day
// texts come from the same SQL clock as the totals, so a change of offset cannot skew them.
Result<std::vector<DailySalesTotal>> last_seven_days(const Scope& q) {
  std::map<std::string, std::int64_t> totals;
  auto stmt = TRY(db::prepare_bound(q.conn,
                                    "SELECT DATE(t.quarter, 'localtime') AS sale_date, COALESCE(SUM(t.total), 0) "
                                    "FROM sales_totals t" +
                                        branch_totals_where(" AND t.quarter >= DATE('now', 'localtime', '-7 days')"
                                                            " AND DATE(t.quarter, 'localtime') >= "
                                                            "DATE('now', 'localtime', '-6 days')") +
                                        " GROUP BY sale_date",
                                    q.tenant, q.branch));
  while (TRY(stmt.step())) totals[TRY(stmt.text(0))] = TRY(stmt.i64(1));
  auto days = TRY(db::prepare_bound(q.conn,
                                    "SELECT DATE('now', 'localtime', '-6 days'), DATE('now', 'localtime', '-5 days'),"
                                    " DATE('now', 'localtime', '-4 days'), DATE('now', 'localtime', '-3 days'),"
                                    " DATE('now', 'localtime', '-2 days'), DATE('now', 'localtime', '-1 days'),"
                                    " DATE('now', 'localtime')"));
  if (!TRY(days.step())) return fail(std::string{db::kNoRows});
  std::vector<DailySalesTotal> out;
  for (int i = 0; i < 7; ++i) {
    auto day = TRY(days.text(i));
    const auto it = totals.find(day);
    out.push_back({std::move(day), it == totals.end() ? 0 : it->second});
  }
  return out;
}

Result<DashboardStats> get_dashboard_stats(Database db, std::string tenant_id, std::string branch_id,
                                           AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, branch_id, Right::session_only));
  const Scope q{conn, ctx.tenant_id, branch_id};
  DashboardStats out;
  TRY(sales_figures(q, out));
  TRY(stock_figures(q, out));
  TRY(money_figures(q, out));
  TRY(dashboard_lists(q, out));
  out.last_7_days_sales = TRY(last_seven_days(q));
  if (out.today_sales_count >= 1) out.today_avg_sale = out.today_sales_total / out.today_sales_count;
  if (out.yesterday_sales_total != 0) {
    const auto change = TRY(money::sub(out.today_sales_total, out.yesterday_sales_total));
    out.sales_change_pct = static_cast<double>(change) / static_cast<double>(out.yesterday_sales_total) * 100.0;
  } else {
    out.sales_change_pct = out.today_sales_total != 0 ? 100.0 : 0.0;
  }
  out.month_net_profit = TRY(money::sub(out.month_gross_profit, out.month_expenses_total));
  return out;
}

// ---- sales report ------------------------------------------------------------------------------

struct SalesReportFilters {
  std::string date_from;
  std::string date_to;
  std::string group_by;
  std::optional<std::string> cashier_id;
};
VZ_RECORD(SalesReportFilters, date_from, date_to, group_by, cashier_id)

struct SalesReportRow {
  std::string label;
  std::optional<std::string> date;
  std::optional<std::string> product_name;
  std::optional<std::string> cashier_name;
  std::int64_t count = 0;
  std::int64_t quantity = 0;
  std::int64_t revenue = 0;
  std::int64_t profit = 0;
};
VZ_RECORD(SalesReportRow, label, date, product_name, cashier_name, count, quantity, revenue, profit)

struct PaymentBreakdown {
  std::int64_t cash_total = 0;
  std::int64_t bank_transfer_total = 0;
  std::int64_t credit_total = 0;
};
VZ_RECORD(PaymentBreakdown, cash_total, bank_transfer_total, credit_total)

struct SalesReport {
  std::string date_from;
  std::string date_to;
  std::int64_t total_revenue = 0;
  std::int64_t total_cost = 0;
  std::int64_t gross_profit = 0;
  double profit_margin = 0.0;
  std::int64_t total_sales_count = 0;
  std::int64_t avg_sale_value = 0;
  std::vector<SalesReportRow> rows;
  PaymentBreakdown payment_breakdown;
};
VZ_RECORD(SalesReport, date_from, date_to, total_revenue, total_cost, gross_profit, profit_margin, total_sales_count,
          avg_sale_value, rows, payment_breakdown)

enum class Grouping { day, week, month, cashier, product };

Grouping grouping_of(const std::string& group_by) {
  if (group_by == "week") return Grouping::week;
  if (group_by == "month") return Grouping::month;
  if (group_by == "cashier") return Grouping::cashier;
  if (group_by == "product") return Grouping::product;
  return Grouping::day;  // any other text, compared byte for byte
}

// Whether the period ?3..?4 covers more than a quarter of the time from the branch's first to its last
// kept quarter hour by product: then one walk of the whole history in product order costs less than
// reading the period in time order and sorting it by product. 0 without any kept rows.
constexpr std::string_view kMostOfTheHistory =
    "SELECT COALESCE(julianday(MIN(DATE(?4, '+1 day'), hi)) - julianday(MAX(DATE(?3), lo)) >"
    " (julianday(hi) - julianday(lo)) / 4, 0) FROM ("
    "SELECT (SELECT MIN(quarter) FROM product_sales_totals WHERE tenant_id = ?1 AND branch_id = ?2) AS lo,"
    " (SELECT MAX(quarter) FROM product_sales_totals WHERE tenant_id = ?1 AND branch_id = ?2) AS hi)";

// The report's rows, each statement giving the columns of SalesReportRow in its field order. `kept`
// picks the period's kept totals (alias t), and the cashier when one is asked for. Groups by time
// and by cashier are summed from the sales totals; a quarter hour whose sales were all voided keeps a
// row of zero sales, which makes no group. Products are grouped from the kept sales by product, in
// either order (see kGroupSorted), and named after grouping; a quarter hour whose lines were all
// voided keeps its row at no lines, which makes no group. Equal figures come by product id,
// descending, the order the report has always given them.
std::string rows_sql(Grouping g, const std::string& kept, bool walked) {
  const auto by_time = [&](std::string_view label) {
    const std::string l{label};
    return "SELECT " + l + " AS label, " + l +
           ", NULL, NULL, SUM(t.sales_count) AS sale_count, 0, COALESCE(SUM(t.total), 0),"
           " COALESCE(SUM(t.profit), 0) FROM sales_totals t" +
           kept + " GROUP BY label HAVING sale_count > 0 ORDER BY label ASC";
  };
  switch (g) {
    case Grouping::week: return by_time("strftime('%Y-W%W', t.quarter, 'localtime')");
    case Grouping::month: return by_time("strftime('%Y-%m', t.quarter, 'localtime')");
    case Grouping::cashier:
      return "SELECT COALESCE(NULLIF(u.full_name_ar, ''), u.full_name) AS label, NULL, NULL,"
             " COALESCE(NULLIF(u.full_name_ar, ''), u.full_name), SUM(t.sales_count) AS sale_count, 0,"
             " COALESCE(SUM(t.total), 0) AS revenue, COALESCE(SUM(t.profit), 0) FROM sales_totals t"
             " JOIN users u ON u.id = t.cashier_id AND u.tenant_id = ?1" +
             kept + " GROUP BY t.cashier_id, label HAVING sale_count > 0 ORDER BY revenue DESC, sale_count DESC";
    case Grouping::product:
      return "SELECT COALESCE(p.trade_name_ar, p.trade_name) AS label, NULL, COALESCE(p.trade_name_ar, p.trade_name),"
             " NULL, 0, g.quantity, g.revenue, g.profit FROM (SELECT t.product_id, SUM(t.line_count) AS lines,"
             " SUM(t.quantity) AS quantity, SUM(t.revenue) AS revenue, SUM(t.profit) AS profit"
             " FROM product_sales_totals t" +
             kept + " GROUP BY " + std::string{walked ? kGroupWalked : kGroupSorted} +
             " HAVING lines > 0) g JOIN products p ON p.id = g.product_id AND p.tenant_id = ?1"
             " ORDER BY g.revenue DESC, g.quantity DESC, g.product_id DESC";
    case Grouping::day: break;
  }
  return by_time("DATE(t.quarter, 'localtime')");
}

// Two years by product are about a hundred thousand rows: they are written as they are read.
Result<Streamed<SalesReport>> get_sales_report(Database db, std::string tenant_id, std::string branch_id,
                                               SalesReportFilters filters, AuthSessionState auth) {
  TRY(reports::require_period(filters.date_from, filters.date_to));
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, branch_id, Right::reports));
  const bool by_cashier = filters.cashier_id && !filters.cashier_id->empty();
  const std::string cashier = by_cashier ? " AND t.cashier_id = ?5" : "";
  const auto bind = [&](std::string_view sql) -> Result<db::Statement> {
    auto stmt = TRY(db::prepare_bound(conn, sql, ctx.tenant_id, branch_id, filters.date_from, filters.date_to));
    if (by_cashier) TRY(stmt.bind(5, *filters.cashier_id));
    return stmt;
  };

  SalesReport out;
  out.date_from = filters.date_from;
  out.date_to = filters.date_to;
  {
    auto s =
        TRY(bind("SELECT COALESCE(SUM(t.total), 0), COALESCE(SUM(t.sales_count), 0), COALESCE(SUM(t.cost), 0),"
                 " COALESCE(SUM(t.cash_total), 0), COALESCE(SUM(t.bank_total), 0),"
                 " COALESCE(SUM(t.credit_total), 0) FROM sales_totals t" +
                 branch_totals_where(reports::local_days("t.quarter", reports::Stamps::quarters)) + cashier));
    if (!TRY(s.step())) return fail(std::string{db::kNoRows});
    out.total_revenue = TRY(s.i64(0));
    out.total_sales_count = TRY(s.i64(1));
    out.total_cost = TRY(s.i64(2));
    out.payment_breakdown = {TRY(s.i64(3)), TRY(s.i64(4)), TRY(s.i64(5))};
  }
  out.gross_profit = TRY(money::sub(out.total_revenue, out.total_cost));
  out.profit_margin = reports::percent(out.gross_profit, out.total_revenue);
  if (out.total_sales_count > 0) out.avg_sale_value = out.total_revenue / out.total_sales_count;

  const auto g = grouping_of(filters.group_by);
  bool walked = false;
  if (g == Grouping::product)
    walked = TRY(query_one<std::int64_t>(conn, std::string{kMostOfTheHistory}, ctx.tenant_id, branch_id,
                                         filters.date_from, filters.date_to)) != 0;
  auto rows = TRY(bind(rows_sql(
      g,
      branch_totals_where(reports::local_days(walked ? "+t.quarter" : "t.quarter", reports::Stamps::quarters)) +
          cashier,
      walked)));
  return Streamed<SalesReport>{
      [out = std::move(out), rows = RowStream<SalesReportRow>{std::move(guard), std::move(rows)}](JsonWriter& w) {
        return write_with_rows(w, out, rows, [](SalesReport&, const NoFold&) {});
      }};
}

}  // namespace

void register_report_sales_commands(Registry& r) {
  reports::add_branch_report(r, "get_dashboard_stats", get_dashboard_stats);
  r.add("get_sales_report", get_sales_report, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<SalesReportFilters>("filters"), auth_session());
}

}  // namespace vz::cmd
