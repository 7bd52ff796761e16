// The warehouse's stock views: a location's batches, an invoice's batches and the movement journal.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/query.h"
#include "frame/modules.h"
#include "kit/inputs.h"
#include "modules/stock/warehouse.h"

namespace vz::cmd {
namespace {

// Answers three read-only questions about stock: what lies in a location, what is left of an
// invoice, and which movements a branch had. The two batch lists share one select and one reader,
// and differ only in the WHERE and ORDER BY text they pass in. The movement list builds its own
// statement from whichever optional filters are given and caps its length. Each of them takes the
// database lock before preparing its statement and keeps it until the rows are read.
struct StockBatch {
  std::string id;
  std::string product_id;
  std::string product_name;
  std::optional<std::string> product_name_ar;
  std::string location_id;
  std::string location_name;
  std::optional<std::string> supplier_invoice_id;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
  std::int64_t quantity_received = 0;
  std::int64_t quantity_current = 0;
  std::int64_t unit_cost = 0;
  std::string status;
};
// Same order as the columns of kStockBatchSelect, which have no aliases (p.trade_name fills
// product_name), so the two lists must change together.
VZ_RECORD(StockBatch, id, product_id, product_name, product_name_ar, location_id, location_name, supplier_invoice_id,
          batch_number, expiry_date, quantity_received, quantity_current, unit_cost, status)

constexpr std::string_view kStockBatchSelect =
    "SELECT b.id, b.product_id, p.trade_name, p.trade_name_ar, b.location_id, l.name, b.supplier_invoice_id, "
    "b.batch_number, b.expiry_date, b.quantity_received, b.quantity_current, b.unit_cost, b.status FROM batches b "
    "JOIN products p ON p.id = b.product_id JOIN storage_locations l ON l.id = b.location_id";

// The batches one filter picks (`where` binds the key as ?1 and the tenant as ?2), with their
// product's and location's names.
Result<std::vector<StockBatch>> read_stock_batches(const Database& db, std::string_view where, const std::string& key,
                                                   const std::string& tenant_id) {
  // The guard is a named local so that the lock lasts until query_every has collected the rows.
  // Since `where` becomes part of the SQL text, callers pass literals and send values only through
  // key and tenant_id.
  auto guard = TRY(db.lock());
  return query_every<StockBatch>(*guard, std::string{kStockBatchSelect} + std::string{where}, key, tenant_id);
}

// Selects by status and not by quantity, the reverse of get_invoice_batches: a batch here must be
// active, whatever amount it holds.
Result<std::vector<StockBatch>> get_location_batches(Database db, std::string location_id, std::string tenant_id) {
  // Undated batches sort first (NULL is the smallest text), then by date.
  return read_stock_batches(db,
                            " WHERE b.location_id = ?1 AND b.tenant_id = ?2 AND b.status = 'active' AND "
                            "b.deleted_at IS NULL ORDER BY b.expiry_date ASC",
                            location_id, tenant_id);
}

// Selects by remaining quantity and not by status, so a batch that is no longer active still
// appears while it holds stock, and a used-up one drops out.
Result<std::vector<StockBatch>> get_invoice_batches(Database db, std::string invoice_id, std::string tenant_id) {
  return read_stock_batches(db,
                            " WHERE b.supplier_invoice_id = ?1 AND b.tenant_id = ?2 AND b.quantity_current > 0 AND "
                            "b.deleted_at IS NULL ORDER BY p.trade_name ASC",
                            invoice_id, tenant_id);
}

struct StockMovement {
  std::string id;
  std::string product_id;
  std::string product_name;
  std::string batch_id;
  std::optional<std::string> batch_number;
  std::string movement_type;
  std::int64_t quantity_change = 0;
  std::int64_t quantity_before = 0;
  std::int64_t quantity_after = 0;
  std::optional<std::string> reference_type;
  std::optional<std::string> reference_id;
  std::optional<std::string> notes;
  std::string created_by;
  std::string created_by_name;
  std::string created_at;
};
// The select in get_stock_movements follows this order column by column; a new field must take the
// same place in both.
VZ_RECORD(StockMovement, id, product_id, product_name, batch_id, batch_number, movement_type, quantity_change,
          quantity_before, quantity_after, reference_type, reference_id, notes, created_by, created_by_name, created_at)

constexpr std::int64_t kDefaultMovementLimit = 500;
constexpr std::int64_t kMaxMovementLimit = 10'000;

// Absent: the default; negative (which SQLite would read as "no limit") or too large: the ceiling.
std::int64_t movement_limit(std::optional<std::int64_t> limit) {
  // Absent gives 500, 200 stays 200, and both -1 and 20000 give 10000. Zero passes unchanged, and
  // LIMIT 0 returns no rows.
  if (!limit) return kDefaultMovementLimit;
  if (*limit < 0 || *limit > kMaxMovementLimit) return kMaxMovementLimit;
  return *limit;
}

Result<std::vector<StockMovement>> get_stock_movements(Database db, std::string tenant_id, std::string branch_id,
                                                       std::optional<std::string> product_id,
                                                       std::optional<std::string> movement_type,
                                                       std::optional<std::string> date_from,
                                                       std::optional<std::string> date_to,
                                                       std::optional<std::int64_t> limit) {
  // Runs before the lock, so a bad range costs no database time.
  TRY(check_date_range(date_from, date_to));
  // A filter applies whenever it is given, an empty text included.
  db::Filters f{3};
  // The tenant and branch hold ?1 and ?2, so the first filter given takes ?3. With only product_id
  // and date_to present, they take ?3 and ?4 and the limit becomes ?5.
  f.add_given(" AND m.product_id = ?", product_id);
  f.add_given(" AND m.movement_type = ?", movement_type);
  // DATE() drops the time of day, which makes both ends inclusive: a movement at 23:10 on the last
  // day still counts, where comparing the full timestamp with a bare date would lose it.
  f.add_given(" AND DATE(m.created_at) >= ?", date_from);
  f.add_given(" AND DATE(m.created_at) <= ?", date_to);
  // Must be taken after the last add_given, or the limit would share its number with a filter.
  const int limit_param = f.next();
  auto guard = TRY(db.lock());
  // Newest first, so the limit cuts off the oldest movements; rowid orders those written at the
  // same moment. The joined batch and product are not tested for deleted_at, so the history of a
  // deleted batch remains visible.
  auto stmt = TRY(db::prepare_bound(
      *guard,
      "SELECT m.id, m.product_id, p.trade_name, m.batch_id, b.batch_number, m.movement_type, m.quantity_change, "
      "m.quantity_before, m.quantity_after, m.reference_type, m.reference_id, m.notes, m.created_by, u.full_name, "
      "m.created_at FROM stock_movements m JOIN products p ON p.id = m.product_id JOIN batches b ON b.id = m.batch_id "
      "JOIN users u ON u.id = m.created_by WHERE m.tenant_id = ?1 AND m.branch_id = ?2" +
          f.sql() + " ORDER BY m.created_at DESC, m.rowid DESC LIMIT ?" + std::to_string(limit_param),
      tenant_id, branch_id));
  TRY(f.bind(stmt));
  TRY(stmt.bind(limit_param, movement_limit(limit)));
  return every_row<StockMovement>(stmt);
}

}  // namespace

// The batch commands take their key before the tenant, matching their functions, while the
// movement command starts with tenant and branch. All of these are strings, so only the order
// keeps them apart.
void register_warehouse_view_commands(Registry& r) {
  r.add("get_location_batches", get_location_batches, db(), arg<std::string>("locationId"),
        arg<std::string>("tenantId"));
  r.add("get_invoice_batches", get_invoice_batches, db(), arg<std::string>("invoiceId"), arg<std::string>("tenantId"));
  r.add("get_stock_movements", get_stock_movements, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        opt<std::string>("productId"), opt<std::string>("movementType"), opt<std::string>("dateFrom"),
        opt<std::string>("dateTo"), opt<std::int64_t>("limit"));
}

}  // namespace vz::cmd
