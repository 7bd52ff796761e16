// Money accounts, the ledger view and transfers, through invoke() as the seeded owner.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "test_app.h"

namespace vz::test {
namespace {

// Checks the money-account commands end to end: each test sends JSON through invoke() and then
// compares the reply with what the database holds. Set-up signs in and keeps the tenant and branch
// ids, which the helpers put into the commands' arguments. Accounts made through the helpers sit
// beside two seeded ones, a default cash account and a bank account, so list and total checks
// count those as well. Where no command can produce a state, such as a deleted account or a huge
// balance, the test writes it with SQL first and then calls the command.
class AccountsTest : public ::testing::Test {
 protected:
  // Signing in has to come first: without a session the writing commands answer with a refusal.
  // GoogleTest builds a new fixture for each test, so this runs once per test on its own TestApp.
  void SetUp() override {
    app.sign_in();
    t = app.tenant_id();
    b = app.branch_id();
  }

  // Hands back the raw reply without judging it, so tests of refusals can read the error. An empty
  // branch stands for the fixture's own branch.
  Reply create(Json data, const std::string& branch = "") {
    return app.invoke("create_account", Json{{"tenantId", t},
                                             {"branchId", branch.empty() ? b : branch},
                                             {"userId", "user-admin"},
                                             {"data", std::move(data)}});
  }
  // A new account; fails the test when refused.
  std::string open(Json data, const std::string& branch = "") {
    // Defaults fill in only absent keys. A key that is present with a null or blank value goes to
    // the command as it is.
    if (!data.contains("name")) data["name"] = "Acc";
    if (!data.contains("account_type")) data["account_type"] = "cash";
    auto r = create(data, branch);
    EXPECT_TRUE(r.ok) << r.error_text();
    // The expectation above does not stop the test, so after a refusal the caller goes on with an
    // empty id.
    return r.ok ? r.value["id"].get<std::string>() : "";
  }
  // Sends just the keys in data, so a test decides which fields count as given and which as
  // absent.
  Reply update(const std::string& id, Json data) {
    return app.invoke("update_account",
                      Json{{"tenantId", t}, {"userId", "user-admin"}, {"accountId", id}, {"data", std::move(data)}});
  }
  Reply transfer(const std::string& from, const std::string& to, std::int64_t amount) {
    return app.invoke("manual_transfer",
                      Json{{"tenantId", t},
                           {"userId", "user-admin"},
                           {"data", {{"from_account_id", from}, {"to_account_id", to}, {"amount", amount}}}});
  }
  // Keys in extra, such as dateFrom and dateTo, are merged over the two ids and would replace them
  // if they had the same name.
  Json ledger(const std::string& id, Json extra = Json::object()) {
    Json args{{"tenantId", t}, {"accountId", id}};
    args.update(extra);
    auto r = app.invoke("get_account_ledger", args);
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value;
  }
  // Reads the stored column directly, so it shows what was written even for inactive accounts or
  // after a refused command.
  std::int64_t balance(const std::string& id) {
    return query_i64(app.db(), "SELECT current_balance FROM accounts WHERE id = '" + id + "'");
  }
  // The argument is whatever follows FROM, so it may be a bare table name or a table with a WHERE
  // clause. It is pasted in unescaped and must be valid SQL.
  std::int64_t count(const std::string& sql) { return query_i64(app.db(), "SELECT COUNT(*) FROM " + sql); }
  // Writes the row with SQL and a fixed id, giving tests a branch that satisfies the foreign key
  // on accounts.
  std::string second_branch() {
    exec_sql(app.db(), "INSERT INTO branches (id, tenant_id, name) VALUES ('branch-2', '" + t + "', 'Second')");
    return "branch-2";
  }

  TestApp app;
  std::string t, b;
};

// An opening balance of 5000 must leave one "in" posting running from 0 to 5000, while 0 must
// leave an account with an empty ledger.
TEST_F(AccountsTest, OpeningBalancePostsOnceOnlyWhenPositive) {
  struct Case {
    std::int64_t opening;
    int postings;
  };
  for (const Case c : {Case{5000, 1}, Case{0, 0}}) {
    const std::string id = open({{"opening_balance", c.opening}});
    EXPECT_EQ(balance(id), c.opening);
    const Json rows = ledger(id)["transactions"];
    // Fatal on purpose: the checks below index rows[0], which must exist.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.postings));
    if (c.postings == 0) continue;
    EXPECT_EQ(rows[0]["transaction_type"], "opening_balance");
    EXPECT_EQ(rows[0]["direction"], "in");
    EXPECT_EQ(rows[0]["amount"], 5000);
    EXPECT_EQ(rows[0]["balance_before"], 0);
    EXPECT_EQ(rows[0]["balance_after"], 5000);
    EXPECT_EQ(rows[0]["reference_type"], "account");
    EXPECT_EQ(rows[0]["reference_id"], id);
    EXPECT_EQ(rows[0]["description"], "رصيد افتتاحي");
  }
}

// Covers a blank name, a type in the wrong letter case, negative amounts and an unknown branch.
// The branch case matters most, because it fails inside the database and so shows that earlier
// writes of the same command are rolled back.
TEST_F(AccountsTest, RefusedCreateStoresNothing) {
  struct Case {
    Json data;
    std::string branch;
    std::string error;
  };
  const Case cases[] = {
      {{{"name", "   "}, {"account_type", "cash"}}, "", "اسم الحساب مطلوب"},
      {{{"name", "A"}, {"account_type", "Cash"}}, "", "نوع الحساب غير صالح"},
      {{{"name", "A"}, {"account_type", "cash"}, {"opening_balance", -1}}, "", "المبلغ لا يمكن أن يكون سالباً"},
      {{{"name", "A"}, {"account_type", "bank"}, {"external_fee", -5}}, "", "الرسوم لا يمكن أن تكون سالبة"},
      // A branch that does not exist: the foreign key refuses after the posting and method were tried.
      {{{"name", "A"}, {"account_type", "bank"}, {"opening_balance", 10}}, "no-such-branch", ""},
  };
  // Counted once before the loop, so a row left behind by any of the cases shows up in the
  // comparison at the end.
  const auto accounts = count("accounts"), rows = count("account_transactions"), methods = count("payment_methods");
  for (const auto& c : cases) {
    auto r = create(c.data, c.branch);
    ASSERT_FALSE(r.ok) << c.data.dump();
    // An empty expected text means that only the refusal itself is checked, as for the foreign key
    // case.
    if (!c.error.empty()) {
      EXPECT_EQ(r.error_text(), c.error);
    }
  }
  EXPECT_EQ(count("accounts"), accounts);
  EXPECT_EQ(count("account_transactions"), rows);
  EXPECT_EQ(count("payment_methods"), methods);
}

// Setting a default cash account clears the flag on the previous one in the same branch and leaves
// other branches alone. The test goes through create first, then update, with the account in
// branch-2 as the witness that must keep its flag.
TEST_F(AccountsTest, DefaultCashAccountIsPerBranchOnCreateAndUpdate) {
  const std::string b2 = second_branch();
  const std::string other = open({{"is_default", true}}, b2);
  auto is_default = [&](const std::string& id) {
    return query_i64(app.db(), "SELECT is_default FROM accounts WHERE id = '" + id + "'") == 1;
  };
  // Created in the fixture's branch, where the seeded acct-main-cash holds the default until now.
  const std::string fresh = open({{"is_default", true}});
  EXPECT_TRUE(is_default(fresh));
  EXPECT_FALSE(is_default("acct-main-cash"));
  EXPECT_TRUE(is_default(other));

  // The same hand-over in the other direction, this time through update: the seeded account takes
  // the flag back from the new one.
  ASSERT_TRUE(update("acct-main-cash", {{"is_default", true}}).ok);
  EXPECT_TRUE(is_default("acct-main-cash"));
  EXPECT_FALSE(is_default(fresh));
  EXPECT_TRUE(is_default(other));

  // A default bank account clears nothing.
  ASSERT_TRUE(update("acct-main-bank", {{"is_default", true}}).ok);
  EXPECT_TRUE(is_default("acct-main-cash"));
  EXPECT_TRUE(is_default("acct-main-bank"));
}

// The method's name is the trimmed account name plus the phone label when there is one: "Bank "
// with "0912" gives "Bank 0912". A null or empty label adds nothing, not even a trailing space.
TEST_F(AccountsTest, BankAccountGetsNamedPaymentMethod) {
  struct Case {
    std::string name;
    Json phone;
    std::string method;
  };
  const Case cases[] = {{"Bank ", "0912", "Bank 0912"}, {"Bank", nullptr, "Bank"}, {"Bank", "", "Bank"}};
  for (const auto& c : cases) {
    const std::string id = open({{"name", c.name}, {"account_type", "bank"}, {"phone_label", c.phone}});
    EXPECT_EQ(query_text(app.db(), "SELECT name FROM payment_methods WHERE account_id = '" + id + "'"), c.method);
    EXPECT_EQ(query_text(app.db(), "SELECT method_type FROM payment_methods WHERE account_id = '" + id + "'"),
              "bank_transfer");
    // Trimming applies to the method's name alone; the account keeps "Bank " with its space.
    EXPECT_EQ(query_text(app.db(), "SELECT name FROM accounts WHERE id = '" + id + "'"), c.name);
  }
  // Cash accounts get no payment method, which is why a later test has to plant one by hand.
  const std::string cash = open({{"name", "Box"}});
  EXPECT_EQ(count("payment_methods WHERE account_id = '" + cash + "'"), 0);
}

// Switching an account off hides it from the summary and disables its payment method, but its
// money stays on the row. Switching it on again brings the method back.
TEST_F(AccountsTest, DeactivationDropsMethodAndBankTotal) {
  const std::string id = open({{"name", "Bank"}, {"account_type", "bank"}, {"opening_balance", 700}});
  const Json args{{"tenantId", t}, {"branchId", b}};
  auto summary = app.invoke("get_accounts_summary", args).value;
  EXPECT_EQ(summary["total_bank"], 700);
  // Equal to the bank total, so the seeded accounts contribute nothing here.
  EXPECT_EQ(summary["total_assets"], 700);

  ASSERT_TRUE(update(id, {{"is_active", false}}).ok);
  summary = app.invoke("get_accounts_summary", args).value;
  EXPECT_EQ(summary["total_bank"], 0);
  // The summary lists the two seeded accounts, while get_all_accounts still returns the inactive
  // one as a third.
  EXPECT_EQ(summary["accounts"].size(), 2u);
  EXPECT_EQ(app.invoke("get_all_accounts", args).value.size(), 3u);
  EXPECT_EQ(query_i64(app.db(), "SELECT is_active FROM payment_methods WHERE account_id = '" + id + "'"), 0);
  EXPECT_EQ(balance(id), 700);

  ASSERT_TRUE(update(id, {{"is_active", true}}).ok);
  EXPECT_EQ(query_i64(app.db(), "SELECT is_active FROM payment_methods WHERE account_id = '" + id + "'"), 1);
}

// Three cases must stay distinct: a given value is stored, an empty bank_provider becomes null,
// and an absent field keeps its value.
TEST_F(AccountsTest, UpdateWritesOnlyGivenFields) {
  auto r = update("acct-main-bank", {{"name", "Renamed"}, {"bank_provider", ""}, {"internal_fee", 7}});
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["name"], "Renamed");
  EXPECT_TRUE(r.value["bank_provider"].is_null());
  EXPECT_EQ(r.value["internal_fee"], 7);
  EXPECT_EQ(r.value["phone_label"], "Bnkak");  // absent: kept

  const std::string before = query_text(app.db(), "SELECT updated_at FROM accounts WHERE id = 'acct-main-bank'");
  // An update with no fields is accepted and changes no name; it is not treated as an error.
  r = update("acct-main-bank", Json::object());
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["name"], "Renamed");
  // Compared as text and allowed to be equal, since two updates in quick succession can carry the
  // same timestamp.
  EXPECT_GE(query_text(app.db(), "SELECT updated_at FROM accounts WHERE id = 'acct-main-bank'"), before);

  EXPECT_EQ(update("acct-main-bank", {{"external_fee", -1}}).error_text(), "الرسوم لا يمكن أن تكون سالبة");
  EXPECT_EQ(update("no-such-account", {{"name", "x"}}).error_text(), "الحساب غير موجود");
  // Any non-null deleted_at marks the account as deleted, and update then answers exactly as for
  // an id that does not exist.
  exec_sql(app.db(), "UPDATE accounts SET deleted_at = 'x' WHERE id = 'acct-main-bank'");
  EXPECT_EQ(update("acct-main-bank", {{"name", "x"}}).error_text(), "الحساب غير موجود");
}

// An update that makes an account the default touches several rows: the old default, the account
// itself and its payment method. Here the last of these is made to fail, and the other two must be
// back as they were.
TEST_F(AccountsTest, FailedUpdateLeavesEveryChangeUndone) {
  const std::string other = open({{"name", "Spare"}});
  // The account is a cash one and has no method of its own. Without this linked row the update
  // would touch no payment method and the trigger would not fire.
  exec_sql(app.db(),
           "INSERT INTO payment_methods (id, tenant_id, name, method_type, account_id) VALUES ('pm-spare', '" + t +
               "', 'Spare', 'cash', '" + other + "')");
  // Aborts any update of payment_methods with the text 'boom', which the command passes on as its
  // error.
  exec_sql(app.db(),
           "CREATE TRIGGER fail_method_update BEFORE UPDATE ON payment_methods BEGIN SELECT RAISE(ABORT, 'boom'); "
           "END");
  auto r = update(other, {{"is_default", true}, {"is_active", true}, {"name", "Changed"}});
  EXPECT_EQ(r.error_text(), "boom");
  EXPECT_EQ(query_i64(app.db(), "SELECT is_default FROM accounts WHERE id = 'acct-main-cash'"), 1);
  // Name and flag are joined into one text: "Spare0" means the old name and not the default.
  EXPECT_EQ(query_text(app.db(), "SELECT name || is_default FROM accounts WHERE id = '" + other + "'"), "Spare0");
}

// The two lists sort differently. The full list puts the default first, then bank accounts, then
// the rest by name, with "Off" included. The till's list ignores the type, so "A cash" comes
// before "Main Bank Account".
TEST_F(AccountsTest, ListsOrderDefaultThenBankThenName) {
  open({{"name", "A cash"}});
  open({{"name", "Z bank"}, {"account_type", "bank"}});
  const std::string off = open({{"name", "Off"}});
  ASSERT_TRUE(update(off, {{"is_active", false}}).ok);
  // Joins the names in list order with a bar after each, so a single comparison checks both the
  // order and the members.
  auto names = [](const Json& list) {
    std::string out;
    for (const auto& a : list) out += a["name"].get<std::string>() + "|";
    return out;
  };
  const Json args{{"tenantId", t}, {"branchId", b}};
  EXPECT_EQ(names(app.invoke("get_all_accounts", args).value),
            "Main Cash Register|Main Bank Account|Z bank|A cash|Off|");
  // The till's list: active only, default first, then by name.
  const Json till = app.invoke("get_accounts", args).value;
  EXPECT_EQ(names(till), "Main Cash Register|A cash|Main Bank Account|Z bank|");
  // Pins the number of fields in a till row, so adding or dropping one in the reply fails here.
  EXPECT_EQ(till[0].size(), 9u);
  EXPECT_EQ(till[0]["branch_id"], b);
}

// Both day bounds are inclusive, and an empty bound counts as no bound. The totals cover the
// listed rows only: from 2024-03-02 on, the opening 1000 drops out and the result is 0 in and 300
// out.
TEST_F(AccountsTest, LedgerViewFiltersByDayAndTotalsListedRows) {
  const std::string id = open({{"opening_balance", 1000}});
  const std::string to = open({{"name", "To"}});
  ASSERT_TRUE(transfer(id, to, 300).ok);
  // Place the postings on known days; the last second of a day is still that day.
  exec_sql(app.db(), "UPDATE account_transactions SET created_at = '2024-03-01T10:00:00.000Z' WHERE account_id = '" +
                         id + "' AND transaction_type = 'opening_balance'");
  exec_sql(app.db(), "UPDATE account_transactions SET created_at = '2024-03-02T23:59:59.500Z' WHERE account_id = '" +
                         id + "' AND direction = 'out'");
  struct Case {
    Json range;
    std::size_t rows;
    std::int64_t in, out;
  };
  const Case cases[] = {
      {Json::object(), 2, 1000, 300},
      {{{"dateFrom", "2024-03-02"}}, 1, 0, 300},
      {{{"dateTo", "2024-03-01"}}, 1, 1000, 0},
      {{{"dateFrom", "2024-03-02"}, {"dateTo", "2024-03-02"}}, 1, 0, 300},
      {{{"dateFrom", ""}, {"dateTo", ""}}, 2, 1000, 300},
      {{{"dateFrom", "2024-04-01"}}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Json l = ledger(id, c.range);
    EXPECT_EQ(l["transactions"].size(), c.rows) << c.range.dump();
    EXPECT_EQ(l["total_in"], c.in) << c.range.dump();
    EXPECT_EQ(l["total_out"], c.out) << c.range.dump();
    // The account's balance ignores the range: it stays 1000 - 300 = 700 even when no rows are
    // listed.
    EXPECT_EQ(l["account"]["current_balance"], 700);
  }
  EXPECT_EQ(ledger(id)["transactions"][0]["transaction_type"], "opening_balance");  // oldest first
  exec_sql(app.db(), "UPDATE accounts SET deleted_at = 'x' WHERE id = '" + id + "'");
  EXPECT_EQ(app.invoke("get_account_ledger", Json{{"tenantId", t}, {"accountId", id}}).error_text(),
            "الحساب غير موجود");
  // Uses the other account, which is not deleted, so the foreign tenant id alone causes this
  // refusal.
  EXPECT_EQ(app.invoke("get_account_ledger", Json{{"tenantId", "other"}, {"accountId", to}}).error_text(),
            "الحساب غير موجود");
}

// A transfer writes three rows: out and fee on the source, in on the destination. With 500 moved
// and a fee of 10, the source goes from 1000 to 500 to 490 and the destination from 200 to 700.
// The destination's fee of 999 must play no part.
TEST_F(AccountsTest, TransferPostsLinkedRowsAndMovesBothBalances) {
  const std::string s = open({{"name", "S"}, {"opening_balance", 1000}, {"external_fee", 10}});
  const std::string d = open({{"name", "D"}, {"opening_balance", 200}, {"external_fee", 999}});
  auto r = transfer(s, d, 500);
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value, "تم التحويل بنجاح");
  EXPECT_EQ(balance(s), 490);
  EXPECT_EQ(balance(d), 700);

  const Json src = ledger(s)["transactions"], dst = ledger(d)["transactions"];
  // Three on the source are the opening posting, the transfer and the fee; two on the destination
  // are the opening posting and the transfer.
  ASSERT_EQ(src.size(), 3u);
  ASSERT_EQ(dst.size(), 2u);
  // Searches by type and direction rather than position, so the test does not depend on the order
  // of the rows. It yields a null JSON value when nothing matches, which then fails the checks
  // below.
  auto find = [](const Json& rows, const char* type, const char* dir) {
    for (const auto& r : rows)
      if (r["transaction_type"] == type && r["direction"] == dir) return r;
    return Json{};
  };
  const Json out = find(src, "adjustment", "out"), fee = find(src, "transfer_fee", "out"),
             in = find(dst, "adjustment", "in");
  struct Row {
    // A reference to the JSON objects found above, which outlive the loop.
    const Json& row;
    std::string type, dir;
    std::int64_t amount, before, after;
  };
  for (const Row& row : {Row{out, "adjustment", "out", 500, 1000, 500}, Row{in, "adjustment", "in", 500, 200, 700},
                         Row{fee, "transfer_fee", "out", 10, 500, 490}}) {
    EXPECT_EQ(row.row["transaction_type"], row.type);
    EXPECT_EQ(row.row["direction"], row.dir);
    EXPECT_EQ(row.row["amount"], row.amount);
    EXPECT_EQ(row.row["balance_before"], row.before);
    EXPECT_EQ(row.row["balance_after"], row.after);
    EXPECT_EQ(row.row["reference_type"], "transfer");
  }
  // The links let a reader get from one row to the others: the out row names the fee row, and both
  // the fee and the in row name the out row.
  EXPECT_EQ(out["reference_id"], fee["id"]);
  EXPECT_EQ(in["reference_id"], out["id"]);
  EXPECT_EQ(fee["reference_id"], out["id"]);
  EXPECT_EQ(out["description"], "تحويل داخلي");
  EXPECT_EQ(fee["description"], "رسوم تحويل");
  // One transfer gives one outbox entry, not one for each of its three postings.
  EXPECT_EQ(count("cloud_sync_outbox WHERE payload_json LIKE '%account_transfer_recorded%'"), 1);
}

// Each refusal has its own text, and an unknown account is answered differently from an inactive
// one. In the first case 80 alone would fit the balance of 100, but 80 + 25 = 105 does not; the
// message prints these as 1.05 and 0.25, so amounts are held in hundredths.
TEST_F(AccountsTest, RefusedTransferChangesNothing) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::string poor = open({{"name", "Poor"}, {"opening_balance", 100}, {"external_fee", 25}});
  const std::string rich = open({{"name", "Rich"}, {"opening_balance", 5000}});
  // No writer stores a balance this large any more; one kept from before the ceiling still must not overflow.
  const std::string full = open({{"name", "Full"}});
  // Leaves no room at all, so even a transfer of 10 into this account would pass the 64-bit limit.
  exec_sql(app.db(), "UPDATE accounts SET current_balance = " + std::to_string(kMax) + " WHERE id = '" + full + "'");
  const std::string off = open({{"name", "Off"}, {"opening_balance", 5000}});
  ASSERT_TRUE(update(off, {{"is_active", false}}).ok);
  struct Case {
    std::string from, to;
    std::int64_t amount;
    std::string error;
  };
  const Case cases[] = {
      {poor, rich, 80, "الرصيد غير كافٍ (المطلوب: 1.05 رسوم: 0.25)"},
      {poor, rich, 0, "المبلغ يجب أن يكون أكبر من صفر"},
      {rich, rich, 10, "لا يمكن التحويل لنفس الحساب"},
      {off, rich, 10, "حساب المصدر غير موجود أو غير نشط"},
      {rich, off, 10, "حساب الوجهة غير موجود أو غير نشط"},
      {"nobody", rich, 10, "Source account not found"},
      {rich, "nobody", 10, "Destination account not found"},
      {poor, rich, kMax, "المبلغ كبير جداً"},  // amount + fee overflows
      {rich, full, 10, "المبلغ كبير جداً"},    // the destination's balance would overflow
  };
  // Counted after the set-up, whose opening postings would otherwise be taken for traces of the
  // transfers.
  const auto rows = count("account_transactions");
  for (const auto& c : cases) EXPECT_EQ(transfer(c.from, c.to, c.amount).error_text(), c.error) << c.amount;
  EXPECT_EQ(count("account_transactions"), rows);
  EXPECT_EQ(balance(poor), 100);
  EXPECT_EQ(balance(rich), 5000);
  EXPECT_EQ(balance(full), kMax);
  EXPECT_EQ(balance(off), 5000);
}

// The largest amount the commands accept, in hundredths; this value itself is still allowed and
// one more is refused. The tests below try both sides of it.
constexpr std::int64_t kCeiling = 10'000'000'000'000;
// The same text answers an amount above the ceiling and a sum that would overflow.
constexpr const char* kTooLarge = "المبلغ كبير جداً";

// The limit applies to the opening balance and to both fees. A bank account is used so that a
// refused create could also leave a payment method behind, which the counts would reveal.
TEST_F(AccountsTest, CreateStoresAmountsUpToTheCeilingOnly) {
  struct Case {
    const char* key;
    std::int64_t value;
    std::string error;
  };
  const Case cases[] = {
      {"opening_balance", kCeiling, ""},
      {"opening_balance", kCeiling + 1, kTooLarge},
      {"opening_balance", std::numeric_limits<std::int64_t>::max(), kTooLarge},
      {"opening_balance", -kCeiling - 1, "المبلغ لا يمكن أن يكون سالباً"},  // the floor answers first
      {"internal_fee", kCeiling, ""},
      {"internal_fee", kCeiling + 1, kTooLarge},
      {"external_fee", kCeiling, ""},
      {"external_fee", kCeiling + 1, kTooLarge},
      {"external_fee", -kCeiling - 1, "الرسوم لا يمكن أن تكون سالبة"},
  };
  for (const auto& c : cases) {
    // Taken again for every case, because the accepted ones add rows.
    const auto accounts = count("accounts"), rows = count("account_transactions"), methods = count("payment_methods");
    auto r = create({{"name", "A"}, {"account_type", "bank"}, {c.key, c.value}});
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << c.key << ": " << r.error_text();
      // The reply has the opening balance under current_balance, while fees come back under their
      // own key.
      EXPECT_EQ(r.value[std::string{c.key} == "opening_balance" ? "current_balance" : c.key], c.value) << c.key;
      continue;
    }
    EXPECT_EQ(r.error_text(), c.error) << c.key << " " << c.value;
    EXPECT_EQ(count("accounts"), accounts);
    EXPECT_EQ(count("account_transactions"), rows);
    EXPECT_EQ(count("payment_methods"), methods);
  }
  // The opening posting of the largest balance is the balance itself.
  EXPECT_EQ(count("account_transactions WHERE amount = " + std::to_string(kCeiling)), 1);
}

// A fee above the ceiling refuses the whole update, including the new name sent with it. Fees
// start at 4 and 6, so an unwanted write would differ from them.
TEST_F(AccountsTest, UpdateStoresFeesUpToTheCeilingOnly) {
  const std::string id = open({{"internal_fee", 4}, {"external_fee", 6}});
  struct Case {
    const char* key;
    std::int64_t value;
    std::string error;
  };
  const Case cases[] = {
      {"internal_fee", kCeiling + 1, kTooLarge},
      {"external_fee", kCeiling + 1, kTooLarge},
      {"external_fee", -kCeiling - 1, "الرسوم لا يمكن أن تكون سالبة"},
      {"internal_fee", kCeiling, ""},
      {"external_fee", kCeiling, ""},
  };
  // Packs the fees, name and update time into one text, such as "4/6/Acc" followed by the time. A
  // refused update that changed nothing but the timestamp would still be noticed.
  auto stored = [&] {
    return query_text(app.db(),
                      "SELECT internal_fee || '/' || external_fee || '/' || name || updated_at "
                      "FROM accounts WHERE id = '" +
                          id + "'");
  };
  for (const auto& c : cases) {
    const std::string before = stored();
    auto r = update(id, {{"name", "Changed"}, {c.key, c.value}});
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << c.key << ": " << r.error_text();
      EXPECT_EQ(r.value[c.key], c.value);
      continue;
    }
    EXPECT_EQ(r.error_text(), c.error) << c.key << " " << c.value;
    EXPECT_EQ(stored(), before);
  }
}

// The refused cases run first because the accepted one empties the source. The source holds
// exactly the ceiling, so one more also exceeds its balance; the answer is still "too large",
// which means the size is checked before the funds.
TEST_F(AccountsTest, TransferMovesAmountsUpToTheCeilingOnly) {
  const std::string s = open({{"name", "S"}, {"opening_balance", kCeiling}});
  const std::string d = open({{"name", "D"}});
  struct Case {
    std::int64_t amount;
    std::string error;
    std::int64_t source, destination;
  };
  const Case cases[] = {
      {kCeiling + 1, kTooLarge, kCeiling, 0},
      {std::numeric_limits<std::int64_t>::max(), kTooLarge, kCeiling, 0},
      {kCeiling, "", 0, kCeiling},
  };
  for (const auto& c : cases) {
    const auto rows = count("account_transactions");
    auto r = transfer(s, d, c.amount);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << r.error_text();
    } else {
      EXPECT_EQ(r.error_text(), c.error) << c.amount;
      EXPECT_EQ(count("account_transactions"), rows);
    }
    EXPECT_EQ(balance(s), c.source) << c.amount;
    EXPECT_EQ(balance(d), c.destination) << c.amount;
  }
}

// Sums that pass the 64-bit range must come back as the error text instead of a wrapped number.
TEST_F(AccountsTest, TotalsOverPlantedHugeAmountsAnswerTheText) {
  const std::string a = open({{"name", "A"}, {"opening_balance", 10}});
  const std::string big = std::to_string(std::numeric_limits<std::int64_t>::max());
  // Written past the commands, as a database from before the ceiling may hold them.
  exec_sql(app.db(), "UPDATE accounts SET current_balance = " + big + " WHERE id IN ('" + a + "', 'acct-main-cash')");
  // One posting of this size would still fit, so the statement below copies it under another id to
  // make the ledger's total overflow. The summary overflows in the same way from the two cash
  // balances set above.
  exec_sql(app.db(), "UPDATE account_transactions SET amount = " + big + " WHERE account_id = '" + a + "'");
  exec_sql(app.db(),
           "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, "
           "amount, balance_before, balance_after, created_by) SELECT 'planted', tenant_id, account_id, "
           "transaction_type, direction, amount, 0, 0, created_by FROM account_transactions "
           "WHERE account_id = '" +
               a + "'");
  EXPECT_EQ(app.invoke("get_accounts_summary", Json{{"tenantId", t}, {"branchId", b}}).error_text(), kTooLarge);
  EXPECT_EQ(app.invoke("get_account_ledger", Json{{"tenantId", t}, {"accountId", a}}).error_text(), kTooLarge);
}

// The boundary of the funds check: 100 plus the fee of 5 uses up all 105 and must be allowed.
TEST_F(AccountsTest, ExactBalanceTransfersToZero) {
  const std::string s = open({{"name", "S"}, {"opening_balance", 105}, {"external_fee", 5}});
  ASSERT_TRUE(transfer(s, "acct-main-cash", 100).ok);
  EXPECT_EQ(balance(s), 0);
  EXPECT_EQ(balance("acct-main-cash"), 100);
}

// The internal fee applies when both providers are equal after trimming and not blank. Case
// counts, so "bok" and "BOK" are external, and two missing or blank providers do not count as a
// match.
TEST_F(AccountsTest, FeeTypeFollowsTrimmedProvidersOfBothSides) {
  struct Case {
    Json from_provider, to_provider;
    std::string type;
    std::int64_t fee;
  };
  const Case cases[] = {
      {"bok", "bok", "internal", 3},     {"bok", " bok ", "internal", 3}, {"bok", "BOK", "external", 8},
      {nullptr, nullptr, "external", 8}, {"  ", "  ", "external", 8},
  };
  for (const auto& c : cases) {
    const std::string from =
        open({{"name", "F"}, {"bank_provider", c.from_provider}, {"internal_fee", 3}, {"external_fee", 8}});
    // Fees of 50 on the destination would show up in the result if the wrong side were read.
    const std::string to =
        open({{"name", "T"}, {"bank_provider", c.to_provider}, {"internal_fee", 50}, {"external_fee", 50}});
    auto r = app.invoke("get_transfer_fee_preview",
                        Json{{"tenantId", t}, {"fromAccountId", from}, {"toAccountId", to}, {"amount", 40}});
    ASSERT_TRUE(r.ok) << r.error_text();
    // net_amount stays at the 40 asked for, since the fee is charged on top and not taken out of
    // it.
    EXPECT_EQ(r.value, (Json{{"fee", c.fee}, {"net_amount", 40}, {"fee_type", c.type}}))
        << c.from_provider << "/" << c.to_provider;
  }
  // The preview checks nothing else; a stored negative fee counts as none.
  exec_sql(app.db(), "UPDATE accounts SET external_fee = -20 WHERE id = 'acct-main-cash'");
  // Same account on both sides and an amount of 0: manual_transfer refuses each of these, but the
  // preview answers. The fee of -20 comes out as 0.
  auto r = app.invoke(
      "get_transfer_fee_preview",
      Json{{"tenantId", t}, {"fromAccountId", "acct-main-cash"}, {"toAccountId", "acct-main-cash"}, {"amount", 0}});
  EXPECT_EQ(r.value, (Json{{"fee", 0}, {"net_amount", 0}, {"fee_type", "external"}}));
}

// All three writing commands must refuse a missing session, a role without the accounts right,
// another tenant's id and a user id that differs from the session's.
TEST_F(AccountsTest, WritersNeedSessionRightAndOwnTenant) {
  exec_sql(app.db(),
           "INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name) "
           "VALUES ('user-cashier', '" +
               t + "', '" + b + "', 'role-cashier', 'cash1', 'x', 'Cashier')");
  const Json data{{"name", "A"}, {"account_type", "cash"}};
  // Runs every writer with the same identity and collects the replies, so one expected text serves
  // for all. The transfer asks for 1 from an empty account, so getting the identity text also
  // shows that those checks come before the funds check.
  auto all_writers = [&](const std::string& user, const std::string& tenant) {
    return std::vector<Reply>{
        app.invoke("create_account", Json{{"tenantId", tenant}, {"branchId", b}, {"userId", user}, {"data", data}}),
        app.invoke(
            "update_account",
            Json{{"tenantId", tenant}, {"userId", user}, {"accountId", "acct-main-cash"}, {"data", {{"name", "x"}}}}),
        app.invoke("manual_transfer",
                   Json{{"tenantId", tenant},
                        {"userId", user},
                        {"data",
                         {{"from_account_id", "acct-main-cash"}, {"to_account_id", "acct-main-bank"}, {"amount", 1}}}}),
    };
  };
  struct Case {
    // session is who signs in, with empty meaning nobody; user and tenant are what the arguments
    // claim, with an empty tenant meaning the fixture's own.
    std::string session, user, tenant, error;
  };
  const Case cases[] = {
      {"", "user-admin", "", "يجب تسجيل الدخول أولاً"},
      {"user-cashier", "user-cashier", "", "ليس لديك صلاحية: accounts"},
      {"user-admin", "user-admin", "other", "هوية المستأجر غير متطابقة"},
      {"user-admin", "user-cashier", "", "هوية المستخدم غير متطابقة"},
  };
  const auto accounts = count("accounts");
  for (const auto& c : cases) {
    // Every case sets its own session, as the fixture and the case before have left one that may
    // not fit.
    if (c.session.empty())
      app.sign_out();
    else
      app.sign_in(c.session);
    for (const auto& r : all_writers(c.user, c.tenant.empty() ? t : c.tenant))
      EXPECT_EQ(r.error_text(), c.error) << c.session;
  }
  // Neither the refused creates nor the refused renames may have left a trace.
  EXPECT_EQ(count("accounts"), accounts);
  EXPECT_EQ(query_text(app.db(), "SELECT name FROM accounts WHERE id = 'acct-main-cash'"), "Main Cash Register");
}

}  // namespace
}  // namespace vz::test
