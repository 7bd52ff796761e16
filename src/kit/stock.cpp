// The stock-change routine: read, check, absolute update, movement.
#include "kit/stock.h"

#include <string>

#include "core/money.h"
#include "core/random.h"
#include "db/query.h"

namespace vz::cmd {
namespace {

// The status rules hold only for stock that is in use; withdrawn stock keeps its status.
bool status_follows_quantity(std::string_view status) { return status == "active" || status == "depleted"; }

// Prepares the statement on first use and afterwards only resets it, so it can be bound and run
// again. The pointer refers into the writer's own slot and is valid only while that slot keeps its
// statement.
Result<db::Statement*> ready(db::Connection& conn, std::optional<db::Statement>& slot, std::string_view sql) {
  if (!slot) {
    slot.emplace(TRY(conn.prepare(sql)));
  } else {
    TRY(slot->reset());
  }
  return &*slot;
}

}  // namespace

// All refusals come before the first write. The batch is updated before the movement is inserted,
// so a failed insert can leave a changed quantity with no journal row unless the caller rolls
// back.
Result<StockChangeDone> StockWriter::apply(const StockChange& c) {
  auto* read = TRY(
      ready(conn_, read_, "SELECT quantity_current, status, product_id FROM batches WHERE id = ?1 AND tenant_id = ?2"));
  TRY(read->bind_all(c.batch_id, c.tenant_id));
  if (!TRY(read->step())) return fail(std::string{db::kNoRows});
  StockChangeDone done;
  done.before = TRY(read->i64(0));
  done.status = TRY(read->text(1));
  done.product_id = TRY(read->text(2));
  // The row's values are already held in `done`, so the read is ended before the same batch is
  // updated.
  TRY(read->reset());

  done.after = TRY(money::add(done.before, c.delta));
  // With 3 in stock and a delta of -5, the sum is -2: refuse stops here, while clamp stores 0.
  if (done.after < 0) {
    if (c.below_zero == BelowZero::refuse) return fail(std::string{kStockBelowZero});
    done.after = 0;
  }
  // Compared after clamping, so a negative delta on an empty batch also counts as unchanged.
  if (c.skip_unchanged && done.after == done.before) {
    done.written = false;
    return done;
  }
  if (status_follows_quantity(done.status)) {
    // The choice depends on the final quantity, so a clamped batch takes status_at_zero.
    const auto& next = done.after == 0 ? c.status_at_zero : c.status_above_zero;
    if (next) done.status = std::string{*next};
  }
  // Taken from the stored quantities, not from c.delta: the clamped 3 to 0 above is journalled as
  // -3, or 3 as a size, so before and after still agree with it.
  std::int64_t change = TRY(money::sub(done.after, done.before));
  if (c.stored == StoredChange::size && change < 0) change = -change;  // sub never answers INT64_MIN here

  auto* update =
      TRY(ready(conn_, update_,
                "UPDATE batches SET quantity_current = ?3, status = ?4, updated_at = " + std::string{db::kNowSql} +
                    " WHERE id = ?1 AND tenant_id = ?2"));
  TRY(update->bind_all(c.batch_id, c.tenant_id, done.after, done.status));
  TRY(update->run());

  auto* insert = TRY(ready(conn_, insert_,
                           "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, "
                           "movement_type, quantity_change, quantity_before, quantity_after, reference_type, "
                           "reference_id, notes, created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                           "?12, ?13)"));
  TRY(insert->bind_all(new_uuid_v4(), c.tenant_id, c.branch_id, done.product_id, c.batch_id, c.movement_type, change,
                       done.before, done.after, c.reference_type, c.reference_id, c.notes, c.user_id));
  TRY(insert->run());
  return done;
}

// The writer lives for this one call, so its statements are prepared afresh each time; loops
// should keep a StockWriter of their own.
Result<StockChangeDone> apply_stock_change(db::Connection& conn, const StockChange& change) {
  StockWriter writer{conn};
  return writer.apply(change);
}

// A failed lookup is swallowed on purpose, since the result only fills in a message.
std::string product_display_name(db::Connection& conn, std::string_view product_id) {
  auto name = db::query_one<std::string>(conn, "SELECT trade_name FROM products WHERE id = ?1", product_id);
  return name ? std::move(*name) : std::string{product_id};
}

}  // namespace vz::cmd
