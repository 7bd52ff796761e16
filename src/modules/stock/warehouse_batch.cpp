// Taking stock out of use: a recall withdraws every live batch of one batch number, across
// products and branches; a disposal writes off part or all of one batch.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/checks.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/refusals.h"
#include "kit/stock.h"

namespace vz::cmd {
namespace {

// Both commands check their input, take the writer lock, read what the batches hold, and book
// negative 'dispose' movements through the stock routine instead of updating the batches table
// themselves. The guard lives to the end of the command, so the quantity read is still the
// quantity written off. after_change comes after the movements, so a refused or failed write
// leaves no audit note and queues no event.
constexpr const char* kLogTarget = "warehouse_batch";

struct RecalledBatch {
  std::string id;
  std::string product_id;
  std::string product_name;
  std::optional<std::string> batch_number;
  std::string location_id;
  std::string location_name;
  std::int64_t quantity_recalled = 0;
};
// Fields are listed in the order of the query's columns, which carry no aliases:
// b.quantity_current reaches quantity_recalled by its place alone.
VZ_RECORD(RecalledBatch, id, product_id, product_name, batch_number, location_id, location_name, quantity_recalled)

Result<std::vector<RecalledBatch>> recall_batch(Database db, std::string tenant_id, std::string branch_id,
                                                std::string user_id, std::string batch_number,
                                                std::optional<std::string> reason, AuthSessionState auth) {
  if (trim(batch_number).empty()) return fail("رقم الدفعة مطلوب");
  TRY(check_text(batch_number, TextKind::name, text_label_of("batch_number")));
  TRY(check_text(reason, TextKind::note, text_label_of("reason")));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, branch_id, {"warehouse"}));
  // The number as sent, case and spaces included: a recall names one exact lot.
  auto stmt = TRY(db::prepare_bound(
      conn,
      "SELECT b.id, b.product_id, p.trade_name, b.batch_number, b.location_id, COALESCE(l.name_ar, l.name, 'غير "
      "محدد'), b.quantity_current FROM batches b JOIN products p ON p.id = b.product_id LEFT JOIN storage_locations l "
      "ON l.id = b.location_id WHERE b.tenant_id = ?1 AND b.batch_number = ?2 AND b.status = 'active' AND "
      "b.quantity_current > 0 AND b.deleted_at IS NULL ORDER BY b.rowid",
      ctx.tenant_id, batch_number));
  // Collected before the first movement, since the movements change the very quantity and status
  // the query filters on. The list is also the answer, so it reports quantities from before the
  // write-off.
  const auto batches = collect_rows<RecalledBatch>(stmt);
  if (batches.empty()) return fail("لم يتم العثور على دفعات نشطة بهذا الرقم");
  {
    // One transaction spans the whole lot: if the third of five movements fails, the early return
    // skips the commit.
    auto tx = TRY(db::Transaction::begin(conn));
    StockWriter writer{conn};
    // The delta is the full quantity just read, so a batch of 12 gets -12, lands on 0 and takes
    // the status 'disposed'.
    for (const auto& b : batches)
      TRY(writer.apply({.tenant_id = ctx.tenant_id,
                        .batch_id = b.id,
                        .branch_id = branch_id,
                        .user_id = ctx.user_id,
                        .movement_type = "dispose",
                        .delta = -b.quantity_recalled,
                        .status_at_zero = "disposed",
                        .reference_type = "recall",
                        .reference_id = b.id,
                        .notes = reason}));
    TRY(tx.commit());
  }
  // The audit entry carries the batch number instead of a row id, because one recall can cover
  // several batches.
  after_change(conn, ctx,
               {.command = "recall_batch",
                .audit = AuditNote{.action = "recall", .entity = "batch", .id = batch_number, .changes = reason},
                .outbox = "batch_recalled",
                .log_target = kLogTarget});
  return batches;
}

Result<void> dispose_batch(Database db, std::string tenant_id, std::string branch_id, std::string user_id,
                           std::string batch_id, std::int64_t quantity, std::optional<std::string> reason,
                           AuthSessionState auth) {
  // The quantity is negated further down, so 0 would move nothing and a negative one would add
  // stock.
  if (quantity < 1) return fail(std::string{kQuantityBelowOne});
  TRY(check_text(reason, TextKind::note, text_label_of("reason")));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, branch_id, {"warehouse"}));
  auto current = db::query_one<std::int64_t>(
      conn, "SELECT quantity_current FROM batches WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL", batch_id,
      ctx.tenant_id);
  if (!current) return fail(std::string{kBatchNotFound});
  // An equal quantity passes, which is how a batch is written off completely.
  if (*current < quantity)
    return fail("الكمية المطلوبة (" + std::to_string(quantity) + ") أكبر من المتاح (" + std::to_string(*current) + ")");
  // A write-off of part of a withdrawn batch leaves it withdrawn: the routine keeps its status.
  TRY(db::in_transaction(conn, [&] {
    // With 30 in an active batch, disposing 12 leaves 18 and the batch active; disposing 30 leaves
    // 0 and 'disposed'.
    return apply_stock_change(conn, {.tenant_id = ctx.tenant_id,
                                     .batch_id = batch_id,
                                     .branch_id = branch_id,
                                     .user_id = ctx.user_id,
                                     .movement_type = "dispose",
                                     .delta = -quantity,
                                     .status_at_zero = "disposed",
                                     .status_above_zero = "active",
                                     .reference_type = "dispose",
                                     .reference_id = batch_id,
                                     .notes = reason});
  }));
  after_change(conn, ctx,
               {.command = "dispose_batch",
                .audit = AuditNote{.action = "dispose", .entity = "batch", .id = batch_id, .changes = reason},
                .outbox = "batch_disposed",
                .log_target = kLogTarget});
  return {};
}

}  // namespace

void register_warehouse_batch_commands(Registry& r) {
  // Arguments are matched to the function's parameters in order; neighbouring strings swapped by
  // mistake would still compile.
  r.add("recall_batch", recall_batch, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("userId"), arg<std::string>("batchNumber"), opt<std::string>("reason"), auth_session());
  r.add("dispose_batch", dispose_batch, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("userId"), arg<std::string>("batchId"), arg<std::int64_t>("quantity"),
        opt<std::string>("reason"), auth_session());
}

}  // namespace vz::cmd
