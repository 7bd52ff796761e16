// The kept stock and sales totals, the sales by product and the stock figures kept from the totals,
// against a recount of the batches, products, locations, movements and sales, written out here rather
// than taken from the program, so that a fault in the program's own recount cannot hide a fault in its
// upkeep. Rows that hold nothing are left out on both sides: a location that once held a product, or a
// quarter hour whose sales were all voided, keeps its row at zero.
#pragma once

namespace vz::test {

// The number of (product, location) pairs whose kept figures differ from the recount; 0 when they agree.
inline constexpr const char* kStockTotalsDrift =
    "WITH kept AS (SELECT product_id, location_id, active_qty, active_value, stocked_qty, stocked_value,"
    " live_qty, live_value FROM stock_totals WHERE active_qty != 0 OR active_value != 0 OR stocked_qty != 0"
    " OR stocked_value != 0 OR live_qty != 0 OR live_value != 0),"
    " counted AS (SELECT product_id, location_id,"
    " SUM(IIF(status = 'active', quantity_current, 0)) AS aq,"
    " SUM(IIF(status = 'active', quantity_current * unit_cost, 0)) AS av,"
    " SUM(IIF(quantity_current > 0, quantity_current, 0)) AS sq,"
    " SUM(IIF(quantity_current > 0, quantity_current * unit_cost, 0)) AS sv,"
    " SUM(quantity_current) AS lq, SUM(quantity_current * unit_cost) AS lv"
    " FROM batches WHERE deleted_at IS NULL GROUP BY product_id, location_id"
    " HAVING aq != 0 OR av != 0 OR sq != 0 OR sv != 0 OR lq != 0 OR lv != 0)"
    " SELECT (SELECT COUNT(*) FROM (SELECT * FROM kept EXCEPT SELECT * FROM counted))"
    " + (SELECT COUNT(*) FROM (SELECT * FROM counted EXCEPT SELECT * FROM kept))";

// The same for the live sales per UTC quarter hour ("YYYY-MM-DDTHH:MM", minutes 00, 15, 30 or 45)
// and cashier.
inline constexpr const char* kSalesTotalsDrift =
    "WITH kept AS (SELECT tenant_id, branch_id, quarter, cashier_id, sales_count, total, cash_total, bank_total,"
    " credit_total, cost, profit FROM sales_totals WHERE sales_count != 0 OR total != 0 OR cash_total != 0"
    " OR bank_total != 0 OR credit_total != 0 OR cost != 0 OR profit != 0),"
    " counted AS (SELECT s.tenant_id, s.branch_id, substr(s.created_at, 1, 14) ||"
    " printf('%02d', CAST(substr(s.created_at, 15, 2) AS INTEGER) / 15 * 15) AS q, s.cashier_id, COUNT(*) AS n,"
    " SUM(s.total), SUM(IIF(s.payment_method = 'cash', s.total, 0)),"
    " SUM(IIF(s.payment_method = 'bank_transfer', s.total, 0)), SUM(IIF(s.payment_method = 'credit', s.total, 0)),"
    " SUM((SELECT COALESCE(SUM(i.unit_cost * i.quantity), 0) FROM sale_items i WHERE i.sale_id = s.id)),"
    " SUM((SELECT COALESCE(SUM((i.unit_price - i.unit_cost) * i.quantity), 0) FROM sale_items i"
    " WHERE i.sale_id = s.id)) FROM sales s WHERE s.deleted_at IS NULL GROUP BY 1, 2, 3, 4)"
    " SELECT (SELECT COUNT(*) FROM (SELECT * FROM kept EXCEPT SELECT * FROM counted))"
    " + (SELECT COUNT(*) FROM (SELECT * FROM counted EXCEPT SELECT * FROM kept))";

// The kept stock levels: each product's active stock per branch (its live locations) and over every
// location, against the batches.
inline constexpr const char* kStockLevelsDrift =
    "WITH kept AS (SELECT product_id, branch, qty FROM branch_stock WHERE qty != 0),"
    " counted AS (SELECT b.product_id, l.branch_id, SUM(b.quantity_current) AS q FROM batches b"
    " JOIN storage_locations l ON l.id = b.location_id WHERE b.deleted_at IS NULL AND b.status = 'active'"
    " AND l.deleted_at IS NULL GROUP BY 1, 2 HAVING q != 0),"
    " kept_all AS (SELECT product_id, qty FROM product_stock WHERE qty != 0),"
    " counted_all AS (SELECT product_id, SUM(quantity_current) AS q FROM batches WHERE deleted_at IS NULL"
    " AND status = 'active' GROUP BY 1 HAVING q != 0)"
    " SELECT (SELECT COUNT(*) FROM (SELECT * FROM kept EXCEPT SELECT * FROM counted))"
    " + (SELECT COUNT(*) FROM (SELECT * FROM counted EXCEPT SELECT * FROM kept))"
    " + (SELECT COUNT(*) FROM (SELECT * FROM kept_all EXCEPT SELECT * FROM counted_all))"
    " + (SELECT COUNT(*) FROM (SELECT * FROM counted_all EXCEPT SELECT * FROM kept_all))";

// The kept counts of active live products per tenant (all of them, those with a minimum, those with
// stock anywhere, and the alerts' low ones: some stock, at most the minimum) and per tenant and branch
// (with stock there, and at or above a minimum), against the products and their batches.
inline constexpr const char* kStockCountsDrift =
    "WITH branch_level AS (SELECT b.product_id, l.branch_id AS branch, SUM(b.quantity_current) AS q FROM batches b"
    " JOIN storage_locations l ON l.id = b.location_id WHERE b.deleted_at IS NULL AND b.status = 'active'"
    " AND l.deleted_at IS NULL GROUP BY 1, 2),"
    " overall AS (SELECT product_id, SUM(quantity_current) AS q FROM batches WHERE deleted_at IS NULL"
    " AND status = 'active' GROUP BY 1),"
    " counted AS (SELECT id, tenant_id, min_stock_level FROM products WHERE is_active = 1 AND deleted_at IS NULL),"
    " tenant_kept AS (SELECT tenant, products, with_minimum, stocked, low FROM tenant_stock_counts"
    " WHERE products != 0 OR with_minimum != 0 OR stocked != 0 OR low != 0),"
    " tenant_counted AS (SELECT p.tenant_id, COUNT(*), SUM(p.min_stock_level > 0), SUM(COALESCE(o.q, 0) != 0),"
    " SUM(p.min_stock_level > 0 AND COALESCE(o.q, 0) > 0 AND COALESCE(o.q, 0) <= p.min_stock_level)"
    " FROM counted p LEFT JOIN overall o ON o.product_id = p.id GROUP BY 1),"
    " branch_kept AS (SELECT tenant, branch, stocked, at_minimum FROM branch_stock_counts"
    " WHERE stocked != 0 OR at_minimum != 0),"
    " branch_counted AS (SELECT p.tenant_id, v.branch, SUM(v.q != 0) AS s,"
    " SUM(p.min_stock_level > 0 AND v.q >= p.min_stock_level) AS m FROM counted p"
    " JOIN branch_level v ON v.product_id = p.id GROUP BY 1, 2 HAVING s != 0 OR m != 0)"
    " SELECT (SELECT COUNT(*) FROM (SELECT * FROM tenant_kept EXCEPT SELECT * FROM tenant_counted))"
    " + (SELECT COUNT(*) FROM (SELECT * FROM tenant_counted EXCEPT SELECT * FROM tenant_kept))"
    " + (SELECT COUNT(*) FROM (SELECT * FROM branch_kept EXCEPT SELECT * FROM branch_counted))"
    " + (SELECT COUNT(*) FROM (SELECT * FROM branch_counted EXCEPT SELECT * FROM branch_kept))";

// The kept counts of live, active batches with stock and an expiry date per tenant, stored date and
// location, with the date as a real day or '0000-00-00'; a row that reached 0 must be gone.
inline constexpr const char* kExpiryCountsDrift =
    "WITH kept AS (SELECT tenant, expiry_date, location_id, day, batches FROM expiry_counts),"
    " counted AS (SELECT tenant_id, expiry_date, location_id, CASE WHEN DATE(julianday(expiry_date)) IS expiry_date"
    " THEN expiry_date ELSE '0000-00-00' END, COUNT(*) FROM batches WHERE status = 'active' AND deleted_at IS NULL"
    " AND quantity_current > 0 AND expiry_date IS NOT NULL GROUP BY 1, 2, 3)"
    " SELECT (SELECT COUNT(*) FROM (SELECT * FROM kept EXCEPT SELECT * FROM counted))"
    " + (SELECT COUNT(*) FROM (SELECT * FROM counted EXCEPT SELECT * FROM kept))";

// The kept latest movement of each product per tenant and branch.
inline constexpr const char* kLastMovementsDrift =
    "WITH kept AS (SELECT product_id, tenant, branch, created_at FROM last_movements),"
    " counted AS (SELECT product_id, tenant_id, branch_id, MAX(created_at) FROM stock_movements GROUP BY 1, 2, 3)"
    " SELECT (SELECT COUNT(*) FROM (SELECT * FROM kept EXCEPT SELECT * FROM counted))"
    " + (SELECT COUNT(*) FROM (SELECT * FROM counted EXCEPT SELECT * FROM kept))";

// The checks of the stock figures kept from the stock totals and the movements, for a walk to run
// beside the stock totals' own.
struct KeptCheck {
  const char* name;
  const char* drift;
};
inline constexpr KeptCheck kStockFigureChecks[] = {{"kept stock levels", kStockLevelsDrift},
                                                   {"kept stock counts", kStockCountsDrift},
                                                   {"kept expiry counts", kExpiryCountsDrift},
                                                   {"kept last movements", kLastMovementsDrift}};

// The same for the live sales' lines per UTC quarter hour, product and cashier.
inline constexpr const char* kProductSalesTotalsDrift =
    "WITH kept AS (SELECT tenant_id, branch_id, quarter, product_id, cashier_id, line_count, quantity, revenue, profit"
    " FROM product_sales_totals WHERE line_count != 0 OR quantity != 0 OR revenue != 0 OR profit != 0),"
    " counted AS (SELECT s.tenant_id, s.branch_id, substr(s.created_at, 1, 14) ||"
    " printf('%02d', CAST(substr(s.created_at, 15, 2) AS INTEGER) / 15 * 15) AS q, i.product_id, s.cashier_id,"
    " COUNT(*), SUM(i.quantity), SUM(i.subtotal), SUM((i.unit_price - i.unit_cost) * i.quantity)"
    " FROM sale_items i JOIN sales s ON s.id = i.sale_id WHERE s.deleted_at IS NULL GROUP BY 1, 2, 3, 4, 5)"
    " SELECT (SELECT COUNT(*) FROM (SELECT * FROM kept EXCEPT SELECT * FROM counted))"
    " + (SELECT COUNT(*) FROM (SELECT * FROM counted EXCEPT SELECT * FROM kept))";

}  // namespace vz::test
