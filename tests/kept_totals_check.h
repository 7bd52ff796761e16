// The kept stock and sales totals, and the sales by product, against a recount of the batches and the
// sales, written out here rather than taken from the program, so that a fault in the program's own
// recount cannot hide a fault in its upkeep. Rows that hold nothing are left out on both sides: a
// location that once held a product, or a quarter hour whose sales were all voided, keeps its row at
// zero.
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
