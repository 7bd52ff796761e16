// The till under load: concurrent sales racing for the last units of a batch, and a long random walk
// of sales, voids, returns and session changes after which stock, money, debt, the drawer and the
// document numbers must all still add up.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "kept_totals_check.h"
#include "pos_fixture.h"

namespace vz::test {
namespace {

// Tests the sale commands by outcome rather than by call: whatever order things happen in, the
// stored figures must agree. The first test lets eight threads compete for five units and counts
// how each attempt ended. The second drives PosWalk, which keeps its own database, applies one
// random operation per step and then recomputes the kept figures from the underlying rows.
// Operations may be refused along the way; a refusal is acceptable as long as check() still finds
// everything in balance.
TEST(PosRace, EightCashiersSellOneOfFive) {
  TestApp app;
  PosFixture fx{app};
  app.sign_in();
  fx.open_session(0);
  // Every thread names this batch, so all eight compete for the same row instead of spreading over
  // the stock.
  const auto batch = fx.batch({.quantity = 5});
  // Atomic because the threads increment them at the same time.
  std::atomic<int> sold{0}, short_of_stock{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      auto r = fx.sell(Json::array({PosFixture::line("prod-1", 1, 100, batch)}), "cash", 100);
      if (r.ok)
        ++sold;
      else if (r.error_text() == "كمية غير كافية: Paracetamol Extra")
        ++short_of_stock;
    });
  // Joined before any result is read, and before the locals captured by reference go out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(sold, 5);
  // Counted by message, so a sale that fails for another reason, such as a database lock, leaves
  // the two counts short of eight.
  EXPECT_EQ(short_of_stock, 3);
  EXPECT_EQ(fx.qty(batch), 0);
  // The three refused sales must not use up a number.
  EXPECT_EQ(fx.counter("sale_number"), 5);
}

// Sets up stock, money and customers once, then alternates step() and check(). All choices come
// from one generator, so the seed decides the walk.
class PosWalk {
 public:
  explicit PosWalk(unsigned seed) : rng_(seed) {
    app_.sign_in();
    fx_.open_session(1000);
    fx_.fund("acct-main-cash", 50'000);
    // Each product gets one batch expiring in 2031 and one undated, so sales without a chosen
    // batch have two to draw from.
    for (const char* p : {"prod-1", "prod-2", "prod-3"})
      for (int i = 0; i < 2; ++i)
        batches_.push_back(fx_.batch({.product_id = p,
                                      .quantity = 40,
                                      .unit_cost = 100,
                                      .expiry = i ? std::optional<std::string>{} : "2031-01-01"}));
    // One customer without a limit and two with ceilings. A cart can reach 14,400 (two lines of 3
    // at 2,400), so the 3,000 ceiling soon refuses sales while the unlimited customer keeps
    // buying.
    customers_ = {fx_.customer(-1), fx_.customer(20'000), fx_.customer(3'000)};
  }

  void step() {
    // Of nine equal chances, six are sales, one a void, one a return, and one leads to a session
    // change only a quarter of the time: about 11 changes in 400 steps.
    switch (pick(9)) {
      case 0:
      case 1: sale("cash"); break;
      case 2: sale("bank_transfer"); break;
      case 3: sale("split"); break;
      case 4:
      case 5: sale("credit"); break;
      case 6: void_one(); break;
      case 7: return_one(); break;
      case 8:
        if (pick(4) == 0) cycle_session();
        break;
    }
  }

  // Changes nothing itself, so it can run after every step and the trace names the first step that
  // broke a rule.
  void check(int step_no) {
    SCOPED_TRACE("step " + std::to_string(step_no));
    for (const auto& b : batches_) {
      const std::int64_t q = fx_.qty(b);
      const std::string id = "'" + b + "'";
      // Received minus sold plus returned: 40 received, 3 sold and 1 returned leaves 38. A voided
      // sale drops out of the sum through deleted_at.
      EXPECT_EQ(q, fx_.i64("SELECT quantity_received FROM batches WHERE id = " + id) -
                       fx_.i64("SELECT COALESCE(SUM(si.quantity), 0) FROM sale_items si JOIN sales s ON s.id = "
                               "si.sale_id WHERE s.deleted_at IS NULL AND si.batch_id = " +
                               id) +
                       fx_.i64("SELECT COALESCE(SUM(quantity), 0) FROM return_items WHERE batch_id = " + id));
      EXPECT_EQ(q, fx_.i64("SELECT COALESCE(SUM(quantity_change), 0) FROM stock_movements WHERE batch_id = " + id));
      // Ordered by rowid to get the last movement inserted, even when several share a timestamp.
      EXPECT_EQ(q, fx_.i64("SELECT quantity_after FROM stock_movements WHERE batch_id = " + id +
                           " ORDER BY rowid DESC LIMIT 1"));
      EXPECT_GE(q, 0);
    }
    EXPECT_EQ(fx_.i64(kStockTotalsDrift), 0) << "kept stock totals";
    EXPECT_EQ(fx_.i64(kSalesTotalsDrift), 0) << "kept sales totals";
    for (const auto& k : kStockFigureChecks) EXPECT_EQ(fx_.i64(k.drift), 0) << k.name;
    EXPECT_EQ(fx_.i64(kProductSalesTotalsDrift), 0) << "kept sales by product";
    for (const char* a : {"acct-main-cash", "acct-main-bank"})
      EXPECT_EQ(fx_.balance(a), fx_.i64(std::string{"SELECT COALESCE(SUM(CASE direction WHEN 'in' THEN amount ELSE "
                                                    "-amount END), 0) FROM account_transactions WHERE account_id = '"} +
                                        a + "'"));
    for (const auto& c : customers_) {
      auto st = app_.invoke("get_customer_statement", Json{{"tenantId", fx_.tenant()}, {"customerId", c}});
      // ASSERT leaves check() at once, because the value of a failed reply could not be read
      // below.
      ASSERT_TRUE(st.ok) << st.error_text();
      // A customer without statement lines must owe 0.
      const std::int64_t last = st.value.empty() ? 0 : st.value.back()["running_balance"].get<std::int64_t>();
      EXPECT_EQ(fx_.i64("SELECT current_balance FROM customers WHERE id = '" + c + "'"), last);
    }
    // Counts the sessions that do not fit, closed ones included. Opening 1,000 plus 2,500 in cash
    // sales less 500 in cash refunds must give 3,000; voided sales no longer count.
    EXPECT_EQ(fx_.i64("SELECT COUNT(*) FROM pos_sessions WHERE expected_cash != opening_cash + "
                      "(SELECT COALESCE(SUM(p.amount), 0) FROM sale_payments p JOIN sales s ON s.id = p.sale_id "
                      "WHERE s.session_id = pos_sessions.id AND s.deleted_at IS NULL AND p.payment_method = 'cash') - "
                      "(SELECT COALESCE(SUM(r.total), 0) FROM returns r WHERE r.session_id = pos_sessions.id "
                      "AND r.refund_method = 'cash')"),
              0);
    for (const auto& [table, column, prefix] :
         {std::tuple{"sales", "sale_number", "SAL-"}, std::tuple{"returns", "return_number", "RET-"}}) {
      // Position 5 is the first character after the four of the prefix, so SAL-00012 becomes 12.
      const std::string n = std::string{"CAST(substr("} + column + ", 5) AS INTEGER)";
      const std::int64_t count = fx_.i64(std::string{"SELECT COUNT(*) FROM "} + table);
      // Distinct count and maximum must both equal the row count. Numbers 1, 2, 2 fail the first
      // test and 1, 2, 4 the second. Voided sales stay in the count because their numbers stay
      // used.
      EXPECT_EQ(fx_.i64("SELECT COUNT(DISTINCT " + n + ") FROM " + table), count) << table;
      EXPECT_EQ(fx_.i64("SELECT COALESCE(MAX(" + n + "), 0) FROM " + table), count) << table;
      EXPECT_EQ(
          fx_.i64(std::string{"SELECT COUNT(*) FROM "} + table + " WHERE " + column + " NOT LIKE '" + prefix + "%'"),
          0);
    }
  }

  int sales_made() const { return made_; }

 private:
  // Gives 0 to n - 1. n must be at least 1, since 0 would wrap around, so callers check for an
  // empty list first.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  Json cart() {
    Json items = Json::array();
    for (std::size_t i = 0, n = 1 + pick(2); i < n; ++i) {
      const auto& b = batches_[pick(batches_.size())];
      // Looked up because a line whose product differs from its chosen batch is refused.
      const std::string product = fx_.text("SELECT product_id FROM batches WHERE id = '" + b + "'");
      // Quantity 1 to 3, price 500 to 2,400, well above the batch cost of 100. About half the
      // lines name no batch and leave the choice to the sale.
      items.push_back(PosFixture::line(product, 1 + pick(3), 500 + 100 * pick(20),
                                       pick(2) ? std::optional<std::string>{b} : std::nullopt));
    }
    return items;
  }

  void sale(const std::string& kind) {
    Json items = cart();
    std::int64_t total = 0;
    // The carts carry no discount or tax, so this plain sum is the amount due.
    for (const auto& i : items) total += i["quantity"].get<std::int64_t>() * i["unit_price"].get<std::int64_t>();
    Reply r;
    // Overpays by 0, 100 or 200, so the drawer check also proves that change is not counted as
    // takings.
    if (kind == "cash")
      r = fx_.sell(items, "cash", total + pick(3) * 100);
    else if (kind == "bank_transfer")
      r = fx_.sell(items, "bank_transfer", total, {{"paymentMethodId", "pm-bankak"}});
    else if (kind == "split")
      r = fx_.sell(items, "cash", total,
                   {{"splitPayments", Json::array({{{"payment_method", "cash"}, {"amount", total / 2}},
                                                   {{"payment_method", "bank_transfer"},
                                                    {"payment_method_id", "pm-bankak"},
                                                    {"amount", total - total / 2}}})}});
    else
      r = fx_.sell(items, "credit", 0, {{"customerId", customers_[pick(customers_.size())]}});
    // A refused sale leaves the walk's own state alone, and the following check() shows whether it
    // left anything behind.
    if (r.ok) {
      ++made_;
      // The reply is kept rather than the cart, because voids and returns need the ids and batches
      // of the lines as sold.
      live_.push_back(r.value);
    }
  }

  void void_one() {
    if (live_.empty()) return;
    const std::size_t i = pick(live_.size());
    auto r = app_.invoke("void_sale",
                         Json{{"tenantId", fx_.tenant()}, {"saleId", live_[i]["id"]}, {"cashierId", "user-admin"}});
    // Removed only once voided; after a refusal the sale can still be drawn again.
    if (r.ok) live_.erase(live_.begin() + static_cast<long>(i));
  }

  // The sale stays in live_, so a line may be drawn again after it was returned. The reply is
  // ignored because check() judges the result either way.
  void return_one() {
    if (live_.empty()) return;
    const Json& sale = live_[pick(live_.size())];
    const Json& line = sale["items"][pick(sale["items"].size())];
    const std::int64_t q = line["quantity"].get<std::int64_t>();
    const char* refunds[] = {"cash", "bank_transfer", "none"};
    (void)app_.invoke("create_return", Json{{"tenantId", fx_.tenant()},
                                            {"branchId", fx_.branch()},
                                            {"saleId", sale["id"]},
                                            {"sessionId", fx_.session()},
                                            {"returnType", "partial"},
                                            {"refundMethod", refunds[pick(3)]},
                                            {"createdBy", "user-admin"},
                                            {"items", Json::array({{{"sale_item_id", line["id"]},
                                                                    {"product_id", line["product_id"]},
                                                                    {"batch_id", line["batch_id"]},
                                                                    {"quantity", 1 + pick(q)},
                                                                    {"unit_price", line["unit_price"]}}})}});
  }

  void cycle_session() {
    // Closes with exactly the expected cash, and before reopening, since a user may hold only one
    // open session.
    ASSERT_TRUE(app_.invoke("close_session", Json{{"tenantId", fx_.tenant()},
                                                  {"sessionId", fx_.session()},
                                                  {"actualCash", fx_.session_col("expected_cash")}})
                    .ok);
    fx_.open_session(static_cast<std::int64_t>(pick(5)) * 100);
  }

  TestApp app_;
  // Declared after app_ because it keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  PosFixture fx_{app_};
  std::mt19937 rng_;
  std::vector<std::string> batches_;
  std::vector<std::string> customers_;
  std::vector<Json> live_;
  int made_ = 0;
};

TEST(PosInvariant, FourHundredRandomStepsKeepEverythingInBalance) {
  // A new seed each run. To replay a failure, put the printed seed here and use the same
  // toolchain, as the distribution and argument order can differ between compilers.
  const unsigned seed = std::random_device{}();
  std::printf("pos invariant seed: %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  PosWalk walk{seed};
  for (int i = 1; i <= 400; ++i) {
    walk.step();
    walk.check(i);
    // Stops at the first bad step, because later checks would mostly repeat the same mismatch.
    if (::testing::Test::HasFailure()) break;
  }
  // Guards against a walk that passes because nearly everything was refused. The 240 units, at
  // about 3 a sale, allow some 80 sales even before voids and returns put stock back.
  EXPECT_GT(walk.sales_made(), 50);
}

}  // namespace
}  // namespace vz::test
