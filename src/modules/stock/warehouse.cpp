// The warehouse's storage locations, its stock views (a location's batches, an invoice's batches,
// the movement journal), supplier returns in two steps and the low-stock list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/after_change.h"
#include "kit/guard.h"
#include "frame/modules.h"
#include "modules/pos/pos_sale.h"
#include "modules/purchasing/purchases.h"
#include "kit/stock.h"
#include "kit/checks.h"
#include "kit/input.h"
#include "modules/stock/warehouse.h"
#include "core/money.h"
#include "core/random.h"
#include "db/active_flag.h"
#include "db/query.h"

namespace vz::cmd {
namespace {

// Runs the warehouse commands against SQLite. Reads take the database lock, run one query scoped
// by tenant and map its rows to records. Changes check their input first where they carry any,
// then take the writer lock for the `warehouse` permission key, write under the tenant of the
// session context and end with `after_change`. A supplier return is first stored as `pending` with
// its lines and leaves stock alone; confirming it lowers the batches and marks it `confirmed` in
// one transaction. The functions after the unnamed namespace are the shared steps that these
// commands call.
constexpr const char* kLogTarget = "warehouse";
constexpr std::string_view kReturnNotPending = "مرتجعات المورد ليست قيد الانتظار";

// ---- locations ----------------------------------------------------------------------------------

struct StorageLocationData {
  // Create and update both take this shape. Tenant, branch and id travel as separate arguments, so
  // an edit through this record cannot move a location to another branch.
  std::string name;
  std::optional<std::string> name_ar;
  std::string location_type;
  std::optional<std::string> location_code;
};
VZ_RECORD(StorageLocationData, name, name_ar, location_type, location_code)

struct StorageLocation {
  std::string id;
  std::string tenant_id;
  std::string branch_id;
  std::string name;
  std::optional<std::string> name_ar;
  std::string location_type;
  std::optional<std::string> location_code;
  bool is_active = true;
  // Counts batches, not units: two active batches of 50 pieces give 2. A batch whose quantity has
  // dropped to 0 still counts while its status is `active`.
  std::int64_t item_count = 0;
};
// Columns reach these fields by position, since the last SELECT column is an unnamed COUNT. Keep
// this order and the SELECT in `get_storage_locations` in step.
VZ_RECORD(StorageLocation, id, tenant_id, branch_id, name, name_ar, location_type, location_code, is_active, item_count)

Result<std::vector<StorageLocation>> get_storage_locations(Database db, std::string tenant_id, std::string branch_id) {
  auto guard = TRY(db.lock());
  // The batch conditions sit in the join's ON part so that a location without active batches still
  // comes back with a count of 0. Moved to WHERE, they would drop those locations. Locations
  // switched off are listed too, as `is_active` is only reported here, while soft-deleted ones are
  // left out.
  return query_every<StorageLocation>(
      *guard,
      "SELECT l.id, l.tenant_id, l.branch_id, l.name, l.name_ar, l.location_type, l.location_code, l.is_active = 1, "
      "COUNT(DISTINCT b.id) FROM storage_locations l LEFT JOIN batches b ON b.location_id = l.id AND "
      "b.status = 'active' AND b.deleted_at IS NULL WHERE l.tenant_id = ?1 AND l.branch_id = ?2 AND l.deleted_at IS "
      "NULL GROUP BY l.id ORDER BY l.location_type ASC, l.name ASC",
      tenant_id, branch_id);
}

// The kinds the table knows, and the texts, checked before the lock.
Result<void> check_location_data(const StorageLocationData& data) {
  // The checks run in order and the first failure is returned, so a bad text is reported before a
  // bad type. The type comparison is exact: `Shelf` is refused.
  TRY(check_record_texts(data));
  const auto& t = data.location_type;
  if (t != "shelf" && t != "fridge" && t != "warehouse") return fail("نوع موقع التخزين غير صالح");
  return {};
}

Result<StorageLocation> create_storage_location(Database db, std::string tenant_id, std::string branch_id,
                                                StorageLocationData data, AuthSessionState auth) {
  TRY(check_location_data(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", branch_id, {"warehouse"}));
  // The branch id comes from the request, so it is matched with the session's tenant before a row
  // ties the two together. The test runs under the writer lock, directly before the insert that
  // relies on it.
  if (!TRY(db::has_row(conn, "SELECT 1 FROM branches WHERE id = ?1 AND tenant_id = ?2", branch_id, ctx.tenant_id)))
    return fail(std::string{kBranchNotFound});
  const std::string id = new_uuid_v4();
  // `is_active` is not in the column list, so it takes the table's default, and the record
  // returned below states `true`. A change to that default has to be made in both places.
  TRY(db::execute(conn,
                  "INSERT INTO storage_locations (id, tenant_id, branch_id, name, name_ar, location_type, "
                  "location_code) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                  id, ctx.tenant_id, branch_id, data.name, data.name_ar, data.location_type, data.location_code));
  after_change(
      conn, ctx,
      {.command = "create_storage_location", .outbox = "warehouse_location_created", .log_target = kLogTarget});
  // The request's record, not a read-back: what was asked for is what was stored.
  return StorageLocation{.id = id,
                         .tenant_id = ctx.tenant_id,
                         .branch_id = branch_id,
                         .name = data.name,
                         .name_ar = data.name_ar,
                         .location_type = data.location_type,
                         .location_code = data.location_code,
                         .is_active = true,
                         .item_count = 0};
}

// One change to a live location of the tenant: `write` runs it for the signed-in tenant and answers
// how many rows changed. A change that names no live location is refused and queues nothing.
template <class Write>
Result<void> change_location(const Database& db, const AuthSessionState& auth, std::string_view tenant_id,
                             std::string_view command, std::string_view outbox, Write write) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"warehouse"}));
  // `write` has to answer the number of changed rows, as this is the only test that the location
  // exists. A wrong id, another tenant's location and a soft-deleted one all give 0 and the same
  // refusal.
  if (TRY(write(conn, ctx.tenant_id)) == 0) return fail(std::string{kLocationNotFound});
  after_change(
      conn,
      {.command = command, .tenant = ctx.tenant_id, .actor = ctx.user_id, .outbox = outbox, .log_target = kLogTarget});
  return {};
}

Result<void> update_storage_location(Database db, std::string location_id, std::string tenant_id,
                                     StorageLocationData data, AuthSessionState auth) {
  TRY(check_location_data(data));
  // Replaces all four editable columns rather than merging, so a caller has to send the current
  // value of a field it wants to keep; an absent `name_ar` or `location_code` is not read as
  // "leave as it is".
  return change_location(
      db, auth, tenant_id, "update_storage_location", "warehouse_location_updated",
      [&](db::Connection& conn, const std::string& tenant) {
        // The tenant and `deleted_at` tests belong in this WHERE because `change_location` does no
        // lookup of its own. `is_active` is not tested, so a location that is switched off can
        // still be edited.
        return db::execute(conn,
                           "UPDATE storage_locations SET name = ?1, name_ar = ?2, "
                           "location_type = ?3, location_code = ?4, updated_at = " +
                               std::string{db::kNowSql} + " WHERE id = ?5 AND tenant_id = ?6 AND deleted_at IS NULL",
                           data.name, data.name_ar, data.location_type, data.location_code, location_id, tenant);
      });
}

Result<void> toggle_storage_location_active(Database db, std::string location_id, std::string tenant_id,
                                            AuthSessionState auth) {
  return change_location(db, auth, tenant_id, "toggle_storage_location_active", "warehouse_location_toggled",
                         [&](db::Connection& conn, const std::string& tenant) {
                           // The answer of `flip_active` is read as a row count, so 0 becomes the
                           // not-found refusal. The caller sends no target state: repeating the
                           // command switches the location back.
                           return db::flip_active(conn, "storage_locations", location_id, tenant);
                         });
}

// ---- stock views --------------------------------------------------------------------------------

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
// Both batch views share this record and `kStockBatchSelect`. Column names differ from field names
// (`p.trade_name` fills `product_name`, `l.name` fills `location_name`), so the order is what
// joins them, and a new field needs its column at the same place.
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
  auto guard = TRY(db.lock());
  // `where` becomes part of the SQL text, so it must be fixed text from the code that starts with
  // a space; values go in through ?1 and ?2. Both callers keep to this, and each adds its own
  // ORDER BY.
  return query_every<StockBatch>(*guard, std::string{kStockBatchSelect} + std::string{where}, key, tenant_id);
}

// Selects by status and not by quantity, so an `active` batch at 0 still appears. This matches the
// batches that `get_storage_locations` counts for the location.
Result<std::vector<StockBatch>> get_location_batches(Database db, std::string location_id, std::string tenant_id) {
  // Undated batches sort first (NULL is the smallest text), then by date.
  return read_stock_batches(db,
                            " WHERE b.location_id = ?1 AND b.tenant_id = ?2 AND b.status = 'active' AND "
                            "b.deleted_at IS NULL ORDER BY b.expiry_date ASC",
                            location_id, tenant_id);
}

Result<std::vector<StockBatch>> get_invoice_batches(Database db, std::string invoice_id, std::string tenant_id) {
  // Selects by remaining quantity and not by status: a batch from the invoice is listed while it
  // holds at least one unit, whatever its status, and an emptied one is gone. This is the reverse
  // of `get_location_batches`.
  return read_stock_batches(db,
                            " WHERE b.supplier_invoice_id = ?1 AND b.tenant_id = ?2 AND b.quantity_current > 0 AND "
                            "b.deleted_at IS NULL ORDER BY p.trade_name ASC",
                            invoice_id, tenant_id);
}

// One journal entry with the names a reader needs. Product name, batch number and user name are
// joined in when the journal is read, so they show today's values and not those at the time of the
// movement.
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
// The field order follows the SELECT in `get_stock_movements`, where `u.full_name` stands between
// `created_by` and `created_at`. Swapping two text fields here would still compile and would show
// the wrong values.
VZ_RECORD(StockMovement, id, product_id, product_name, batch_id, batch_number, movement_type, quantity_change,
          quantity_before, quantity_after, reference_type, reference_id, notes, created_by, created_by_name, created_at)

constexpr std::int64_t kDefaultMovementLimit = 500;
constexpr std::int64_t kMaxMovementLimit = 10'000;

// Absent: the default; negative (which SQLite would read as "no limit") or too large: the ceiling.
std::int64_t movement_limit(std::optional<std::int64_t> limit) {
  // Zero passes both tests and is returned as it is, so LIMIT 0 gives an empty list. The upper
  // test is strict: 10000 stays 10000, while 25000 and -1 both become 10000.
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
  // A bad date range is refused before the lock is taken, so it never makes other work wait.
  TRY(check_date_range(date_from, date_to));
  // A filter applies whenever it is given, an empty text included.
  db::Filters f{3};
  // Numbering starts at 3 because the tenant and branch hold ?1 and ?2. With only `product_id` and
  // `date_to` given, they become parameters 3 and 4 and the limit gets 5.
  f.add_given(" AND m.product_id = ?", product_id);
  f.add_given(" AND m.movement_type = ?", movement_type);
  f.add_given(" AND DATE(m.created_at) >= ?", date_from);
  // DATE() cuts the time off, which makes the last day count in full. Compared as plain text, an
  // entry at 18:20 on the `date_to` day would sort after the bare date and be lost.
  f.add_given(" AND DATE(m.created_at) <= ?", date_to);
  // Taken after the last filter is added, since the number depends on how many were given. A
  // filter added below this line would claim the same parameter.
  const int limit_param = f.next();
  auto guard = TRY(db.lock());
  // The inner joins need a product, batch and user row for every movement, but do not test
  // `deleted_at`, so history stays visible after a product is soft-deleted. Movements with the
  // same `created_at` are ordered by rowid, the latest insert first, which keeps the cut made by
  // LIMIT stable.
  auto stmt = TRY(db::prepare_bound(
      *guard,
      "SELECT m.id, m.product_id, p.trade_name, m.batch_id, b.batch_number, m.movement_type, m.quantity_change, "
      "m.quantity_before, m.quantity_after, m.reference_type, m.reference_id, m.notes, m.created_by, u.full_name, "
      "m.created_at FROM stock_movements m JOIN products p ON p.id = m.product_id JOIN batches b ON b.id = m.batch_id "
      "JOIN users u ON u.id = m.created_by WHERE m.tenant_id = ?1 AND m.branch_id = ?2" +
          f.sql() + " ORDER BY m.created_at DESC, m.rowid DESC LIMIT ?" + std::to_string(limit_param),
      tenant_id, branch_id));
  // `prepare_bound` has already filled ?1 and ?2. The filters and the limit must be bound before
  // the rows are read, because SQLite treats an unbound parameter as NULL and a comparison with
  // NULL matches nothing.
  TRY(f.bind(stmt));
  TRY(stmt.bind(limit_param, movement_limit(limit)));
  return every_row<StockMovement>(stmt);
}

// ---- supplier returns ---------------------------------------------------------------------------

struct SupplierReturnItemData {
  std::string product_id;
  std::string batch_id;
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;
  std::optional<std::string> reason;
};
VZ_RECORD(SupplierReturnItemData, product_id, batch_id, quantity, unit_cost, reason)

struct SupplierReturnCreateData {
  // The request for a new return. It carries no total, status or return number: `checked_return`
  // works out the total, `create_supplier_return` sets the status and `insert_supplier_return`
  // obtains the number.
  std::string supplier_id;
  std::string invoice_id;
  std::string return_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::vector<SupplierReturnItemData> items;
};
VZ_RECORD(SupplierReturnCreateData, supplier_id, invoice_id, return_date, reason, notes, items)

struct SupplierReturn {
  std::string id;
  std::string supplier_id;
  std::string supplier_name;
  std::string invoice_id;
  std::optional<std::string> invoice_number;
  std::string return_number;
  std::string return_date;
  std::int64_t total_amount = 0;
  std::string status;
  std::optional<std::string> reason;
  std::string created_by_name;
  std::string created_at;
  // The number of lines on the return, not of units: one line of 12 pieces counts as 1.
  std::int64_t item_count = 0;
};
VZ_RECORD(SupplierReturn, id, supplier_id, supplier_name, invoice_id, invoice_number, return_number, return_date,
          total_amount, status, reason, created_by_name, created_at, item_count)

Result<std::vector<SupplierReturn>> get_supplier_returns(Database db, std::string tenant_id,
                                                         std::optional<std::string> supplier_id) {
  // Only the tenant is bound ahead of the filter, so numbering starts at 2 here. There is no
  // branch filter: the list covers all branches of the tenant.
  db::Filters f{2};
  f.add_given(" AND r.supplier_id = ?", supplier_id);
  auto guard = TRY(db.lock());
  // The lines are counted in a subquery rather than joined, so each return stays one row without a
  // GROUP BY, and a return without lines would show 0.
  auto stmt = TRY(db::prepare_bound(
      *guard,
      "SELECT r.id, r.supplier_id, s.name, r.invoice_id, i.invoice_number, r.return_number, r.return_date, "
      "r.total_amount, r.status, r.reason, u.full_name, r.created_at, (SELECT COUNT(*) FROM supplier_return_items it "
      "WHERE it.supplier_return_id = r.id) FROM supplier_returns r JOIN suppliers s ON s.id = r.supplier_id "
      "JOIN supplier_invoices i ON i.id = r.invoice_id JOIN users u ON u.id = r.created_by "
      "WHERE r.tenant_id = ?1 AND r.deleted_at IS NULL" +
          f.sql() + " ORDER BY r.created_at DESC, r.rowid DESC",
      tenant_id));
  TRY(f.bind(stmt));
  return every_row<SupplierReturn>(stmt);
}

// The result of `checked_return`, ready for `insert_supplier_return`. `total` is the sum of the
// `line_total` values in `lines`, and the two should only be built together.
struct CheckedReturn {
  std::vector<SupplierReturnLine> lines;
  std::int64_t total = 0;
};

// The lines' checks that need no database, the lines as they are stored and the return's total.
Result<CheckedReturn> checked_return(const std::vector<SupplierReturnItemData>& items) {
  CheckedReturn out;
  for (const auto& line : items) {
    // The first bad line ends the loop and refuses the whole return. Signs are tested before the
    // multiplication, so `line_total` cannot be negative and one line cannot reduce the total of
    // the others.
    if (line.quantity < 1) return fail(std::string{kQuantityBelowOne});
    if (line.unit_cost < 0) return fail(std::string{kNegativeAmount});
    TRY(money::check_stored(line.unit_cost));
    // Lines of 3 at 1250 and 2 at 400 give 3750 and 800, so the total becomes 4550. `money::mul`
    // and `money::add` return a Result, and TRY passes their failure on instead of continuing with
    // a wrong amount.
    const std::int64_t line_total = TRY(money::mul(line.quantity, line.unit_cost));
    TRY(money::check_stored(line_total));
    out.total = TRY(money::add(out.total, line_total));
    out.lines.push_back({line.product_id, line.batch_id, line.quantity, line.unit_cost, line_total, line.reason});
  }
  // The sum needs its own check, because lines that each pass `check_stored` can still add up to
  // more than it accepts.
  TRY(money::check_stored(out.total));
  return out;
}

// The goods must go back on a live invoice of this supplier, from live batches it brought in.
Result<void> check_return_sources(db::Connection& conn, const std::string& tenant_id,
                                  const SupplierReturnCreateData& d) {
  // The supplier is part of the match, so a real invoice from another supplier gets the same
  // not-found refusal as an unknown id.
  if (!TRY(db::has_row(conn,
                       "SELECT 1 FROM supplier_invoices WHERE id = ?1 AND tenant_id = ?2 AND supplier_id = ?3 AND "
                       "deleted_at IS NULL",
                       d.invoice_id, tenant_id, d.supplier_id)))
    return fail(std::string{kInvoiceNotFound});
  for (const auto& line : d.items) {
    // Two levels are kept apart here: `batch` itself fails when no row matches, while `*batch` is
    // the nullable invoice column. A batch without an invoice therefore passes the first test and
    // is refused by the second, as an empty optional never equals an id.
    auto batch = db::query_one<std::optional<std::string>>(
        conn,
        "SELECT supplier_invoice_id FROM batches WHERE id = ?1 AND tenant_id = ?2 AND product_id = ?3 AND "
        "deleted_at IS NULL",
        line.batch_id, tenant_id, line.product_id);
    if (!batch) return fail(std::string{kBatchNotFound});
    if (*batch != d.invoice_id) return fail("الدفعة لا تنتمي لهذه الفاتورة");
  }
  return {};
}

Result<std::string> create_supplier_return(Database db, std::string tenant_id, std::string branch_id,
                                           std::string user_id, SupplierReturnCreateData data, AuthSessionState auth) {
  // Everything that needs no database is checked before the lock. `check_return_sources` has to
  // wait for the connection and for the tenant of the session. The quantity is not compared with
  // the stock at this step; `apply_return_lines` does that on confirmation, against what the batch
  // holds then.
  const auto checked = TRY(checked_return(data.items));
  TRY(check_date(data.return_date, kReturnDateField));
  TRY(check_record_texts(data));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, branch_id, {"warehouse"}));
  TRY(check_return_sources(conn, ctx.tenant_id, data));
  // The return number, the header and the lines are written in one transaction, so a line that
  // fails to insert does not leave a header with goods missing.
  const std::string id = TRY(db::in_transaction(conn, [&] {
    return insert_supplier_return(conn, {.number_prefix = "SRET-",
                                         .tenant_id = ctx.tenant_id,
                                         .supplier_id = data.supplier_id,
                                         .invoice_id = data.invoice_id,
                                         .branch_id = branch_id,
                                         .return_date = data.return_date,
                                         .total = checked.total,
                                         .status = "pending",
                                         .reason = data.reason,
                                         .notes = data.notes,
                                         .created_by = ctx.user_id,
                                         .lines = checked.lines});
  }));
  // Reached only once the transaction has succeeded, so a return that was refused or failed is not
  // announced.
  after_change(conn, ctx,
               {.command = "create_supplier_return", .outbox = "supplier_return_created", .log_target = kLogTarget});
  return id;
}

// The part of a stored line that confirmation needs. Prices stay out because confirming moves
// quantities only and leaves the stored total as it is.
struct ReturnLine {
  std::string batch_id;
  std::int64_t quantity = 0;
};
VZ_RECORD(ReturnLine, batch_id, quantity)

// Each line lowers its batch by its quantity, reading what the previous line left; a line above
// what the batch holds refuses the whole return.
Result<void> apply_return_lines(db::Connection& conn, const SessionContext& ctx, const std::string& return_id,
                                const std::string& branch_id, const std::vector<ReturnLine>& lines) {
  StockWriter writer{conn};
  for (const auto& line : lines) {
    // The quantity is read again for every line because two lines may name the same batch. With 10
    // in stock and two lines of 6, the first leaves 4 and the second is refused as 6 > 4. The
    // caller's transaction then has to undo the first.
    const std::int64_t current = TRY(db::query_one<std::int64_t>(
        conn, "SELECT quantity_current FROM batches WHERE id = ?1 AND tenant_id = ?2", line.batch_id, ctx.tenant_id));
    if (line.quantity > current) return fail(return_above_stock(line.quantity, current));
    // The delta is negative because the goods leave: a line of 6 gives -6. A batch brought to 0
    // becomes `returned`, which takes it out of the views that ask for `active` batches; one with
    // units left is set to `active`. The return's id is handed over as the movement's reference.
    TRY(writer.apply({.tenant_id = ctx.tenant_id,
                      .batch_id = line.batch_id,
                      .branch_id = branch_id,
                      .user_id = ctx.user_id,
                      .movement_type = "supplier_return",
                      .delta = -line.quantity,
                      .stored = StoredChange::size,
                      .status_at_zero = "returned",
                      .status_above_zero = "active",
                      .reference_type = "supplier_return",
                      .reference_id = return_id}));
  }
  // The status changes in the same transaction as the stock. If the two could part, a return left
  // at `pending` after its stock was lowered could be confirmed again and lower it twice.
  TRY(db::execute(conn,
                  "UPDATE supplier_returns SET status = 'confirmed', confirmed_by = ?3, confirmed_at = " +
                      std::string{db::kNowSql} + ", updated_at = " + std::string{db::kNowSql} +
                      " WHERE id = ?1 AND tenant_id = ?2",
                  return_id, ctx.tenant_id, ctx.user_id));
  return {};
}

Result<void> confirm_supplier_return(Database db, std::string return_id, std::string tenant_id, std::string user_id,
                                     AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"warehouse"}));
  // This is what stops a second confirmation: after the first, the stored status is `confirmed`
  // and the call ends here before it touches a batch. The writer lock is already held, so the
  // answer still applies when the lines are written.
  TRY(require_status(conn, "supplier_returns", ctx.tenant_id, return_id, "pending", kReturnNotPending));
  // Rowid order repeats the order in which the lines were inserted, so movements follow the
  // document and the line that gets refused is predictable.
  const auto lines = TRY(query_every<ReturnLine>(
      conn,
      "SELECT batch_id, quantity FROM supplier_return_items WHERE supplier_return_id = ?1 AND tenant_id = ?2 "
      "ORDER BY rowid",
      return_id, ctx.tenant_id));
  // The command takes no branch argument; the movements are booked on the branch stored with the
  // return.
  const auto branch_id = TRY(db::query_one<std::string>(
      conn, "SELECT branch_id FROM supplier_returns WHERE id = ?1 AND tenant_id = ?2", return_id, ctx.tenant_id));
  // `apply_return_lines` opens no transaction itself. This one makes a refusal at the third line
  // also take back the first two.
  TRY(db::in_transaction(conn, [&] { return apply_return_lines(conn, ctx, return_id, branch_id, lines); }));
  after_change(conn, ctx,
               {.command = "confirm_supplier_return",
                .audit = AuditNote{.action = "confirm", .entity = "supplier_return", .id = return_id},
                .outbox = "supplier_return_confirmed",
                .log_target = kLogTarget});
  return {};
}

// ---- low stock ----------------------------------------------------------------------------------

struct LowStockProduct {
  std::string product_id;
  std::string product_name;
  std::optional<std::string> product_name_ar;
  std::optional<std::string> barcode;
  std::optional<std::string> category;
  std::string unit;
  // The sum over the product's `active` batches in locations of the asked branch that are not
  // soft-deleted. A product without such batches gets 0 through COALESCE and is still listed.
  std::int64_t current_qty = 0;
  // Products with a level of 0 are left out, so a level above 0 is what puts a product under
  // watch.
  std::int64_t min_stock_level = 0;
  // The minimum less the stock: 20 wanted and 7 held gives 13. It is at least 1 in every row,
  // because the query keeps only products strictly below their minimum; exactly 20 would not be
  // listed.
  std::int64_t deficit = 0;
  // Comes from the product row and not from the invoice that supplies `supplier_id`, so the price
  // and the supplier may stem from different purchases.
  std::optional<std::int64_t> last_purchase_price;
  // The supplier of the latest confirmed invoice with this product, or of the latest created one
  // when none is confirmed. Invoices of all the tenant's branches count. Both supplier fields are
  // empty when no live invoice from a live supplier has the product.
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
};
VZ_RECORD(LowStockProduct, product_id, product_name, product_name_ar, barcode, category, unit, current_qty,
          min_stock_level, deficit, last_purchase_price, supplier_id, supplier_name)

// The invoice lines have no index on product_id, so the last supplier of every listed product is
// found in one pass over the tenant's lines (numbered per product), never by a lookup per product.
constexpr std::string_view kLowStockSql =
    "WITH stock AS (SELECT b.product_id, SUM(b.quantity_current) AS qty FROM batches b "
    "JOIN storage_locations l ON l.id = b.location_id WHERE b.tenant_id = ?1 AND b.status = 'active' AND "
    "b.deleted_at IS NULL AND l.deleted_at IS NULL AND l.branch_id = ?2 GROUP BY b.product_id), "
    "low AS (SELECT p.id, p.trade_name, p.trade_name_ar, p.barcode, p.category, p.unit, COALESCE(s.qty, 0) AS qty, "
    "p.min_stock_level, p.last_purchase_price FROM products p LEFT JOIN stock s ON s.product_id = p.id "
    "WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1 AND p.min_stock_level > 0 AND "
    "COALESCE(s.qty, 0) < p.min_stock_level), "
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
  // The query uses the tenant as ?1 in several places and the branch as ?2 only for the stock sum.
  // Products are therefore the tenant's whole active list, each measured against one branch's
  // stock. Joining on `rn = 1` keeps one row per product however many invoices name it, and the
  // largest deficit comes first.
  return query_every<LowStockProduct>(*guard, kLowStockSql, tenant_id, branch_id);
}

}  // namespace

// `table` is joined into the SQL text because a table name cannot be bound, so it must be a fixed
// name from the code, with `status`, `tenant_id` and `deleted_at` columns. `refusal` is given only
// when a row exists with another status; a missing row leaves through TRY with the error of
// `query_one`.
Result<void> require_status(db::Connection& conn, std::string_view table, std::string_view tenant_id,
                            std::string_view id, std::string_view status, std::string_view refusal) {
  const auto stored = TRY(db::query_one<std::string>(
      conn, "SELECT status FROM " + std::string{table} + " WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL", id,
      tenant_id));
  if (stored != status) return fail(std::string{refusal});
  return {};
}

Result<void> require_live_location(db::Connection& conn, std::string_view tenant_id, std::string_view location_id) {
  // Live means not soft-deleted: a location that is switched off still passes, since `is_active`
  // is not part of the test.
  if (!TRY(db::has_row(conn, "SELECT 1 FROM storage_locations WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                       location_id, tenant_id)))
    return fail(std::string{kLocationNotFound});
  return {};
}

// Opens no transaction, so the caller has to wrap it, as `create_supplier_return` does. Status,
// prefix, total and lines are stored as given, which leaves their checks to the caller as well.
Result<std::string> insert_supplier_return(db::Connection& conn, const SupplierReturnRows& r) {
  // Must run before the header insert, because the number comes from counting the rows already
  // stored. Counting afterwards would include this return and skip a number.
  const std::string number = TRY(next_return_number(conn, r.tenant_id, r.number_prefix));
  const std::string id = new_uuid_v4();
  TRY(db::execute(conn,
                  "INSERT INTO supplier_returns (id, tenant_id, supplier_id, invoice_id, branch_id, return_number, "
                  "return_date, total_amount, status, reason, notes, created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                  "?8, ?9, ?10, ?11, ?12)",
                  id, r.tenant_id, r.supplier_id, r.invoice_id, r.branch_id, number, r.return_date, r.total, r.status,
                  r.reason, r.notes, r.created_by));
  auto stmt = TRY(conn.prepare(
      "INSERT INTO supplier_return_items (id, tenant_id, supplier_return_id, product_id, batch_id, quantity, "
      "unit_cost, total_price, reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  for (const auto& l : r.lines) {
    // One prepared statement serves all lines. SQLite refuses new bindings on a statement that has
    // run and was not reset, so the reset comes first; `bind_all` then sets all nine values, and
    // nothing is carried over from the previous line.
    TRY(stmt.reset());
    TRY(stmt.bind_all(new_uuid_v4(), r.tenant_id, id, l.product_id, l.batch_id, l.quantity, l.unit_cost, l.total,
                      l.reason));
    TRY(stmt.run());
  }
  return id;
}

// Puts both numbers into the refusal so the user sees the gap, for example 6 asked for and 4
// available.
std::string return_above_stock(std::int64_t quantity, std::int64_t available) {
  return "كمية الإرجاع (" + std::to_string(quantity) + ") أكبر من المتاح (" + std::to_string(available) + ")";
}

Result<std::string> next_return_number(db::Connection& conn, std::string_view tenant_id, std::string_view prefix) {
  // Soft-deleted returns are counted too, so deleting one that way does not free its number. The
  // count ignores the prefix: returns stored under different prefixes share one sequence per
  // tenant.
  const std::int64_t count =
      TRY(db::query_one<std::int64_t>(conn, "SELECT COUNT(*) FROM supplier_returns WHERE tenant_id = ?1", tenant_id));
  std::string digits = std::to_string(count + 1);
  // Pads to five digits: 41 stored returns and the prefix `SRET-` give `SRET-00042`. Longer
  // numbers are kept whole, so 99999 stored returns lead to `SRET-100000`.
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return std::string{prefix} + digits;
}

void register_warehouse_commands(Registry& r) {
  // The argument list follows the order of the function's parameters. Several neighbours are plain
  // strings, such as tenant, branch and user in `create_supplier_return`, so a swap would compile
  // and pass the wrong ids. The quoted names are what callers send.
  r.add("get_storage_locations", get_storage_locations, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"));
  r.add("create_storage_location", create_storage_location, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"), arg<StorageLocationData>("data"), auth_session());
  r.add("update_storage_location", update_storage_location, db(), arg<std::string>("locationId"),
        arg<std::string>("tenantId"), arg<StorageLocationData>("data"), auth_session());
  r.add("toggle_storage_location_active", toggle_storage_location_active, db(), arg<std::string>("locationId"),
        arg<std::string>("tenantId"), auth_session());
  r.add("get_location_batches", get_location_batches, db(), arg<std::string>("locationId"),
        arg<std::string>("tenantId"));
  r.add("get_invoice_batches", get_invoice_batches, db(), arg<std::string>("invoiceId"), arg<std::string>("tenantId"));
  // The filters and the limit are registered with `opt`, matching the `std::optional` parameters,
  // so a caller may leave them out; an absent limit then becomes 500 in `movement_limit`.
  r.add("get_stock_movements", get_stock_movements, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        opt<std::string>("productId"), opt<std::string>("movementType"), opt<std::string>("dateFrom"),
        opt<std::string>("dateTo"), opt<std::int64_t>("limit"));
  r.add("get_supplier_returns", get_supplier_returns, db(), arg<std::string>("tenantId"),
        opt<std::string>("supplierId"));
  r.add("create_supplier_return", create_supplier_return, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"), arg<std::string>("userId"), arg<SupplierReturnCreateData>("data"),
        auth_session());
  r.add("confirm_supplier_return", confirm_supplier_return, db(), arg<std::string>("returnId"),
        arg<std::string>("tenantId"), arg<std::string>("userId"), auth_session());
  r.add("get_low_stock_products", get_low_stock_products, db(), arg<std::string>("tenantId"),
        arg<std::string>("branchId"));
}

}  // namespace vz::cmd
