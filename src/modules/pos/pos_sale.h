// pos_sale is the kernel shared by till sales, invoice sales, returns and voids: the cart records and
// their checks, the accounts that take a payment or pay one back, the
// sellable-batch rule, the FEFO allocation and the guarded stock decrement. Everything here runs on
// the caller's locked connection; the writers run inside the caller's transaction and never begin,
// commit or roll back.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/money.h"
#include "core/result.h"
#include "db/sqlite.h"
#include "frame/frame.h"
#include "kit/checks.h"

namespace vz::cmd {

inline constexpr std::string_view kSessionNotFound = "الجلسة غير موجودة";
inline constexpr std::string_view kNeedOneLine = "يجب إضافة صنف واحد على الأقل";
inline constexpr std::string_view kNegativePrice = "سعر البيع لا يمكن أن يكون سالباً";

// One cart line, sent for till sales and invoice sales. A missing or empty batch_id lets the till
// choose the batches (invoice lines must name one).
struct SaleItemInput {
  std::string product_id;
  std::optional<std::string> batch_id;
  std::int64_t quantity = 0;
  std::int64_t unit_price = 0;
  std::int64_t unit_cost = 0;
};
VZ_RECORD(SaleItemInput, product_id, batch_id, quantity, unit_price, unit_cost)

// The cart as sent, before the lock: at least one line (kNeedOneLine), each of a quantity of 1 or
// more (kQuantityBelowOne), a price of 0 or more (kNegativePrice), and a price and a cost within the
// stored-amount ceiling.
Result<void> check_cart_items(const std::vector<SaleItemInput>& items);

// Σ quantity × unit_price over the lines, in checked arithmetic and within the stored-amount ceiling.
template <class Line>
Result<std::int64_t> lines_subtotal(const std::vector<Line>& lines) {
  std::int64_t sum = 0;
  for (const auto& l : lines) sum = TRY(money::add(sum, TRY(money::mul(l.quantity, l.unit_price))));
  TRY(money::check_stored(sum));
  return sum;
}

// One part of a split payment: "cash" or "bank_transfer" (with the payment method whose account
// receives it), amount above zero.
struct SalePaymentInput {
  std::string payment_method;
  std::optional<std::string> payment_method_id;
  std::int64_t amount = 0;
};
VZ_RECORD(SalePaymentInput, payment_method, payment_method_id, amount)

// A line that passed the batch checks: what the below-cost guard needs.
struct CheckedLine {
  std::string product_id;
  std::string batch_id;
  std::string product_name;
  std::int64_t quantity = 0;
  std::int64_t unit_price = 0;
  std::int64_t line_cost = 0;   // stored on the sale line
  std::int64_t batch_cost = 0;  // the batch's own unit_cost, for the guard
};

struct MethodAccount {
  std::string account_id;
  std::optional<std::string> name;
};
// The account behind a live, active payment method of the tenant. Missing method: "طريقة الدفع
// البنكية المختارة غير موجودة"; method without an account: the "لا تملك حساباً" text.
Result<MethodAccount> resolve_payment_method_account(db::Connection& conn, std::string_view tenant_id,
                                                     std::string_view payment_method_id);

// The drawer account of the tenant's session; the database's text when it cannot be read.
Result<std::string> session_account_id(db::Connection& conn, std::string_view tenant_id, std::string_view session_id);

// Whether the tenant's account is live and active; a failed read counts as not.
bool account_usable(db::Connection& conn, std::string_view tenant_id, std::string_view account_id);

// One posting of the till's money (a sale's payment, a refund, a voided sale's income), from the
// account's balance as it stands. Money going out of an account that holds less than `amount` is
// refused: "صندوق النقدية يحتوي على {balance} ج.س فقط. لا يمكن إعادة {amount} ج.س.", amounts in
// money format.
struct SaleMoney {
  std::string_view tenant_id;
  std::string_view account_id;
  std::string_view transaction_type;  // 'sale_income', 'customer_refund' or 'sale_void'
  std::string_view direction;         // "in" or "out"
  std::int64_t amount = 0;
  std::string_view reference_type;  // 'sale', 'return' or 'sale_void'
  std::string_view reference_id;
  std::string_view user_id;
};
Result<void> post_sale_money(db::Connection& conn, const SaleMoney& m);

// What a sale's payment put into an account: "sale_income", referencing the sale.
Result<void> post_sale_income(db::Connection& conn, std::string_view tenant_id, std::string_view account_id,
                              std::int64_t amount, std::string_view sale_id, std::string_view user_id);

// trade_name of the product, or its id when it cannot be read: the name every stock message shows.
std::string product_display_name(db::Connection& conn, std::string_view product_id);

// The sellable-batch rule of the till and of invoice sales: the batch is live, of this tenant and
// product ("الدفعة غير موجودة"), 'active' ('expired' or expiry_date <= today: "الدفعة منتهية
// الصلاحية: {name}"; 'depleted': "كمية غير كافية: {name}"; any other status: "الدفعة محجوبة أو تالفة
// ولا يمكن بيعها: {name}"), and holds `taken_before + quantity` ("كمية غير كافية: {name}"). Answers the batch's own
// unit_cost.
Result<std::int64_t> check_sellable_batch(db::Connection& conn, std::string_view tenant_id, std::string_view product_id,
                                          std::string_view batch_id, std::int64_t quantity, std::int64_t taken_before,
                                          std::string_view today, const std::string& product_name);

// Spreads a line without a batch over the product's sellable batches, earliest expiry first
// (undated last, then oldest), less what `taken` says earlier lines of the same sale already took;
// each piece carries its batch's unit_cost. Too little stock: "كمية غير كافية في المخزون: {name}".
struct BatchTake {
  std::string batch_id;
  std::int64_t quantity = 0;
};
struct BatchPiece {
  std::string batch_id;
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;
};
Result<std::vector<BatchPiece>> allocate_batches(db::Connection& conn, std::string_view tenant_id,
                                                 std::string_view product_id, std::int64_t quantity,
                                                 std::string_view today, const std::vector<BatchTake>& taken,
                                                 const std::string& product_name);

// How much the earlier lines of one sale took from the batch.
std::int64_t taken_from(const std::vector<BatchTake>& taken, std::string_view batch_id);
void note_taken(std::vector<BatchTake>& taken, std::string_view batch_id, std::int64_t quantity);

// Writes one sale line: the sale_items row, the guarded stock decrement (`quantity_current >= q`,
// no row changed: "كمية غير كافية: {name}"; the batch turns 'depleted' at 0) and its 'sell' movement.
struct SaleLineWrite {
  std::string_view tenant_id;
  std::string_view branch_id;
  std::string_view sale_id;
  std::string_view user_id;
  std::string_view item_error_prefix;  // "فشل إضافة صنف البيع: " or the invoice's
};
Result<void> write_sale_line(db::Connection& conn, const SaleLineWrite& w, const CheckedLine& line);

// Who moved a batch's stock and why, as its stock movement records it.
struct StockJournal {
  std::string_view tenant_id;
  std::string_view branch_id;
  std::string_view user_id;
  std::string_view movement_type;   // 'sell', 'customer_return' or 'void_sale'
  std::string_view reference_type;  // 'sale', 'return' or 'sale_void'
  std::string_view reference_id;
};

// Puts `quantity` back into a batch of the tenant and records the movement: an emptied ('depleted')
// batch comes back to life, an expired or disposed one keeps its status. No such batch: "Query
// returned no rows". Used by returns and voids.
Result<void> restock_batch(db::Connection& conn, const StockJournal& j, std::string_view product_id,
                           std::string_view batch_id, std::int64_t quantity);

// A named customer must be a live customer of the tenant: kCustomerNotFound otherwise (the sale's
// row would otherwise meet the foreign key and answer in the engine's words). Absent passes.
Result<void> check_sale_customer(db::Connection& conn, std::string_view tenant_id,
                                 const std::optional<std::string>& customer_id);

// A product with a minimum sale price above 0 is never sold under it: "صنف {name} سيُباع بـ {price}
// ج.س وهو أقل من أقل سعر بيع ({min} ج.س)". A product that cannot be read passes (the batch checks
// refuse it).
Result<void> check_min_sale_price(db::Connection& conn, std::string_view tenant_id, std::string_view product_id,
                                  std::int64_t unit_price, const std::string& product_name);

// The below-cost guard: with the factor 1 - discount/subtotal (double precision, as the till shows
// it; 1 without a discount), the first line whose batch cost is above 0 and whose price so reduced
// falls below it refuses the sale, amounts in money format.
Result<void> check_not_below_cost(const std::vector<CheckedLine>& lines, std::int64_t subtotal, std::int64_t discount);

}  // namespace vz::cmd
