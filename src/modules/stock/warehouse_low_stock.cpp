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

// Stock is read per product from its kept level in the branch (its live locations), not summed from
// the batches.
// The last supplier of a listed product is its newest live invoice holding the product, found through
// the invoice lines' product index: one short lookup per listed product (a list of the whole
// tenant's lines joined to the list had no index to probe and was scanned once per listed product).
constexpr std::string_view kLowStockSql =
    "WITH low AS (SELECT id, trade_name, trade_name_ar, barcode, category, unit, qty, min_stock_level, "
    "last_purchase_price FROM (SELECT p.id, p.trade_name, p.trade_name_ar, p.barcode, p.category, p.unit, "
    "COALESCE((SELECT bs.qty FROM branch_stock bs WHERE bs.product_id = p.id AND bs.branch = ?2), 0) AS qty, "
    "p.min_stock_level, p.last_purchase_price FROM products p "
    "WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1 AND p.min_stock_level > 0) "
    "WHERE qty < min_stock_level) "
    "SELECT low.id, low.trade_name, low.trade_name_ar, low.barcode, low.category, low.unit, low.qty, "
    "low.min_stock_level, low.min_stock_level - low.qty AS deficit, low.last_purchase_price, sup.id AS supplier_id, "
    "sup.name AS supplier_name "
    "FROM low LEFT JOIN supplier_invoices inv ON inv.id = (SELECT li.id FROM supplier_invoice_items it "
    "JOIN supplier_invoices li ON li.id = it.invoice_id JOIN suppliers ls ON ls.id = li.supplier_id "
    "WHERE it.product_id = low.id AND it.tenant_id = ?1 AND li.tenant_id = ?1 AND li.deleted_at IS NULL "
    "AND ls.deleted_at IS NULL ORDER BY li.confirmed_at IS NULL, li.confirmed_at DESC, li.created_at DESC LIMIT 1) "
    "LEFT JOIN suppliers sup ON sup.id = inv.supplier_id "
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
