// The profit and loss report of one branch over a period of local days.
#include <cstdint>
#include <string>
#include <vector>

#include "core/money.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "modules/reports/reports.h"

namespace vz::cmd {
namespace {

// Builds one branch's profit and loss for a period and registers it as a command. The period is
// checked and a reader locked before any sum is queried; the sums then feed a chain of
// subtractions, and the margins are taken from that chain. A step that fails ends the command with
// its error, so a partly filled report is not returned.
struct ExpenseCategoryTotal {
  std::string category_name;
  std::int64_t amount = 0;
};
VZ_RECORD(ExpenseCategoryTotal, category_name, amount)

struct ProfitLossReport {
  std::string period;
  std::int64_t gross_sales = 0;
  std::int64_t returns_total = 0;
  std::int64_t net_sales = 0;
  std::int64_t cogs = 0;
  std::int64_t gross_profit = 0;
  double gross_margin = 0.0;
  std::int64_t total_expenses = 0;
  std::vector<ExpenseCategoryTotal> expenses_by_category;
  std::int64_t net_profit = 0;
  double net_margin = 0.0;
};
VZ_RECORD(ProfitLossReport, period, gross_sales, returns_total, net_sales, cogs, gross_profit, gross_margin,
          total_expenses, expenses_by_category, net_profit, net_margin)

using reports::local_days;

// An expense's own business date, not shifted.
constexpr std::string_view kExpenseDays =
    " AND e.deleted_at IS NULL AND DATE(e.expense_date) >= DATE(?3) AND DATE(e.expense_date) <= DATE(?4)";

Result<ProfitLossReport> get_profit_loss_report(Database db, std::string tenant_id, std::string branch_id,
                                                std::string date_from, std::string date_to, AuthSessionState auth) {
  TRY(reports::require_period(date_from, date_to));
  // The queries below bind the tenant from ctx, not the tenant_id argument. The guard stays in
  // scope until the function returns, so it spans every query.
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, branch_id, reports::Right::reports));
  // Each statement passed here must number its parameters alike: ?1 tenant, ?2 branch, ?3 first
  // day, ?4 last day.
  const auto figure = [&](const std::string& sql) {
    return query_one<std::int64_t>(conn, sql, ctx.tenant_id, branch_id, date_from, date_to);
  };
  ProfitLossReport out;
  // Sales and their cost are summed from the kept totals per quarter hour.
  const std::string period = reports::branch_totals_where(local_days("t.quarter", reports::Stamps::quarters));
  // SUM over no rows is NULL, and COALESCE makes it 0, so a period without sales still yields one
  // row.
  out.gross_sales = TRY(figure("SELECT COALESCE(SUM(t.total), 0) FROM sales_totals t" + period));
  // A return counts in the period it was made, whatever the date of its sale.
  out.returns_total =
      TRY(figure("SELECT COALESCE(SUM(r.total), 0) FROM returns r WHERE r.tenant_id = ?1"
                 " AND r.branch_id = ?2 AND r.status = 'completed'" +
                 local_days("r.created_at")));
  out.cogs = TRY(figure("SELECT COALESCE(SUM(t.cost), 0) FROM sales_totals t" + period));
  // Shares its day and deletion filter with the category list; if only one changed, the categories
  // would no longer add up to this total.
  out.total_expenses =
      TRY(figure("SELECT COALESCE(SUM(e.amount), 0) FROM expenses e WHERE e.tenant_id = ?1"
                 " AND e.branch_id = ?2" +
                 std::string{kExpenseDays}));
  // Categories that come out with one name are one row.
  out.expenses_by_category = TRY(query_all<ExpenseCategoryTotal>(
      conn,
      "SELECT COALESCE(ec.name_ar, ec.name, 'أخرى') AS category_name, COALESCE(SUM(e.amount), 0) AS amount "
      "FROM expenses e LEFT JOIN expense_categories ec ON e.category_id = ec.id AND ec.tenant_id = ?1 "
      "WHERE e.tenant_id = ?1 AND e.branch_id = ?2" +
          std::string{kExpenseDays} + " GROUP BY COALESCE(ec.name_ar, ec.name, 'أخرى') ORDER BY amount DESC",
      ctx.tenant_id, branch_id, date_from, date_to));
  out.period = date_from + " - " + date_to;
  // Each line reads the one before, so the order matters. Sales of 1000, returns of 100, cost of
  // 500 and expenses of 150 give 900, 400 and 250.
  out.net_sales = TRY(money::sub(out.gross_sales, out.returns_total));
  out.gross_profit = TRY(money::sub(out.net_sales, out.cogs));
  out.net_profit = TRY(money::sub(out.gross_profit, out.total_expenses));
  // Both margins are measured against net sales, after returns: 400 and 250 out of 900 in that
  // example.
  out.gross_margin = reports::percent(out.gross_profit, out.net_sales);
  out.net_margin = reports::percent(out.net_profit, out.net_sales);
  return out;
}

}  // namespace

void register_report_pl_commands(Registry& r) {
  // Bindings follow the parameter order. All four texts share one type, so a swapped pair would
  // still compile.
  r.add("get_profit_loss_report", get_profit_loss_report, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"), arg<std::string>("dateFrom"), arg<std::string>("dateTo"), auth_session());
}

}  // namespace vz::cmd
