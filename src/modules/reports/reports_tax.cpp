// The tax report: the branch's sales with their tax columns, newest first, by UTC date.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/time.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "frame/stream.h"
#include "modules/reports/reports.h"

namespace vz::cmd {
namespace {

struct TaxReportRow {
  std::string sale_number;
  std::string sale_type;
  std::optional<std::string> customer_name;
  std::int64_t subtotal = 0;
  std::int64_t discount = 0;
  std::int64_t tax_amount = 0;
  std::int64_t total = 0;
  std::string payment_method;
  std::string created_at;
};
VZ_RECORD(TaxReportRow, sale_number, sale_type, customer_name, subtotal, discount, tax_amount, total, payment_method,
          created_at)

struct TaxReport {
  std::vector<TaxReportRow> rows;
  std::int64_t total_subtotal = 0;
  std::int64_t total_discount = 0;
  std::int64_t total_tax = 0;
  std::int64_t total_net = 0;
  std::int64_t taxable_sales_count = 0;
  std::int64_t exempt_sales_count = 0;
};
VZ_RECORD(TaxReport, rows, total_subtotal, total_discount, total_tax, total_net, taxable_sales_count,
          exempt_sales_count)

// The listed sales' totals, in list order, kept in a report of no rows; the columns are TaxReportRow's.
struct TaxTotals {
  TaxReport sums;
  Result<void> operator()(const db::Statement& sale) {
    const auto sub = sale.i64(3), off = sale.i64(4), tax_amount = sale.i64(5), total = sale.i64(6);
    if (!sub || !off || !tax_amount || !total) return {};  // an unreadable sale is left out of the list
    sums.total_subtotal = TRY(money::add(sums.total_subtotal, *sub));
    sums.total_discount = TRY(money::add(sums.total_discount, *off));
    sums.total_tax = TRY(money::add(sums.total_tax, *tax_amount));
    sums.total_net = TRY(money::add(sums.total_net, *total));
    if (*tax_amount > 0) ++sums.taxable_sales_count;
    if (*tax_amount == 0) ++sums.exempt_sales_count;
    return {};
  }
  std::optional<std::int64_t> computed(std::size_t) const { return std::nullopt; }
};

// Two years are a quarter of a million sales: they are written as they are read, the totals after them.
Result<Streamed<TaxReport>> get_tax_report(Database db, std::string tenant_id, std::string branch_id,
                                           std::optional<std::string> date_from, std::optional<std::string> date_to,
                                           AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, branch_id, reports::Right::reports));
  // The UTC date of the stamp, as tax filings count it, compared with the bound as given. A bound that
  // is a date (or a date and time) also bounds the stored stamp, a day wider, so that the date index
  // reads the period alone rather than every sale of the pharmacy; the kept quarter hours within the
  // same looser bounds count the rows to expect, so that a long period's text is reserved once
  // instead of doubling through copies of itself.
  db::Filters period{3}, kept{3};
  const auto bound = [&](const std::optional<std::string>& given, std::string_view test, std::string_view stamp,
                         std::string_view quarter) {
    if (!given) return;
    period.add(test, *given);
    if (!is_date_or_timestamp(*given)) return;
    period.add(stamp, given->substr(0, 10));
    kept.add(quarter, given->substr(0, 10));
  };
  bound(date_from, " AND date(s.created_at) >= ?", " AND s.created_at >= DATE(?, '-1 day')",
        " AND quarter >= DATE(?, '-1 day')");
  bound(date_to, " AND date(s.created_at) <= ?", " AND s.created_at < DATE(?, '+2 days')",
        " AND quarter < DATE(?, '+2 days')");
  std::size_t expected = 0;  // an unreadable count reserves nothing
  if (auto count = conn.prepare("SELECT COALESCE(SUM(sales_count), 0) FROM sales_totals WHERE tenant_id = ?1"
                                " AND branch_id = ?2" +
                                kept.sql());
      count) {
    if (count->bind_all(ctx.tenant_id, branch_id) && kept.bind(*count) && count->step().value_or(false))
      expected = static_cast<std::size_t>(std::max<std::int64_t>(count->i64(0).value_or(0), 0));
  }
  auto stmt = TRY(conn.prepare(
      "SELECT s.sale_number, s.sale_type, c.name, s.subtotal, s.discount, s.tax_amount, s.total, s.payment_method,"
      " s.created_at FROM sales s LEFT JOIN customers c ON c.id = s.customer_id AND c.tenant_id = ?1 "
      "WHERE s.tenant_id = ?1 AND s.branch_id = ?2 AND s.deleted_at IS NULL" +
      period.sql() + " ORDER BY s.created_at DESC"));
  TRY(stmt.bind_all(ctx.tenant_id, branch_id));
  TRY(period.bind(stmt));
  return Streamed<TaxReport>{[rows = RowStream<TaxReportRow, TaxTotals>{std::move(guard), std::move(stmt), expected}](
                                 JsonWriter& w) {
    return write_with_rows(w, TaxReport{}, rows, [](TaxReport& out, const TaxTotals& totals) { out = totals.sums; });
  }};
}

}  // namespace

void register_report_tax_commands(Registry& r) {
  r.add("get_tax_report", get_tax_report, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        opt<std::string>("dateFrom"), opt<std::string>("dateTo"), auth_session());
}

}  // namespace vz::cmd
