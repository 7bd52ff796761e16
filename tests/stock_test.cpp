// The stock-change routine on its own: the floor, the status rules, the stored change and the
// journal, against batches written as receiving writes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "kit/stock.h"
#include "warehouse_fixture.h"

namespace vz::test {
namespace {

using cmd::BelowZero;
using cmd::StockChange;
using cmd::StoredChange;

// Checks one stock change from three sides: the StockChangeDone it returns, the batch row and the
// journal rows. Tests make a batch through fx, shape a StockChange with change(), run it, and read
// the rows back with fx. Most go through apply(), which locks the database for one change. Tests
// that need a transaction or a StockWriter hold the lock in an inner block and read with fx only
// after that block has closed.
class StockTest : public ::testing::Test {
 protected:
  // Declaration order matters: fx is built on app and product comes from fx, and members are
  // initialised from top to bottom.
  TestApp app;
  WarehouseFixture fx{app};
  std::string product = fx.product("Amoxil");

  // The lock is released on return, so the fixture can be used straight after. No transaction is
  // opened here; a test that needs a rollback has to begin its own. A failed lock comes back as an
  // error of the same Result as a refused change.
  Result<cmd::StockChangeDone> apply(StockChange c) {
    auto g = app.db().lock();
    if (!g) return fail(g.error());
    return cmd::apply_stock_change(**g, c);
  }
  // Fills in only the fields the tests share. Floor, stored form, statuses, reference and notes
  // keep the defaults of StockChange until a test sets them on the result.
  StockChange change(const std::string& batch, std::int64_t delta) {
    return StockChange{.tenant_id = fx.tenant(),
                       .batch_id = batch,
                       .branch_id = fx.branch(),
                       .user_id = "user-admin",
                       .movement_type = "adjust",
                       .delta = delta};
  }
};

TEST_F(StockTest, QuantityStatusAndStoredChange) {
  struct Case {
    const char* name;
    std::string start_status;
    std::int64_t start;
    std::int64_t delta;
    StoredChange stored;
    BelowZero floor;
    // nullopt names no status for that side of zero: the partial sale ends at 7 with nothing to
    // apply and stays active.
    std::optional<std::string_view> at_zero, above_zero;
    std::int64_t after;
    // The number expected in the journal, which need not be the delta: with StoredChange::size, 10
    // - 15 clamped at zero moves only 10, so 10 is stored, not 15 or -15.
    std::int64_t stored_change;
    std::string status;
  };
  // A named status replaces active or depleted only: 0 + 4 turns depleted into active, while the
  // last three rows keep their status. The expired one goes from 6 to 0 with "depleted" on offer
  // and still reads expired.
  const Case cases[] = {
      {"partial sale", "active", 10, -3, StoredChange::signed_delta, BelowZero::refuse, "depleted", std::nullopt, 7, -3,
       "active"},
      {"empties", "active", 10, -10, StoredChange::signed_delta, BelowZero::refuse, "depleted", std::nullopt, 0, -10,
       "depleted"},
      {"size of a lowering", "active", 10, -2, StoredChange::size, BelowZero::refuse, "returned", "active", 8, 2,
       "active"},
      {"raise keeps the plus", "active", 10, 2, StoredChange::size, BelowZero::refuse, "depleted", "active", 12, 2,
       "active"},
      {"clamped at zero", "active", 10, -15, StoredChange::size, BelowZero::clamp, "depleted", "active", 0, 10,
       "depleted"},
      {"depleted comes back", "depleted", 0, 4, StoredChange::signed_delta, BelowZero::refuse, "depleted", "active", 4,
       4, "active"},
      {"disposed stays disposed", "disposed", 0, 5, StoredChange::size, BelowZero::clamp, "depleted", "active", 5, 5,
       "disposed"},
      {"returned stays returned", "returned", 3, -1, StoredChange::signed_delta, BelowZero::refuse, "disposed",
       "active", 2, -1, "returned"},
      {"expired stays expired", "expired", 6, -6, StoredChange::signed_delta, BelowZero::refuse, "depleted", "active",
       0, -6, "expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new batch for each case, so its journal holds exactly the one row compared below.
    const auto b = fx.batch({.product_id = product, .quantity = c.start, .status = c.start_status});
    auto ch = change(b, c.delta);
    ch.stored = c.stored;
    ch.below_zero = c.floor;
    ch.status_at_zero = c.at_zero;
    ch.status_above_zero = c.above_zero;
    auto done = apply(ch);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->before, c.start);
    EXPECT_EQ(done->after, c.after);
    EXPECT_EQ(done->product_id, product);
    EXPECT_EQ(fx.qty(b), c.after);
    EXPECT_EQ(fx.status(b), c.status);
    // A journal row reads type, stored change, before, after, notes. "<null>" marks notes that
    // were never set, which is distinct from an empty text.
    EXPECT_EQ(fx.movements(b), Json::parse("[[\"adjust\"," + std::to_string(c.stored_change) + "," +
                                           std::to_string(c.start) + "," + std::to_string(c.after) + ",\"<null>\"]]"));
  }
}

TEST_F(StockTest, RefusalsWriteNothing) {
  const auto b = fx.batch({.product_id = product, .quantity = 3});
  fx.other_tenant_location();
  struct Case {
    const char* name;
    StockChange change;
    std::string error;
  };
  // 3 - 4 would leave -1. No floor is chosen here, so this also pins that the default refuses
  // rather than clamps.
  auto below = change(b, -4);
  auto foreign = change(b, -1);
  // The batch exists, but under another tenant, and the answer is the same as for an id that does
  // not exist.
  foreign.tenant_id = "t-2";
  const std::string nowhere = "no-such-batch";  // the change holds views: the id must outlive it
  auto missing = change(nowhere, 1);
  auto bad_type = change(b, -1);
  bad_type.movement_type = "shrink";  // the CHECK refuses the movement after the update ran
  const Case cases[] = {
      {"below zero", below, std::string{cmd::kStockBelowZero}},
      {"other tenant", foreign, "Query returned no rows"},
      {"no batch", missing, "Query returned no rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = apply(c.change);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_EQ(fx.qty(b), 3);
    EXPECT_EQ(fx.movements(b), Json::array());
  }
  // A refused movement fails the change; inside the caller's transaction nothing of it stays.
  {
    auto g = app.db().lock();
    ASSERT_TRUE(g);
    // Not committed, so leaving the block undoes the quantity update that ran before the CHECK
    // failed. Being declared after g, it is destroyed first, while the lock is still held.
    auto tx = db::Transaction::begin(**g);
    ASSERT_TRUE(tx);
    auto done = cmd::apply_stock_change(**g, bad_type);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find("CHECK constraint failed"), std::string::npos) << done.error();
  }
  EXPECT_EQ(fx.qty(b), 3);
  EXPECT_EQ(fx.movements(b), Json::array());
}

TEST_F(StockTest, OverflowIsRefusedWithTheAmountText) {
  // One below the largest int64: adding 5 would pass the limit by 4, so the sum has to be checked
  // before it is formed.
  const auto b = fx.batch({.product_id = product, .quantity = std::numeric_limits<std::int64_t>::max() - 1});
  auto done = apply(change(b, 5));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "المبلغ كبير جداً");
  EXPECT_EQ(fx.movements(b), Json::array());
}

TEST_F(StockTest, AnUnchangedQuantityCanBeSkipped) {
  const auto empty = fx.batch({.product_id = product, .quantity = 0, .status = "disposed"});
  // 0 - 3 clamped at zero is 0 again, so before and after are equal and skip_unchanged applies.
  auto ch = change(empty, -3);
  ch.below_zero = BelowZero::clamp;
  ch.skip_unchanged = true;
  ch.status_at_zero = "depleted";
  auto done = apply(ch);
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(done->written);
  EXPECT_EQ(fx.movements(empty), Json::array());
  ch.skip_unchanged = false;  // without the flag the same change is journalled
  ASSERT_TRUE(apply(ch));
  EXPECT_EQ(fx.movements(empty), Json::parse(R"([["adjust",0,0,0,"<null>"]])"));
  // The journalled change landed on zero with "depleted" named, yet disposed is kept.
  EXPECT_EQ(fx.status(empty), "disposed");
}

TEST_F(StockTest, OneWriterChainsChangesAndKeepsTheCallersFields) {
  const auto b1 = fx.batch({.product_id = product, .quantity = 6});
  const auto b2 = fx.batch({.product_id = product, .quantity = 2});
  {
    auto g = app.db().lock();
    ASSERT_TRUE(g);
    cmd::StockWriter writer{**g};
    // b1 goes 6 to 2 and later 2 to 0, with b2 in between. The third change must start from the 2
    // the first one stored, and nothing of b2 may carry over.
    for (const auto& [batch, delta] : {std::pair{b1, -4}, std::pair{b2, -2}, std::pair{b1, -2}}) {
      auto ch = change(batch, delta);
      ch.movement_type = "supplier_return";
      ch.stored = StoredChange::size;
      ch.status_at_zero = "returned";
      ch.status_above_zero = "active";
      ch.reference_type = "supplier_return";
      ch.reference_id = "ret-1";
      ch.notes = "";
      // Not the branch the fixture uses, so the count below shows that the journal takes the
      // branch from the change.
      ch.branch_id = "booked-here";
      ASSERT_TRUE(writer.apply(ch));
    }
  }
  EXPECT_EQ(fx.movements(b1), Json::parse(R"([["supplier_return",4,6,2,""],["supplier_return",2,2,0,""]])"));
  EXPECT_EQ(fx.status(b1), "returned");
  EXPECT_EQ(fx.status(b2), "returned");
  EXPECT_EQ(fx.count("stock_movements WHERE reference_id = 'ret-1' AND reference_type = 'supplier_return' AND "
                     "branch_id = 'booked-here' AND created_by = 'user-admin' AND updated_at = ''"),
            3);
}

}  // namespace
}  // namespace vz::test
