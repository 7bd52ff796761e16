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

// The tenant's active products with their stock in the branch (active batches only).
const std::string kProductStock =
    "SELECT p.trade_name, COALESCE(p.trade_name_ar, p.trade_name) AS product_name, p.min_stock_level,"
    " p.last_purchase_price, " +
    std::string{reports::kBranchStock} +
    " AS current_qty FROM products p WHERE p.tenant_id = ?1 AND p.is_active = 1 AND p.deleted_at IS NULL";

Result<InventoryReport> get_inventory_report(Database db, std::string tenant_id, std::string branch_id,
                                             AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, branch_id, reports::Right::reports));
  const std::string& t = ctx.tenant_id;
  InventoryReport out;
  out.total_products = TRY(query_one<std::int64_t>(
      conn, "SELECT COUNT(*) FROM products WHERE tenant_id = ?1 AND is_active = 1 AND deleted_at IS NULL", t));
  // The branch's figures come from the kept totals: their stocked columns hold the live batches
  // with stock, of any status, as kStocked picks them.
  const std::string totals{reports::kBranchTotals};
  out.total_stock_value =
      TRY(query_one<std::int64_t>(conn, "SELECT COALESCE(SUM(st.stocked_value), 0)" + totals, t, branch_id));
  out.total_stock_cost = out.total_stock_value;
  out.total_potential_revenue = TRY(query_one<std::int64_t>(
      conn,
      "SELECT COALESCE(SUM(st.stocked_qty * p.sale_price), 0) FROM stock_totals st"
      " JOIN storage_locations sl ON sl.id = st.location_id JOIN products p ON p.id = st.product_id"
      " WHERE sl.tenant_id = ?1 AND sl.branch_id = ?2 AND sl.deleted_at IS NULL AND st.stocked_qty > 0"
      " AND p.tenant_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1",
      t, branch_id));
  out.low_stock_items = TRY(query_all<StockLevelItem>(
      conn,
      "SELECT product_name, current_qty, min_stock_level, last_purchase_price FROM (" + kProductStock +
          ") WHERE min_stock_level > 0 AND current_qty < min_stock_level ORDER BY current_qty ASC, trade_name ASC",
      t, branch_id));
  out.out_of_stock_items =
      TRY(query_all<StockLevelItem>(conn,
                                    "SELECT product_name, 0, min_stock_level, last_purchase_price FROM (" +
                                        kProductStock + ") WHERE current_qty = 0 ORDER BY trade_name ASC",
                                    t, branch_id));
  // The latest movement's UTC stamp against UTC now less 90 days.
  out.dead_stock_items = TRY(query_all<DeadStockItem>(
      conn,
      "SELECT product_name, current_qty, stock_value, last_movement_date FROM ("
      "SELECT COALESCE(p.trade_name_ar, p.trade_name) AS product_name, st.qty AS current_qty, st.value AS stock_value,"
      " (SELECT MAX(sm.created_at) FROM stock_movements sm WHERE sm.product_id = p.id AND sm.tenant_id = ?1"
      " AND sm.branch_id = ?2) AS last_movement_date FROM (SELECT st.product_id, SUM(st.stocked_qty) AS qty,"
      " SUM(st.stocked_value) AS value" +
          totals + " AND st.stocked_qty > 0" +
          " GROUP BY st.product_id) st JOIN products p ON p.id = st.product_id WHERE p.tenant_id = ?1"
          " AND p.deleted_at IS NULL AND p.is_active = 1) WHERE current_qty > 0 AND (last_movement_date IS NULL"
          " OR DATETIME(last_movement_date) <= DATETIME('now', '-90 days')) ORDER BY stock_value DESC",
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

// Active stocked batches with an expiry date.
constexpr std::string_view kDated = " AND b.status = 'active' AND b.expiry_date IS NOT NULL";

// One window's batches, soonest first. Only fixed fragments enter the text; the ids are bound.
Result<std::vector<ExpiringBatch>> query_expiry_bucket(db::Connection& conn, const std::string& tenant_id,
                                                       const std::string& branch_id, std::string_view window) {
  return query_all<ExpiringBatch>(
      conn,
      "SELECT COALESCE(p.trade_name_ar, p.trade_name) AS product_name, b.batch_number, b.expiry_date,"
      " b.quantity_current, sl.name, b.quantity_current * b.unit_cost AS stock_value,"
      " COALESCE(CAST(julianday(DATE(b.expiry_date)) - julianday(DATE('now', 'localtime')) AS INTEGER), 0)" +
          stocked_batches(" JOIN products p ON b.product_id = p.id AND p.tenant_id = ?1") + std::string{kDated} +
          " AND " + std::string{window} + " ORDER BY DATE(b.expiry_date) ASC, product_name ASC",
      tenant_id, branch_id);
}

Result<ExpiryReport> get_expiry_report(Database db, std::string tenant_id, std::string branch_id,
                                       AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(reports::lock_reader(db, auth, tenant_id, branch_id, reports::Right::reports));
  const std::string& t = ctx.tenant_id;
  // A batch expiring today is already expired (days_until_expiry 0), as the alerts and the till count
  // it; each window ends at its upper bound, and the text bound lets the expiry index serve it.
  ExpiryReport out;
  // A stored date that is no real day (older files took any text) counts as expired, as at the till.
  const std::string real_date = calendar_date_sql("b.expiry_date");
  out.expired = TRY(query_expiry_bucket(conn, t, branch_id,
                                        "(NOT " + real_date + " OR DATE(b.expiry_date) <= DATE('now', 'localtime'))"));
  const auto window = [&](int from, int to) {
    return real_date + " AND b.expiry_date < DATE('now', '+" + std::to_string(to + 2) +
           " days', 'localtime') AND DATE(b.expiry_date) > DATE('now', " +
           (from == 0 ? std::string{"'localtime')"} : "'+" + std::to_string(from) + " days', 'localtime')") +
           " AND DATE(b.expiry_date) <= DATE('now', '+" + std::to_string(to) + " days', 'localtime')";
  };
  out.expiring_7 = TRY(query_expiry_bucket(conn, t, branch_id, window(0, 7)));
  out.expiring_30 = TRY(query_expiry_bucket(conn, t, branch_id, window(7, 30)));
  out.expiring_60 = TRY(query_expiry_bucket(conn, t, branch_id, window(30, 60)));
  out.expiring_90 = TRY(query_expiry_bucket(conn, t, branch_id, window(60, 90)));
  out.total_at_risk_value =
      TRY(query_one<std::int64_t>(conn,
                                  "SELECT COALESCE(SUM(b.quantity_current * b.unit_cost), 0)" + stocked_batches() +
                                      std::string{kDated} + " AND (NOT " + real_date +
                                      " OR (b.expiry_date < DATE('now', '+92 days', 'localtime')"
                                      " AND DATE(b.expiry_date) <= DATE('now', '+90 days', 'localtime')))",
                                  t, branch_id));
  return out;
}

}  // namespace

void register_report_inventory_commands(Registry& r) {
  reports::add_branch_report(r, "get_inventory_report", get_inventory_report);
  reports::add_branch_report(r, "get_expiry_report", get_expiry_report);
}

}  // namespace vz::cmd
