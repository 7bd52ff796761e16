// What one sale and one cash session look like afterwards: the sale record, the session's sales and
// its per-product summary. All of it is read only, with no guard: the tenant is the argument.
#include "modules/pos/pos_session_detail.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/money.h"
#include "db/query.h"
#include "frame/modules.h"
#include "frame/rows.h"

namespace vz::cmd {

Result<std::vector<SalePaymentDetail>> load_sale_payments(db::Connection& conn, std::string_view tenant_id,
                                                          std::string_view sale_id) {
  return query_all<SalePaymentDetail>(conn,
                                      "SELECT id, payment_method, payment_method_id, payment_method_name, amount "
                                      "FROM sale_payments WHERE sale_id = ?1 AND tenant_id = ?2 "
                                      "ORDER BY created_at ASC, id ASC",
                                      sale_id, tenant_id);
}

Result<SaleDetail> load_sale_detail(db::Connection& conn, std::string_view tenant_id, std::string_view sale_id) {
  // The customer join keeps a soft-deleted customer's name: the sale still names who bought.
  auto header = query_one<SaleDetail>(
      conn,
      "SELECT s.id, s.sale_number, s.sale_type, s.session_id, s.cashier_id, s.customer_id, "
      "COALESCE(c.name_ar, c.name), s.subtotal, s.discount, s.tax_amount, s.total, s.amount_paid, "
      "s.change_amount, s.payment_method, s.payment_method_name, s.payment_status, s.notes, s.created_at "
      "FROM sales s LEFT JOIN customers c ON c.id = s.customer_id AND c.tenant_id = s.tenant_id "
      "WHERE s.id = ?1 AND s.tenant_id = ?2 AND s.deleted_at IS NULL",
      sale_id, tenant_id);
  if (!header) return fail(std::string{kSaleNotFound});
  SaleDetail sale = std::move(*header);
  sale.id = std::string{sale_id};
  sale.split_payments = TRY(load_sale_payments(conn, tenant_id, sale_id));
  // Inner joins: a line whose product or batch row is gone cannot be shown, though the totals
  // still count it.
  sale.items = TRY(query_all<SaleItemDetail>(
      conn,
      "SELECT si.id, si.product_id, si.batch_id, p.trade_name, b.batch_number, b.expiry_date, si.quantity, "
      "si.unit_price, si.unit_cost, si.subtotal FROM sale_items si "
      "JOIN products p ON p.id = si.product_id JOIN batches b ON b.id = si.batch_id "
      "WHERE si.sale_id = ?1 AND si.tenant_id = ?2",
      sale_id, tenant_id));
  return sale;
}

namespace {

struct SessionSale {
  std::string id;
  std::string sale_number;
  std::int64_t total = 0;
  std::string payment_method;
  std::int64_t items_count = 0;  // lines, not quantities
  std::optional<std::string> customer_name;
  std::string created_at;
};
VZ_RECORD(SessionSale, id, sale_number, total, payment_method, items_count, customer_name, created_at)

// One product at one unit price among the session's live sales, net of the session's returns.
struct SessionProductSummary {
  std::string product_id;
  std::string product_name;
  std::int64_t total_qty = 0;
  std::int64_t total_returned = 0;
  std::int64_t net_qty = 0;
  std::int64_t unit_price = 0;
  std::int64_t unit_cost = 0;  // mean of the lines' costs, truncated to whole minor units
  std::int64_t total_amount = 0;
  std::int64_t net_amount = 0;
  std::int64_t profit = 0;
};
VZ_RECORD(SessionProductSummary, product_id, product_name, total_qty, total_returned, net_qty, unit_price, unit_cost,
          total_amount, net_amount, profit)

// A group as the statement yields it, before the returns are laid on it.
struct SoldGroup {
  std::string product_id;
  std::string product_name;
  std::int64_t total_qty = 0;
  std::int64_t unit_price = 0;
  std::int64_t cost_sum = 0;
  std::int64_t line_count = 0;
  std::int64_t total_amount = 0;
};
VZ_RECORD(SoldGroup, product_id, product_name, total_qty, unit_price, cost_sum, line_count, total_amount)

// One return line of the session, with the unit price of the sale line it names (null when that
// line is gone).
struct ReturnedLine {
  std::string product_id;
  std::int64_t quantity = 0;
  std::optional<std::int64_t> sold_unit_price;
};
VZ_RECORD(ReturnedLine, product_id, quantity, sold_unit_price)

Result<std::vector<SessionSale>> get_session_sales(Database db, std::string tenant_id, std::string session_id) {
  auto guard = TRY(db.lock());
  return query_all<SessionSale>(
      *guard,
      "SELECT s.id, s.sale_number, s.total, s.payment_method, "
      "(SELECT COUNT(*) FROM sale_items si WHERE si.sale_id = s.id), COALESCE(c.name_ar, c.name), s.created_at "
      "FROM sales s LEFT JOIN customers c ON c.id = s.customer_id AND c.tenant_id = s.tenant_id "
      "WHERE s.tenant_id = ?1 AND s.session_id = ?2 AND s.deleted_at IS NULL ORDER BY s.created_at ASC",
      tenant_id, session_id);
}

// Returns are known per product, groups per product and price: a return line counts toward the
// group of the sale line it names (same product, that line's price), else toward the product's
// cheapest group, so a return of goods sold in an earlier session still lowers this one's net.
Result<void> lay_returns(std::vector<SoldGroup>& groups, std::vector<std::int64_t>& returned,
                         const std::vector<ReturnedLine>& lines) {
  std::map<std::pair<std::string_view, std::int64_t>, std::size_t> by_price;
  std::map<std::string_view, std::size_t> cheapest;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    by_price.emplace(std::pair<std::string_view, std::int64_t>{groups[i].product_id, groups[i].unit_price}, i);
    auto [it, fresh] = cheapest.emplace(groups[i].product_id, i);
    if (!fresh && groups[i].unit_price < groups[it->second].unit_price) it->second = i;
  }
  for (const auto& line : lines) {
    std::optional<std::size_t> target;
    if (line.sold_unit_price) {
      auto it = by_price.find({line.product_id, *line.sold_unit_price});
      if (it != by_price.end()) target = it->second;
    }
    if (!target) {
      auto it = cheapest.find(line.product_id);
      if (it == cheapest.end()) continue;  // not sold in this session: no group to lower
      target = it->second;
    }
    returned[*target] = TRY(money::add(returned[*target], line.quantity));
  }
  return {};
}

Result<SessionProductSummary> summarize(SoldGroup&& g, std::int64_t returned) {
  SessionProductSummary s;
  s.product_id = std::move(g.product_id);
  s.product_name = std::move(g.product_name);
  s.total_qty = g.total_qty;
  s.total_returned = returned;
  s.net_qty = TRY(money::sub(g.total_qty, returned));
  s.unit_price = g.unit_price;
  s.unit_cost = g.line_count > 0 ? g.cost_sum / g.line_count : 0;
  s.total_amount = g.total_amount;
  s.net_amount = TRY(money::mul(s.net_qty, s.unit_price));
  const auto margin = TRY(money::sub(s.unit_price, s.unit_cost));
  s.profit = TRY(money::mul(s.net_qty, margin));
  return s;
}

Result<std::vector<SessionProductSummary>> get_session_product_summary(Database db, std::string tenant_id,
                                                                       std::string session_id) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto groups = TRY(query_all<SoldGroup>(
      conn,
      "SELECT si.product_id, p.trade_name, SUM(si.quantity), si.unit_price, SUM(si.unit_cost), COUNT(*), "
      "SUM(si.subtotal) FROM sale_items si JOIN sales s ON s.id = si.sale_id JOIN products p ON p.id = si.product_id "
      "WHERE s.tenant_id = ?1 AND s.session_id = ?2 AND s.deleted_at IS NULL "
      "GROUP BY si.product_id, si.unit_price ORDER BY p.trade_name ASC, si.unit_price ASC",
      tenant_id, session_id));
  // Every return of the session counts, whatever its status or the sale it refers to.
  const auto lines = TRY(query_all<ReturnedLine>(
      conn,
      "SELECT ri.product_id, ri.quantity, si.unit_price FROM return_items ri JOIN returns r ON r.id = ri.return_id "
      "LEFT JOIN sale_items si ON si.id = ri.sale_item_id "
      "WHERE r.tenant_id = ?1 AND r.session_id = ?2",
      tenant_id, session_id));
  std::vector<std::int64_t> returned(groups.size(), 0);
  TRY(lay_returns(groups, returned, lines));
  std::vector<SessionProductSummary> out;
  out.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) out.push_back(TRY(summarize(std::move(groups[i]), returned[i])));
  return out;
}

Result<SaleDetail> get_sale_detail(Database db, std::string tenant_id, std::string sale_id) {
  auto guard = TRY(db.lock());
  return load_sale_detail(*guard, tenant_id, sale_id);
}

}  // namespace

void register_pos_session_detail_commands(Registry& r) {
  r.add("get_sale_detail", get_sale_detail, db(), arg<std::string>("tenantId"), arg<std::string>("saleId"));
  r.add("get_session_sales", get_session_sales, db(), arg<std::string>("tenantId"), arg<std::string>("sessionId"));
  r.add("get_session_product_summary", get_session_product_summary, db(), arg<std::string>("tenantId"),
        arg<std::string>("sessionId"));
}

}  // namespace vz::cmd
