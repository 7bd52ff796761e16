// Voids, returns and invoice sales through invoke(): what each reverses or refunds, from which
// account, and what it refuses with nothing changed.
#include <gtest/gtest.h>

#include <functional>

#include "pos_fixture.h"

namespace vz::test {
namespace {

// The fixture signs in, opens a session with no cash and stocks one batch of 5 units costing 100;
// the tests then sell from that batch and undo, return or invoice the sale through the app's
// commands. Money is in minor units, so 8000 reads as 80.00 in the messages. A refusal is proved
// by taking a state() string after the set-up and just before the call, then comparing it with one
// taken after the call. Stock, balances and session totals carry over between the cases of one
// test, so the loops compare differences or put back what they used.
class PosAfterSale : public ::testing::Test {
 protected:
  void SetUp() override {
    // The date is pinned to the day the test starts, so today cannot move on between a sale and
    // its void, which is refused for a sale of an earlier day.
    set_utc_today_for_tests(utc_today_real());
    app.sign_in();
    fx.open_session(0);
    stock = fx.batch({.quantity = 5, .unit_cost = 100});
  }
  // The override is not part of the fixture object, so it has to be cleared here or the next test
  // in the process would start with it.
  void TearDown() override { set_utc_today_for_tests(""); }
  static std::string utc_today_real() {
    // The override goes first; otherwise utc_today() would hand back a pinned date instead of the
    // clock's.
    set_utc_today_for_tests("");
    return utc_today();
  }

  Json sold(Json items, const std::string& method, std::int64_t paid, Json extra = Json::object()) {
    auto r = fx.sell(std::move(items), method, paid, std::move(extra));
    // EXPECT, not ASSERT, because ASSERT can only be used in a function returning void. A failed
    // sale is therefore recorded here, but the test carries on with whatever the reply holds.
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value;
  }
  Reply void_sale(const Json& sale) {
    return app.invoke("void_sale",
                      Json{{"tenantId", fx.tenant()}, {"saleId", sale["id"]}, {"cashierId", "user-admin"}});
  }
  Reply give_back(const Json& sale, Json lines, const std::string& refund = "cash", Json extra = Json::object()) {
    Json args = {{"tenantId", fx.tenant()},   {"branchId", fx.branch()},  {"saleId", sale["id"]},
                 {"sessionId", fx.session()}, {"returnType", "partial"},  {"refundMethod", refund},
                 {"items", std::move(lines)}, {"createdBy", "user-admin"}};
    // Extras are written last, so a key that is already in the defaults is replaced rather than
    // duplicated.
    for (auto& [k, v] : extra.items()) args[k] = v;
    return app.invoke("create_return", args);
  }
  // Copies the ids from the sale's own line, since a return line must match the sold line
  // including its batch. Without a price it asks for the price that was sold at; passing one lets
  // a test ask for more, or for a negative amount.
  static Json back(const Json& sale, std::size_t line, std::int64_t qty, std::optional<std::int64_t> price = {}) {
    const Json& it = sale["items"][line];
    return {{"sale_item_id", it["id"]},
            {"product_id", it["product_id"]},
            {"batch_id", it["batch_id"]},
            {"quantity", qty},
            {"unit_price", price.value_or(it["unit_price"].get<std::int64_t>())}};
  }
  // One string holding the stock, both accounts, the session figures, the row counts and the
  // return counter, so a single comparison catches a partial write in any of them. The counter is
  // included to show that a refused return uses up no number. Customer debts are not in it and
  // have to be checked separately.
  std::string state() {
    return std::to_string(fx.qty(stock)) + "/" + std::to_string(fx.balance("acct-main-cash")) + "/" +
           std::to_string(fx.balance("acct-main-bank")) + "/" + std::to_string(fx.session_col("expected_cash")) + "/" +
           std::to_string(fx.session_col("total_sales")) + "/" + std::to_string(fx.session_col("sales_count")) + "/" +
           std::to_string(fx.i64("SELECT COUNT(*) FROM account_transactions")) + "/" +
           std::to_string(fx.i64("SELECT COUNT(*) FROM sales WHERE deleted_at IS NULL")) + "/" +
           std::to_string(fx.counter("return_number"));
  }

  // The order matters: members are built top down and fx is initialised from app, so app must come
  // first; it is also destroyed last.
  TestApp app;
  PosFixture fx{app};
  std::string stock;
};

TEST_F(PosAfterSale, VoidOfASplitSaleReversesItsOwnPostings) {
  // The two parts add up to the sale exactly: 6000 + 4350 = 10350 = 5 x 2070. Selling all 5 units
  // also empties the batch, which the void has to reactivate.
  const auto split =
      Json::array({{{"payment_method", "cash"}, {"amount", 6000}},
                   {{"payment_method", "bank_transfer"}, {"payment_method_id", "pm-bankak"}, {"amount", 4350}}});
  const Json sale =
      sold(Json::array({PosFixture::line("prod-1", 5, 2070, stock)}), "cash", 10350, {{"splitPayments", split}});
  ASSERT_EQ(fx.text("SELECT status FROM batches WHERE id = '" + stock + "'"), "depleted");
  // Remapping the bank method afterwards must not drain the other account.
  exec_sql(app.db(), "UPDATE payment_methods SET account_id = 'acct-main-cash' WHERE id = 'pm-bankak'");
  auto r = void_sale(sale);
  ASSERT_TRUE(r.ok) << r.error_text();
  // If the void looked up the method's account again, it would take both parts from cash, leaving
  // -4350 there and 4350 in the bank. Zero in both shows that it follows the postings made at the
  // time of sale.
  EXPECT_EQ(fx.balance("acct-main-cash"), 0);
  EXPECT_EQ(fx.balance("acct-main-bank"), 0);
  EXPECT_EQ(fx.session_col("total_sales"), 0);
  EXPECT_EQ(fx.session_col("sales_count"), 0);
  EXPECT_EQ(fx.session_col("expected_cash"), 0);
  EXPECT_EQ(fx.qty(stock), 5);
  EXPECT_EQ(fx.text("SELECT status FROM batches WHERE id = '" + stock + "'"), "active");
  // One reversing row for each original posting, in the same order and with positive amounts: the
  // type tells the direction, not the sign. The subquery fixes the order in which group_concat
  // sees the rows.
  EXPECT_EQ(fx.text("SELECT group_concat(amount) FROM (SELECT amount FROM account_transactions WHERE "
                    "transaction_type = 'sale_void' ORDER BY rowid)"),
            "6000,4350");
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM cloud_sync_deletions WHERE table_name = 'pos_sales'"), 1);
  // A voided sale is gone for later calls, so a second void cannot reverse the money twice.
  EXPECT_EQ(void_sale(sale).error_text(), "عملية البيع غير موجودة");
  EXPECT_EQ(app.invoke("get_sale_by_number", Json{{"tenantId", fx.tenant()}, {"saleNumber", sale["sale_number"]}})
                .error_text(),
            "الفاتورة غير موجودة");
}

TEST_F(PosAfterSale, VoidRefusesWithNothingChanged) {
  const Json one = Json::array({PosFixture::line("prod-1", 1, 8000, stock)});
  struct Case {
    // A function rather than a ready sale, so each case sells only when its turn comes and not
    // while the array is being built.
    std::function<Json()> setup;
    std::string error;
  };
  const Case cases[] = {
      {[&] {
         Json s = sold(one, "cash", 8000);
         exec_sql(app.db(), "UPDATE sales SET created_at = '2000-01-01T23:59:00.000Z' WHERE id = '" +
                                s["id"].get<std::string>() + "'");
         return s;
       },
       "لا يمكن إلغاء عملية بيع من يوم سابق"},
      {[&] {
         Json s = sold(one, "cash", 8000);
         exec_sql(app.db(), "UPDATE account_transactions SET balance_after = 0");  // not looked at
         // The drawer now holds 5000 against a refund of 8000. The line above zeroes the running
         // balances in the history, so the 50.00 in the message can only come from the account
         // row.
         exec_sql(app.db(), "UPDATE accounts SET current_balance = 5000 WHERE id = 'acct-main-cash'");
         return s;
       },
       "صندوق النقدية يحتوي على 50.00 ج.س فقط. لا يمكن إعادة 80.00 ج.س."},
      {[&] {
         // The drawer goes from 5000 to 13000 with the sale and back to 5000 with the return. That
         // is too little to refund 8000, yet the message is about the return, so that check comes
         // before the drawer check.
         Json s = sold(one, "cash", 8000);
         EXPECT_TRUE(give_back(s, Json::array({back(s, 0, 1)})).ok);
         return s;
       },
       "لا يمكن إلغاء عملية بيع عليها مرتجعات"},
      {[&] {
         // This sale brings the drawer to 13000, enough for the refund, which leaves the closed
         // session as the only ground for refusal.
         Json s = sold(one, "cash", 8000);
         exec_sql(app.db(), "UPDATE pos_sessions SET status = 'closed' WHERE id = '" + fx.session() + "'");
         return s;
       },
       "لا يمكن إلغاء بيع بعد إغلاق الجلسة"},
  };
  for (const auto& c : cases) {
    const Json sale = c.setup();
    // Taken after setup, so the sale, the edits and any return made there do not count as changes
    // by the void.
    const std::string before = state();
    EXPECT_EQ(void_sale(sale).error_text(), c.error);
    EXPECT_EQ(state(), before);
    // Reopened after each case, so the closed session of one case cannot reach the next, wherever
    // it stands in the list.
    exec_sql(app.db(), "UPDATE pos_sessions SET status = 'open' WHERE id = '" + fx.session() + "'");
  }
}

TEST_F(PosAfterSale, VoidOfCreditAndInvoiceSalesAndAFailingAudit) {
  // -1 gives a customer who may owe money; 0, used further down, gives one who may only pay in
  // full.
  const auto customer = fx.customer(-1);
  const Json credit =
      sold(Json::array({PosFixture::line("prod-1", 1, 2000, stock)}), "credit", 0, {{"customerId", customer}});
  // 600 of the 1000 is paid into the bank account named in the call and the other 400 becomes
  // debt.
  auto invoice =
      app.invoke("create_invoice_sale", Json{{"tenantId", fx.tenant()},
                                             {"branchId", fx.branch()},
                                             {"cashierId", "user-admin"},
                                             {"customerId", customer},
                                             {"paymentMethod", "cash"},
                                             {"amountPaid", 600},
                                             {"accountId", "acct-main-bank"},
                                             {"discount", 0},
                                             {"taxAmount", 0},
                                             {"items", Json::array({PosFixture::line("prod-1", 1, 1000, stock)})}});
  ASSERT_TRUE(invoice.ok) << invoice.error_text();
  // 2000 from the credit sale plus 1000 - 600 = 400 from the invoice.
  EXPECT_EQ(fx.i64("SELECT current_balance FROM customers WHERE id = '" + customer + "'"), 2400);
  // Created only after both sales, so the voids are the calls that meet the failing insert.
  exec_sql(app.db(), "CREATE TRIGGER no_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit off'); END");
  ASSERT_TRUE(void_sale(credit).ok);
  ASSERT_TRUE(void_sale(invoice.value).ok);  // logged, not fatal; the refresh and deletion still follow
  EXPECT_EQ(fx.i64("SELECT current_balance FROM customers WHERE id = '" + customer + "'"), 0);
  EXPECT_EQ(fx.balance("acct-main-bank"), 0);
  EXPECT_EQ(fx.qty(stock), 5);
  EXPECT_EQ(fx.session_col("sales_count"), 0);
  // One deletion record per void, written even though the audit insert before it failed.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM cloud_sync_deletions"), 2);
}

// The audit entry of a void holds the reason text itself, as typed, and nothing without a reason.
TEST_F(PosAfterSale, TheVoidsAuditEntryIsItsReason) {
  for (const std::optional<std::string>& reason :
       {std::optional<std::string>{"الزبون غيّر رأيه \"سريعاً\""}, std::optional<std::string>{}}) {
    const Json sale = sold(Json::array({PosFixture::line("prod-1", 1, 1000, stock)}), "cash", 1000);
    Json args{{"tenantId", fx.tenant()}, {"saleId", sale["id"]}, {"cashierId", "user-admin"}};
    // Without a reason the key is left out altogether instead of being sent as null.
    if (reason) args["voidReason"] = *reason;
    const auto r = app.invoke("void_sale", args);
    ASSERT_TRUE(r.ok) << r.error_text();
    const std::string id = sale["id"].get<std::string>();
    // COALESCE makes a NULL column visible as a marker, which tells it apart from an empty text.
    // The quotes in the first reason matter: had the text been encoded as JSON, they would come
    // back with backslashes and the comparison would fail.
    EXPECT_EQ(fx.text("SELECT COALESCE(changes_json, '<none>') FROM audit_log WHERE entity_type = 'sale' AND "
                      "action = 'void' AND entity_id = '" +
                      id + "'"),
              reason.value_or("<none>"));
  }
}

TEST_F(PosAfterSale, ReturnsGiveBackAtMostWhatIsLeft) {
  const Json sale = sold(Json::array({PosFixture::line("prod-1", 5, 1000, stock)}), "cash", 5000);
  auto first = give_back(sale, Json::array({back(sale, 0, 2)}));
  ASSERT_TRUE(first.ok) << first.error_text();
  EXPECT_EQ(first.value["return_number"], "RET-00001");
  EXPECT_EQ(first.value["total"], 2000);
  EXPECT_EQ(fx.qty(stock), 2);
  EXPECT_EQ(fx.text("SELECT status FROM batches WHERE id = '" + stock + "'"), "active");
  // 5000 from the sale less the 2000 refunded.
  EXPECT_EQ(fx.session_col("expected_cash"), 3000);

  // Keeps the right sale item id but names another batch, so the id alone is not enough to find
  // the line.
  Json foreign_line = back(sale, 0, 1);
  foreign_line["batch_id"] = fx.batch({});
  struct Case {
    Json lines;
    std::string error;
  };
  // After the first return 3 of the 5 units are left, so 4 is refused. In the second case the
  // first line takes 2 of those 3 and only 1 is left for the next, so lines of one request count
  // against each other; the line that did fit is undone with the rest.
  const Case cases[] = {
      {Json::array({back(sale, 0, 4)}), "الكمية المرتجعة (4) أكبر من المتاح (3)"},
      {Json::array({back(sale, 0, 2), back(sale, 0, 2)}), "الكمية المرتجعة (2) أكبر من المتاح (1)"},
      {Json::array({foreign_line}), "صنف البيع غير موجود"},
      {Json::array({back(sale, 0, 0)}), "الكمية يجب أن تكون أكبر من صفر"},
      {Json::array({back(sale, 0, 1, -1)}), "المبلغ لا يمكن أن يكون سالباً"},
      {Json::array(), "يجب إضافة صنف واحد على الأقل للمرتجع"},
  };
  for (const auto& c : cases) {
    const std::string before = state();
    EXPECT_EQ(give_back(sale, c.lines).error_text(), c.error) << c.lines.dump();
    EXPECT_EQ(state(), before);
  }
  // The price is capped at the sale's; a short drawer refuses the whole return.
  exec_sql(app.db(), "UPDATE accounts SET current_balance = 2999 WHERE id = 'acct-main-cash'");
  const std::string before = state();
  // Asked at 99999 each, but counted at the sale's 1000: the message needs 30.00, not 2999.97. The
  // drawer is one unit short at 2999, and with exactly 3000 the same request passes and empties
  // it.
  EXPECT_EQ(give_back(sale, Json::array({back(sale, 0, 3, 99999)})).error_text(),
            "صندوق النقدية يحتوي على 29.99 ج.س فقط. لا يمكن إعادة 30.00 ج.س.");
  EXPECT_EQ(state(), before);
  exec_sql(app.db(), "UPDATE accounts SET current_balance = 3000 WHERE id = 'acct-main-cash'");
  auto rest = give_back(sale, Json::array({back(sale, 0, 3, 99999)}));
  ASSERT_TRUE(rest.ok) << rest.error_text();
  EXPECT_EQ(rest.value["total"], 3000);
  EXPECT_EQ(fx.balance("acct-main-cash"), 0);
  // A voided sale takes no return.
  const Json other = sold(Json::array({PosFixture::line("prod-1", 1, 100, stock)}), "cash", 100);
  ASSERT_TRUE(void_sale(other).ok);
  EXPECT_EQ(give_back(other, Json::array({back(other, 0, 1)})).error_text(), "الفاتورة غير موجودة");
}

TEST_F(PosAfterSale, ReturnOfACreditSaleMovesOnlyTheDebt) {
  const auto customer = fx.customer(-1);
  const Json sale =
      sold(Json::array({PosFixture::line("prod-1", 2, 1500, stock)}), "credit", 0, {{"customerId", customer}});
  // Set by hand to show that a return adds the unit to the stock without bringing a disposed batch
  // back to active, unlike a depleted one.
  exec_sql(app.db(), "UPDATE batches SET status = 'disposed' WHERE id = '" + stock + "'");
  auto r = give_back(sale, Json::array({back(sale, 0, 1)}), "cash");
  ASSERT_TRUE(r.ok) << r.error_text();
  // Cash was asked for, but nothing had been paid, so the reply reports no refund method and the
  // debt falls from 3000 to 1500 instead.
  EXPECT_EQ(r.value["refund_method"], "none");
  EXPECT_EQ(fx.i64("SELECT current_balance FROM customers WHERE id = '" + customer + "'"), 1500);
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM account_transactions"), 0);
  EXPECT_EQ(fx.session_col("expected_cash"), 0);
  // The session still counts the value of the return, although its expected cash does not move.
  EXPECT_EQ(fx.session_col("total_returns"), 1500);
  EXPECT_EQ(fx.text("SELECT status FROM batches WHERE id = '" + stock + "'"), "disposed");
  EXPECT_EQ(fx.qty(stock), 4);
  auto listed = app.invoke("get_session_returns", Json{{"tenantId", fx.tenant()}, {"sessionId", fx.session()}});
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["sale_number"], sale["sale_number"]);
}

// Reuses the set-up and state() of the base; its TEST_F cases stay with the base and are not run
// again for this class.
class InvoiceSales : public PosAfterSale {
 protected:
  // The default invoice is 2 x 5000 = 10000, paid into the bank account. Extras replace defaults,
  // which is how a case swaps the account or the items.
  Reply invoice(const std::string& method, std::int64_t paid, Json extra = Json::object()) {
    Json args = {{"tenantId", fx.tenant()},
                 {"branchId", fx.branch()},
                 {"cashierId", "user-admin"},
                 {"paymentMethod", method},
                 {"amountPaid", paid},
                 {"accountId", "acct-main-bank"},
                 {"discount", 0},
                 {"taxAmount", 0},
                 {"items", Json::array({PosFixture::line("prod-1", 2, 5000, stock, 70)})}};
    for (auto& [k, v] : extra.items()) args[k] = v;
    return app.invoke("create_invoice_sale", args);
  }
};

TEST_F(InvoiceSales, PaymentsCreditAndRefusals) {
  const auto open = fx.customer(-1);
  const auto cash_only = fx.customer(0);
  struct Case {
    std::string method;
    std::int64_t paid;
    Json extra;
    // Empty means that the sale must succeed; otherwise the fields after it are not looked at.
    std::string error;
    std::string status = "";
    std::int64_t change = 0, posted = 0, owed = 0;
  };
  // Only cash gives change: 12000 in cash returns 2000, while 12000 as partial or 15000 by bank
  // transfer posts 10000 and reports none. The cash-only customer is refused credit even with the
  // full 10000 offered. In the last case the discount leaves 10000 - 20000 = -10000 over 2 units,
  // hence -50.00 each, set against the batch's cost of 100. An extra of {} is a null Json, whose
  // items() loop runs zero times.
  const Case cases[] = {
      {"cash", 12000, {}, "", "paid", 2000, 10000, 0},
      {"cash", 6000, {}, "العميل مطلوب للدفع بالائتمان أو الدفع الجزئي"},
      {"cash", 6000, {{"customerId", open}}, "", "partial", 0, 6000, 4000},
      {"partial", 12000, {{"customerId", open}}, "", "paid", 0, 10000, 0},
      {"credit", 0, {{"customerId", open}}, "", "credit", 0, 0, 10000},
      {"credit", 10000, {{"customerId", cash_only}}, "هذا العميل نقدي فقط (لا يسمح بالائتمان)"},
      {"bank_transfer", 15000, {}, "", "paid", 0, 10000, 0},
      {"cheque", 10000, {}, "طريقة الدفع غير صالحة"},
      {"cash", 10000, {{"accountId", "nope"}}, "الحساب غير موجود أو غير نشط"},
      {"cash", 10000, {{"items", Json::array({PosFixture::line("prod-1", 1, 100)})}}, "الدفعة غير موجودة"},
      {"cash", 10000, {{"taxAmount", -1}}, "المبلغ لا يمكن أن يكون سالباً"},
      {"cash",
       0,
       {{"discount", 20000}},
       "صنف Paracetamol Extra سيُباع بـ -50.00 ج.س وهو أقل من سعر التكلفة (1.00 ج.س). قلل من الخصم."},
  };
  for (const auto& c : cases) {
    const std::string before = state();
    // Balance and debt pile up from case to case, so each case is judged by the difference it
    // makes.
    const std::int64_t bank0 = fx.balance("acct-main-bank");
    const std::int64_t owed0 = fx.i64("SELECT current_balance FROM customers WHERE id = '" + open + "'");
    auto r = invoice(c.method, c.paid, c.extra);
    if (!c.error.empty()) {
      EXPECT_EQ(r.error_text(), c.error) << c.method;
      EXPECT_EQ(state(), before);
      // Holds only while a refused sale takes no number: the counter must equal the number of
      // sales stored.
      EXPECT_EQ(fx.counter("sale_number"), fx.i64("SELECT COUNT(*) FROM sales"));
      continue;
    }
    ASSERT_TRUE(r.ok) << c.method << c.paid << r.error_text();
    EXPECT_EQ(r.value["sale_type"], "invoice");
    // The fixture's session is open, but an invoice is not tied to it.
    EXPECT_TRUE(r.value["session_id"].is_null());
    EXPECT_EQ(r.value["payment_status"], c.status) << c.method << c.paid;
    EXPECT_EQ(r.value["change_amount"], c.change);
    EXPECT_TRUE(r.value["split_payments"].empty());
    EXPECT_EQ(fx.balance("acct-main-bank") - bank0, c.posted) << c.method << c.paid;
    EXPECT_EQ(fx.i64("SELECT current_balance FROM customers WHERE id = '" + open + "'") - owed0, c.owed);
    // Put the stock back for the next case.
    exec_sql(app.db(), "UPDATE batches SET quantity_current = 5, status = 'active' WHERE id = '" + stock + "'");
  }
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'sale'"), 0);
  auto listed = app.invoke("get_invoice_sales",
                           Json{{"tenantId", fx.tenant()}, {"branchId", fx.branch()}, {"paymentStatus", "partial"}});
  ASSERT_TRUE(listed.ok) << listed.error_text();
  ASSERT_EQ(listed.value.size(), 1u);
  // Only the 6000 payment left a partial invoice: 10000 - 6000.
  EXPECT_EQ(listed.value[0]["balance_due"], 4000);
  // Counts lines, not units; the one line holds 2 units.
  EXPECT_EQ(listed.value[0]["items_count"], 1);
  EXPECT_EQ(listed.value[0]["customer_name"], fx.text("SELECT name FROM customers WHERE id = '" + open + "'"));
}

}  // namespace
}  // namespace vz::test
