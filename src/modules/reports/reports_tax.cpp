// The tax report: the branch's sales with their tax columns, newest first, by UTC date.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "frame/modules.h"
#include "frame/rows.h"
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

Result<TaxReport> get_tax_report(Database db, std::string tenant_id, std::string branch_id,
                                 std::optional<std::string> date_from, std::optional<std::string> date_to,
                                 AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, branch_id, reports::Right::reports));
  TaxReport out;
  // The UTC date of the stamp, as tax filings count it; an absent bound binds NULL.
  out.rows = TRY(query_all<TaxReportRow>(
      conn,
      "SELECT s.sale_number, s.sale_type, c.name, s.subtotal, s.discount, s.tax_amount, s.total, s.payment_method,"
      " s.created_at FROM sales s LEFT JOIN customers c ON c.id = s.customer_id AND c.tenant_id = ?1 "
      "WHERE s.tenant_id = ?1 AND s.branch_id = ?2 AND s.deleted_at IS NULL"
      " AND (?3 IS NULL OR date(s.created_at) >= ?3) AND (?4 IS NULL OR date(s.created_at) <= ?4) "
      "ORDER BY s.created_at DESC",
      ctx.tenant_id, branch_id, date_from, date_to));
  for (const auto& r : out.rows) {
    out.total_subtotal = TRY(money::add(out.total_subtotal, r.subtotal));
    out.total_discount = TRY(money::add(out.total_discount, r.discount));
    out.total_tax = TRY(money::add(out.total_tax, r.tax_amount));
    out.total_net = TRY(money::add(out.total_net, r.total));
    if (r.tax_amount > 0) ++out.taxable_sales_count;
    if (r.tax_amount == 0) ++out.exempt_sales_count;
  }
  return out;
}

}  // namespace

void register_report_tax_commands(Registry& r) {
  r.add("get_tax_report", get_tax_report, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        opt<std::string>("dateFrom"), opt<std::string>("dateTo"), auth_session());
}

}  // namespace vz::cmd
