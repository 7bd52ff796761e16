// Customers through invoke(): the master record, its figures, the profile, payments received,
// the statement and the guards of the changing commands.
#include <gtest/gtest.h>

#include "partners_fixture.h"

namespace vz::test {
namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own app and
// its own records. The helpers send commands through invoke(), as a client would, while fx writes
// sales and returns and reads the tables directly; comparing the two shows whether a reply matches
// what was stored.
class Customers : public ::testing::Test {
 protected:
  // The changing commands refuse to run without a session, so each test starts signed in.
  void SetUp() override { app.sign_in(); }

  // A failure is recorded with EXPECT and the test goes on, because the ASSERT macros can only be
  // used in functions that return void.
  Json create(Json data) {
    auto r = app.invoke("create_customer", Json{{"tenantId", fx.tenant()}, {"data", std::move(data)}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value;
  }
  // Creates a customer with no credit ceiling (-1) unless extra says otherwise, and returns the
  // new id.
  std::string customer(const std::string& name, Json extra = Json::object()) {
    Json data = {{"name", name}, {"credit_limit", -1}};
    // The extra fields are written after the defaults, so {"credit_limit", 5} replaces the -1.
    for (auto& [k, v] : extra.items()) data[k] = v;
    return create(data)["id"].get<std::string>();
  }
  // Returns the whole reply without checking it, since many callers expect a refusal. The userId
  // has to name the signed-in user; another one is refused, as the Guards test shows.
  Reply pay(const std::string& customer_id, std::int64_t amount, const std::string& method = "cash",
            const std::string& account = "acct-main-cash") {
    return app.invoke("record_customer_payment",
                      Json{{"tenantId", fx.tenant()},
                           {"customerId", customer_id},
                           {"userId", "user-admin"},
                           {"data", {{"amount", amount}, {"payment_method", method}, {"account_id", account}}}});
  }
  // The bounds sit beside tenantId at the top level of the arguments. This helper expects success,
  // so tests of refused statements call invoke() themselves.
  Json statement(const std::string& customer_id, Json bounds = Json::object()) {
    Json args = {{"tenantId", fx.tenant()}, {"customerId", customer_id}};
    for (auto& [k, v] : bounds.items()) args[k] = v;
    auto r = app.invoke("get_customer_statement", args);
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value;
  }
  // Reads the stored column instead of asking a command, so it can confirm what a command left
  // behind.
  std::int64_t balance(const std::string& id) {
    return fx.i64("SELECT current_balance FROM customers WHERE id = '" + id + "'");
  }

  // The order of these two members matters: fx is built from app, and members are constructed in
  // the order of their declaration.
  TestApp app;
  PartnerFixture fx{app};
};

TEST_F(Customers, CreateValidatesNameAndCreditLimit) {
  struct Case {
    Json data;
    std::string error;  // empty: accepted
  };
  // The credit limit must be present and a whole number, so null, 2.5 and a missing field fail
  // while the arguments are read. The name is judged after blanks are taken off, including U+00A0
  // and U+3000. The last case sends the fields by position in an array instead of by name.
  const Case cases[] = {
      {{{"name", " \t\u00a0\u3000"}, {"credit_limit", 0}}, "اسم العميل مطلوب"},
      {{{"name", "A"}, {"credit_limit", nullptr}}, "invalid args `data`"},
      {{{"name", "A"}, {"credit_limit", 2.5}}, "invalid args `data`"},
      {{{"name", "A"}}, "invalid args `data`"},
      {{{"name", "  Ali  "}, {"credit_limit", -1}}, ""},
      {{{"name", "B"}, {"credit_limit", 0}}, ""},
      {{{"name", "C"}, {"credit_limit", 5000}, {"phone", ""}}, ""},
      {Json::array({"D", nullptr, "0911", nullptr, nullptr, 7, "n"}), ""},
  };
  for (const auto& c : cases) {
    auto r = app.invoke("create_customer", Json{{"tenantId", fx.tenant()}, {"data", c.data}});
    if (!c.error.empty()) {
      EXPECT_FALSE(r.ok) << c.data.dump();
      // The expected text may stand anywhere in the reply, so the argument errors need to name
      // only the argument and not the full detail.
      EXPECT_NE(r.error_text().find(c.error), std::string::npos) << r.error_text();
      continue;
    }
    ASSERT_TRUE(r.ok) << c.data.dump() << r.error_text();
    // For the array form, position 0 is the name and position 5 the credit limit; they are put
    // into an object so that both forms share the checks below.
    const Json& sent = c.data.is_array() ? Json{{"name", c.data[0]}, {"credit_limit", c.data[5]}} : c.data;
    EXPECT_EQ(r.value["name"], sent["name"]);  // stored untrimmed
    EXPECT_EQ(r.value["credit_limit"], sent["credit_limit"]);
    EXPECT_EQ(r.value["current_balance"], 0);
    EXPECT_EQ(r.value["total_purchases"], 0);
    EXPECT_TRUE(r.value["last_purchase_date"].is_null());
    EXPECT_EQ(r.value["is_active"], true);
  }
  // Four of the eight cases are accepted, and the refused ones must leave no row.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM customers"), 4);
  EXPECT_EQ(fx.text("SELECT phone FROM customers WHERE name = 'C'"), "");
  // A phone sent as empty text is stored as text, while the email that was not sent is stored as
  // NULL.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM customers WHERE name = 'C' AND phone IS NOT NULL AND email IS NULL"), 1);
  // Audited as the system, whoever is signed in.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'customer' AND action = 'create' "
                   "AND user_id = 'system'"),
            4);
  // This fifth customer comes after the counts of 4 above, which it would otherwise change. The
  // expected keys are not in alphabetical order, so the reply has to keep the order in which they
  // were written.
  auto keys = create({{"name", "E"}, {"credit_limit", 1}});
  std::vector<std::string> order;
  for (auto& [k, v] : keys.items()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"id", "name", "name_ar", "phone", "email", "address", "credit_limit",
                                             "current_balance", "total_purchases", "last_purchase_date", "is_active",
                                             "notes"}));
}

TEST_F(Customers, ListFiltersAndOrder) {
  const auto zed = customer("zed", {{"phone", "0911"}, {"email", "find@me"}});
  const auto amy = customer("Amy", {{"phone", "0922"}});
  const auto ba = customer("ba", {{"name_ar", "بشير"}});
  const auto al = customer("al", {{"name_ar", "أحمد"}, {"phone", "0933"}});
  const auto pct = customer("50% off", {{"name_ar", "أحمد"}});
  // These two sales are on credit, so ba and pct are the customers with a balance.
  fx.sale(ba, 100);
  fx.sale(pct, 100);
  ASSERT_TRUE(app.invoke("toggle_customer_active", Json{{"tenantId", fx.tenant()}, {"customerId", al}}).ok);

  struct Case {
    Json filters;
    std::vector<std::string> ids;
  };
  // NULL name_ar first (by name, byte order), then by name_ar and name.
  const std::vector<std::string> all = {amy, zed, pct, al, ba};
  // The order can be followed in the data: zed is created first but comes after Amy, and of the
  // two customers named أحمد "50% off" precedes "al", because the digit 5 sorts before a. A false
  // hasBalance does not filter at all, whereas a false isActive selects the inactive. In the last
  // case the text matches pct and al, and al drops out as inactive.
  const Case cases[] = {
      {Json::object(), all},
      {{{"search", ""}}, all},
      {{{"search", "%"}}, all},
      {{{"search", nullptr}, {"isActive", nullptr}, {"hasBalance", nullptr}}, all},
      {{{"search", "09"}}, {amy, zed, al}},
      {{{"search", "AMY"}}, {amy}},
      {{{"search", "find"}}, {}},  // email is not searched
      {{{"search", "أحمد"}}, {pct, al}},
      {{{"search", "_"}}, all},  // the wildcard is not escaped
      {{{"isActive", false}}, {al}},
      {{{"isActive", true}}, {amy, zed, pct, ba}},
      {{{"hasBalance", true}}, {pct, ba}},
      {{{"hasBalance", false}}, all},
      {{{"search", "أ"}, {"isActive", true}, {"hasBalance", true}}, {pct}},
  };
  for (const auto& c : cases) {
    Json args = {{"tenantId", fx.tenant()}};
    for (auto& [k, v] : c.filters.items()) args[k] = v;
    auto r = app.invoke("get_customers", args);
    ASSERT_TRUE(r.ok) << r.error_text();
    std::vector<std::string> got;
    for (const auto& row : r.value) got.push_back(row["id"]);
    // Comparing whole vectors checks the order as well as the selection.
    EXPECT_EQ(got, c.ids) << c.filters.dump();
  }
  // Reads need no session.
  app.sign_out();
  EXPECT_EQ(app.invoke("get_customers", Json{{"tenantId", fx.tenant()}}).value.size(), all.size());
}

TEST_F(Customers, FiguresFollowLiveSales) {
  const auto id = customer("Figures");
  // One cash and one credit sale, since the purchase figures count both kinds.
  const auto first = fx.sale(id, 1000, "2024-05-01T08:00:00.000Z", "cash");
  const auto second = fx.sale(id, 250, "2024-05-02T09:30:00.123Z");
  fx.sale_return(second, id, 100);
  // Asks again on each call, so every check sees the state after the latest change.
  auto get = [&] { return app.invoke("get_customer", Json{{"tenantId", fx.tenant()}, {"customerId", id}}).value; };
  auto c = get();
  EXPECT_EQ(c["total_purchases"], 1250);  // returns do not reduce it
  EXPECT_EQ(c["last_purchase_date"], "2024-05-02T09:30:00.123Z");
  // Of the 250 sold, 100 came back, which leaves 150 for the void.
  fx.void_sale(second, id, 150);
  c = get();
  // Voiding takes the full 250 out of the total, 1250 - 250, and the last purchase falls back to
  // the earlier sale.
  EXPECT_EQ(c["total_purchases"], 1000);
  EXPECT_EQ(c["last_purchase_date"], "2024-05-01T08:00:00.000Z");
  fx.void_sale(first, id, 0);
  c = get();
  // With no live sale left the sum is 0, but the date is null because there is no day to report.
  EXPECT_EQ(c["total_purchases"], 0);
  EXPECT_TRUE(c["last_purchase_date"].is_null());
}

TEST_F(Customers, ProfileListsTenNewest) {
  const auto id = customer("Profile");
  const auto other = customer("Other");
  // Eleven sales with totals 10 to 20 on May 1 to 11, one more than the list holds. The day is
  // padded with a zero because the dates are compared as text.
  for (int i = 0; i < 11; ++i)
    fx.sale(id, 10 + i, "2024-05-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "T10:00:00.000Z");
  // This voided sale is newer than the eleven, so it would head the list if voided sales were
  // included. The later sale of the other customer does the same for the customer filter.
  const auto voided = fx.sale(id, 999, "2024-06-01T10:00:00.000Z");
  fx.void_sale(voided, id, 999);
  fx.sale(other, 5, "2024-07-01T10:00:00.000Z");
  ASSERT_TRUE(pay(id, 3).ok);
  ASSERT_TRUE(pay(id, 4).ok);
  // The amount doubles as the day, so payments 3 and 4 move to 2024-01-03 and 2024-01-04. Without
  // distinct dates, two payments made moments apart would have no dependable order. The trick
  // needs amounts from 1 to 9.
  exec_bound(app.db(), "UPDATE customer_payments SET created_at = '2024-01-0' || amount WHERE customer_id = ?1", id);

  auto r = app.invoke("get_customer", Json{{"tenantId", fx.tenant()}, {"customerId", id}});
  ASSERT_TRUE(r.ok) << r.error_text();
  const auto& sales = r.value["recent_sales"];
  ASSERT_EQ(sales.size(), 10u);
  EXPECT_EQ(sales[0]["total"], 20);  // newest first, the oldest (10) left out
  EXPECT_EQ(sales[9]["total"], 11);
  EXPECT_EQ(sales[0]["payment_method"], "credit");
  const auto& payments = r.value["recent_payments"];
  ASSERT_EQ(payments.size(), 2u);
  // The payment of 4 carries the later date and therefore comes first.
  EXPECT_EQ(payments[0]["amount"], 4);
  EXPECT_EQ(payments[0]["account_name"], "Main Cash Register");
  EXPECT_EQ(payments[0]["created_by_name"], "System Administrator");
  EXPECT_TRUE(payments[0]["notes"].is_null());
  // Stepping back from the end gives the last key, which checks that the two lists follow the
  // customer's own fields.
  auto last = r.value.end();
  --last;
  EXPECT_EQ(last.key(), "recent_payments");

  auto fresh = app.invoke("get_customer", Json{{"tenantId", fx.tenant()}, {"customerId", other}});
  ASSERT_TRUE(fresh.ok);
  EXPECT_TRUE(fresh.value["recent_payments"].empty());
  // A real id under another tenant gets the same answer as an unknown id, so the reply does not
  // reveal that the customer exists elsewhere.
  for (const auto& [tenant, cid] : {std::pair{fx.tenant(), std::string{"nope"}}, std::pair{std::string{"other"}, id}})
    EXPECT_EQ(app.invoke("get_customer", Json{{"tenantId", tenant}, {"customerId", cid}}).error_text(),
              "العميل غير موجود");
}

TEST_F(Customers, Payments) {
  fx.add_other_tenant();
  // This account belongs to the right tenant and is merely switched off, so its case reaches the
  // activity check and not the "not found" answer.
  exec_bound(app.db(),
             "INSERT INTO accounts (id, tenant_id, branch_id, name, is_active) VALUES ('acct-off', ?1, ?2, 'Off', 0)",
             fx.tenant(), app.branch_id());
  const auto owes = customer("Owes");
  const auto zero = customer("Zero");
  fx.sale(owes, 1000);

  struct Case {
    std::string customer;
    std::int64_t amount;
    std::string method, account, error;
  };
  // The cases also fix the order of the checks: an unknown customer with amount 0 gets the amount
  // error, so the amount is checked before the customer is looked up. Amounts in the texts are
  // hundredths, so 1001 against a debt of 1000 reads 10.01 against 10.00. Customer zero shows that
  // nothing can be paid in advance.
  const Case refused[] = {
      {zero, 1, "cash", "acct-main-cash", "مبلغ الدفعة (0.01) أكبر من الرصيد المستحق (0.00)"},
      {owes, 1001, "cash", "acct-main-cash", "مبلغ الدفعة (10.01) أكبر من الرصيد المستحق (10.00)"},
      {"missing", 0, "cash", "acct-main-cash", "المبلغ يجب أن يكون أكبر من صفر"},
      {owes, -5, "cash", "acct-main-cash", "المبلغ يجب أن يكون أكبر من صفر"},
      {"missing", 1, "cash", "acct-main-cash", "العميل غير موجود"},
      {owes, 1, "cash", "acct-other", "الحساب غير موجود"},
      {owes, 1, "cash", "acct-nope", "الحساب غير موجود"},
      {owes, 1, "cash", "acct-off", "الحساب غير نشط"},
      {owes, 1, "credit", "acct-main-cash", "فشل تسجيل الدفعة: "},
  };
  for (const auto& c : refused) {
    auto r = pay(c.customer, c.amount, c.method, c.account);
    EXPECT_FALSE(r.ok);
    // Only as many characters as expected are compared, because the text for the refused payment
    // method ends in a colon with further detail after it.
    EXPECT_EQ(r.error_text().substr(0, c.error.size()), c.error) << r.error_text();
  }
  EXPECT_EQ(balance(owes), 1000);
  // Counts cannot be negative, so a sum of 0 means that both tables are empty.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM customer_payments") + fx.i64("SELECT COUNT(*) FROM account_transactions"), 0);

  auto r = pay(owes, 400, "cash", "acct-main-bank");  // the method is stored as sent
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["amount"], 400);
  EXPECT_EQ(r.value["payment_method"], "cash");
  EXPECT_EQ(r.value["account_name"], "Main Bank Account");
  EXPECT_EQ(r.value["created_by_name"], "System Administrator");
  // 1000 owed less 400 paid.
  EXPECT_EQ(balance(owes), 600);
  const std::string pid = r.value["id"];
  // The posting must point back to the payment by id, and its balances before and after must
  // differ by exactly the amount paid.
  EXPECT_EQ(fx.i64("SELECT balance_after - balance_before FROM account_transactions WHERE reference_id = '" + pid +
                   "' AND transaction_type = 'customer_payment' AND direction = 'in'"),
            400);
  EXPECT_EQ(fx.i64("SELECT current_balance FROM accounts WHERE id = 'acct-main-bank'"), 400);
  // The audit entry has the entity type customer but carries the id of the payment. It names the
  // signed-in user, unlike the creation of a customer, which is logged as system.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM audit_log WHERE action = 'payment' AND entity_type = 'customer' AND "
                   "entity_id = '" +
                   pid + "' AND user_id = 'user-admin'"),
            1);

  // An inactive customer still pays off what it owes, exactly to zero.
  ASSERT_TRUE(app.invoke("toggle_customer_active", Json{{"tenantId", fx.tenant()}, {"customerId", owes}}).ok);
  // Paying exactly what is owed is allowed; the refusal starts one unit above it.
  ASSERT_TRUE(pay(owes, 600).ok);
  EXPECT_EQ(balance(owes), 0);
  // The cash register holds just the 600, since the first 400 went to the bank account.
  EXPECT_EQ(fx.i64("SELECT current_balance FROM accounts WHERE id = 'acct-main-cash'"), 600);
}

TEST_F(Customers, PaymentRefusesAccountOverflow) {
  const auto id = customer("Big");
  fx.sale(id, 10);
  // Adding 10 gives 9223372036854775810, which is 3 above the largest int64. The customer's own
  // debt covers the payment, so the account balance is what causes the refusal.
  exec_sql(app.db(), "UPDATE accounts SET current_balance = 9223372036854775800 WHERE id = 'acct-main-cash'");
  auto r = pay(id, 10);
  EXPECT_EQ(r.error_text(), "المبلغ كبير جداً");
  // The debt and the payments table are both unchanged, so a posting that fails must take the
  // whole payment with it.
  EXPECT_EQ(balance(id), 10);
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM customer_payments"), 0);
}

// The ceiling on stored amounts: 10^13 minor units is stored, one more (or the int64 limits) is
// refused with nothing written; a credit limit may be negative (no ceiling) down to -10^13.
TEST_F(Customers, AmountCeiling) {
  // In hundredths, so 100,000,000,000.00 in the main unit.
  constexpr std::int64_t kCeiling = 10'000'000'000'000;
  // Starts from a limit of 5, which differs from all the tested values, so a refused update that
  // still wrote something would show.
  const auto id = customer("Limit", {{"credit_limit", 5}});
  auto limit = [&] { return fx.i64("SELECT credit_limit FROM customers WHERE id = '" + id + "'"); };
  struct Case {
    std::int64_t credit_limit;
    bool stored;
  };
  // The lowest int64 is written as a subtraction because the literal 9223372036854775808 does not
  // fit in a signed 64-bit type. The two accepted limits lie exactly on the ceiling, one at each
  // end.
  const Case limits[] = {
      {kCeiling + 1, false},  {9223372036854775807, false},
      {-kCeiling - 1, false}, {-9223372036854775807 - 1, false},
      {kCeiling, true},       {-kCeiling, true},
  };
  for (const auto& c : limits) {
    // The counts are taken anew in each round, since the accepted cases add rows of their own.
    const auto customers = fx.i64("SELECT COUNT(*) FROM customers");
    const auto audit = fx.i64("SELECT COUNT(*) FROM audit_log");
    const auto outbox = fx.i64("SELECT COUNT(*) FROM cloud_sync_outbox");
    const auto before = limit();
    const Json data = {{"name", "Limit"}, {"credit_limit", c.credit_limit}};
    // Both commands get the same data, so creating and updating are held to the same range.
    auto created = app.invoke("create_customer", Json{{"tenantId", fx.tenant()}, {"data", data}});
    auto updated = app.invoke("update_customer", Json{{"tenantId", fx.tenant()}, {"customerId", id}, {"data", data}});
    if (c.stored) {
      ASSERT_TRUE(created.ok) << created.error_text();
      EXPECT_EQ(created.value["credit_limit"], c.credit_limit);
      ASSERT_TRUE(updated.ok) << updated.error_text();
      EXPECT_EQ(limit(), c.credit_limit);
      continue;
    }
    EXPECT_EQ(created.error_text(), "المبلغ كبير جداً") << c.credit_limit;
    EXPECT_EQ(updated.error_text(), "المبلغ كبير جداً") << c.credit_limit;
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM customers"), customers);
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM audit_log"), audit);
    // A refused change must not leave an entry in the sync outbox either; an entry there would
    // announce a change that never happened.
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM cloud_sync_outbox"), outbox);
    EXPECT_EQ(limit(), before);
  }
  // The name is checked first, as before.
  EXPECT_EQ(app.invoke("create_customer",
                       Json{{"tenantId", fx.tenant()}, {"data", {{"name", " "}, {"credit_limit", kCeiling + 1}}}})
                .error_text(),
            "اسم العميل مطلوب");

  const auto owes = customer("Owes");
  // The debt is one above the ceiling, so the first payment below matches the debt exactly and can
  // be refused for its size alone.
  fx.sale(owes, kCeiling + 1);
  struct Payment {
    std::int64_t amount;
    std::string error;  // empty: paid
  };
  // The largest int64 exceeds both the ceiling and the debt and gets the ceiling's text, so the
  // ceiling is checked before the debt.
  const Payment payments[] = {
      {kCeiling + 1, "المبلغ كبير جداً"},
      {9223372036854775807, "المبلغ كبير جداً"},
      {0, "المبلغ يجب أن يكون أكبر من صفر"},  // the floor keeps its own text
      {kCeiling, ""},
  };
  for (const auto& p : payments) {
    const auto rows = fx.i64("SELECT COUNT(*) FROM customer_payments");
    const auto postings = fx.i64("SELECT COUNT(*) FROM account_transactions");
    const auto owed = balance(owes);
    const auto cash = fx.i64("SELECT current_balance FROM accounts WHERE id = 'acct-main-cash'");
    auto r = pay(owes, p.amount);
    if (p.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error_text();
      EXPECT_EQ(balance(owes), owed - p.amount);
      // The money has to arrive on the account in the same amount that leaves the debt.
      EXPECT_EQ(fx.i64("SELECT current_balance FROM accounts WHERE id = 'acct-main-cash'"), cash + p.amount);
      continue;
    }
    EXPECT_EQ(r.error_text(), p.error) << p.amount;
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM customer_payments"), rows);
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM account_transactions"), postings);
    EXPECT_EQ(balance(owes), owed);
    EXPECT_EQ(fx.i64("SELECT current_balance FROM accounts WHERE id = 'acct-main-cash'"), cash);
  }
  // The debt was the ceiling plus 1 and the ceiling was paid, which leaves 1.
  EXPECT_EQ(balance(owes), 1);
}

TEST_F(Customers, StatementRunningBalance) {
  const auto id = customer("Statement");
  const auto sale = fx.sale(id, 1000, "2024-05-10T09:00:00.000Z");
  ASSERT_TRUE(pay(id, 400).ok);
  // A payment is not dated by its caller, so it is moved by hand to the day between the sale and
  // the return. No filter is needed, as it is the only payment in this database.
  exec_sql(app.db(), "UPDATE customer_payments SET created_at = '2024-05-11T09:00:00.000Z'");
  fx.sale_return(sale, id, 100, "completed", "2024-05-12T09:00:00.000Z");
  // The cancelled return must not appear, which is why three rows are expected from four events.
  fx.sale_return(sale, id, 50, "cancelled", "2024-05-12T10:00:00.000Z");

  auto rows = statement(id);
  ASSERT_EQ(rows.size(), 3u);
  // The sale adds 1000, the payment takes 400 and the completed return 100, giving 1000, 600 and
  // 500.
  const std::vector<std::pair<std::string, std::int64_t>> expect = {{"sale", 1000}, {"payment", 600}, {"return", 500}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i]["row_type"], expect[i].first);
    EXPECT_EQ(rows[i]["running_balance"], expect[i].second);
  }
  EXPECT_EQ(rows[1]["description"], "دفعة");
  EXPECT_EQ(rows[1]["credit"], 400);
  // The last running balance of an unfiltered statement must equal the balance stored with the
  // customer.
  EXPECT_EQ(rows.back()["running_balance"], balance(id));

  struct Case {
    Json bounds;
    std::vector<std::int64_t> running;
  };
  // A period starts from zero and brings no earlier balance forward: from May 11 the sale is left
  // out, so the rows run 0 - 400 = -400 and then -500. A plain end date includes its whole day,
  // but the timestamp at midnight on May 11 shuts out the payment made at 09:00 that day.
  const Case cases[] = {
      {{{"dateTo", "2024-05-10"}}, {1000}},  // the whole day of the sale
      {{{"dateFrom", "2024-05-11"}}, {-400, -500}},
      {{{"dateFrom", "2024-05-11"}, {"dateTo", "2024-05-11"}}, {-400}},
      {{{"dateFrom", ""}, {"dateTo", ""}}, {1000, 600, 500}},
      {{{"dateTo", "2024-05-11T00:00:00.000Z"}}, {1000}},  // a full timestamp is taken as sent
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> got;
    for (const auto& row : statement(id, c.bounds)) got.push_back(row["running_balance"]);
    EXPECT_EQ(got, c.running) << c.bounds.dump();
  }

  // A voided sale leaves, its completed return stays.
  fx.void_sale(sale, id, 1000);
  rows = statement(id);
  ASSERT_EQ(rows.size(), 2u);
  // Without the sale the rows are 0 - 400 - 100 = -500.
  EXPECT_EQ(rows.back()["running_balance"], -500);

  // A customer with no movements gets an empty list, whereas the unknown id at the end of this
  // test is refused.
  EXPECT_TRUE(statement(customer("Empty")).empty());
  // A running balance that would leave int64 refuses the statement instead of wrapping.
  const auto huge = customer("Huge");
  // The first sale already takes the running balance to the largest int64, so adding 1 on the
  // second day is the step that cannot be stored.
  fx.sale(huge, 9223372036854775807, "2024-01-01T00:00:00.000Z", "cash");
  fx.sale(huge, 1, "2024-01-02T00:00:00.000Z", "cash");
  EXPECT_EQ(app.invoke("get_customer_statement", Json{{"tenantId", fx.tenant()}, {"customerId", huge}}).error_text(),
            "المبلغ كبير جداً");
  auto unknown = app.invoke("get_customer_statement", Json{{"tenantId", fx.tenant()}, {"customerId", "nope"}});
  EXPECT_EQ(unknown.error_text(), "العميل غير موجود");
}

TEST_F(Customers, UpdateAndToggle) {
  const auto id = customer("Old", {{"phone", "1"}, {"notes", "n"}});
  fx.sale(id, 700);
  // An update replaces the whole record. The phone and notes given at creation are not sent here,
  // so they are not kept.
  auto r = app.invoke("update_customer", Json{{"tenantId", fx.tenant()},
                                              {"customerId", id},
                                              {"data", {{"name", " New "}, {"credit_limit", 0}, {"email", "e@x"}}}});
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["name"], " New ");
  EXPECT_TRUE(r.value["phone"].is_null());  // absent fields become NULL
  EXPECT_EQ(r.value["email"], "e@x");
  EXPECT_EQ(r.value["credit_limit"], 0);       // kept as given even while the customer owes
  EXPECT_EQ(r.value["current_balance"], 700);  // never written here

  // With 5 stored, the first toggle must give true, just as it would from 0. If every non-zero
  // value counted as active, that flip would give false and the sequence would be reversed.
  exec_bound(app.db(), "UPDATE customers SET is_active = 5 WHERE id = ?1", id);
  std::vector<bool> flips;
  for (int i = 0; i < 3; ++i)
    flips.push_back(
        app.invoke("toggle_customer_active", Json{{"tenantId", fx.tenant()}, {"customerId", id}}).value["is_active"]);
  EXPECT_EQ(flips, (std::vector<bool>{true, false, true}));
  // The three toggles add nothing to the audit log, although each one writes an outbox entry, as
  // the next check shows.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM audit_log WHERE entity_id = '" + id + "'"), 2);  // create, update
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM cloud_sync_outbox WHERE payload_json LIKE '%customer_toggled%'"), 3);
}

TEST_F(Customers, Guards) {
  const auto id = customer("Guarded");
  fx.sale(id, 100);
  // The cashier can sign in but lacks the customers permission, which separates a missing right
  // from a missing session.
  fx.add_user("user-cashier", "role-cashier");
  const Json data = {{"name", "X"}, {"credit_limit", 0}};
  const Json payment = {{"amount", 1}, {"payment_method", "cash"}, {"account_id", "acct-main-cash"}};
  // Builds the four changing commands for a given tenant, so that every refusal below can be tried
  // on each of them.
  auto calls = [&](const std::string& tenant) {
    return std::vector<std::pair<std::string, Json>>{
        {"create_customer", {{"tenantId", tenant}, {"data", data}}},
        {"update_customer", {{"tenantId", tenant}, {"customerId", id}, {"data", data}}},
        {"toggle_customer_active", {{"tenantId", tenant}, {"customerId", id}}},
        {"record_customer_payment", {{"tenantId", tenant}, {"customerId", id}, {"userId", ""}, {"data", payment}}},
    };
  };
  // Taken after the setup, whose own entries would otherwise be counted as traces of a refused
  // command.
  const auto audit_before = fx.i64("SELECT COUNT(*) FROM audit_log");
  const auto outbox_before = fx.i64("SELECT COUNT(*) FROM cloud_sync_outbox");
  // Each entry gives the signed-in user, the tenant sent and the expected text. In the last two
  // the user has the permission, so the tenant alone causes the refusal.
  expect_refusals(app,
                  {
                      {"", fx.tenant(), "يجب تسجيل الدخول أولاً"},
                      {"user-cashier", fx.tenant(), "ليس لديك صلاحية: customers"},
                      {"user-admin", "other", "هوية المستأجر غير متطابقة"},
                      {"user-admin", "default-tenant", "هوية المستأجر غير متطابقة"},
                  },
                  calls);
  // Tenant and customer are valid here; the payment is refused because userId names someone other
  // than the signed-in user.
  auto mismatch =
      app.invoke("record_customer_payment",
                 Json{{"tenantId", fx.tenant()}, {"customerId", id}, {"userId", "user-cashier"}, {"data", payment}});
  EXPECT_EQ(mismatch.error_text(), "هوية المستخدم غير متطابقة");
  // A change that finds no row of this tenant writes no trace.
  for (const auto& [name, args] :
       {std::pair<std::string, Json>{"update_customer",
                                     {{"tenantId", fx.tenant()}, {"customerId", "nope"}, {"data", data}}},
        std::pair<std::string, Json>{"toggle_customer_active", {{"tenantId", fx.tenant()}, {"customerId", "nope"}}}})
    EXPECT_EQ(app.invoke(name, args).error_text(), "العميل غير موجود") << name;
  // One comparison covers all the refusals above, whether they failed on the session, the
  // permission, the tenant, the user or the missing row.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM audit_log"), audit_before);
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM cloud_sync_outbox"), outbox_before);
  EXPECT_EQ(balance(id), 100);
  // With an empty tenant the session's tenant is used.
  auto own = app.invoke("toggle_customer_active", Json{{"tenantId", ""}, {"customerId", id}});
  // This toggle succeeds and writes an outbox entry, so it has to come after the count checks.
  EXPECT_TRUE(own.ok) << own.error_text();
}

}  // namespace
}  // namespace vz::test
