// Suppliers through invoke(): the master record and its figures, the profile, payments made (and the
// payment step purchasing calls), the statement and the guards of the changing commands.
#include "modules/parties/suppliers.h"

#include <gtest/gtest.h>

#include "core/random.h"
#include "partners_fixture.h"

namespace vz::test {
namespace {

// Drives the supplier commands by name through app.invoke() and checks both the reply and the rows
// left in the database. The helpers fill in the tenant and a valid payload, and a test overrides
// single fields through `extra`. Invoices and account balances are set up directly through fx, so
// that a test controls dates, statuses and funds. PaymentStepPostsFromStoredBalance is the
// exception: it calls the payment step itself, under a lock and a transaction of its own.
class Suppliers : public ::testing::Test {
 protected:
  // The changing commands refuse a caller without a session, as Guards shows, so a test starts
  // signed in.
  void SetUp() override { app.sign_in(); }

  // Keys in `extra` are written after the name and so win over it. The check is an EXPECT because
  // gtest's ASSERT macros return without a value and do not compile in a function that returns
  // one.
  std::string supplier(const std::string& name, Json extra = Json::object()) {
    Json data = {{"name", name}};
    for (auto& [k, v] : extra.items()) data[k] = v;
    auto r = app.invoke("create_supplier_full", Json{{"tenantId", fx.tenant()}, {"data", data}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value["id"];
  }
  // Answers the reply unchecked, so the same helper serves payments that must be refused. `extra`
  // replaces defaults key by key. Amounts are in minor units: 7000 is shown as 70.00 in the error
  // texts.
  Reply pay(const std::string& supplier_id, std::int64_t amount, Json extra = Json::object()) {
    Json data = {{"amount", amount},
                 {"payment_method", "cash"},
                 {"account_id", "acct-main-cash"},
                 {"payment_date", "2024-05-20"}};
    for (auto& [k, v] : extra.items()) data[k] = v;
    return app.invoke(
        "record_supplier_payment",
        Json{{"tenantId", fx.tenant()}, {"supplierId", supplier_id}, {"userId", "user-admin"}, {"data", data}});
  }
  // For suppliers that must exist: a refused load is recorded as a test failure here, so tests of
  // refusals call invoke() directly.
  Json load(const std::string& id) {
    auto r = app.invoke("get_supplier", Json{{"tenantId", fx.tenant()}, {"supplierId", id}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value;
  }
  std::int64_t account(const std::string& id) {
    return fx.i64("SELECT current_balance FROM accounts WHERE id = '" + id + "'");
  }

  // app has to stay ahead of fx, which is constructed from it.
  TestApp app;
  PartnerFixture fx{app};
};

TEST_F(Suppliers, CreateListAndOrder) {
  // An em space and a plain space: a name made only of white space counts as missing, Unicode
  // spaces included.
  auto blank = app.invoke("create_supplier_full", Json{{"tenantId", fx.tenant()}, {"data", {{"name", "\u2003 "}}}});
  EXPECT_EQ(blank.error_text(), "اسم المورد مطلوب");
  const auto zeta = supplier("Zeta", {{"phone", "0912"}, {"contact_person", "Ali"}});
  const auto alpha = supplier("alpha");
  const auto arabic = supplier("مورد", {{"name_ar", "مورد"}});
  const auto padded = supplier(" Padded ", {{"email", ""}});
  ASSERT_TRUE(app.invoke("toggle_supplier_active", Json{{"tenantId", fx.tenant()}, {"supplierId", alpha}}).ok);
  // The blank check does not alter what is stored: the outer spaces stay, which is also why this
  // name sorts first below.
  EXPECT_EQ(fx.text("SELECT name FROM suppliers WHERE id = '" + padded + "'"), " Padded ");
  // One row for each of the four suppliers created, under "system" although a user is signed in.
  // The refused blank name and the toggle do not add to this count.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'supplier' AND user_id = 'system'"), 4);

  struct Case {
    Json filters;
    std::vector<std::string> ids;
  };
  // Byte order: a leading space, Latin capitals, lower case, then Arabic.
  const std::vector<std::string> all = {padded, "sup-test-1", zeta, alpha, arabic};
  // An empty search filters nothing, and "%" acts as a wildcard, since none of the created names
  // contains one. "09" finds zeta by its phone. "a" with isActive true leaves out alpha, which was
  // switched off above; without isActive both states are listed.
  const Case cases[] = {
      {Json::object(), all},
      {{{"search", ""}}, all},
      {{{"search", "%"}}, all},
      {{{"search", "09"}}, {"sup-test-1", zeta}},
      {{{"search", "تجريبي"}}, {"sup-test-1"}},
      {{{"isActive", false}}, {alpha}},
      {{{"search", "a"}, {"isActive", true}}, {padded, zeta}},
  };
  for (const auto& c : cases) {
    Json args = {{"tenantId", fx.tenant()}};
    for (auto& [k, v] : c.filters.items()) args[k] = v;
    auto r = app.invoke("get_suppliers_full", args);
    ASSERT_TRUE(r.ok) << r.error_text();
    std::vector<std::string> got;
    for (const auto& row : r.value) got.push_back(row["id"]);
    // Comparing whole vectors checks the order as well as the membership.
    EXPECT_EQ(got, c.ids) << c.filters.dump();
  }
}

TEST_F(Suppliers, FiguresCountConfirmedInvoicesAndAllPayments) {
  const auto id = supplier("Figures");
  auto fresh = load(id);
  for (const char* k : {"total_invoices", "total_purchased", "total_paid", "balance_due", "overdue_amount"})
    EXPECT_EQ(fresh[k], 0) << k;
  EXPECT_TRUE(fresh["last_purchase_date"].is_null());
  EXPECT_TRUE(fresh["recent_invoices"].empty());

  using Inv = PartnerFixture::Invoice;
  // Overdue is measured from the current time, so fixed dates would not do. The extra second puts
  // the moment just past the full number of days: 30 is safely over the limit, and 29 is still
  // almost a day short of it.
  auto days_ago = [&](int d) {
    return fx.text("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-" + std::to_string(d) + " days', '-1 seconds')");
  };
  fx.invoice(Inv{.supplier_id = id,
                 .total = 1000,
                 .confirmed_at = days_ago(30),
                 .invoice_date = "2024-04-01",
                 .amount_paid = 200,
                 .payment_status = "partial"});
  fx.invoice(Inv{.supplier_id = id, .total = 300, .confirmed_at = days_ago(29), .invoice_date = "2024-04-20"});
  fx.invoice(Inv{.supplier_id = id,
                 .total = 50,
                 .confirmed_at = days_ago(40),
                 .invoice_date = "2024-03-01",
                 .amount_paid = 50,
                 .payment_status = "paid"});
  // The draft and the cancelled invoice carry the latest invoice dates, so counting either would
  // show up in last_purchase_date as well as in the sums.
  fx.invoice(Inv{.supplier_id = id, .total = 700, .status = "draft", .invoice_date = "2024-06-01"});
  fx.invoice(Inv{.supplier_id = id, .total = 900, .status = "cancelled", .invoice_date = "2024-06-02"});
  fx.fund("acct-main-cash", 5000);
  ASSERT_TRUE(pay(id, 2000).ok);  // more than purchased: the balance goes negative

  auto s = load(id);
  EXPECT_EQ(s["total_invoices"], 3);
  // 1000 + 300 + 50, the three confirmed invoices.
  EXPECT_EQ(s["total_purchased"], 1350);
  // Only the recorded payment of 2000. The 200 and 50 entered as amount_paid on the invoices have
  // no payment row behind them and are not added; the balance is then 1350 - 2000 = -650.
  EXPECT_EQ(s["total_paid"], 2000);
  EXPECT_EQ(s["balance_due"], -650);
  // 1000 - 200 on that one invoice. The 2000 was paid without naming an invoice, so it does not
  // lower this figure.
  EXPECT_EQ(s["overdue_amount"], 800);  // only the partial one confirmed 30 days ago or more
  EXPECT_EQ(s["last_purchase_date"], "2024-04-20");
  EXPECT_EQ(s["recent_invoices"].size(), 4u);  // cancelled left out, the draft listed
}

TEST_F(Suppliers, ProfileLists) {
  const auto id = supplier("Profile");
  using Inv = PartnerFixture::Invoice;
  // Totals 100 to 110 on 1 to 11 May. The day is padded to two digits because the timestamps are
  // text and have to sort as such.
  for (int i = 0; i < 11; ++i)
    fx.invoice(
        Inv{.supplier_id = id,
            .total = 100 + i,
            .invoice_number = "PUR-" + std::to_string(100 + i),
            .created_at = "2024-05-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "T00:00:00.000Z"});
  // The second newest of the listed statuses, so it takes up one of the ten places before it is
  // dropped.
  fx.invoice(Inv{.supplier_id = id,
                 .total = 1,
                 .status = "draft",
                 .invoice_number = std::nullopt,
                 .created_at = "2024-06-01T00:00:00.000Z"});
  // Has deleted_at set and is still expected first in the list: the profile leaves out cancelled
  // invoices, not this one.
  const auto target = fx.invoice(Inv{.supplier_id = id,
                                     .total = 5,
                                     .status = "draft",
                                     .invoice_number = "PUR-DEL",
                                     .created_at = "2024-06-02T00:00:00.000Z",
                                     .deleted_at = "2024-06-03"});
  // The newest of all, so it would lead the list if cancelled invoices were let in.
  fx.invoice(Inv{.supplier_id = id, .total = 9, .status = "cancelled", .created_at = "2024-07-01T00:00:00.000Z"});
  auto p = load(id);
  const auto& inv = p["recent_invoices"];
  // Newest ten not cancelled; the one without a number cannot be read and is dropped.
  ASSERT_EQ(inv.size(), 9u);
  // The ten places go to this draft, the one without a number and the totals 110 down to 103. The
  // dropped row is not replaced by the next older one, so nine remain and the last is 103, not
  // 102.
  EXPECT_EQ(inv[0]["id"], target);
  EXPECT_EQ(inv[1]["total"], 110);
  EXPECT_EQ(inv[8]["total"], 103);
  // Pins the shape of the reply: 17 fields, with recent_invoices next to last.
  std::vector<std::string> keys;
  for (auto& [k, v] : p.items()) keys.push_back(k);
  EXPECT_EQ(keys.size(), 17u);
  EXPECT_EQ(keys[15], "recent_invoices");

  // A real supplier id under a different tenant is answered as not found.
  auto other = app.invoke("get_supplier", Json{{"tenantId", "other"}, {"supplierId", id}});
  EXPECT_EQ(other.error_text(), "المورد غير موجود: Query returned no rows");
}

TEST_F(Suppliers, Payments) {
  using Inv = PartnerFixture::Invoice;
  const auto id = supplier("Pay");
  const auto inactive = supplier("Sleeping");
  ASSERT_TRUE(app.invoke("toggle_supplier_active", Json{{"tenantId", fx.tenant()}, {"supplierId", inactive}}).ok);
  const auto invoice = fx.invoice(Inv{.supplier_id = id, .total = 1000, .invoice_number = "PUR-7"});
  const auto foreign = fx.invoice(Inv{.total = 1000});  // the seeded supplier's
  const auto draft = fx.invoice(Inv{.supplier_id = id, .total = 1000, .status = "draft"});
  // Holds 9000, so being switched off is the only reason to refuse a payment of 1 from it.
  exec_bound(app.db(),
             "INSERT INTO accounts (id, tenant_id, branch_id, name, is_active, current_balance) "
             "VALUES ('acct-off', ?1, ?2, 'Off', 0, 9000)",
             fx.tenant(), app.branch_id());
  fx.fund("acct-main-cash", 5000);

  struct Case {
    std::string supplier;
    std::int64_t amount;
    // `{}` makes this a null value, and iterating null yields nothing, so pay() then sends its
    // defaults unchanged.
    Json extra;
    std::string error;
  };
  // The first row breaks two rules, amount 0 and an unknown supplier, and the amount is reported,
  // so it is checked first. The last asks 1001 of an invoice with 1000 left while the account
  // holds 5000, so only the invoice limit can refuse it. A draft is answered like another
  // supplier's invoice.
  const Case refused[] = {
      {"nope", 0, {}, "المبلغ يجب أن يكون أكبر من صفر"},
      {"nope", 1, {}, "المورد غير موجود"},
      {inactive, 1, {}, "لا يمكن تسجيل دفعة لمورد غير نشط"},
      {id, 1, {{"account_id", "acct-off"}}, "الحساب غير موجود أو غير نشط"},
      {id, 1, {{"account_id", "acct-nope"}}, "الحساب غير موجود أو غير نشط"},
      {id, 7000, {}, "رصيد الحساب غير كافٍ. المتاح: 50.00 والمطلوب: 70.00"},
      {id, 1, {{"invoice_id", foreign}}, "الفاتورة غير موجودة"},
      {id, 1, {{"invoice_id", draft}}, "الفاتورة غير موجودة"},
      {id, 1001, {{"invoice_id", invoice}}, "المبلغ يتجاوز الرصيد المتبقي للفاتورة. المتبقي: 10.00"},
  };
  for (const auto& c : refused) EXPECT_EQ(pay(c.supplier, c.amount, c.extra).error_text(), c.error) << c.extra.dump();
  // None of the nine refusals may leave a payment behind, including those that fail as late as the
  // invoice check.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM supplier_payments"), 0);
  EXPECT_EQ(fx.text("SELECT amount_paid || payment_status FROM supplier_invoices WHERE id = '" + foreign + "'"),
            "0unpaid");

  struct Step {
    std::int64_t amount;
    std::string status;
  };
  // 400 of 1000 leaves the invoice partial; 600 more brings it to exactly 1000, which is allowed
  // and makes it paid.
  for (const auto& s : {Step{400, "partial"}, Step{600, "paid"}}) {
    auto r = pay(id, s.amount, {{"invoice_id", invoice}, {"notes", "n"}});
    ASSERT_TRUE(r.ok) << r.error_text();
    EXPECT_EQ(fx.text("SELECT payment_status FROM supplier_invoices WHERE id = '" + invoice + "'"), s.status);
  }
  EXPECT_EQ(pay(id, 1, {{"invoice_id", invoice}}).error_text(), "المبلغ يتجاوز الرصيد المتبقي للفاتورة. المتبقي: 0.00");
  // 5000 - 400 - 600; the refused extra payment of 1 took nothing.
  EXPECT_EQ(account("acct-main-cash"), 4000);

  // The account type decides the stored method, whatever was sent.
  fx.fund("acct-main-bank", 300);
  // pay() still sends "cash" as the method, while the account is a bank account. The empty
  // invoice_id means a payment for no particular invoice.
  auto bank = pay(id, 300, {{"account_id", "acct-main-bank"}, {"invoice_id", ""}, {"payment_date", "2024-05-21"}});
  ASSERT_TRUE(bank.ok) << bank.error_text();
  EXPECT_EQ(bank.value["payment_method"], "bank_transfer");
  EXPECT_EQ(bank.value["account_name"], "Main Bank Account");
  EXPECT_EQ(bank.value["supplier_id"], id);
  EXPECT_TRUE(bank.value["notes"].is_null());
  EXPECT_FALSE(bank.value["created_at"].get<std::string>().empty());
  const std::string bank_id = bank.value["id"];
  // COALESCE tells NULL from an empty text: the empty id that was sent must be stored as NULL.
  EXPECT_EQ(fx.text("SELECT COALESCE(invoice_id, 'null') FROM supplier_payments WHERE id = '" + bank_id + "'"), "null");
  // The ledger entry points back at the payment through reference_id, and its before and after
  // must match the account: 300 down to 0.
  EXPECT_EQ(fx.text("SELECT balance_before || '>' || balance_after || ' ' || description FROM account_transactions "
                    "WHERE reference_id = '" +
                    bank_id + "'"),
            "300>0 دفعة مورد");
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'supplier' AND action = 'payment' AND "
                   "entity_id = '" +
                   bank_id + "'"),
            1);

  // Gives the payments distinct creation times taken from their amounts: 600 becomes 2024-01-06,
  // 400 becomes 2024-01-04 and 300 becomes 2024-01-03. That differs from the order they were made
  // in, so the list below can only come from sorting.
  exec_sql(app.db(), "UPDATE supplier_payments SET created_at = '2024-01-0' || (amount / 100)");
  auto s = load(id);
  // 400 + 600 + 300. Only the 1000 invoice counts as purchased, as the draft does not, so the
  // balance is -300.
  EXPECT_EQ(s["total_paid"], 1300);
  EXPECT_EQ(s["balance_due"], -300);
  std::vector<std::int64_t> amounts;
  for (const auto& line : s["recent_payments"]) amounts.push_back(line["amount"]);
  // Newest created_at first. The 300 has the latest payment_date, 2024-05-21, and still comes
  // last, so payment_date does not decide the order.
  EXPECT_EQ(amounts, (std::vector<std::int64_t>{600, 400, 300}));
  EXPECT_EQ(s["recent_payments"][0]["invoice_number"], "PUR-7");
  EXPECT_TRUE(s["recent_payments"][2]["invoice_number"].is_null());
  EXPECT_EQ(s["recent_payments"][0]["created_by_name"], "System Administrator");
}

TEST_F(Suppliers, PaymentStepPostsFromStoredBalance) {
  using Inv = PartnerFixture::Invoice;
  fx.fund("acct-main-cash", 1000);
  const auto invoice = fx.invoice(Inv{.total = 500, .amount_paid = 300, .payment_status = "partial"});
  {
    // The step works on the connection it is given, inside a transaction the caller begins and
    // commits. The lock is therefore held for the whole block, and the fx reads wait until it has
    // ended.
    auto guard = app.db().lock();
    ASSERT_TRUE(guard);
    db::Connection& conn = **guard;
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    // The ledger continues from the stored balance, read inside the step.
    auto id = cmd::post_supplier_payment(conn, {.tenant_id = fx.tenant(),
                                                .supplier_id = "sup-test-1",
                                                .invoice_id = invoice,
                                                .amount = 200,
                                                .account_id = "acct-main-cash",
                                                .payment_date = "2024-05-20",
                                                .created_by = "user-admin"});
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(tx->commit());
    // Another tenant's account is not there for this tenant.
    auto tx2 = db::Transaction::begin(conn);
    // An empty invoice_id posts the payment without an invoice. The three refusals below each copy
    // this and change only what they test.
    const cmd::SupplierPaymentPosting on_account{.tenant_id = fx.tenant(),
                                                 .supplier_id = "sup-test-1",
                                                 .invoice_id = "",
                                                 .amount = 1,
                                                 .account_id = "acct-main-cash",
                                                 .payment_date = "2024-05-20",
                                                 .created_by = "user-admin"};
    auto foreign = on_account;
    foreign.tenant_id = "other";
    EXPECT_EQ(cmd::post_supplier_payment(conn, foreign).error(), "الحساب غير موجود");
    // An amount above the stored ceiling is refused even from a caller that checked nothing.
    auto huge = on_account;
    // 10^13 + 1, the smallest amount above the ceiling.
    huge.amount = 10'000'000'000'001;
    EXPECT_EQ(cmd::post_supplier_payment(conn, huge).error(), "المبلغ كبير جداً");
    // A balance that would leave int64 is refused before anything is written.
    ASSERT_TRUE(conn.exec("UPDATE accounts SET current_balance = -9223372036854775800 WHERE id = 'acct-main-bank'"));
    auto low = on_account;
    // The balance set above is 8 away from the smallest int64, so taking off 100 would overflow.
    low.amount = 100;
    low.account_id = "acct-main-bank";
    EXPECT_EQ(cmd::post_supplier_payment(conn, low).error(), "المبلغ كبير جداً");
  }
  // The first transaction was committed and the second was not, so the refused attempts and the
  // altered bank balance are gone, and this is the one posting left.
  EXPECT_EQ(fx.text("SELECT balance_before || '>' || balance_after FROM account_transactions "
                    "WHERE transaction_type = 'supplier_payment'"),
            "1000>800");
  EXPECT_EQ(account("acct-main-cash"), 800);
  // It adds to what was paid, never sets it.
  EXPECT_EQ(fx.text("SELECT amount_paid || payment_status FROM supplier_invoices WHERE id = '" + invoice + "'"),
            "500paid");
  // The posting named no method; it follows from the account.
  EXPECT_EQ(fx.text("SELECT payment_method FROM supplier_payments"), "cash");
}

// The ceiling on a stored amount: 10^13 minor units is paid, one more is refused before anything
// is read or written, whatever else the payment would have failed on.
TEST_F(Suppliers, PaymentCeiling) {
  constexpr std::int64_t kCeiling = 10'000'000'000'000;
  using Inv = PartnerFixture::Invoice;
  const auto id = supplier("Big");
  // The total equals the ceiling, so the largest payable amount settles it exactly, while one unit
  // more breaks both the invoice limit and the ceiling.
  const auto invoice = fx.invoice(Inv{.supplier_id = id, .total = kCeiling, .invoice_number = "PUR-BIG"});
  // Just enough for the one payment that succeeds, which empties the account.
  fx.fund("acct-main-cash", kCeiling);
  struct Case {
    std::int64_t amount;
    Json extra;
    std::string error;  // empty: paid
  };
  // The refused rows come first and the paid one last, because that payment uses up both the
  // account and the invoice.
  const Case cases[] = {
      {kCeiling + 1, {}, "المبلغ كبير جداً"},
      {kCeiling + 1, {{"invoice_id", invoice}}, "المبلغ كبير جداً"},
      {kCeiling + 1, {{"account_id", "acct-nope"}}, "المبلغ كبير جداً"},
      {9223372036854775807, {}, "المبلغ كبير جداً"},
      {kCeiling, {{"invoice_id", invoice}}, ""},
  };
  for (const auto& c : cases) {
    // Counted anew for each case, so a refusal is compared with the state right before it.
    const auto payments = fx.i64("SELECT COUNT(*) FROM supplier_payments");
    const auto postings = fx.i64("SELECT COUNT(*) FROM account_transactions");
    const auto audit = fx.i64("SELECT COUNT(*) FROM audit_log");
    const auto cash = account("acct-main-cash");
    auto r = pay(id, c.amount, c.extra);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok) << r.error_text();
      EXPECT_EQ(r.value["amount"], c.amount);
      EXPECT_EQ(account("acct-main-cash"), cash - c.amount);
      continue;
    }
    EXPECT_EQ(r.error_text(), c.error) << c.amount << " " << c.extra.dump();
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM supplier_payments"), payments);
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM account_transactions"), postings);
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM audit_log"), audit);
    // Together with the three counts above this shows that no payment, ledger entry, audit row or
    // balance change came from the refusal.
    EXPECT_EQ(account("acct-main-cash"), cash);
  }
  EXPECT_EQ(fx.text("SELECT amount_paid || payment_status FROM supplier_invoices WHERE id = '" + invoice + "'"),
            std::to_string(kCeiling) + "paid");
  EXPECT_EQ(load(id)["total_paid"], kCeiling);
}

TEST_F(Suppliers, Statement) {
  using Inv = PartnerFixture::Invoice;
  const auto id = supplier("Statement");
  // Confirmed with a bare date here and with a full timestamp on the next invoice, so the
  // statement has to order and filter both forms.
  fx.invoice(Inv{.supplier_id = id, .total = 1000, .confirmed_at = "2024-05-10"});
  fx.invoice(
      Inv{.supplier_id = id, .total = 200, .confirmed_at = "2024-05-12T08:00:00.000Z", .invoice_number = std::nullopt});
  fx.invoice(Inv{.supplier_id = id, .total = 700, .status = "draft"});
  // Dated between the two confirmed invoices, so it would appear in the middle of the statement if
  // its status were ignored.
  fx.invoice(Inv{.supplier_id = id, .total = 800, .status = "cancelled", .confirmed_at = "2024-05-11"});
  fx.fund("acct-main-cash", 1000);
  // Same day as the first invoice. The invoice has to come first, or the running balance would
  // start at -400.
  ASSERT_TRUE(pay(id, 400, {{"payment_date", "2024-05-10"}}).ok);

  // Adds the bounds to the call and flattens each row to type, description and running balance, so
  // one comparison covers content, order and arithmetic.
  auto get = [&](Json bounds) {
    Json args = {{"tenantId", fx.tenant()}, {"supplierId", id}};
    for (auto& [k, v] : bounds.items()) args[k] = v;
    auto r = app.invoke("get_supplier_statement", args);
    EXPECT_TRUE(r.ok) << r.error_text();
    std::vector<std::string> out;
    for (const auto& row : r.value)
      out.push_back(row["row_type"].get<std::string>() + " " + row["description"].get<std::string>() + " " +
                    std::to_string(row["running_balance"].get<std::int64_t>()));
    return out;
  };
  // 1000, then 1000 - 400 = 600, then 600 + 200 = 800. The invoice without a number falls back to
  // a general description, and the draft and the cancelled one are absent.
  EXPECT_EQ(get(Json::object()),
            (std::vector<std::string>{"invoice PUR-00001 1000", "payment دفعة 600", "invoice فاتورة 800"}));
  // The second invoice was confirmed at 08:00 that day. Compared as plain text its timestamp sorts
  // after "2024-05-12", so the bound has to reach to the end of the day.
  EXPECT_EQ(get({{"dateTo", "2024-05-12"}}).size(), 3u);  // the whole last day
  // The running balance starts from zero inside the chosen range: 200, not 800, with no opening
  // row for what came before.
  EXPECT_EQ(get({{"dateFrom", "2024-05-11"}}), (std::vector<std::string>{"invoice فاتورة 200"}));
  // An empty text and a null both mean no bound.
  EXPECT_EQ(get({{"dateFrom", ""}, {"dateTo", nullptr}}).size(), 3u);
  // Unlike get_supplier, the statement answers an unknown supplier with an empty list and no
  // error.
  auto unknown = app.invoke("get_supplier_statement", Json{{"tenantId", fx.tenant()}, {"supplierId", "nope"}});
  ASSERT_TRUE(unknown.ok);
  EXPECT_TRUE(unknown.value.empty());
}

// A purchase return's value less its refund is a credit that counts as paid and shows on the
// statement; a warehouse return ("SRET-") and a fully refunded one add nothing.
TEST_F(Suppliers, PurchaseReturnCreditsCountAsPaid) {
  using Inv = PartnerFixture::Invoice;
  const auto id = supplier("Returns");
  const auto invoice = fx.invoice(Inv{.supplier_id = id, .total = 1000, .confirmed_at = "2024-05-10"});
  fx.fund("acct-main-cash", 1000);
  ASSERT_TRUE(pay(id, 200, {{"invoice_id", invoice}, {"payment_date", "2024-05-11"}}).ok);
  struct Return {
    const char* number;
    std::int64_t total;
    std::int64_t refund;
    const char* created_at;
  };
  // The credits are 300 - 200 = 100 and 40 - 40 = 0. The "SRET-" row has no refund, so it would
  // add 50 if it were counted, and only its number tells it apart.
  for (const auto& r : {Return{"PRET-00001", 300, 200, "2024-05-12T09:00:00.000Z"},
                        Return{"SRET-00002", 50, 0, "2024-05-13T09:00:00.000Z"},
                        Return{"PRET-00003", 40, 40, "2024-05-14T09:00:00.000Z"}}) {
    // Kept in a variable because the refund below has to refer to the same return.
    const std::string rid = new_uuid_v4();
    // Tenant and branch are copied from the invoice row, so the return is sure to belong to the
    // same tenant. The three share one return_date and differ in created_at.
    exec_bound(app.db(),
               "INSERT INTO supplier_returns (id, tenant_id, supplier_id, invoice_id, branch_id, return_number, "
               "return_date, total_amount, status, created_by, created_at) SELECT ?1, tenant_id, ?2, ?3, branch_id, "
               "?4, '2024-05-12', ?5, 'confirmed', 'user-admin', ?6 FROM supplier_invoices WHERE id = ?3",
               rid, id, invoice, std::string{r.number}, r.total, std::string{r.created_at});
    // A refund is not a column of the return: it is a ledger entry whose reference_id names the
    // return. With no refund there is no entry at all.
    if (r.refund > 0)
      exec_bound(app.db(),
                 "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, amount, "
                 "balance_before, balance_after, reference_type, reference_id, created_by) VALUES (?1, ?2, "
                 "'acct-main-bank', 'supplier_return', 'in', ?3, 0, ?3, 'supplier_return', ?4, 'user-admin')",
                 new_uuid_v4(), fx.tenant(), r.refund, rid);
  }
  const auto s = load(id);
  EXPECT_EQ(s["total_paid"], 300);  // 200 paid + 100 credited
  // 1000 invoiced less the 300 that counts as paid.
  EXPECT_EQ(s["balance_due"], 700);
  auto st = app.invoke("get_supplier_statement", Json{{"tenantId", fx.tenant()}, {"supplierId", id}});
  ASSERT_TRUE(st.ok) << st.error_text();
  std::vector<std::string> rows;
  for (const auto& row : st.value)
    rows.push_back(row["description"].get<std::string>() + " " + std::to_string(row["credit"].get<std::int64_t>()) +
                   " " + std::to_string(row["running_balance"].get<std::int64_t>()));
  // Each row is description, credit, running balance: 1000, then 800 after the payment, then 700
  // after the credit. The two returns worth nothing here get no row, not even one with a zero
  // credit.
  EXPECT_EQ(rows, (std::vector<std::string>{"PUR-00001 0 1000", "دفعة 200 800", "PRET-00001 100 700"}));
}

TEST_F(Suppliers, Guards) {
  fx.add_user("user-cashier", "role-cashier");
  // Enough for the payment of 1, so a call that slipped past a guard would succeed and show in the
  // balance.
  fx.fund("acct-main-cash", 100);
  const Json data = {{"name", "X"}};
  const Json payment = {
      {"amount", 1}, {"payment_method", "cash"}, {"account_id", "acct-main-cash"}, {"payment_date", "2024-05-20"}};
  // Builds the four changing commands for a given tenant, so that the same calls can be repeated
  // with the tenant of each refusal. Apart from that tenant they are valid, which leaves the guard
  // as the only thing to stop them.
  auto calls = [&](const std::string& tenant) {
    return std::vector<std::pair<std::string, Json>>{
        {"create_supplier_full", {{"tenantId", tenant}, {"data", data}}},
        {"update_supplier_full", {{"tenantId", tenant}, {"supplierId", "sup-test-1"}, {"data", data}}},
        {"toggle_supplier_active", {{"tenantId", tenant}, {"supplierId", "sup-test-1"}}},
        {"record_supplier_payment",
         {{"tenantId", tenant}, {"supplierId", "sup-test-1"}, {"userId", ""}, {"data", payment}}},
    };
  };
  // Counted after the set-up, so the comparison at the end covers the guarded calls and the
  // unknown supplier alike.
  const auto audit_before = fx.i64("SELECT COUNT(*) FROM audit_log");
  const auto outbox_before = fx.i64("SELECT COUNT(*) FROM cloud_sync_outbox");
  // Each row is the user, the tenant and the expected text: nobody signed in, a role without the
  // suppliers permission, and an administrator who names another tenant.
  expect_refusals(app,
                  {
                      {"", fx.tenant(), "يجب تسجيل الدخول أولاً"},
                      {"user-cashier", fx.tenant(), "ليس لديك صلاحية: suppliers"},
                      {"user-admin", "other", "هوية المستأجر غير متطابقة"},
                  },
                  calls);
  // These calls get past the guards and fail at the lookup. Both use the same arguments, so the
  // toggle is sent `data` as well.
  for (const auto& name : {"update_supplier_full", "toggle_supplier_active"}) {
    Json args = {{"tenantId", fx.tenant()}, {"supplierId", "nope"}, {"data", data}};
    EXPECT_EQ(app.invoke(name, args).error_text(), "المورد غير موجود: Query returned no rows") << name;
  }
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM audit_log"), audit_before);
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM cloud_sync_outbox"), outbox_before);
  // Name and flag joined, "Test Supplier" and 1: the update to "X" and the toggle both left the
  // row alone.
  EXPECT_EQ(fx.text("SELECT name || is_active FROM suppliers WHERE id = 'sup-test-1'"), "Test Supplier1");
  EXPECT_EQ(account("acct-main-cash"), 100);
}

}  // namespace
}  // namespace vz::test
