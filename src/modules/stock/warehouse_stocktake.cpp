// Stock takes: a snapshot of a branch's live batches, counted line by line, then confirmed into
// the batches as adjustments by the counted difference (so sales made during the count survive).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "core/random.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/stock.h"
#include "modules/stock/warehouse.h"

namespace vz::cmd {
namespace {

// A stock take goes from 'in_progress' to either 'completed' or 'cancelled', and its status
// decides what may still happen to it. Starting one copies the branch's batch quantities into
// lines; counting rewrites a line's actual quantity and difference without touching stock.
// Confirming is the step that reaches the batches, by sending the stored differences through
// StockWriter. Each write checks the status and changes the rows under one lock, so two commands
// cannot both act on the same old state.
constexpr const char* kLogTarget = "warehouse_stocktake";
constexpr std::string_view kNotInProgress = "الجرد ليس قيد التقدم";

struct StockTake {
  std::string id;
  std::string branch_id;
  std::string started_by;
  std::string started_by_name;
  // Set together with completed_at on confirmation; a cancelled take keeps both empty.
  std::optional<std::string> confirmed_by;
  std::string status;
  std::string started_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> notes;
  std::int64_t item_count = 0;
  // Lines whose count differs from the expected quantity, whichever way.
  std::int64_t discrepancy_count = 0;
};
// The order is that of the list query's columns: the name and both counts arrive without aliases,
// by place.
VZ_RECORD(StockTake, id, branch_id, started_by, started_by_name, confirmed_by, status, started_at, completed_at, notes,
          item_count, discrepancy_count)

struct StockTakeItem {
  std::string id;
  std::string stock_take_id;
  std::string product_id;
  std::string product_name;
  std::optional<std::string> product_name_ar;
  std::string batch_id;
  std::optional<std::string> batch_number;
  std::optional<std::string> expiry_date;
  std::int64_t expected_quantity = 0;
  // Starts equal to expected_quantity, so a line not yet counted looks the same as one counted
  // without a difference.
  std::int64_t actual_quantity = 0;
  // Actual minus expected: negative for missing stock, positive for a surplus.
  std::int64_t difference = 0;
  // Set by apply_counts for lines with a difference; a line that matched stays false even after
  // the take is completed.
  bool adjustment_applied = false;
};
VZ_RECORD(StockTakeItem, id, stock_take_id, product_id, product_name, product_name_ar, batch_id, batch_number,
          expiry_date, expected_quantity, actual_quantity, difference, adjustment_applied)

Result<std::vector<StockTake>> get_stock_takes(Database db, std::string tenant_id, std::string branch_id) {
  auto guard = TRY(db.lock());
  // The comparison gives 1 or 0 per line, so differences of 0, -2 and 5 make 3 items and 2
  // discrepancies. A take without lines survives the left join: COUNT gives 0, and COALESCE turns
  // the NULL sum into 0. The rowid settles the order of takes started at the same moment.
  return query_every<StockTake>(
      *guard,
      "SELECT t.id, t.branch_id, t.started_by, u.full_name, t.confirmed_by, t.status, t.started_at, t.completed_at, "
      "t.notes, COUNT(i.id), COALESCE(SUM(i.difference <> 0), 0) FROM stock_takes t JOIN users u ON u.id = "
      "t.started_by LEFT JOIN stock_take_items i ON i.stock_take_id = t.id WHERE t.tenant_id = ?1 AND t.branch_id = "
      "?2 AND t.deleted_at IS NULL GROUP BY t.id ORDER BY t.started_at DESC, t.rowid DESC",
      tenant_id, branch_id);
}

struct SnapshotBatch {
  std::string id;
  std::string product_id;
  std::int64_t quantity = 0;
};
VZ_RECORD(SnapshotBatch, id, product_id, quantity)

// The take and one line per live active batch at the branch's live locations, each expecting
// (and, until counted, holding) the batch's quantity.
Result<void> insert_stock_take(db::Connection& conn, const SessionContext& ctx, const std::string& id,
                               const std::string& branch_id, const std::optional<std::string>& notes) {
  // The head goes in before its lines, which refer to it by id. Its 'in_progress' is the value
  // that start_stock_take looks for and that counting and confirming require.
  TRY(db::execute(conn,
                  "INSERT INTO stock_takes (id, tenant_id, branch_id, started_by, status, notes) VALUES (?1, ?2, ?3, "
                  "?4, 'in_progress', ?5)",
                  id, ctx.tenant_id, branch_id, ctx.user_id, notes));
  // Active batches at quantity 0 are included, so stock found in a batch thought empty can be
  // counted. A branch with no batches gets a take without lines.
  const auto batches = TRY(query_every<SnapshotBatch>(
      conn,
      "SELECT b.id, b.product_id, b.quantity_current FROM batches b JOIN storage_locations l ON l.id = b.location_id "
      "WHERE b.tenant_id = ?1 AND b.status = 'active' AND b.deleted_at IS NULL AND l.deleted_at IS NULL AND "
      "l.branch_id = ?2 ORDER BY b.product_id, b.expiry_date",
      ctx.tenant_id, branch_id));
  // ?6 appears twice, so one bound quantity fills both the expected and the actual column, in
  // keeping with the difference of 0.
  auto insert = TRY(conn.prepare(
      "INSERT INTO stock_take_items (id, tenant_id, stock_take_id, product_id, batch_id, expected_quantity, "
      "actual_quantity, difference) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 0)"));
  for (const auto& b : batches) {
    // SQLite refuses new bindings on a statement that has run and not been reset; on the first
    // pass the reset does nothing.
    TRY(insert.reset());
    TRY(insert.bind_all(new_uuid_v4(), ctx.tenant_id, id, b.product_id, b.id, b.quantity));
    TRY(insert.run());
  }
  return {};
}

Result<std::string> start_stock_take(Database db, std::string tenant_id, std::string branch_id, std::string user_id,
                                     std::optional<std::string> notes, AuthSessionState auth) {
  TRY(check_text(notes, TextKind::note, text_label_of("notes")));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, branch_id, {"warehouse"}));
  // One open take per branch. The lock is held from this check through the insert, so two starts
  // at once cannot both pass it. With two open takes, the same shortage could be counted and
  // applied twice.
  if (TRY(db::has_row(conn,
                      "SELECT 1 FROM stock_takes WHERE tenant_id = ?1 AND branch_id = ?2 AND status = 'in_progress' "
                      "AND deleted_at IS NULL",
                      ctx.tenant_id, branch_id)))
    return fail("يوجد جرد مخزون قيد التقدم لهذا الفرع");
  const std::string id = new_uuid_v4();
  // Head and lines are written in one transaction: a take that kept only some of its lines would
  // look complete while batches were missing from the count.
  TRY(db::in_transaction(conn, [&] { return insert_stock_take(conn, ctx, id, branch_id, notes); }));
  after_change(conn, ctx, {.command = "start_stock_take", .outbox = "stock_take_started", .log_target = kLogTarget});
  return id;
}

Result<std::vector<StockTakeItem>> get_stock_take_items(Database db, std::string stock_take_id, std::string tenant_id) {
  auto guard = TRY(db.lock());
  // An unknown take, or one of another tenant, answers an empty list and not an error. Within a
  // product, batches without an expiry date come first, as SQLite sorts NULL lowest.
  return query_every<StockTakeItem>(
      *guard,
      "SELECT i.id, i.stock_take_id, i.product_id, p.trade_name, p.trade_name_ar, i.batch_id, b.batch_number, "
      "b.expiry_date, i.expected_quantity, i.actual_quantity, i.difference, i.adjustment_applied = 1 FROM "
      "stock_take_items i JOIN products p ON p.id = i.product_id JOIN batches b ON b.id = i.batch_id WHERE "
      "i.stock_take_id = ?1 AND i.tenant_id = ?2 ORDER BY p.trade_name ASC, b.expiry_date ASC, i.rowid ASC",
      stock_take_id, tenant_id);
}

struct CountedLine {
  std::int64_t expected = 0;
  std::string status;  // of its stock take
};
VZ_RECORD(CountedLine, expected, status)

Result<void> update_stock_take_item(Database db, std::string item_id, std::string tenant_id,
                                    std::int64_t actual_quantity, AuthSessionState auth) {
  // Zero is a valid count: the batch was not found on the shelf.
  if (actual_quantity < 0) return fail(std::string{kStockBelowZero});
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"warehouse"}));
  // The expected quantity and the take's status come from one read, so a single missing-line check
  // covers both.
  const auto line = query_one<CountedLine>(
      conn,
      "SELECT i.expected_quantity, t.status FROM stock_take_items i JOIN stock_takes t ON t.id = i.stock_take_id "
      "WHERE i.id = ?1 AND i.tenant_id = ?2",
      item_id, ctx.tenant_id);
  if (!line) return fail("بند الجرد غير موجود");
  if (line->status != "in_progress") return fail(std::string{kNotInProgress});
  // Measured against the snapshot, never against an earlier count, so a recount replaces the last
  // one. With 40 expected, a count of 37 stores -3, and a recount of 41 stores 1.
  const std::int64_t difference = TRY(money::sub(actual_quantity, line->expected));
  // The update itself does not test the take's status; it relies on the check above, made under
  // the same lock.
  TRY(db::execute(conn,
                  "UPDATE stock_take_items SET actual_quantity = ?3, difference = ?4, updated_at = " +
                      std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2",
                  item_id, ctx.tenant_id, actual_quantity, difference));
  after_change(conn, ctx,
               {.command = "update_stock_take_item", .outbox = "stock_take_item_updated", .log_target = kLogTarget});
  return {};
}

struct DifferingLine {
  std::string id;
  std::string batch_id;
  std::int64_t difference = 0;
  std::string branch_id;  // of the batch's location: where the adjustment is booked
};
// Listed in the column order of the query in apply_counts.
VZ_RECORD(DifferingLine, id, batch_id, difference, branch_id)

// Each differing line moves its batch by the counted difference from wherever it stands now, never
// below 0, so stock sold or moved during the count is not undone.
Result<void> apply_counts(db::Connection& conn, const SessionContext& ctx, const std::string& stock_take_id) {
  // Lines without a difference are left out and so get no movement. The branch is read from the
  // batch's present location, so a batch moved during the count is adjusted where it is now.
  const auto lines = TRY(query_every<DifferingLine>(
      conn,
      "SELECT i.id, i.batch_id, i.difference, l.branch_id FROM stock_take_items i JOIN batches b ON b.id = i.batch_id "
      "AND b.tenant_id = i.tenant_id JOIN storage_locations l ON l.id = b.location_id WHERE i.stock_take_id = ?1 AND "
      "i.tenant_id = ?2 AND i.difference <> 0 ORDER BY i.rowid",
      stock_take_id, ctx.tenant_id));
  StockWriter writer{conn};
  auto mark =
      TRY(conn.prepare("UPDATE stock_take_items SET adjustment_applied = 1, updated_at = " + std::string{db::kNowSql} +
                       " WHERE id = ?1 AND tenant_id = ?2"));
  for (const auto& line : lines) {
    // With 40 expected and 37 counted, the difference is -3; if 10 were sold meanwhile, the batch
    // goes from 30 to 27, not back to 37. With a difference of -4 and only 2 left, the clamp stops
    // at 0. A batch already at 0 with a negative difference has nothing to change, the case
    // skip_unchanged is there for.
    TRY(writer.apply({.tenant_id = ctx.tenant_id,
                      .batch_id = line.batch_id,
                      .branch_id = line.branch_id,
                      .user_id = ctx.user_id,
                      .movement_type = "adjust",
                      .delta = line.difference,
                      .stored = StoredChange::size,
                      .below_zero = BelowZero::clamp,
                      .status_at_zero = "depleted",
                      .status_above_zero = "active",
                      .reference_type = "stock_take",
                      .reference_id = stock_take_id,
                      .skip_unchanged = true}));
    // Reached once the movement has succeeded, and also when the clamp cut it short: the mark says
    // the line was dealt with, not that the full difference was booked.
    TRY(mark.reset());
    TRY(mark.bind_all(line.id, ctx.tenant_id));
    TRY(mark.run());
  }
  // Joined into the statement as SQL text, because a bound value would be stored as the
  // expression's own characters.
  const std::string now{db::kNowSql};
  TRY(db::execute(conn,
                  "UPDATE stock_takes SET status = 'completed', confirmed_by = ?3, completed_at = " + now +
                      ", updated_at = " + now + " WHERE id = ?1 AND tenant_id = ?2",
                  stock_take_id, ctx.tenant_id, ctx.user_id));
  return {};
}

Result<void> confirm_stock_take(Database db, std::string stock_take_id, std::string tenant_id, std::string user_id,
                                AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {"warehouse"}));
  // This keeps a take from being applied twice: the first confirmation leaves it 'completed', so a
  // second is refused before any batch moves.
  TRY(require_status(conn, "stock_takes", ctx.tenant_id, stock_take_id, "in_progress", kNotInProgress));
  // The movements, the line marks and the final status share one transaction. Were the status
  // saved apart from them, a failure in between could leave the differences open to being applied
  // again.
  TRY(db::in_transaction(conn, [&] { return apply_counts(conn, ctx, stock_take_id); }));
  after_change(conn, ctx,
               {.command = "confirm_stock_take",
                .audit = AuditNote{.action = "confirm", .entity = "stock_take", .id = stock_take_id},
                .outbox = "stock_take_confirmed",
                .log_target = kLogTarget});
  return {};
}

Result<void> cancel_stock_take(Database db, std::string stock_take_id, std::string tenant_id, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {"warehouse"}));
  // Only a take in progress is cancelled; any other is left as it is and the call still succeeds.
  TRY(db::execute(conn,
                  "UPDATE stock_takes SET status = 'cancelled', updated_at = " + std::string{db::kNowSql} +
                      " WHERE id = ?1 AND tenant_id = ?2 AND status = 'in_progress' AND deleted_at IS NULL",
                  stock_take_id, ctx.tenant_id));
  // The counted lines stay stored, and no batch needs restoring, since counts reach stock through
  // apply_counts alone. The branch can then start a new take.
  after_change(conn, ctx, {.command = "cancel_stock_take", .outbox = "stock_take_cancelled", .log_target = kLogTarget});
  return {};
}

}  // namespace

void register_warehouse_stocktake_commands(Registry& r) {
  r.add("get_stock_takes", get_stock_takes, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"));
  r.add("start_stock_take", start_stock_take, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("userId"), opt<std::string>("notes"), auth_session());
  r.add("get_stock_take_items", get_stock_take_items, db(), arg<std::string>("stockTakeId"),
        arg<std::string>("tenantId"));
  // From the item list on, the item or take id comes before the tenant id, as in the functions'
  // own parameters; list and start begin with the tenant.
  r.add("update_stock_take_item", update_stock_take_item, db(), arg<std::string>("itemId"),
        arg<std::string>("tenantId"), arg<std::int64_t>("actualQuantity"), auth_session());
  r.add("confirm_stock_take", confirm_stock_take, db(), arg<std::string>("stockTakeId"), arg<std::string>("tenantId"),
        arg<std::string>("userId"), auth_session());
  r.add("cancel_stock_take", cancel_stock_take, db(), arg<std::string>("stockTakeId"), arg<std::string>("tenantId"),
        auth_session());
}

}  // namespace vz::cmd
