// Moving stock between storage locations: earliest expiry first, one new batch at the target per
// source batch drawn on, each part journalled as a transfer_out / transfer_in pair, all in one
// transaction.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/random.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/checks.h"
#include "kit/guard.h"
#include "kit/stock.h"
#include "modules/stock/warehouse.h"

namespace vz::cmd {
namespace {

constexpr const char* kLogTarget = "warehouse_transfer";

struct SourceBatch {
  std::string id;
  std::int64_t quantity = 0;
  std::int64_t unit_cost = 0;
  std::string batch_number;
  std::optional<std::string> expiry_date;
  std::optional<std::string> supplier_invoice_id;
};
VZ_RECORD(SourceBatch, id, quantity, unit_cost, batch_number, expiry_date, supplier_invoice_id)

struct TransferRequest {
  const SessionContext& ctx;
  const std::string& branch_id;
  const std::string& product_id;
  const std::string& from;
  const std::string& to;
  std::int64_t quantity;
  const std::string& note;
};

// COALESCE(name_ar, name) of the tenant's location, or its id when it cannot be read.
std::string location_display_name(db::Connection& conn, const std::string& tenant_id, const std::string& id) {
  auto name = db::query_one<std::string>(
      conn, "SELECT COALESCE(name_ar, name) FROM storage_locations WHERE id = ?1 AND tenant_id = ?2", id, tenant_id);
  return name ? *name : id;
}

// Draws the quantity from the source's batches, earliest expiry first (undated last, then oldest).
// Batches are found by product; the tenant is checked on its rows (unary +), never through the
// tenant's expiry index, which would walk every batch of the pharmacy.
// Each part keeps its source's identity (number, cost, expiry, invoice) in a new batch at the target.
Result<void> move_stock_fefo(db::Connection& conn, const TransferRequest& t) {
  auto stmt = TRY(db::prepare_bound(
      conn,
      "SELECT id, quantity_current, unit_cost, COALESCE(batch_number, ''), expiry_date, supplier_invoice_id "
      "FROM batches WHERE +tenant_id = ?1 AND product_id = ?2 AND location_id = ?3 AND status = 'active' AND "
      "deleted_at IS NULL AND quantity_current > 0 ORDER BY COALESCE(expiry_date, '9999-12-31') ASC, rowid ASC",
      t.ctx.tenant_id, t.product_id, t.from));
  const auto sources = collect_rows<SourceBatch>(stmt);
  StockWriter writer{conn};
  auto insert = TRY(conn.prepare(kInsertEmptyBatchSql));
  std::int64_t rest = t.quantity;
  for (const auto& source : sources) {
    if (rest <= 0) break;
    const std::int64_t part = std::min(source.quantity, rest);
    StockChange out{.tenant_id = t.ctx.tenant_id,
                    .batch_id = source.id,
                    .branch_id = t.branch_id,
                    .user_id = t.ctx.user_id,
                    .movement_type = "transfer_out",
                    .delta = -part,
                    .reference_type = "transfer",
                    .reference_id = source.id,
                    .notes = t.note};
    TRY(writer.apply(out));
    // The new batch starts empty and receives the part through the routine, so its journal opens 0 -> part.
    const std::string target_id = new_uuid_v4();
    TRY(insert.reset());
    TRY(insert.bind_all(target_id, t.ctx.tenant_id, t.product_id, source.supplier_invoice_id, t.to, source.batch_number,
                        source.expiry_date, part, source.unit_cost));
    TRY(insert.run());
    StockChange in = out;
    in.batch_id = target_id;
    in.movement_type = "transfer_in";
    in.delta = part;
    in.reference_id = target_id;
    TRY(writer.apply(in));
    rest -= part;
  }
  if (rest > 0) return fail("لم يتم نقل الكمية كاملة");
  return {};
}

Result<void> transfer_stock(Database db, std::string tenant_id, std::string branch_id, std::string user_id,
                            std::string product_id, std::string from_location_id, std::string to_location_id,
                            std::int64_t quantity, AuthSessionState auth) {
  if (quantity < 1) return fail(std::string{kQuantityBelowOne});
  if (from_location_id == to_location_id) return fail("موقع المصدر والوجهة متطابقان");
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, branch_id, {"warehouse"}));
  // Any live location of the tenant may receive, inactive or of another branch.
  TRY(require_live_location(conn, ctx.tenant_id, to_location_id));
  const std::int64_t available = TRY(db::query_one<std::int64_t>(
      conn,
      "SELECT COALESCE(SUM(quantity_current), 0) FROM batches WHERE +tenant_id = ?1 AND product_id = ?2 AND "
      "location_id = ?3 AND status = 'active' AND deleted_at IS NULL",
      ctx.tenant_id, product_id, from_location_id));
  if (available < quantity)
    return fail("المخزون المتاح (" + std::to_string(available) + ") أقل من الكمية المطلوبة (" +
                std::to_string(quantity) + ")");
  auto product = db::query_one<std::string>(
      conn, "SELECT COALESCE(trade_name_ar, trade_name) FROM products WHERE id = ?1 AND tenant_id = ?2", product_id,
      ctx.tenant_id);
  if (!product) return fail("المنتج غير موجود");
  const std::string note = "نقل من " + location_display_name(conn, ctx.tenant_id, from_location_id) + " إلى " +
                           location_display_name(conn, ctx.tenant_id, to_location_id) + ": " + *product;
  {
    auto tx = TRY(db::Transaction::begin(conn));
    TRY(move_stock_fefo(conn, {.ctx = ctx,
                               .branch_id = branch_id,
                               .product_id = product_id,
                               .from = from_location_id,
                               .to = to_location_id,
                               .quantity = quantity,
                               .note = note}));
    // The audit entry belongs to the transfer: written inside it, undone with it.
    after_change(conn, ctx,
                 {.command = "transfer_stock",
                  .audit = AuditNote{.action = "transfer", .entity = "stock", .id = product_id},
                  .log_target = kLogTarget});
    TRY(tx.commit());
  }
  after_change(conn, ctx, {.command = "transfer_stock", .outbox = "warehouse_transfer", .log_target = kLogTarget});
  return {};
}

}  // namespace

void register_warehouse_transfer_commands(Registry& r) {
  r.add("transfer_stock", transfer_stock, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<std::string>("userId"), arg<std::string>("productId"), arg<std::string>("fromLocationId"),
        arg<std::string>("toLocationId"), arg<std::int64_t>("quantity"), auth_session());
}

}  // namespace vz::cmd
