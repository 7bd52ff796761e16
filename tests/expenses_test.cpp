// Expenses, their categories, list, summary and templates, through invoke() as the seeded owner.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "test_app.h"

namespace vz::test {
namespace {

// Drives the expense commands by name through a test app and checks both the reply and the rows
// left in the database. SetUp signs in and caches the ids and the date that the helpers put into
// each payload, so the helpers depend on it having run. A test usually opens an account, records
// expenses against it, then compares the stored balance, the ledger lines and the row counts.
// Refusals are checked by counting rows before and after, so a half-finished write would show.
// States such as a planted balance or a soft-deleted category are set with direct SQL.
class ExpensesTest : public ::testing::Test {
 protected:
  // The date comes from SQLite, whose date('now') is in UTC, so it agrees with the month
  // boundaries the summary test computes the same way, whatever the local time zone.
  void SetUp() override {
    app.sign_in();
    t = app.tenant_id();
    b = app.branch_id();
    today = query_text(app.db(), "SELECT date('now')");
  }

  // Opening an account with money also writes an opening_balance ledger line, so row counts meant
  // as a baseline must be taken after this call. A refusal is recorded as a test failure and gives
  // an empty id, and the test carries on.
  std::string account(std::int64_t opening, const std::string& name = "Box") {
    auto r = app.invoke("create_account",
                        Json{{"tenantId", t},
                             {"branchId", b},
                             {"userId", "user-admin"},
                             {"data", {{"name", name}, {"account_type", "cash"}, {"opening_balance", opening}}}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.ok ? r.value["id"].get<std::string>() : "";
  }
  // The extra keys are merged last and overwrite the defaults. For example data(10, acc,
  // {{"amount", 0}}) sends an amount of 0, not 10.
  Json data(std::int64_t amount, const std::string& account_id, Json extra = Json::object()) {
    Json d{{"description", "Rent"},
           {"amount", amount},
           {"payment_method", "cash"},
           {"account_id", account_id},
           {"expense_date", today}};
    d.update(extra);
    return d;
  }
  // Returns the raw reply without judging it, so refusals can be examined; created() is the
  // variant for steps that must succeed.
  Reply create(Json d) {
    return app.invoke("create_expense",
                      Json{{"tenantId", t}, {"branchId", b}, {"userId", "user-admin"}, {"data", std::move(d)}});
  }
  // For setup steps: a refusal fails the test with the command's own error text, and the empty id
  // then matches no expense in later calls.
  std::string created(Json d) {
    auto r = create(std::move(d));
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.ok ? r.value["id"].get<std::string>() : "";
  }
  // The callers pass a full payload from data(), not just the changed fields, so an update here
  // also resends the description, date and account.
  Reply update(const std::string& id, Json d) {
    return app.invoke("update_expense",
                      Json{{"tenantId", t}, {"expenseId", id}, {"userId", "user-admin"}, {"data", std::move(d)}});
  }
  Reply remove(const std::string& id) {
    return app.invoke("delete_expense", Json{{"tenantId", t}, {"expenseId", id}, {"userId", "user-admin"}});
  }
  // Reads the stored balance column rather than adding up the ledger, so it is a check independent
  // of postings().
  std::int64_t balance(const std::string& id) {
    return query_i64(app.db(), "SELECT current_balance FROM accounts WHERE id = '" + id + "'");
  }
  // The argument is whatever follows FROM, so it may be a bare table name or a table with a WHERE
  // clause.
  std::int64_t count(const std::string& sql) { return query_i64(app.db(), "SELECT COUNT(*) FROM " + sql); }
  // "type/direction/reference_type amount before->after" of the account's postings, oldest first.
  std::vector<std::string> postings(const std::string& id) {
    auto l = app.invoke("get_account_ledger", Json{{"tenantId", t}, {"accountId", id}});
    std::vector<std::string> out;
    // The order of the reply is kept as it is, so comparing the result with a list also checks the
    // ledger's order.
    for (const auto& r : l.value["transactions"]) {
      // An expense of 300 from a balance of 1000 reads "expense/out/expense 300 1000->700". Having
      // both balances in the text means a gap between two neighbouring postings shows up in the
      // comparison.
      out.push_back(r["transaction_type"].get<std::string>() + "/" + r["direction"].get<std::string>() + "/" +
                    r["reference_type"].get<std::string>() + " " + std::to_string(r["amount"].get<std::int64_t>()) +
                    " " + std::to_string(r["balance_before"].get<std::int64_t>()) + "->" +
                    std::to_string(r["balance_after"].get<std::int64_t>()));
    }
    return out;
  }
  // Looks up by the English name and ignores the active and deleted flags, so it still finds a
  // category that has been switched off.
  std::string category(const std::string& name) {
    return query_text(app.db(), "SELECT id FROM expense_categories WHERE name = '" + name + "'");
  }

  // GoogleTest constructs a new fixture object for each test, so each test has its own TestApp.
  TestApp app;
  std::string t, b, today;
};

// Follows one expense through its whole life: 1000 - 300 = 700, then the update gives 300 back and
// takes 500, leaving 500, and the delete returns the account to 1000.
TEST_F(ExpensesTest, CreateUpdateDeleteMoveTheAccountExactly) {
  const std::string acc = account(1000);
  auto r = create(data(300, acc, {{"description", " Rent "}}));
  ASSERT_TRUE(r.ok) << r.error_text();
  const std::string id = r.value["id"];
  // The text is stored with its spaces. Trimming matters only when deciding whether a description
  // is blank, as the refusal test shows with three spaces.
  EXPECT_EQ(r.value["description"], " Rent ");
  EXPECT_EQ(r.value["account_name"], "Box");
  EXPECT_EQ(r.value["created_by_name"], "System Administrator");
  EXPECT_TRUE(r.value["category_name"].is_null());
  EXPECT_EQ(balance(acc), 700);

  r = update(id, data(500, acc));
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["amount"], 500);
  EXPECT_EQ(balance(acc), 500);

  r = remove(id);
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(balance(acc), 1000);

  // Earlier postings are never edited: the update adds a reversal of the old 300 and a fresh 500.
  // The reference type tells an adjustment made by an update (expense_reversal) from one made by a
  // delete (expense_deletion).
  EXPECT_EQ(postings(acc), (std::vector<std::string>{
                               "opening_balance/in/account 1000 0->1000",
                               "expense/out/expense 300 1000->700",
                               "adjustment/in/expense_reversal 300 700->1000",
                               "expense/out/expense 500 1000->500",
                               "adjustment/in/expense_deletion 500 500->1000",
                           }));
  // Deleting twice gets its own answer, while updating a deleted expense is answered exactly like
  // an id that never existed.
  EXPECT_EQ(remove(id).error_text(), "المصروف محذوف بالفعل");
  EXPECT_EQ(update(id, data(100, acc)).error_text(), "المصروف غير موجود");
  EXPECT_EQ(remove("no-such-expense").error_text(), "المصروف غير موجود");
  // The delete also leaves a record for synchronisation, and that record must carry the branch of
  // the expense.
  EXPECT_EQ(query_text(app.db(), "SELECT branch_id FROM cloud_sync_deletions WHERE record_id = '" + id + "'"), b);
  // One entry each for the create, the update and the delete. The count is taken after the refused
  // calls above, so it also shows that they add none.
  EXPECT_EQ(count("audit_log WHERE entity_type = 'expense' AND entity_id = '" + id + "'"), 3);
  // The delete is soft: the row stays and only gets a deletion time.
  EXPECT_EQ(count("expenses WHERE id = '" + id + "' AND deleted_at IS NOT NULL"), 1);
}

// Covers refusals made by the command's own checks and by the database, and requires that both
// leave the tables and the balance untouched.
TEST_F(ExpensesTest, RefusedCreateWritesNothing) {
  // One unit short of the 5000 asked for below. The expected message shows 49.99 and 50.00, so
  // amounts are whole hundredths.
  const std::string acc = account(4999);
  const std::string off = account(100, "Off");
  // The account is opened first and switched off afterwards. Its 100 would cover the 10 asked for,
  // so the refusal can only come from its inactive state.
  ASSERT_TRUE(
      app.invoke("update_account",
                 Json{{"tenantId", t}, {"userId", "user-admin"}, {"accountId", off}, {"data", {{"is_active", false}}}})
          .ok);
  struct Case {
    Json d;
    std::string error;
  };
  // The second case has a blank description and a zero amount together and expects the description
  // error, which fixes the order of those two checks.
  const Case cases[] = {
      {data(5000, acc), "صندوق النقدية يحتوي على 49.99 ج.س فقط. لا يمكن صرف 50.00 ج.س."},
      {data(10, acc, {{"description", "   "}, {"amount", 0}}), "وصف المصروف مطلوب"},
      {data(0, acc), "المبلغ يجب أن يكون أكبر من صفر"},
      {data(10, off), "الحساب غير نشط"},
      {data(10, "nobody"), "الحساب غير موجود"},
  };
  // Taken once both accounts are open, because opening them writes ledger rows too.
  const auto rows = count("account_transactions"), expenses = count("expenses");
  for (const auto& c : cases) EXPECT_EQ(create(c.d).error_text(), c.error) << c.d.dump();
  // The row is tried before the balance test, so the database's refusal wins over short money.
  for (const Json& bad : {Json{{"payment_method", "card"}}, Json{{"category_id", "no-such-category"}}}) {
    // An amount of 5000 is also more than the account holds, so each of these payloads has two
    // faults and the prefix shows which one is answered.
    const std::string e = create(data(5000, acc, bad)).error_text();
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test. What follows the prefix comes from the database and is not compared.
    EXPECT_EQ(e.rfind("فشل إنشاء المصروف: ", 0), 0u) << e;
  }
  EXPECT_EQ(count("account_transactions"), rows);
  // The expense row is tried before the balance test, so the short-money case would leave a row
  // behind if the command did not undo it.
  EXPECT_EQ(count("expenses"), expenses);
  EXPECT_EQ(balance(acc), 4999);

  // Spending the exact balance is allowed: 4999 - 4999 = 0.
  ASSERT_TRUE(create(data(4999, acc)).ok);
  EXPECT_EQ(balance(acc), 0);
}

// An update gives the old account its money back and charges the new one, so only the new one
// needs enough funds. When both are the same account, the returned money counts towards the
// charge.
TEST_F(ExpensesTest, UpdateOnlyNeedsTheNewAccountToPay) {
  const std::string a = account(300, "A");
  const std::string c = account(100, "C");
  const std::string id = created(data(300, a));
  // Same account and amount on an empty account: the reversal makes room.
  ASSERT_TRUE(update(id, data(300, a)).ok);
  // The account held 0 before the update: 0 + 300 - 300 = 0.
  EXPECT_EQ(balance(a), 0);

  // Moving to an account that cannot pay changes nothing.
  const auto rows = count("account_transactions");
  // Account C holds 100 and is asked for 200, shown as 1.00 and 2.00 in the message.
  EXPECT_EQ(update(id, data(200, c)).error_text(), "صندوق النقدية يحتوي على 1.00 ج.س فقط. لا يمكن صرف 2.00 ج.س.");
  // The refund to A must not survive the refused charge to C, so neither half may appear in the
  // ledger.
  EXPECT_EQ(count("account_transactions"), rows);
  EXPECT_EQ(balance(a), 0);
  EXPECT_EQ(query_text(app.db(), "SELECT account_id FROM expenses WHERE id = '" + id + "'"), a);

  // The old account may be inactive; it is credited all the same.
  exec_sql(app.db(), "UPDATE accounts SET is_active = 0 WHERE id = '" + a + "'");
  ASSERT_TRUE(update(id, data(60, c)).ok);
  // A gets its old 300 back although it is inactive, and C pays the new amount: 100 - 60 = 40.
  EXPECT_EQ(balance(a), 300);
  EXPECT_EQ(balance(c), 40);
}

// Giving money back can overflow the balance. In that case the whole command must be refused, with
// the expense still live and no posting written.
TEST_F(ExpensesTest, OverflowingReversalIsRefusedWhole) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::string acc = account(1000);
  const std::string id = created(data(100, acc));
  // Planted after the expense was paid. Returning 100 to a balance 50 below the maximum would pass
  // it by 50.
  exec_sql(app.db(),
           "UPDATE accounts SET current_balance = " + std::to_string(kMax - 50) + " WHERE id = '" + acc + "'");
  const auto rows = count("account_transactions");
  EXPECT_EQ(remove(id).error_text(), "المبلغ كبير جداً");
  // The net change is zero, but the reversal is applied before the new charge, so the overflow at
  // the step in between is what counts.
  EXPECT_EQ(update(id, data(100, acc)).error_text(), "المبلغ كبير جداً");
  EXPECT_EQ(count("account_transactions"), rows);
  EXPECT_EQ(balance(acc), kMax - 50);
  EXPECT_EQ(count("expenses WHERE id = '" + id + "' AND deleted_at IS NULL"), 1);
}

// The largest amount accepted, inclusive. In hundredths it stands for 100,000,000,000.00.
constexpr std::int64_t kCeiling = 10'000'000'000'000;
// The same text answers an amount above the ceiling and a sum or balance that leaves 64 bits.
constexpr const char* kTooLarge = "المبلغ كبير جداً";

// Tries each writer just above the ceiling, at the 64-bit maximum and exactly at the ceiling. The
// account holds exactly the ceiling, so the accepted amount empties it.
TEST_F(ExpensesTest, WritersStoreAmountsUpToTheCeilingOnly) {
  const std::string acc = account(kCeiling);
  // Empty until the create case succeeds. The update cases depend on it, so the order of the table
  // matters.
  std::string id;
  // Create pays the largest amount out whole; update puts it back and takes it again.
  struct Case {
    const char* writer;
    std::int64_t amount;
    // An empty text means the write must succeed.
    std::string error;
  };
  // An amount of kCeiling + 1 is also more than the account holds, yet the expected answer is the
  // ceiling's, so that check comes before the balance check.
  const Case cases[] = {
      {"create", kCeiling + 1, kTooLarge},
      {"create", std::numeric_limits<std::int64_t>::max(), kTooLarge},
      {"create", kCeiling, ""},
      {"update", kCeiling + 1, kTooLarge},
      {"update", std::numeric_limits<std::int64_t>::max(), kTooLarge},
      {"update", kCeiling, ""},
  };
  auto stored = [&] {
    if (id.empty()) return std::string{};
    // The update time is joined to the amount, so a refused update that touched only the timestamp
    // would be noticed too.
    return query_text(app.db(), "SELECT amount || updated_at FROM expenses WHERE id = '" + id + "'");
  };
  for (const auto& c : cases) {
    const auto rows = count("account_transactions"), expenses = count("expenses");
    const std::int64_t before = balance(acc);
    const std::string before_row = stored();
    const bool create_it = std::string{c.writer} == "create";
    auto r = create_it ? create(data(c.amount, acc)) : update(id, data(c.amount, acc));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << c.writer << ": " << r.error_text();
      EXPECT_EQ(r.value["amount"], c.amount);
      // True for the update as well: the balance is 0 beforehand, the reversal raises it to the
      // ceiling and the new charge brings it back to 0.
      EXPECT_EQ(balance(acc), 0);
      if (create_it) id = r.value["id"];
      continue;
    }
    EXPECT_EQ(r.error_text(), c.error) << c.writer << " " << c.amount;
    EXPECT_EQ(count("account_transactions"), rows);
    EXPECT_EQ(count("expenses"), expenses);
    EXPECT_EQ(balance(acc), before);
    EXPECT_EQ(stored(), before_row);
  }
  EXPECT_EQ(postings(acc).size(), 4u);  // opening, expense, reversal, expense
}

// A template only stores a default amount and moves no money, yet it obeys the same ceiling as an
// expense.
TEST_F(ExpensesTest, TemplatesStoreDefaultAmountsUpToTheCeilingOnly) {
  struct Case {
    std::int64_t amount;
    std::string error;
  };
  const Case cases[] = {
      {kCeiling + 1, kTooLarge},
      {std::numeric_limits<std::int64_t>::max(), kTooLarge},
      {-kCeiling - 1, "المبلغ لا يمكن أن يكون سالباً"},  // the floor answers first
      {kCeiling, ""},
  };
  for (const auto& c : cases) {
    const auto templates = count("expense_templates");
    auto r = app.invoke(
        "create_expense_template",
        Json{{"tenantId", t}, {"data", {{"name", "T"}, {"default_amount", c.amount}, {"payment_method", "cash"}}}});
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error_text();
      // Has no WHERE clause because the accepted case comes last and the refused ones left the
      // table empty.
      EXPECT_EQ(query_i64(app.db(), "SELECT default_amount FROM expense_templates"), c.amount);
      continue;
    }
    EXPECT_EQ(r.error_text(), c.error) << c.amount;
    EXPECT_EQ(count("expense_templates"), templates);
  }
}

// Both the grand total and each category's sum can overflow, and either must produce the error
// text instead of a wrapped number.
TEST_F(ExpensesTest, SummaryOverPlantedHugeAmountsAnswersTheText) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Amounts written past the commands, as a database from before the ceiling may hold them, dated
  // outside this month so only the total and the groups see them.
  struct Row {
    // An empty name stands for an expense without a category and is sent as null below.
    const char* category;
    std::int64_t amount;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
  };
  // In the first case each group is exactly kMax and fits, so only the total overflows. The second
  // is the reverse: its total is 1.
  const Case cases[] = {
      {"the total overflows", {{"Rent", kMax}, {"", kMax}}},
      // kMax - kMax + 1 fits, but Rent's own group is kMax + 1.
      {"only a group overflows", {{"Rent", kMax}, {"", -kMax}, {"Rent", 1}}},
  };
  for (const auto& c : cases) {
    // Clears the previous case's rows, which would otherwise be added into this one's sums.
    exec_sql(app.db(), "DELETE FROM expenses");
    const std::string acc = account(100);
    for (const auto& row : c.rows) {
      // Each expense is created validly with an amount of 1, which the account of 100 can pay, and
      // then gets its real amount by SQL.
      const std::string id =
          created(data(1, acc, {{"category_id", *row.category ? Json(category(row.category)) : Json(nullptr)}}));
      exec_sql(app.db(), "UPDATE expenses SET expense_date = '2000-01-01', amount = " + std::to_string(row.amount) +
                             " WHERE id = '" + id + "'");
    }
    auto r = app.invoke("get_expense_summary", Json{{"tenantId", t}, {"branchId", b}});
    EXPECT_EQ(r.error_text(), kTooLarge) << c.name;
  }
}

// Uses amounts that differ enough for each sum to show which expenses went into it: one today, one
// at the start of the month, one without a category, one in the next month and one deleted.
TEST_F(ExpensesTest, SummaryTotalsAndCategoryGroups) {
  const std::string acc = account(100000);
  const std::string next_month = query_text(app.db(), "SELECT date('now','start of month','+1 month')");
  const std::string month_start = query_text(app.db(), "SELECT date('now','start of month')");
  created(data(1000, acc, {{"category_id", category("Rent")}}));
  created(data(200, acc, {{"category_id", category("Rent")}, {"expense_date", month_start}}));
  created(data(500, acc));  // no category
  created(data(3000, acc, {{"expense_date", next_month}, {"category_id", category("Salaries")}}));
  // The largest amount of all, then deleted, so counting soft-deleted rows would distort the sums
  // clearly.
  const std::string gone = created(data(9999, acc));
  ASSERT_TRUE(remove(gone).ok);

  auto r = app.invoke("get_expense_summary", Json{{"tenantId", t}, {"branchId", b}});
  ASSERT_TRUE(r.ok) << r.error_text();
  // 1000 + 200 + 500 + 3000: the future expense counts, the deleted 9999 does not.
  EXPECT_EQ(r.value["total"], 4700);
  EXPECT_EQ(r.value["today"], month_start == today ? 2200 : 1500);
  // 1000 + 200 + 500: the expense dated the first of next month is just outside.
  EXPECT_EQ(r.value["this_month"], 1700);
  const Json& groups = r.value["by_category"];
  // The groups come largest first: 3000 for Salaries, 1200 for Rent and 500 without a category.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]["total"], 3000);
  // Compares the whole object, so an added or dropped key fails too. The Arabic name and colour
  // are read from the table instead of being repeated here.
  EXPECT_EQ(groups[1], (Json{{"category_name", "Rent"},
                             {"category_name_ar", query_text(app.db(),
                                                             "SELECT name_ar FROM expense_categories "
                                                             "WHERE name = 'Rent'")},
                             {"category_color", query_text(app.db(),
                                                           "SELECT color FROM expense_categories "
                                                           "WHERE name = 'Rent'")},
                             {"total", 1200}}));
  // Expenses without a category still form a group, with a fixed name and colour since there is no
  // category row to read them from.
  EXPECT_EQ(groups[2], (Json{{"category_name", "Other"},
                             {"category_name_ar", "بدون فئة"},
                             {"category_color", "#9CA3AF"},
                             {"total", 500}}));

  // The range narrows only the groups; a soft-deleted category still lends its name.
  exec_sql(app.db(), "UPDATE expense_categories SET deleted_at = 'x' WHERE name = 'Salaries'");
  r = app.invoke("get_expense_summary",
                 Json{{"tenantId", t}, {"branchId", b}, {"dateFrom", next_month}, {"dateTo", ""}});
  // The start date leaves only the 3000 in the groups while the total stays at 4700. The empty
  // dateTo counts as no upper limit.
  EXPECT_EQ(r.value["total"], 4700);
  ASSERT_EQ(r.value["by_category"].size(), 1u);
  EXPECT_EQ(r.value["by_category"][0]["category_name"], "Salaries");
}

// Three expenses, two of them on the same date, are enough to tell each filter and the order
// within a date apart.
TEST_F(ExpensesTest, ListFiltersAndOrder) {
  const std::string acc = account(100000);
  const std::string rent = category("Rent");
  const std::string a =
      created(data(100, acc, {{"description", "Paid 50% now"}, {"expense_date", "2024-01-10"}, {"category_id", rent}}));
  const std::string c = created(
      data(100, acc, {{"description", "Water"}, {"expense_date", "2024-02-10"}, {"payment_method", "bank_transfer"}}));
  const std::string d = created(data(100, acc, {{"description", "water bill 500"}, {"expense_date", "2024-02-10"}}));
  // Moves the creation time well into the past, so this expense reliably sorts after the other one
  // of the same date; two rows created in quick succession might otherwise tie.
  exec_sql(app.db(), "UPDATE expenses SET created_at = '2024-02-10T08:00:00.000Z' WHERE id = '" + c + "'");
  struct Case {
    Json filters;
    std::vector<std::string> ids;
  };
  // Empty and null filters count as absent, dates include their end points, and search ignores
  // case. A percent sign in the search acts as a wildcard, so "50%" also finds "water bill 500".
  const Case cases[] = {
      {Json::object(), {d, c, a}},  // newest date first, then latest created
      {{{"categoryId", rent}}, {a}},
      {{{"categoryId", ""}, {"search", ""}, {"paymentMethod", nullptr}}, {d, c, a}},
      {{{"dateFrom", "2024-02-01"}}, {d, c}},
      {{{"dateTo", "2024-01-10"}}, {a}},
      {{{"search", "WATER"}}, {d, c}},
      {{{"search", "50%"}}, {d, a}},
      {{{"paymentMethod", "bank_transfer"}}, {c}},
      {{{"dateFrom", "2024-02-01"}, {"search", "bill"}, {"paymentMethod", "cash"}}, {d}},
  };
  for (const auto& k : cases) {
    Json args{{"tenantId", t}, {"branchId", b}};
    args.update(k.filters);
    auto r = app.invoke("get_expenses", args);
    ASSERT_TRUE(r.ok) << r.error_text();
    std::vector<std::string> ids;
    for (const auto& e : r.value) ids.push_back(e["id"]);
    // Compares the ids in order, so one check covers both the filter and the sorting.
    EXPECT_EQ(ids, k.ids) << k.filters.dump();
  }
  EXPECT_EQ(app.invoke("get_expenses", Json{{"tenantId", t}, {"branchId", "other"}}).value.size(), 0u);
}

// The name and colour are stored exactly as sent, even an empty colour. Only a name that is blank
// after trimming is refused.
TEST_F(ExpensesTest, CategoriesAreCreatedAsSentAndListedActive) {
  auto r = app.invoke("create_expense_category",
                      Json{{"tenantId", t}, {"data", {{"name", " Fuel "}, {"name_ar", nullptr}, {"color", ""}}}});
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["name"], " Fuel ");
  EXPECT_EQ(r.value["color"], "");
  EXPECT_TRUE(r.value["icon"].is_null());
  EXPECT_EQ(r.value["is_active"], true);
  EXPECT_EQ(app.invoke("create_expense_category", Json{{"tenantId", t}, {"data", {{"name", "  "}, {"color", "#fff"}}}})
                .error_text(),
            "اسم الفئة مطلوب");
  exec_sql(app.db(), "UPDATE expense_categories SET is_active = 0 WHERE name = 'Rent'");
  const Json list = app.invoke("get_expense_categories", Json{{"tenantId", t}}).value;
  EXPECT_EQ(list[0]["name"], " Fuel ");  // no Arabic name sorts first
  EXPECT_EQ(list.size(), 6u);            // six seeded, one switched off, one added
}

// A template keeps the category id it was given, while the category name is looked up when the
// templates are listed.
TEST_F(ExpensesTest, TemplatesKeepTheirCategoryId) {
  const std::string rent = category("Rent");
  // The account id matches no account and is still accepted, so creating a template does not check
  // it.
  auto r = app.invoke("create_expense_template", Json{{"tenantId", t},
                                                      {"data",
                                                       {{"name", "Monthly rent"},
                                                        {"category_id", rent},
                                                        {"default_amount", 2500},
                                                        {"payment_method", "cash"},
                                                        {"account_id", "not-an-account"}}}});
  ASSERT_TRUE(r.ok) << r.error_text();
  // The create reply leaves the name null even though the category exists; the list below does
  // fill it in.
  EXPECT_TRUE(r.value["category_name"].is_null());
  EXPECT_EQ(r.value["sort_order"], 0);
  // Fixes the number of keys, so a field added to or dropped from the reply is noticed.
  EXPECT_EQ(r.value.size(), 11u);
  const std::string id = r.value["id"];
  EXPECT_EQ(
      app.invoke("create_expense_template",
                 Json{{"tenantId", t}, {"data", {{"name", "x"}, {"default_amount", -1}, {"payment_method", "cash"}}}})
          .error_text(),
      "المبلغ لا يمكن أن يكون سالباً");

  // Invokes the command afresh on each use, so each check sees the table as it is at that moment.
  auto list = [&] { return app.invoke("get_expense_templates", Json{{"tenantId", t}}); };
  EXPECT_EQ(list().value[0]["category_name"], "Rent");
  exec_sql(app.db(), "UPDATE expense_categories SET deleted_at = 'x' WHERE id = '" + rent + "'");
  EXPECT_EQ(list().value[0]["category_id"], rent);
  // Once the category is soft-deleted the name disappears but the id stays. The summary differs
  // here, as it goes on showing a deleted category's name.
  EXPECT_TRUE(list().value[0]["category_name"].is_null());

  // One unreadable template fails the whole list.
  exec_sql(app.db(), "UPDATE expense_templates SET default_amount = 'lots' WHERE id = '" + id + "'");
  EXPECT_FALSE(list().ok);

  // Deleting an unknown id succeeds with the same null answer as a real delete, so the command can
  // be repeated.
  for (const std::string& target : {id, std::string{"no-such-template"}}) {
    r = app.invoke("delete_expense_template", Json{{"tenantId", t}, {"templateId", target}});
    ASSERT_TRUE(r.ok) << r.error_text();
    EXPECT_TRUE(r.value.is_null());
  }
  // Deleting the unreadable row is enough to make the list work again, so the delete does not need
  // to read the template first.
  ASSERT_TRUE(list().ok);
  EXPECT_EQ(list().value.size(), 0u);
}

// Runs the same six writing commands under three conditions, each of which must stop all of them
// before anything is written.
TEST_F(ExpensesTest, WritersNeedSessionRightAndOwnTenant) {
  exec_sql(app.db(),
           "INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name) "
           "VALUES ('user-cashier', '" +
               t + "', '" + b + "', 'role-cashier', 'cash1', 'x', 'Cashier')");
  const std::string acc = account(1000);
  // Paid while the administrator is signed in, leaving 1000 - 10 = 990, the balance expected at
  // the end.
  const std::string id = created(data(10, acc));
  // The expense payloads are valid and name an existing expense and account, so the refusals come
  // from the session, right or tenant check. Only the user and the tenant vary between runs.
  auto writers = [&](const std::string& user, const std::string& tenant) {
    return std::vector<Reply>{
        app.invoke("create_expense",
                   Json{{"tenantId", tenant}, {"branchId", b}, {"userId", user}, {"data", data(10, acc)}}),
        app.invoke("update_expense",
                   Json{{"tenantId", tenant}, {"expenseId", id}, {"userId", user}, {"data", data(20, acc)}}),
        app.invoke("delete_expense", Json{{"tenantId", tenant}, {"expenseId", id}, {"userId", user}}),
        app.invoke("create_expense_category", Json{{"tenantId", tenant}, {"data", {{"name", "N"}, {"color", "#000"}}}}),
        app.invoke(
            "create_expense_template",
            Json{{"tenantId", tenant}, {"data", {{"name", "N"}, {"default_amount", 1}, {"payment_method", "cash"}}}}),
        app.invoke("delete_expense_template", Json{{"tenantId", tenant}, {"templateId", "x"}}),
    };
  };
  struct Case {
    std::string session, user, tenant, error;
  };
  // The first case names the administrator in the arguments but has no session, so a user id sent
  // by the caller grants nothing. An empty tenant stands for the fixture's own.
  const Case cases[] = {
      {"", "user-admin", "", "يجب تسجيل الدخول أولاً"},
      {"user-cashier", "user-cashier", "", "ليس لديك صلاحية: expenses"},
      {"user-admin", "user-admin", "other", "هوية المستأجر غير متطابقة"},
  };
  // Taken after the setup expense, so that its own posting is part of the baseline.
  const auto rows = count("account_transactions"), categories = count("expense_categories");
  for (const auto& c : cases) {
    if (c.session.empty())
      app.sign_out();
    else
      app.sign_in(c.session);
    for (const auto& r : writers(c.user, c.tenant.empty() ? t : c.tenant))
      EXPECT_EQ(r.error_text(), c.error) << c.session;
  }
  EXPECT_EQ(count("account_transactions"), rows);
  EXPECT_EQ(count("expense_categories"), categories);
  EXPECT_EQ(count("expense_templates"), 0);
  EXPECT_EQ(balance(acc), 990);
}

}  // namespace
}  // namespace vz::test
