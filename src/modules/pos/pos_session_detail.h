// One stored sale read back as the record the till and the invoice screen receive: its header, its
// payment rows and its lines. The sale commands answer with it after their COMMIT; the void reads
// the payments it pays back through load_sale_payments.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/sqlite.h"
#include "frame/record.h"

namespace vz::cmd {

inline constexpr std::string_view kSaleNotFound = "الفاتورة غير موجودة";

// One payment row of a sale ('cash' or 'bank_transfer').
struct SalePaymentDetail {
  std::string id;
  std::string payment_method;
  std::optional<std::string> payment_method_id;
  std::optional<std::string> payment_method_name;
  std::int64_t amount = 0;
};
VZ_RECORD(SalePaymentDetail, id, payment_method, payment_method_id, payment_method_name, amount)

// One line of a sale: one batch of one product, with the cost recorded when it was sold.
struct SaleItemDetail {
  std::string id;
  std::string product_id;
  std::string batch_id;
  std::optional<std::string> product_name;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
  std::int64_t quantity = 0;
  std::int64_t unit_price = 0;
  std::int64_t unit_cost = 0;
  std::int64_t subtotal = 0;
};
VZ_RECORD(SaleItemDetail, id, product_id, batch_id, product_name, batch_number, expiry_date, quantity, unit_price,
          unit_cost, subtotal)

struct SaleDetail {
  std::string id;
  std::string sale_number;
  std::string sale_type;  // 'pos' or 'invoice'
  std::optional<std::string> session_id;
  std::string cashier_id;
  std::optional<std::string> customer_id;
  std::optional<std::string> customer_name;  // name_ar, else name; null without a customer row
  std::int64_t subtotal = 0;
  std::int64_t discount = 0;
  std::int64_t tax_amount = 0;
  std::int64_t total = 0;
  std::int64_t amount_paid = 0;
  std::int64_t change_amount = 0;
  std::string payment_method;
  std::optional<std::string> payment_method_name;
  std::string payment_status;
  std::optional<std::string> notes;
  std::vector<SalePaymentDetail> split_payments;  // always present, empty without payment rows
  std::vector<SaleItemDetail> items;
  std::string created_at;
};
VZ_RECORD(SaleDetail, id, sale_number, sale_type, session_id, cashier_id, customer_id, customer_name, subtotal,
          discount, tax_amount, total, amount_paid, change_amount, payment_method, payment_method_name, payment_status,
          notes, split_payments, items, created_at)

// The sale's payment rows of this tenant, oldest first and by id among equal times. A row that
// cannot be read is left out; a statement that cannot be prepared or bound fails with the engine's
// text. Writes nothing and takes no lock: the caller holds the Database lock, inside or after its
// own transaction.
Result<std::vector<SalePaymentDetail>> load_sale_payments(db::Connection& conn, std::string_view tenant_id,
                                                          std::string_view sale_id);

// The live sale of this tenant. Any failure to read the header (no such sale, another tenant's, a
// voided one, an unreadable row) is kSaleNotFound with the cause dropped. Lines whose product or
// batch row is gone are left out, as are unreadable lines. Same locking rule as load_sale_payments.
Result<SaleDetail> load_sale_detail(db::Connection& conn, std::string_view tenant_id, std::string_view sale_id);

}  // namespace vz::cmd
