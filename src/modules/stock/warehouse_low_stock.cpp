// The low-stock list: the branch's products below their minimum, with their last supplier.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/query.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "modules/stock/warehouse.h"

namespace vz::cmd {
namespace {

struct LowStockProduct {
  std::string product_id;
  std::string product_name;
  std::optional<std::string> product_name_ar;
  std::optional<std::string> barcode;
  std::optional<std::string> category;
  std::string unit;
  std::int64_t current_qty = 0;
  std::int64_t min_stock_level = 0;
  std::int64_t deficit = 0;
  std::optional<std::int64_t> last_purchase_price;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
};
VZ_RECORD(LowStockProduct, product_id, product_name, product_name_ar, barcode, category, unit, current_qty,
          min_stock_level, deficit, last_purchase_price, supplier_id, supplier_name)

// Stock is read per product from the kept totals of the branch's live locations, not summed from
// the batches.
// The invoice lines have no index on product_id, so the last supplier of every listed product is
// found in one pass over the tenant's lines (numbered per product), never by a lookup per product.
constexpr std::string_view kLowStockSql =
    "WITH low AS (SELECT id, trade_name, trade_name_ar, barcode, category, unit, qty, min_stock_level, "
    "last_purchase_price FROM (SELECT p.id, p.trade_name, p.trade_name_ar, p.barcode, p.category, p.unit, "
    "COALESCE((SELECT SUM(st.active_qty) FROM stock_totals st JOIN storage_locations l ON l.id = st.location_id "
    "WHERE st.product_id = p.id AND l.deleted_at IS NULL AND l.branch_id = ?2), 0) AS qty, "
    "p.min_stock_level, p.last_purchase_price FROM products p "
    "WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1 AND p.min_stock_level > 0) "
    "WHERE qty < min_stock_level), "
    "bought AS (SELECT it.product_id, sup.id AS supplier_id, sup.name AS supplier_name, ROW_NUMBER() OVER "
    "(PARTITION BY it.product_id ORDER BY inv.confirmed_at IS NULL, inv.confirmed_at DESC, inv.created_at DESC) AS rn "
    "FROM supplier_invoice_items it JOIN supplier_invoices inv ON inv.id = it.invoice_id "
    "JOIN suppliers sup ON sup.id = inv.supplier_id WHERE it.tenant_id = ?1 AND inv.tenant_id = ?1 AND "
    "inv.deleted_at IS NULL AND sup.deleted_at IS NULL) "
    "SELECT low.id, low.trade_name, low.trade_name_ar, low.barcode, low.category, low.unit, low.qty, "
    "low.min_stock_level, low.min_stock_level - low.qty AS deficit, low.last_purchase_price, bought.supplier_id, "
    "bought.supplier_name FROM low LEFT JOIN bought ON bought.product_id = low.id AND bought.rn = 1 "
    "ORDER BY deficit DESC";

Result<std::vector<LowStockProduct>> get_low_stock_products(Database db, std::string tenant_id, std::string branch_id) {
  auto guard = TRY(db.lock());
  return query_every<LowStockProduct>(*guard, kLowStockSql, tenant_id, branch_id);
}

}  // namespace

void register_warehouse_low_stock_commands(Registry& r) {
  r.add("get_low_stock_products", get_low_stock_products, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"));
}

}  // namespace vz::cmd
