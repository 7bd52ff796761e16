/*
 * Reads one sale of a tenant back as a single record: the head row first, then its payments, then
 * its items, on the caller's connection. The first read that fails ends the load, so the caller
 * gets the full detail or an error.
 */
#include "commands/sale_detail.h"

namespace vz::cmd {

Result<std::vector<SalePaymentDetail>> load_sale_payments(db::Connection& conn, std::string_view tenant_id,
                                                          std::string_view sale_id) {
  return query_all<SalePaymentDetail>(
      conn,
      "SELECT id, payment_method, payment_method_id, payment_method_name, amount FROM sale_payments "
      "WHERE sale_id = ?1 AND tenant_id = ?2 ORDER BY created_at ASC, id ASC",
      sale_id, tenant_id);
}

Result<SaleDetail> load_sale_detail(db::Connection& conn, std::string_view tenant_id, std::string_view sale_id) {
  // read_row fills the scalar fields in order: the id comes from the query so the row maps 1:1.
  auto head = query_one<SaleDetail>(
      conn,
      "SELECT s.id, s.sale_number, s.sale_type, s.session_id, s.cashier_id, s.customer_id, "
      "COALESCE(c.name_ar, c.name), s.subtotal, s.discount, s.tax_amount, s.total, s.amount_paid, "
      "s.change_amount, s.payment_method, s.payment_method_name, s.payment_status, s.notes, s.created_at "
      "FROM sales s LEFT JOIN customers c ON c.id = s.customer_id "
      "WHERE s.id = ?1 AND s.tenant_id = ?2 AND s.deleted_at IS NULL",
      sale_id, tenant_id);
  // Any failure of the head query gives this one answer, a deleted sale and a database error
  // alike.
  if (!head) return fail(std::string{kSaleNotFound});
  SaleDetail detail = std::move(*head);
  detail.id = std::string{sale_id};
  detail.split_payments = TRY(load_sale_payments(conn, tenant_id, sale_id));
  // The inner joins leave out an item whose product or batch row is gone, but keep one whose
  // product is only marked deleted.
  detail.items = TRY(query_all<SaleItemDetail>(
      conn,
      "SELECT si.id, si.product_id, si.batch_id, p.trade_name, b.batch_number, b.expiry_date, si.quantity, "
      "si.unit_price, si.unit_cost, si.subtotal FROM sale_items si "
      "JOIN products p ON p.id = si.product_id JOIN batches b ON b.id = si.batch_id "
      "WHERE si.sale_id = ?1 AND si.tenant_id = ?2 ORDER BY si.rowid",
      sale_id, tenant_id));
  return detail;
}

}  // namespace vz::cmd
