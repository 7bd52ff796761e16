// pos_sale is the kernel shared by till sales, invoice sales, returns and voids; this is its stock
// side: the cart's checks, which batch may be sold, how a line without a batch is spread, the
// decrement that can never take a batch below zero, and the restock that returns and voids make.
#include "modules/pos/pos_sale.h"
#include "kit/refusals.h"

#include <cmath>
#include <limits>

#include "core/money.h"
#include "core/random.h"
#include "core/time.h"
#include "db/query.h"
#include "kit/inputs.h"
#include "modules/parties/customers.h"

namespace vz::cmd {
namespace {

struct StoredBatch {
  std::string product_id;
  std::int64_t quantity_current = 0;
  std::optional<std::string> expiry_date;
  std::string status;
  std::int64_t unit_cost = 0;
};
VZ_RECORD(StoredBatch, product_id, quantity_current, expiry_date, status, unit_cost)

struct Candidate {
  std::string id;
  std::int64_t quantity_current = 0;
  std::int64_t unit_cost = 0;
};
VZ_RECORD(Candidate, id, quantity_current, unit_cost)

std::string with_name(std::string_view text, const std::string& name) { return std::string{text} + ": " + name; }

// The discounted unit price as the till computes it: truncated toward zero, saturating, NaN as 0.
std::int64_t discounted_price(std::int64_t unit_price, double factor) {
  const double v = static_cast<double>(unit_price) * factor;
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// The guard in the WHERE makes the stock rule the database's: no row changed means the stock was
// not there, whatever was read before.
const std::string kTakeFromBatch =
    "UPDATE batches SET quantity_current = quantity_current - ?3, status = CASE WHEN quantity_current - ?3 = 0 THEN "
    "'depleted' ELSE status END, updated_at = " +
    std::string{db::kNowSql} +
    " WHERE id = ?1 AND tenant_id = ?2 AND quantity_current >= ?3 RETURNING quantity_current";
// An emptied batch comes back to life; an expired or disposed one keeps its status.
const std::string kPutBackInBatch =
    "UPDATE batches SET quantity_current = quantity_current + ?3, status = CASE WHEN status = 'depleted' THEN 'active' "
    "ELSE status END, updated_at = " +
    std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2 RETURNING quantity_current";

// Runs the batch update (?1 batch, ?2 tenant, ?3 the quantity moved; it answers the new quantity)
// and journals the signed change. Answers false, with no movement written, when no row changed.
Result<bool> move_batch(db::Connection& conn, std::string_view update_sql, const StockJournal& j,
                        std::string_view product_id, std::string_view batch_id, std::int64_t change) {
  auto stmt = TRY(db::prepare_bound(conn, update_sql, batch_id, j.tenant_id, change < 0 ? -change : change));
  if (!TRY(stmt.step())) return false;
  const std::int64_t after = TRY(stmt.i64(0));
  TRY(stmt.run());
  TRY(db::execute(conn,
                  "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
                  "quantity_change, quantity_before, quantity_after, reference_type, reference_id, created_by) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                  new_uuid_v4(), j.tenant_id, j.branch_id, product_id, batch_id, j.movement_type, change,
                  after - change, after, j.reference_type, j.reference_id, j.user_id));
  return true;
}

}  // namespace

Result<void> check_cart_items(const std::vector<SaleItemInput>& items) {
  if (items.empty()) return fail(std::string{kNeedOneLine});
  for (const auto& i : items) {
    if (i.quantity < 1) return fail(std::string{kQuantityBelowOne});
    if (i.unit_price < 0) return fail(std::string{kNegativePrice});
    TRY(money::check_stored(i.unit_price));
    TRY(money::check_stored(i.unit_cost));
  }
  return {};
}

std::string product_display_name(db::Connection& conn, std::string_view product_id) {
  auto name = db::query_one<std::string>(conn, "SELECT trade_name FROM products WHERE id = ?1", product_id);
  return name ? std::move(*name) : std::string{product_id};
}

std::int64_t taken_from(const std::vector<BatchTake>& taken, std::string_view batch_id) {
  std::int64_t sum = 0;
  for (const auto& t : taken)
    if (t.batch_id == batch_id) sum += t.quantity;
  return sum;
}

void note_taken(std::vector<BatchTake>& taken, std::string_view batch_id, std::int64_t quantity) {
  for (auto& t : taken)
    if (t.batch_id == batch_id) {
      t.quantity += quantity;
      return;
    }
  taken.push_back({std::string{batch_id}, quantity});
}

Result<std::int64_t> check_sellable_batch(db::Connection& conn, std::string_view tenant_id, std::string_view product_id,
                                          std::string_view batch_id, std::int64_t quantity, std::int64_t taken_before,
                                          std::string_view today, const std::string& product_name) {
  auto batch = query_one<StoredBatch>(conn,
                                      "SELECT product_id, quantity_current, expiry_date, status, unit_cost FROM "
                                      "batches WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                                      batch_id, tenant_id);
  if (!batch || batch->product_id != product_id) return fail(std::string{kBatchNotFound});
  // From its expiry date on a batch is expired, the same day the alerts say so. A stored date that
  // is no real day (older files took any text) is never trusted: the batch counts as expired.
  const bool past_expiry =
      batch->expiry_date && (!is_calendar_date(*batch->expiry_date) || *batch->expiry_date <= today);
  if (batch->status == "expired" || (batch->status == "active" && past_expiry))
    return fail(with_name("الدفعة منتهية الصلاحية", product_name));
  // An emptied batch is out of stock, not blocked: racing cashiers see the same text as the decrement.
  if (batch->status == "depleted") return fail(with_name("كمية غير كافية", product_name));
  if (batch->status != "active") return fail(with_name("الدفعة محجوبة أو تالفة ولا يمكن بيعها", product_name));
  const std::int64_t wanted = TRY(money::add(taken_before, quantity));
  if (wanted > batch->quantity_current) return fail(with_name("كمية غير كافية", product_name));
  return batch->unit_cost;
}

Result<std::vector<BatchPiece>> allocate_batches(db::Connection& conn, std::string_view tenant_id,
                                                 std::string_view product_id, std::int64_t quantity,
                                                 std::string_view today, const std::vector<BatchTake>& taken,
                                                 const std::string& product_name) {
  // The product's index alone serves it: the tenant is checked on its rows (see PosBatches in pos.cpp).
  const auto candidates = TRY(query_all<Candidate>(
      conn,
      "SELECT id, quantity_current, unit_cost FROM batches WHERE +tenant_id = ?1 AND product_id = ?2 "
      "AND status = 'active' AND deleted_at IS NULL AND quantity_current > 0 "
      "AND (expiry_date IS NULL OR (expiry_date > ?3 AND " +
          calendar_date_sql("expiry_date") + ")) ORDER BY expiry_date ASC NULLS LAST, created_at ASC",
      tenant_id, product_id, today));
  std::vector<BatchPiece> pieces;
  std::int64_t remaining = quantity;
  for (const auto& c : candidates) {
    if (remaining == 0) break;
    const std::int64_t left = c.quantity_current - taken_from(taken, c.id);
    if (left <= 0) continue;
    const std::int64_t take = std::min(left, remaining);
    pieces.push_back({c.id, take, c.unit_cost});
    remaining -= take;
  }
  if (remaining > 0) return fail(with_name("كمية غير كافية في المخزون", product_name));
  return pieces;
}

Result<void> write_sale_line(db::Connection& conn, const SaleLineWrite& w, const CheckedLine& line) {
  const std::int64_t subtotal = TRY(money::mul(line.quantity, line.unit_price));
  TRY(db::with_prefix(w.item_error_prefix,
                      db::execute(conn,
                                  "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, "
                                  "unit_price, unit_cost, subtotal) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                                  new_uuid_v4(), w.tenant_id, w.sale_id, line.product_id, line.batch_id, line.quantity,
                                  line.unit_price, line.line_cost, subtotal)));
  const StockJournal sold{.tenant_id = w.tenant_id,
                          .branch_id = w.branch_id,
                          .user_id = w.user_id,
                          .movement_type = "sell",
                          .reference_type = "sale",
                          .reference_id = w.sale_id};
  const bool taken = TRY(move_batch(conn, kTakeFromBatch, sold, line.product_id, line.batch_id, -line.quantity));
  if (!taken) return fail(with_name("كمية غير كافية", line.product_name));
  return {};
}

Result<void> check_sale_customer(db::Connection& conn, std::string_view tenant_id,
                                 const std::optional<std::string>& customer_id) {
  if (!customer_id) return {};
  if (!TRY(db::has_row(conn, "SELECT 1 FROM customers WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                       *customer_id, tenant_id)))
    return fail(std::string{kCustomerNotFound});
  return {};
}

Result<void> check_min_sale_price(db::Connection& conn, std::string_view tenant_id, std::string_view product_id,
                                  std::int64_t unit_price, const std::string& product_name) {
  const auto min = db::query_one<std::int64_t>(
      conn, "SELECT min_sale_price FROM products WHERE id = ?1 AND tenant_id = ?2", product_id, tenant_id);
  if (!min || *min <= 0 || unit_price >= *min) return {};
  return fail("صنف " + product_name + " سيُباع بـ " + money::format(unit_price) + " ج.س وهو أقل من أقل سعر بيع (" +
              money::format(*min) + " ج.س)");
}

Result<void> check_not_below_cost(const std::vector<CheckedLine>& lines, std::int64_t subtotal, std::int64_t discount) {
  // Without a discount the price is compared as sent: a line priced under its cost is refused too.
  const double factor =
      discount == 0 || subtotal <= 0 ? 1.0 : 1.0 - static_cast<double>(discount) / static_cast<double>(subtotal);
  for (const auto& l : lines) {
    if (l.batch_cost <= 0) continue;
    const std::int64_t price = discounted_price(l.unit_price, factor);
    if (price < l.batch_cost)
      return fail("صنف " + l.product_name + " سيُباع بـ " + money::format(price) + " ج.س وهو أقل من سعر التكلفة (" +
                  money::format(l.batch_cost) + " ج.س). قلل من الخصم.");
  }
  return {};
}

Result<void> restock_batch(db::Connection& conn, const StockJournal& j, std::string_view product_id,
                           std::string_view batch_id, std::int64_t quantity) {
  if (!TRY(move_batch(conn, kPutBackInBatch, j, product_id, batch_id, quantity))) return fail(std::string{db::kNoRows});
  return {};
}

}  // namespace vz::cmd
