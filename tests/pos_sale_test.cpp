// The till through invoke(): cash sessions and their history, and create_sale's batches, totals,
// payments, credit and numbers. "Today" is pinned so expiry rules do not depend on the clock.
#include <gtest/gtest.h>

#include "pos_fixture.h"

namespace vz::test {
namespace {

// Runs each test on its own database with the day pinned, the owner signed in and a session open
// with an empty drawer, all prepared in SetUp(). Most tests loop over a table of cases that share
// that database, so amounts are compared as differences around each case rather than as absolute
// values. For refusals, footprint() is taken before and after the attempt and must not change.
// Tests that need states the commands do not offer, such as another tenant's batch, write them
// with SQL first.
class PosSale : public ::testing::Test {
 protected:
  void SetUp() override {
    set_utc_today_for_tests("2026-02-15");
    app.sign_in();
    fx.open_session(0);
  }
  void TearDown() override { set_utc_today_for_tests(""); }

  // Sale rows, movements, postings and the counter: what a refused sale must leave as it found them.
  std::string footprint() {
    // Joined into one string so that a single comparison covers everything. Batch quantities are
    // not part of it; stock shows up through the movement count. Take it after a case's own setup,
    // since a new batch or customer changes it too.
    return std::to_string(fx.i64("SELECT COUNT(*) FROM sales")) + "/" +
           std::to_string(fx.i64("SELECT COUNT(*) FROM sale_items")) + "/" +
           std::to_string(fx.i64("SELECT COUNT(*) FROM stock_movements")) + "/" +
           std::to_string(fx.i64("SELECT COUNT(*) FROM account_transactions")) + "/" +
           std::to_string(fx.i64("SELECT COALESCE(SUM(current_balance), 0) FROM customers")) + "/" +
           std::to_string(fx.counter("sale_number")) + "/" + std::to_string(fx.session_col("expected_cash"));
  }

  TestApp app;
  // Holds a reference to app, so it has to be declared after it.
  PosFixture fx{app};
};

TEST_F(PosSale, UnbatchedLinesTakeEarliestExpiryFirstAndSkipWhatTheAlertsCallExpired) {
  // Inserted before the March batch, so taking stock in insertion order would give a different
  // result from taking it by expiry.
  const auto may = fx.batch({.quantity = 3, .unit_cost = 100, .expiry = "2026-05-01"});
  const auto march = fx.batch({.quantity = 2, .unit_cost = 200, .expiry = "2026-03-01"});
  const auto expired = fx.batch({.quantity = 4, .expiry = "2026-02-14"});
  // A batch expiring on the pinned day already counts as expired, just like yesterday's.
  const auto today = fx.batch({.quantity = 4, .expiry = "2026-02-15"});
  // Has no date to sort by and must come last, after every dated batch that can be sold.
  const auto undated = fx.batch({.quantity = 10, .unit_cost = 300, .expiry = std::nullopt});
  // Two unbatched lines of one product: the second continues where the first stopped.
  auto r =
      fx.sell(Json::array({PosFixture::line("prod-1", 4, 1000), PosFixture::line("prod-1", 2, 1000)}), "cash", 6000);
  ASSERT_TRUE(r.ok) << r.error_text();
  const auto& items = r.value["items"];
  // Two requested lines become four, one for each piece of a batch taken.
  ASSERT_EQ(items.size(), 4u);
  // The first line wants 4 and gets 2 from March and 2 from May. The second wants 2 and gets May's
  // last unit and 1 undated. May appears twice because the requested lines are not merged.
  const std::pair<std::string, int> want[] = {{march, 2}, {may, 2}, {may, 1}, {undated, 1}};
  // The lines were sent with cost 0, so these figures can only come from the batches.
  const std::int64_t cost[] = {200, 100, 100, 300};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i]["batch_id"], want[i].first) << i;
    EXPECT_EQ(items[i]["quantity"], want[i].second) << i;
    EXPECT_EQ(items[i]["unit_cost"], cost[i]) << i;
  }
  EXPECT_EQ(fx.qty(expired), 4);
  EXPECT_EQ(fx.qty(today), 4);
  // Taking the last unit also changes the status, not just the quantity.
  EXPECT_EQ(fx.text("SELECT status FROM batches WHERE id = '" + march + "'"), "depleted");
  // One movement for each stored line, tied to the sale by reference_id.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM stock_movements WHERE movement_type = 'sell' AND reference_id = '" +
                   r.value["id"].get<std::string>() + "'"),
            4);
  // Nothing sellable left beyond the undated batch's 9.
  auto more = fx.sell(Json::array({PosFixture::line("prod-1", 10, 1000)}), "cash", 10000);
  // The rows still hold 17 units, but 8 of them are expired, so a request for 10 meets only 9 and
  // is refused.
  EXPECT_EQ(more.error_text(), "كمية غير كافية في المخزون: Paracetamol Extra");
}

TEST_F(PosSale, ChosenBatchMustBeSellable) {
  // Gives the foreign batch below a tenant row to belong to.
  exec_sql(
      app.db(),
      "INSERT INTO tenants (id, tenant_id, name, currency_code, timezone) VALUES ('t2', 't2', 'T2', 'SDG', 'UTC')");
  const auto foreign = fx.batch({});
  // Changed afterwards because the fixture writes batches for its own tenant.
  exec_sql(app.db(), "UPDATE batches SET tenant_id = 't2' WHERE id = '" + foreign + "'");
  const auto deleted = fx.batch({});
  exec_sql(app.db(), "UPDATE batches SET deleted_at = '2026-01-01' WHERE id = '" + deleted + "'");
  struct Case {
    std::string batch;
    std::string product = "prod-1";
    std::int64_t cost = 0;
    std::string error;  // empty: sold
  };
  // All batches are created while this table is built, before the first footprint. The depleted
  // one still holds 10 units, so its status alone causes the refusal. Deleted, foreign, mismatched
  // and unknown batches share one message. The last two pass: one expires the day after the pinned
  // day, the other has no date.
  const Case cases[] = {
      {fx.batch({.status = "disposed"}), "prod-1", 0, "الدفعة محجوبة أو تالفة ولا يمكن بيعها: Paracetamol Extra"},
      {fx.batch({.status = "returned"}), "prod-1", 0, "الدفعة محجوبة أو تالفة ولا يمكن بيعها: Paracetamol Extra"},
      {fx.batch({.status = "depleted"}), "prod-1", 0, "كمية غير كافية: Paracetamol Extra"},
      {fx.batch({.status = "expired"}), "prod-1", 0, "الدفعة منتهية الصلاحية: Paracetamol Extra"},
      {fx.batch({.expiry = "2026-02-14"}), "prod-1", 0, "الدفعة منتهية الصلاحية: Paracetamol Extra"},
      {fx.batch({.expiry = "2026-02-15"}), "prod-1", 0, "الدفعة منتهية الصلاحية: Paracetamol Extra"},
      {deleted, "prod-1", 0, "الدفعة غير موجودة"},
      {foreign, "prod-1", 0, "الدفعة غير موجودة"},
      {fx.batch({.product_id = "prod-2"}), "prod-1", 0, "الدفعة غير موجودة"},
      {"no-such-batch", "prod-1", 0, "الدفعة غير موجودة"},
      {fx.batch({.unit_cost = 400, .expiry = "2026-02-16"}), "prod-1", 777, ""},
      {fx.batch({.unit_cost = 400, .expiry = std::nullopt}), "prod-1", 0, ""},
  };
  for (const auto& c : cases) {
    const std::string before = footprint();
    auto r = fx.sell(Json::array({PosFixture::line(c.product, 1, 1000, c.batch, c.cost)}), "cash", 1000);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error_text(), c.error) << c.batch;
      // Comparing the full footprint shows that the refusal came without a sale, a movement or a
      // used number.
      EXPECT_EQ(footprint(), before);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error_text();
    // Both batches cost 400, yet the stored costs are 777 and 0. Lines without a chosen batch
    // behave differently and take the batch's cost.
    EXPECT_EQ(r.value["items"][0]["unit_cost"], c.cost);  // the till's cost is kept on a chosen batch
  }
}

TEST_F(PosSale, LineChecksBeforeAnythingIsWritten) {
  // Five units let one line of 4 pass but not two: the check must add up lines that share a batch,
  // as 8 exceeds 5.
  const auto five = fx.batch({.quantity = 5});
  // Set by SQL so that only sales of prod-2 need a pharmacist's name.
  exec_sql(app.db(), "UPDATE products SET is_prescription = 1 WHERE id = 'prod-2'");
  const auto rx = fx.batch({.product_id = "prod-2", .quantity = 5});
  struct Case {
    Json items;
    Json extra;
    std::string error;
  };
  // Each row spoils one thing in an otherwise ordinary sale. A name made of blanks, the
  // non-breaking space included, counts as missing. Method names are case-sensitive, and credit is
  // not accepted as part of a split. The last row multiplies 2 by 6,000,000,000,000 to exceed the
  // largest amount allowed.
  const Case cases[] = {
      {Json::array({PosFixture::line("prod-1", 4, 100, five), PosFixture::line("prod-1", 4, 100, five)}),
       {},
       "كمية غير كافية: Paracetamol Extra"},
      {Json::array({PosFixture::line("prod-1", 0, 100, five)}), {}, "الكمية يجب أن تكون أكبر من صفر"},
      {Json::array({PosFixture::line("prod-1", 0, 100)}), {}, "الكمية يجب أن تكون أكبر من صفر"},
      {Json::array(), {}, "يجب إضافة صنف واحد على الأقل"},
      {Json::array({PosFixture::line("prod-2", 1, 100, rx)}),
       {{"pharmacistOverrideBy", " \u00a0 "}},
       "يتطلب وصفة طبية: Amoxicillin 500mg — يجب تحديد الصيدلاني المسؤول"},
      {Json::array({PosFixture::line("prod-2", 1, 100, rx)}),
       {},
       "يتطلب وصفة طبية: Amoxicillin 500mg — يجب تحديد الصيدلاني المسؤول"},
      {Json::array({PosFixture::line("prod-1", 1, 100, five)}), {{"paymentMethod", "Cash"}}, "طريقة الدفع غير صالحة"},
      {Json::array({PosFixture::line("prod-1", 1, 100, five)}),
       {{"splitPayments", Json::array({{{"payment_method", "credit"}, {"amount", 100}}})}},
       "تفاصيل الدفع المقسّم غير صالحة"},
      {Json::array({PosFixture::line("prod-1", 1, 100, five)}), {{"amountPaid", -1}}, "المبلغ لا يمكن أن يكون سالباً"},
      {Json::array({PosFixture::line("prod-1", 1, 100, five)}), {{"taxPercent", -1}}, "المبلغ لا يمكن أن يكون سالباً"},
      {Json::array({PosFixture::line("prod-1", 2, 6'000'000'000'000, five)}), {{"amountPaid", 0}}, "المبلغ كبير جداً"},
  };
  for (const auto& c : cases) {
    const std::string before = footprint();
    // Cash and 100 are only defaults here; a paymentMethod or amountPaid in the case's extra
    // replaces them.
    auto r = fx.sell(c.items, "cash", 100, c.extra);
    EXPECT_EQ(r.error_text(), c.error) << c.items.dump() << c.extra.dump();
    EXPECT_EQ(footprint(), before);
  }
  // The same prescription batch sells once a name is given, which shows that the missing name
  // caused the refusals above.
  auto ok = fx.sell(Json::array({PosFixture::line("prod-2", 1, 100, rx)}), "cash", 100,
                    {{"pharmacistOverrideBy", "  Dr. Sara "}});
  ASSERT_TRUE(ok.ok) << ok.error_text();
  // The audit entry holds the name without its surrounding spaces, and the exact JSON text is
  // compared.
  EXPECT_EQ(fx.text("SELECT changes_json FROM audit_log WHERE entity_id = '" + ok.value["id"].get<std::string>() + "'"),
            R"({"pharmacist_override_by":"Dr. Sara"})");
}

TEST_F(PosSale, TotalsAndPayments) {
  const auto stock = fx.batch({.quantity = 100, .unit_cost = 100});
  const Json two = Json::array({PosFixture::line("prod-1", 2, 5000, stock)});
  // Tax is given in hundredths of a percent and applies after the discount: 10,000 less 1,000 is
  // 9,000, 15% of that is 1,350, and the total is 10,350.
  const Json taxed = {{"discount", 1000}, {"taxPercent", 1500}};
  const auto split = [&](Json entries) {
    // Works on a copy, so one case's split does not leak into the next.
    Json e = taxed;
    e["splitPayments"] = std::move(entries);
    return e;
  };
  const auto cash = [](std::int64_t a) { return Json{{"payment_method", "cash"}, {"amount", a}}; };
  const auto bank = [](std::int64_t a) {
    return Json{{"payment_method", "bank_transfer"}, {"payment_method_id", "pm-bankak"}, {"amount", a}};
  };
  // The defaults let a refused case end at its error text, since the remaining fields are read
  // only for sales that succeed.
  struct Case {
    std::string method;
    std::int64_t paid;
    Json extra;
    std::string error;
    std::int64_t change = 0;
    std::string status = "paid";
    std::int64_t cash_in = 0, bank_in = 0;
    std::optional<std::string> name = std::nullopt;
  };
  // Cash of 20,000 gives 9,650 change, while 10,349 is one short. A transfer of 12,000 is recorded
  // as 10,350 with no change. Split parts must add up to the amount paid (6,000 + 4,000 does not)
  // and stay within the total (10,400 does not). A partial sale needs a split, and credit needs a
  // customer.
  const Case cases[] = {
      {"cash", 20000, taxed, "", 9650, "paid", 10350, 0},
      {"cash", 10349, taxed, "المبلغ المدفوع أقل من الإجمالي"},
      {"bank_transfer", 12000, Json{{"discount", 1000}, {"taxPercent", 1500}, {"paymentMethodId", "pm-bankak"}}, "", 0,
       "paid", 0, 10350, "Bankak"},
      {"bank_transfer", 10350, taxed, "يجب اختيار حساب بنكي لعمليات التحويل البنكي"},
      {"cash", 10350, split(Json::array({cash(6000), bank(4350)})), "", 0, "paid", 6000, 4350},
      {"cash", 10350, split(Json::array({cash(6000), bank(4000)})), "المبلغ المدفوع لا يطابق تفاصيل الدفع المقسّم"},
      {"cash", 10400, split(Json::array({cash(6000), bank(4400)})), "مجموع الدفعات المقسمة لا يمكن أن يتجاوز الإجمالي"},
      {"partial", 3000, taxed, "استخدم الدفع المقسّم لتسجيل مبلغ مدفوع مع البيع الآجل"},
      {"credit", 0, taxed, "يجب اختيار عميل للبيع بالآجل أو الدفع الجزئي"},
  };
  for (const auto& c : cases) {
    const std::string before = footprint();
    // Read again for each case, because the balances carry over from the sales before it.
    const std::int64_t cash0 = fx.balance("acct-main-cash"), bank0 = fx.balance("acct-main-bank");
    const std::int64_t expected0 = fx.session_col("expected_cash");
    auto r = fx.sell(two, c.method, c.paid, c.extra);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error_text(), c.error) << c.method << c.extra.dump();
      EXPECT_EQ(footprint(), before);
      continue;
    }
    ASSERT_TRUE(r.ok) << c.extra.dump() << r.error_text();
    EXPECT_EQ(r.value["subtotal"], 10000);
    EXPECT_EQ(r.value["tax_amount"], 1350);
    EXPECT_EQ(r.value["total"], 10350);
    EXPECT_EQ(r.value["change_amount"], c.change);
    EXPECT_EQ(r.value["payment_status"], c.status);
    // Null for cash, and also for a split, even when one of its parts is a bank transfer.
    EXPECT_EQ(r.value["payment_method_name"], c.name ? Json(*c.name) : Json(nullptr));
    // Adding the two comparisons gives the number of payments expected; a sale paid in one way is
    // listed as a single entry.
    EXPECT_EQ(r.value["split_payments"].size(), (c.cash_in > 0) + (c.bank_in > 0));
    EXPECT_EQ(fx.balance("acct-main-cash") - cash0, c.cash_in);
    EXPECT_EQ(fx.balance("acct-main-bank") - bank0, c.bank_in);
    EXPECT_EQ(fx.session_col("expected_cash") - expected0, c.cash_in);  // only cash reaches the drawer
  }
  // Three of the cases sell, and the refused ones must add nothing to the session's running
  // totals.
  EXPECT_EQ(fx.session_col("sales_count"), 3);
  EXPECT_EQ(fx.session_col("total_sales"), 3 * 10350);
}

TEST_F(PosSale, CreditUnderTheCustomersLimit) {
  const auto stock = fx.batch({.quantity = 100});
  struct Case {
    std::int64_t limit, balance, total;
    std::string error;
  };
  // Reaching the limit exactly is allowed: 900 + 100 is 1,000. One more is refused, and the
  // message prints hundredths as decimals, 101 as 1.01. With limit 0 the customer may not buy on
  // credit at all, and with -1 even a large debt may grow.
  const Case cases[] = {
      {1000, 900, 100, ""},
      {1000, 900, 101, "تجاوز حد الائتمان المسموح به: الرصيد 9.00 + المبلغ 1.01 > الحد 10.00"},
      {0, 0, 100, "هذا العميل نقدي فقط (لا يسمح بالائتمان)"},
      {-1, 5000, 100000, ""},
  };
  for (const auto& c : cases) {
    // Created before the footprint is taken, because the footprint includes the sum of all
    // customer balances.
    const auto customer = fx.customer(c.limit, c.balance);
    const std::string before = footprint();
    auto r =
        fx.sell(Json::array({PosFixture::line("prod-1", 1, c.total, stock)}), "credit", 0, {{"customerId", customer}});
    const std::int64_t after = fx.i64("SELECT current_balance FROM customers WHERE id = '" + customer + "'");
    if (!c.error.empty()) {
      EXPECT_EQ(r.error_text(), c.error);
      EXPECT_EQ(after, c.balance);
      EXPECT_EQ(footprint(), before);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error_text();
    EXPECT_EQ(r.value["payment_status"], "credit");
    // A pure credit sale records no payment; the whole total goes onto the customer's balance.
    EXPECT_TRUE(r.value["split_payments"].empty());
    EXPECT_EQ(after, c.balance + c.total);
  }
  // A split that leaves a remainder is partial and owes it.
  const auto customer = fx.customer(-1);
  // Unlike the bare partial sale refused in the payment cases, this one says how the 8,000 was
  // paid. The remaining 10,350 - 8,000 = 2,350 becomes debt.
  auto r = fx.sell(
      Json::array({PosFixture::line("prod-1", 1, 10350, stock)}), "partial", 8000,
      {{"customerId", customer}, {"splitPayments", Json::array({{{"payment_method", "cash"}, {"amount", 8000}}})}});
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["payment_status"], "partial");
  EXPECT_EQ(fx.i64("SELECT current_balance FROM customers WHERE id = '" + customer + "'"), 2350);
}

TEST_F(PosSale, BelowCostGuardUsesTheBatchCost) {
  // The lines send cost 0, so a guard that trusted the till's figure would let both sales through.
  const auto b930 = fx.batch({.quantity = 5, .unit_cost = 930});
  const auto b929 = fx.batch({.quantity = 5, .unit_cost = 929});
  auto refused = fx.sell(Json::array({PosFixture::line("prod-1", 1, 1000, b930, 0)}), "cash", 930, {{"discount", 70}});
  // The guard works with a net price of 929, as its message shows, so a batch cost of 930 is
  // refused.
  EXPECT_EQ(refused.error_text(),
            "صنف Paracetamol Extra سيُباع بـ 9.29 ج.س وهو أقل من سعر التكلفة (9.30 ج.س). قلل من الخصم.");
  // The same price and discount pass here because a net price equal to the cost is not below it.
  auto sold = fx.sell(Json::array({PosFixture::line("prod-1", 1, 1000, b929, 0)}), "cash", 930, {{"discount", 70}});
  EXPECT_TRUE(sold.ok) << sold.error_text();
}

TEST_F(PosSale, NumbersAreContiguousAcrossFailures) {
  const auto stock = fx.batch({.quantity = 10});
  const Json one = Json::array({PosFixture::line("prod-1", 1, 100, stock)});
  // A fresh counter stands at 0, and the sale takes the next value, padded to five digits.
  EXPECT_EQ(fx.sell(one, "cash", 100).value["sale_number"], "SAL-00001");
  // Fails inside the transaction, after its number was drawn: the number comes back.
  EXPECT_FALSE(fx.sell(one, "credit", 0).ok);
  // A gap here would mean that the failed credit sale had kept its number.
  EXPECT_EQ(fx.sell(one, "cash", 100).value["sale_number"], "SAL-00002");
  // Five digits is a minimum width: after 99999 the number grows to six digits instead of being
  // cut or starting over.
  exec_sql(app.db(), "UPDATE sequence_counters SET last_value = 99999 WHERE counter_name = 'sale_number'");
  EXPECT_EQ(fx.sell(one, "cash", 100).value["sale_number"], "SAL-100000");
  // The sale does not create a missing counter; it fails, and the stock check below shows that it
  // took nothing.
  exec_sql(app.db(), "DELETE FROM sequence_counters WHERE counter_name = 'sale_number'");
  EXPECT_EQ(fx.sell(one, "cash", 100).error_text(), "Query returned no rows");
  // Ten units less the three sales that succeeded; neither failure changed the stock.
  EXPECT_EQ(fx.qty(stock), 7);
}

TEST_F(PosSale, SessionsOpenCloseAndSellOnlyIntoTheCashiersOwn) {
  // SetUp() already opened a session for this user, so a second one is refused.
  EXPECT_EQ(fx.open(0).error_text(), "يوجد جلسة مفتوحة بالفعل لهذا المستخدم");
  const auto stock = fx.batch({.quantity = 10});
  const Json one = Json::array({PosFixture::line("prod-1", 1, 500, stock)});
  // Puts 500 in the drawer, the expected cash used when closing below.
  ASSERT_TRUE(fx.sell(one, "cash", 500).ok);
  // Another user's session of this tenant takes none of this cashier's sales.
  exec_sql(app.db(),
           "INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name) VALUES "
           "('u2', '" +
               fx.tenant() + "', '" + fx.branch() + "', 'role-cashier', 'u2', 'x', 'Second')");
  // Written by SQL because the fixture's open() always acts for user-admin.
  exec_sql(app.db(), "INSERT INTO pos_sessions (id, tenant_id, branch_id, cashier_id, account_id) VALUES ('s2', '" +
                         fx.tenant() + "', '" + fx.branch() + "', 'u2', 'acct-main-cash')");
  // Another cashier's session gets the same answer as one that does not exist, and so does the
  // cashier's own session under the wrong branch.
  EXPECT_EQ(fx.sell(one, "cash", 500, {{"sessionId", "s2"}}).error_text(), "الجلسة غير موجودة");
  EXPECT_EQ(fx.sell(one, "cash", 500, {{"branchId", "elsewhere"}}).error_text(), "الجلسة غير موجودة");

  auto closed =
      app.invoke("close_session", Json{{"tenantId", fx.tenant()}, {"sessionId", fx.session()}, {"actualCash", 485}});
  ASSERT_TRUE(closed.ok) << closed.error_text();
  EXPECT_EQ(closed.value["expected_cash"], 500);
  // Counted minus expected: 485 - 500 = -15, so a shortage is negative.
  EXPECT_EQ(closed.value["cash_difference"], -15);
  EXPECT_TRUE(closed.value["notes"].is_null());
  EXPECT_EQ(app.invoke("close_session", Json{{"tenantId", fx.tenant()}, {"sessionId", fx.session()}, {"actualCash", 1}})
                .error_text(),
            "الجلسة مغلقة بالفعل");
  // The fixture still holds the id of the closed session, so this sale is aimed at it.
  EXPECT_EQ(fx.sell(one, "cash", 500).error_text(), "الجلسة مغلقة");
  // Any "pos" user of the tenant closes any session of it.
  EXPECT_TRUE(app.invoke("close_session", Json{{"tenantId", fx.tenant()}, {"sessionId", "s2"}, {"actualCash", 0}}).ok);
  auto active = app.invoke("get_active_session",
                           Json{{"tenantId", fx.tenant()}, {"branchId", fx.branch()}, {"userId", "user-admin"}});
  // Having no open session is a successful reply with a null value, not an error.
  EXPECT_TRUE(active.ok && active.value.is_null());

  struct Case {
    std::string account;
    std::string error;
  };
  // Done once both sessions are closed; otherwise the refusal for an open session could hide the
  // one about the account. Inactive and unknown accounts get the same message.
  exec_sql(app.db(), "UPDATE accounts SET is_active = 0 WHERE id = 'acct-main-bank'");
  for (const Case& c : {Case{"acct-main-bank", "فشل فتح الجلسة: الحساب غير موجود أو غير نشط"},
                        Case{"nope", "فشل فتح الجلسة: الحساب غير موجود أو غير نشط"}})
    EXPECT_EQ(fx.open(0, c.account).error_text(), c.error);
  auto reopened = fx.open(-300);  // a negative float is stored as counted
  ASSERT_TRUE(reopened.ok) << reopened.error_text();
  // With no sales yet, the expected cash is simply the opening amount, sign included.
  EXPECT_EQ(reopened.value["expected_cash"], -300);
  app.sign_out();
  // The remembered session is closed as well, so this message shows that the sign-in check comes
  // first.
  EXPECT_EQ(fx.sell(one, "cash", 500).error_text(), "يجب تسجيل الدخول أولاً");
}

TEST_F(PosSale, HistoryBoundsCompareTheStoredText) {
  // Only SetUp()'s session exists yet, so the missing WHERE clause touches that row alone.
  exec_sql(app.db(), "UPDATE pos_sessions SET opened_at = '2025-03-01T00:00:00.000Z'");
  const std::string ins =
      "INSERT INTO pos_sessions (id, tenant_id, branch_id, cashier_id, account_id, status, opened_at) VALUES ";
  const std::string t = "'" + fx.tenant() + "', '" + fx.branch() + "', 'user-admin', 'acct-main-cash', 'closed', ";
  // Half a second past the bound used below. As text it sorts after 2025-03-01T23:59:59, because a
  // longer string follows its own prefix.
  exec_sql(app.db(), ins + "('late', " + t + "'2025-03-01T23:59:59.500Z')");
  exec_sql(app.db(), ins + "('early', " + t + "'2025-02-28T23:59:59.999Z')");
  // Two returns on one session, so the history has to add up 300 and 200 rather than report
  // either.
  exec_sql(app.db(),
           "INSERT INTO returns (id, tenant_id, branch_id, return_number, session_id, total, created_by) VALUES "
           "('r1', '" +
               fx.tenant() + "', '" + fx.branch() + "', 'RET-X1', '" + fx.session() +
               "', 300, 'user-admin'), "
               "('r2', '" +
               fx.tenant() + "', '" + fx.branch() + "', 'RET-X2', '" + fx.session() + "', 200, 'user-admin')");
  struct Case {
    Json filters;
    std::vector<std::string> ids;
  };
  // A plain date sorts before every time on that day. As dateFrom it therefore includes midnight,
  // but as dateTo it shuts out the whole day and leaves only the session from the evening before.
  // Expected ids run from newest to oldest.
  const Case cases[] = {
      {{{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-01T23:59:59"}}, {fx.session()}},
      {{{"dateFrom", ""}, {"dateTo", ""}, {"cashierId", ""}}, {"late", fx.session(), "early"}},
      {{{"dateTo", "2025-03-01"}}, {"early"}},
      {{{"cashierId", "someone-else"}}, {}},
  };
  for (const auto& c : cases) {
    Json args = {{"tenantId", fx.tenant()}, {"branchId", fx.branch()}};
    for (auto& [k, v] : c.filters.items()) args[k] = v;
    auto r = app.invoke("get_session_history", args);
    ASSERT_TRUE(r.ok) << r.error_text();
    std::vector<std::string> ids;
    for (const auto& e : r.value) ids.push_back(e["id"]);
    // Comparing the vectors checks the order as well as the set of sessions.
    EXPECT_EQ(ids, c.ids) << c.filters.dump();
  }
  auto all = app.invoke("get_session_history", Json{{"tenantId", fx.tenant()}, {"branchId", fx.branch()}});
  // Index 1 is SetUp()'s session, which lies between the late and the early one.
  EXPECT_EQ(all.value[1]["total_returns"], 500);
  EXPECT_EQ(all.value[1]["cashier_name"], "System Administrator");
  EXPECT_EQ(all.value[1]["status"], "open");
}

}  // namespace
}  // namespace vz::test
