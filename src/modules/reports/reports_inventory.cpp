// The inventory and expiry reports of one branch. A batch belongs to the branch of its storage location.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/modules.h"
#include "frame/rows.h"
#include "kit/inputs.h"
#include "modules/reports/reports.h"

namespace vz::cmd {
namespace {

struct StockLevelItem {
  std::string product_name;
  std::int64_t current_qty = 0;
  std::int64_t min_stock_level = 0;
  std::int64_t last_purchase_price = 0;
};
VZ_RECORD(StockLevelItem, product_name, current_qty, min_stock_level, last_purchase_price)

struct DeadStockItem {
  std::string product_name;
  std::int64_t current_qty = 0;
  std::int64_t stock_value = 0;
  std::optional<std::string> last_movement_date;
};
VZ_RECORD(DeadStockItem, product_name, current_qty, stock_value, last_movement_date)

struct LocationStockSummary {
  std::string location_name;
  std::string location_type;
  std::int64_t product_count = 0;
  std::int64_t total_qty = 0;
  std::int64_t total_value = 0;
};
VZ_RECORD(LocationStockSummary, location_name, location_type, product_count, total_qty, total_value)

struct InventoryReport {
  std::int64_t total_products = 0;
  std::int64_t total_stock_value = 0;
  std::int64_t total_stock_cost = 0;
  std::int64_t total_potential_revenue = 0;
  std::vector<StockLevelItem> low_stock_items;
  std::vector<StockLevelItem> out_of_stock_items;
  std::vector<DeadStockItem> dead_stock_items;
  std::vector<LocationStockSummary> by_location;
};
VZ_RECORD(InventoryReport, total_products, total_stock_value, total_stock_cost, total_potential_revenue,
          low_stock_items, out_of_stock_items, dead_stock_items, by_location)

// Batches in the branch's live locations; the conditions follow with the report's own joins between.
constexpr std::string_view kBranchBatches = " FROM batches b JOIN storage_locations sl ON b.location_id = sl.id";
// Live batches with stock, of any status; ?1 tenant, ?2 branch.
constexpr std::string_view kStocked =
    " WHERE b.tenant_id = ?1 AND sl.branch_id = ?2 AND b.deleted_at IS NULL AND sl.deleted_at IS NULL"
    " AND b.quantity_current > 0";

std::string stocked_batches(std::string_view joins = "") {
  return std::string{kBranchBatches} + std::string{joins} + std::string{kStocked};
}

// The row of one listed product and the list it belongs to (low 1: below its minimum, 0: out of stock).
struct ListedProduct {
  std::int64_t low = 0;
  std::string product_name;
  std::int64_t current_qty = 0;
  std::int64_t min_stock_level = 0;
  std::int64_t last_purchase_price = 0;
};
VZ_RECORD(ListedProduct, low, product_name, current_qty, min_stock_level, last_purchase_price)

// The tenant's active products below their minimum or out of stock in the branch (its live, active
// batches in the branch's live locations, read from the kept level), in one walk of the catalogue:
// the low list by quantity then name, then the out-of-stock list by name, each tie in the order of
// the products' rows. The walk reads the products' stock index, whose id order is the order of the
// kept levels, so each level is found beside the last.
const std::string kListedProducts =
    "WITH listed AS MATERIALIZED (SELECT p.rowid AS r, p.trade_name, COALESCE(p.trade_name_ar, p.trade_name)"
    " AS product_name, p.min_stock_level, p.last_purchase_price, COALESCE(bs.qty, 0) AS current_qty"
    " FROM products p INDEXED BY idx_products_stock LEFT JOIN branch_stock bs ON bs.product_id = p.id"
    " AND bs.branch = ?2 WHERE p.tenant_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL"
    " AND ((p.min_stock_level > 0 AND COALESCE(bs.qty, 0) < p.min_stock_level) OR COALESCE(bs.qty, 0) = 0))"
    " SELECT low, product_name, current_qty, min_stock_level, last_purchase_price FROM ("
    "SELECT 1 AS low, r, trade_name, product_name, current_qty, min_stock_level, last_purchase_price FROM listed"
    " WHERE min_stock_level > 0 AND current_qty < min_stock_level UNION ALL"
    " SELECT 0, r, trade_name, product_name, 0, min_stock_level, last_purchase_price FROM listed"
    " WHERE current_qty = 0) ORDER BY low DESC, IIF(low, current_qty, 0) ASC, trade_name ASC, r ASC";

// The branch's stocked products (live batches with stock, of any status, as kStocked picks them),
// summed from the kept totals per product in product order; the products follow in that order
// (CROSS JOIN keeps it).
std::string stocked_products(std::string_view sums) {
  return " FROM (SELECT st.product_id" + std::string{sums} + std::string{reports::kBranchTotals} +
         " AND st.stocked_qty > 0 GROUP BY st.product_id) st";
}
constexpr std::string_view kStockedProduct =
    " CROSS JOIN products p WHERE p.id = st.product_id AND p.tenant_id = ?1 AND p.deleted_at IS NULL"
    " AND p.is_active = 1";

Result<InventoryReport> get_inventory_report(Database db, std::string tenant_id, std::string branch_id,
                                             AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, branch_id, reports::Right::reports));
  const std::string& t = ctx.tenant_id;
  InventoryReport out;
  // The tenant's active products, as the kept counts hold them.
  out.total_products = TRY(query_one<std::int64_t>(
      conn, "SELECT COALESCE((SELECT products FROM tenant_stock_counts WHERE tenant = ?1), 0)", t));
  out.total_stock_value = TRY(query_one<std::int64_t>(
      conn, "SELECT COALESCE(SUM(st.stocked_value), 0)" + std::string{reports::kBranchTotals}, t, branch_id));
  out.total_stock_cost = out.total_stock_value;
  out.total_potential_revenue =
      TRY(query_one<std::int64_t>(conn,
                                  "SELECT COALESCE(SUM(st.qty * p.sale_price), 0)" +
                                      stocked_products(", SUM(st.stocked_qty) AS qty") + std::string{kStockedProduct},
                                  t, branch_id));
  for (auto& row : TRY(query_all<ListedProduct>(conn, kListedProducts, t, branch_id)))
    (row.low ? out.low_stock_items : out.out_of_stock_items)
        .push_back({std::move(row.product_name), row.current_qty, row.min_stock_level, row.last_purchase_price});
  // The latest movement's UTC stamp (kept per product and branch) against UTC now less 90 days; a
  // product that moved lately is left before its product row is read.
  out.dead_stock_items = TRY(query_all<DeadStockItem>(
      conn,
      "SELECT COALESCE(p.trade_name_ar, p.trade_name) AS product_name, st.qty AS current_qty, st.value AS stock_value,"
      " lm.created_at AS last_movement_date" +
          stocked_products(", SUM(st.stocked_qty) AS qty, SUM(st.stocked_value) AS value") +
          " LEFT JOIN last_movements lm ON lm.product_id = st.product_id AND lm.tenant = ?1 AND lm.branch = ?2" +
          std::string{kStockedProduct} +
          " AND st.qty > 0 AND (lm.created_at IS NULL OR DATETIME(lm.created_at) <= DATETIME('now', '-90 days'))"
          " ORDER BY stock_value DESC",
      t, branch_id));
  out.by_location = TRY(query_all<LocationStockSummary>(
      conn,
      "SELECT sl.name, sl.location_type, COUNT(CASE WHEN st.stocked_qty > 0 THEN 1 END),"
      " COALESCE(SUM(st.live_qty), 0), COALESCE(SUM(st.live_value), 0) "
      "FROM storage_locations sl LEFT JOIN stock_totals st ON st.location_id = sl.id"
      " WHERE sl.tenant_id = ?1 AND sl.branch_id = ?2 AND sl.deleted_at IS NULL "
      "GROUP BY sl.id ORDER BY sl.name ASC",
      t, branch_id));
  return out;
}

// ---- expiry ------------------------------------------------------------------------------------

struct ExpiringBatch {
  std::string product_name;
  std::optional<std::string> batch_number;
  std::string expiry_date;
  std::int64_t quantity_current = 0;
  std::string location_name;
  std::int64_t stock_value = 0;
  std::int64_t days_until_expiry = 0;
};
VZ_RECORD(ExpiringBatch, product_name, batch_number, expiry_date, quantity_current, location_name, stock_value,
          days_until_expiry)

struct ExpiryReport {
  std::vector<ExpiringBatch> expired;
  std::vector<ExpiringBatch> expiring_7;
  std::vector<ExpiringBatch> expiring_30;
  std::vector<ExpiringBatch> expiring_60;
  std::vector<ExpiringBatch> expiring_90;
  std::int64_t total_at_risk_value = 0;
};
VZ_RECORD(ExpiryReport, expired, expiring_7, expiring_30, expiring_60, expiring_90, total_at_risk_value)

// A stored date that is no real day (older files took any text) counts as expired, as at the till.
const std::string kRealDay = calendar_date_sql("b.expiry_date");
// The branch's active stocked batches at risk: expired (no real day, or due today or before: a batch
// expiring today is already expired, days_until_expiry 0, as the alerts and the till count it) or
// due within 90 days, each with its window (0 expired, then 7, 30, 60 and 90 days, each ending at
// its upper bound), soonest first in each window. The dates they can have come from the kept expiry
// counts: the texts before the 92nd day and every text that is no real day, which may sort anywhere;
// each is a step into the active batches' expiry index (the unary + keeps the planner to it). The
// value at risk is summed over every such batch, whether or not its product is the tenant's, before
// the lists leave out the others.
const std::string kAtRisk =
    "SELECT SUM(b.quantity_current * b.unit_cost) OVER (), p.id IS NOT NULL, CASE WHEN NOT " + kRealDay +
    " OR DATE(b.expiry_date) <= DATE('now', 'localtime') THEN 0"
    " WHEN DATE(b.expiry_date) <= DATE('now', '+7 days', 'localtime') THEN 1"
    " WHEN DATE(b.expiry_date) <= DATE('now', '+30 days', 'localtime') THEN 2"
    " WHEN DATE(b.expiry_date) <= DATE('now', '+60 days', 'localtime') THEN 3 ELSE 4 END AS window,"
    " COALESCE(p.trade_name_ar, p.trade_name) AS product_name, b.batch_number, b.expiry_date,"
    " b.quantity_current, sl.name, b.quantity_current * b.unit_cost AS stock_value,"
    " COALESCE(CAST(julianday(DATE(b.expiry_date)) - julianday(DATE('now', 'localtime')) AS INTEGER), 0)" +
    stocked_batches(" LEFT JOIN products p ON b.product_id = p.id AND p.tenant_id = ?1") +
    " AND b.status = 'active' AND +b.expiry_date IS NOT NULL AND b.expiry_date IN (SELECT e.expiry_date"
    " FROM expiry_counts e WHERE e.tenant = ?1 AND (e.expiry_date < DATE('now', '+92 days', 'localtime')"
    " OR e.day = '0000-00-00')) AND (NOT " +
    kRealDay +
    " OR (b.expiry_date < DATE('now', '+92 days', 'localtime')"
    " AND DATE(b.expiry_date) <= DATE('now', '+90 days', 'localtime')))"
    " ORDER BY window ASC, DATE(b.expiry_date) ASC, product_name ASC";

Result<ExpiryReport> get_expiry_report(Database db, std::string tenant_id, std::string branch_id,
                                       AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, branch_id, reports::Right::reports));
  ExpiryReport out;
  std::vector<ExpiringBatch>* windows[] = {&out.expired, &out.expiring_7, &out.expiring_30, &out.expiring_60,
                                           &out.expiring_90};
  auto stmt = TRY(db::prepare_bound(conn, kAtRisk, ctx.tenant_id, branch_id));
  while (TRY(stmt.step())) {
    out.total_at_risk_value = TRY(stmt.i64(0));
    if (TRY(stmt.i64(1)) == 0) continue;
    const auto window = TRY(stmt.i64(2));
    // A row that cannot be read is left out of its list, as the list readers do.
    if (auto batch = read_row<ExpiringBatch>(stmt, 3); batch && window >= 0 && window < 5)
      windows[window]->push_back(std::move(*batch));
  }
  return out;
}

}  // namespace

void register_report_inventory_commands(Registry& r) {
  reports::add_branch_report(r, "get_inventory_report", get_inventory_report);
  reports::add_branch_report(r, "get_expiry_report", get_expiry_report);
}

}  // namespace vz::cmd
