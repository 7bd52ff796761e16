// The one stock-change routine of the warehouse and of purchasing: each writer changes a batch's
// quantity through it, so every change is read, checked, written as an absolute value and journalled
// the same way. Runs on the caller's locked connection, inside the caller's transaction when it has
// one; it never begins, commits or rolls back.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/sqlite.h"

namespace vz::cmd {

inline constexpr std::string_view kStockBelowZero = "الكمية لا يمكن أن تكون سالبة";

// How the movement's quantity_change is stored. Readers take after - before either way.
enum class StoredChange {
  signed_delta,  // after - before (sales, transfers, disposals, purchase returns)
  size,          // |after - before| (a supplier-return confirmation, a stock-take adjustment)
};

// What to do when the new quantity would fall below 0.
enum class BelowZero {
  refuse,  // kStockBelowZero, nothing written (callers check availability first, with their own text)
  clamp,   // the batch goes to 0 (a stock take that counts less than the stock left)
};

// One change of one batch, with named fields so two ids cannot swap. The fields are views: what
// they name must outlive the call.
struct StockChange {
  std::string_view tenant_id;
  std::string_view batch_id;
  std::string_view branch_id;  // the branch the movement is booked to
  std::string_view user_id;    // created_by
  std::string_view movement_type;
  std::int64_t delta = 0;  // added to quantity_current (negative lowers it)
  StoredChange stored = StoredChange::signed_delta;
  BelowZero below_zero = BelowZero::refuse;
  // The status the batch takes at 0 and above 0; absent keeps its status. Applied only to an
  // 'active' or 'depleted' batch: a 'disposed', 'returned' or 'expired' batch keeps its status
  // whatever its quantity, so withdrawn stock never turns sellable again.
  std::optional<std::string_view> status_at_zero = std::nullopt;
  std::optional<std::string_view> status_above_zero = std::nullopt;
  std::optional<std::string_view> reference_type = std::nullopt;
  std::optional<std::string_view> reference_id = std::nullopt;
  std::optional<std::string_view> notes = std::nullopt;
  // A change that leaves the quantity as it was writes nothing (a clamped count that finds the
  // batch already empty); otherwise it is journalled like any other.
  bool skip_unchanged = false;
};

// What the change did.
struct StockChangeDone {
  std::string product_id;  // the batch's own product, which the movement names
  std::int64_t before = 0;
  std::int64_t after = 0;
  std::string status;   // the batch's status after the change
  bool written = true;  // false when skip_unchanged found nothing to change
};

// Reads the batch by id and tenant (no such batch: "Query returned no rows"), computes the new
// quantity in checked int64 (overflow: "المبلغ كبير جداً"), applies the floor, then updates
// quantity_current (absolute), status and updated_at and inserts one stock_movements row
// (before, after, the stored change). Nothing is written when it refuses. A failed write answers the
// database text; the update may then stand, so callers run it inside a transaction.
class StockWriter {
 public:
  explicit StockWriter(db::Connection& conn) : conn_(conn) {}
  // Statements are prepared on first use and reused, so a loop over many batches prepares each once.
  Result<StockChangeDone> apply(const StockChange& change);

 private:
  db::Connection& conn_;
  std::optional<db::Statement> read_;
  std::optional<db::Statement> update_;
  std::optional<db::Statement> insert_;
};

// One change with a writer of its own.
Result<StockChangeDone> apply_stock_change(db::Connection& conn, const StockChange& change);

// trade_name of the product, or its id when it cannot be read: the name every stock message shows.
std::string product_display_name(db::Connection& conn, std::string_view product_id);

}  // namespace vz::cmd
