// Purchase returns through invoke(): stock out of the invoice's batches in one transaction, the
// return numbering shared with the warehouse's supplier returns, and what the return does to the
// invoice, the refund account and the supplier's figures. Also purchasing's supplier list and the
// batch sales lookup.
#include <gtest/gtest.h>

#include "purchases_fixture.h"

namespace vz::test {
namespace {

// Fixture that takes each test through a full purchase: it drafts and confirms an invoice, returns
// units from the batches this created, and then compares the stock, the return records and the
// money. The helpers share one application and one desk, so invoices and returns made earlier in a
// test stay visible to later steps, including the return numbering.
class PurchaseReturns : public ::testing::Test {
 protected:
  // The order of these three members matters: C++ initialises them as declared, desk needs app,
  // and fx refers to an object obtained from desk.
  TestApp app;
  PurchasingDesk desk{app};
  PartnerFixture& fx = desk.fx();

  // A confirmed invoice of total 1000: batches of 6 and 4 units at 100.
  std::string invoice(const Json& payment, const std::string& supplier = "") {
    // 6 x 100 plus 4 x 100 gives the total of 1000. The batches used by the tests are read after
    // confirmation, and the payment is settled in that same step.
    const std::string id = desk.simple_draft(
        Json::array({PurchasingDesk::line("prod-1", 6, 100), PurchasingDesk::line("prod-2", 4, 100)}), supplier);
    desk.confirmed(id, payment);
    return id;
  }
  // Keys in extra are added to the request or replace its defaults; the tests use this to name the
  // refund account through account_id. The reason here is for the whole return, apart from the one
  // on each line.
  Reply give_back(const std::string& invoice, Json items, Json extra = Json::object()) {
    Json data = {{"return_date", "2026-03-04"}, {"reason", "تالف"}, {"items", std::move(items)}};
    data.update(extra);
    return app.invoke(
        "create_purchase_return",
        Json{{"tenantId", desk.tenant()}, {"invoiceId", invoice}, {"userId", "user-admin"}, {"data", data}});
  }
  // The reason of a line ends up in the notes of its stock movement, while the reason of the
  // return goes to the audit log.
  static Json item(const std::string& batch, std::int64_t quantity) {
    return {{"batch_id", batch}, {"quantity", quantity}, {"reason", "كسر"}};
  }
  std::int64_t batch_quantity(const std::string& id) {
    return fx.i64("SELECT quantity_current FROM batches WHERE id = '" + id + "'");
  }
};

TEST_F(PurchaseReturns, RefusalsLeaveEverythingAsItWas) {
  const std::string inv = invoice(PurchasingDesk::pay_info("unpaid"));
  const auto b = desk.batches(inv);
  // A second confirmed invoice, whose batch exists but belongs elsewhere, so that "not of this
  // invoice" can be told apart from "no such batch".
  const std::string other = invoice(PurchasingDesk::pay_info("unpaid"));
  const std::string draft = desk.draft_id(desk.example());
  struct Case {
    const char* what;
    std::string invoice;
    Json items;
    std::string error;
  };
  // An empty list is refused before the invoice is even looked up. Two cases start with a valid
  // line, so they show that an earlier line is undone when a later one fails: in "4 + 4 on 6" the
  // first line leaves 2, and the second asks for 4.
  const Case cases[] = {
      {"no lines, even on no invoice", "nope", Json::array(), "يجب اختيار صنف واحد على الأقل للإرجاع"},
      {"a draft", draft, Json::array({item(b[0], 1)}), "مرتجع المشتريات مسموح فقط للفواتير المؤكدة"},
      {"3 then 0", inv, Json::array({item(b[0], 3), item(b[1], 0)}), "الكمية يجب أن تكون أكبر من صفر"},
      {"4 + 4 on 6", inv, Json::array({item(b[0], 4), item(b[0], 4)}), "كمية الإرجاع (4) أكبر من المتاح (2)"},
      {"another invoice's batch", inv, Json::array({item(desk.batches(other)[0], 1)}), "الدفعة لا تنتمي لهذه الفاتورة"},
      {"no such batch", inv, Json::array({item("nope", 1)}), "الدفعة غير موجودة"},
  };
  for (const auto& c : cases) EXPECT_EQ(give_back(c.invoice, c.items).error_text(), c.error) << c.what;
  // Checked once after all the cases, which share this batch, so stock left over from any refusal
  // would show here.
  EXPECT_EQ(batch_quantity(b[0]), 6);
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM supplier_returns") +
                fx.i64("SELECT COUNT(*) FROM stock_movements WHERE movement_type = 'supplier_return'"),
            0);
  // An inactive refund account is found only when money is due back.
  fx.fund("acct-main-cash", 1000);
  // The invoice is paid in full, so returning a unit makes money due back and the refund account
  // is looked up. It is switched off only after the confirmation.
  const std::string paid = invoice(PurchasingDesk::pay_info("paid", "acct-main-cash"));
  exec_sql(app.db(), "UPDATE accounts SET is_active = 0 WHERE id = 'acct-main-bank'");
  EXPECT_EQ(
      give_back(paid, Json::array({item(desk.batches(paid)[0], 1)}), {{"account_id", "acct-main-bank"}}).error_text(),
      "الحساب غير موجود أو غير نشط");
  EXPECT_EQ(batch_quantity(desk.batches(paid)[0]), 6);
}

TEST_F(PurchaseReturns, StockNumbersAndRecords) {
  const std::string inv = invoice(PurchasingDesk::pay_info("unpaid"));
  const auto b = desk.batches(inv);
  // The first two lines take the same batch from 6 to 4 and then to 0; the third takes one unit
  // from the other. Seven units at 100 make 700.
  auto r = give_back(inv, Json::array({item(b[0], 2), item(b[0], 4), item(b[1], 1)}));
  ASSERT_TRUE(r.ok) << r.error_text();
  const std::string id = r.value;
  // In SQL, joining text with NULL gives NULL, so COALESCE keeps the other columns readable. The
  // return is confirmed at once, yet confirmed_by stays empty.
  EXPECT_EQ(fx.text("SELECT return_number || ' ' || status || ' ' || total_amount || ' ' || "
                    "COALESCE(confirmed_by, 'none') FROM supplier_returns WHERE id = '" +
                    id + "'"),
            "PRET-00001 confirmed 700 none");
  // Each line sees what the one before it left; the movement points at the invoice.
  EXPECT_EQ(fx.text("SELECT group_concat(x, ' ') FROM (SELECT quantity_change || ':' || quantity_before || '>' || "
                    "quantity_after || ':' || (reference_id = '" +
                    inv +
                    "') || ':' || notes AS x FROM "
                    "stock_movements WHERE movement_type = 'supplier_return' ORDER BY rowid)"),
            "-2:6>4:1:كسر -4:4>0:1:كسر -1:4>3:1:كسر");
  // A batch is marked returned when its last unit goes back; the other one has 3 left and stays
  // active.
  EXPECT_EQ(fx.text("SELECT status FROM batches WHERE id = '" + b[0] + "'"), "returned");
  EXPECT_EQ(fx.text("SELECT status FROM batches WHERE id = '" + b[1] + "'"), "active");
  EXPECT_EQ(fx.i64("SELECT SUM(total_price) FROM supplier_return_items WHERE supplier_return_id = '" + id + "'"), 700);
  EXPECT_EQ(fx.text("SELECT changes_json FROM audit_log WHERE action = 'return'"), "تالف");

  // One count for both kinds: a warehouse return in between takes the next number.
  auto sret = app.invoke(
      "create_supplier_return",
      Json{{"tenantId", desk.tenant()},
           {"branchId", app.branch_id()},
           {"userId", "user-admin"},
           {"data",
            {{"supplier_id", desk.s1()},
             {"invoice_id", inv},
             {"return_date", "2026-03-05"},
             {"items",
              Json::array({{{"product_id", "prod-2"}, {"batch_id", b[1]}, {"quantity", 1}, {"unit_cost", 100}}})}}}});
  ASSERT_TRUE(sret.ok) << sret.error_text();
  EXPECT_EQ(fx.text("SELECT return_number FROM supplier_returns WHERE return_number LIKE 'SRET-%'"), "SRET-00002");
  // The prefix differs but the counter is shared: after PRET-00001 and SRET-00002 this one must be
  // 3, not the second of its own kind.
  r = give_back(inv, Json::array({item(b[1], 1)}));
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(fx.text("SELECT return_number FROM supplier_returns WHERE id = '" + r.value.get<std::string>() + "'"),
            "PRET-00003");
}

TEST_F(PurchaseReturns, MoneyOfAReturnOf300) {
  // paid is what was settled at confirmation; the fields after with_account are what the return
  // must leave behind, with refund as the change of the cash account.
  struct Case {
    const char* what;
    std::int64_t paid;  // at confirmation; 1000 = the whole total
    bool with_account;
    std::int64_t amount_paid;
    std::string status;
    std::int64_t refund;
    std::int64_t balance_due;
    std::int64_t statement_credit;  // the return's row, 0 = no row
  };
  // The refund is the smaller of 300 and what was paid, or 0 without an account; the rest becomes
  // credit. With 200 paid, 200 comes back and 100 is credited, so amount_paid is 200 - 200 + 300 =
  // 300 and the balance is 1000 - 300 = 700. With no account, amount_paid rises to 1300 and the
  // balance falls to -300, in the buyer's favour.
  const Case cases[] = {
      {"paid, refunded", 1000, true, 1000, "paid", 300, 0, 0},
      {"paid 200, refunded what was paid", 200, true, 300, "partial", 200, 700, 100},
      {"unpaid, nothing to refund", 0, true, 300, "partial", 0, 700, 300},
      {"paid, no account: credit only", 1000, false, 1300, "paid", 0, -300, 300},
  };
  fx.fund("acct-main-cash", 10000);
  for (const auto& c : cases) {
    // A supplier of its own for each case, so the balance and the statement hold nothing but this
    // one invoice and its return.
    const std::string supplier = desk.make_supplier(c.what);
    const Json pay = c.paid == 0      ? PurchasingDesk::pay_info("unpaid")
                     : c.paid == 1000 ? PurchasingDesk::pay_info("paid", "acct-main-cash")
                                      : PurchasingDesk::pay_info("partial", "acct-main-cash", c.paid);
    const std::string inv = invoice(pay, supplier);
    // Read after the confirmation, so the payment of the invoice itself is not part of the
    // difference.
    const std::int64_t before = desk.balance("acct-main-cash");
    auto r = give_back(inv, Json::array({item(desk.batches(inv)[0], 3)}),
                       c.with_account ? Json{{"account_id", "acct-main-cash"}} : Json::object());
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error_text();
    auto detail = desk.invoice(inv).value;
    EXPECT_EQ(detail["amount_paid"], c.amount_paid) << c.what;
    EXPECT_EQ(detail["payment_status"], c.status) << c.what;
    EXPECT_EQ(detail["total"], 1000) << c.what;
    EXPECT_EQ(desk.balance("acct-main-cash") - before, c.refund) << c.what;
    auto figures = app.invoke("get_supplier", Json{{"tenantId", desk.tenant()}, {"supplierId", supplier}});
    ASSERT_TRUE(figures.ok) << figures.error_text();
    EXPECT_EQ(figures.value["balance_due"], c.balance_due) << c.what;
    auto statement = app.invoke("get_supplier_statement", Json{{"tenantId", desk.tenant()}, {"supplierId", supplier}});
    ASSERT_TRUE(statement.ok) << statement.error_text();
    std::int64_t credit = 0;
    // The return is recognised by its number anywhere in the row. credit stays 0 when there is no
    // such row, which is what a full refund expects.
    for (const auto& row : statement.value)
      if (row.dump().find("PRET-") != std::string::npos) credit = row["credit"];
    EXPECT_EQ(credit, c.statement_credit) << c.what;
    // The last running balance of the statement and the balance_due of the supplier must agree, as
    // both describe the same debt.
    EXPECT_EQ(statement.value.back()["running_balance"], c.balance_due) << c.what;
  }
  // Four returns but two account entries, for the refunds of 300 and 200; a refund of 0 writes
  // none.
  EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM account_transactions WHERE transaction_type = 'supplier_return' AND "
                   "direction = 'in' AND description = 'مرتجع مشتريات'"),
            2);
}

TEST_F(PurchaseReturns, SupplierPickList) {
  // Fills in an opening balance of 0 when the case gives none, so that cases can name just the
  // fields they are about.
  const auto supplier = [&](Json data) {
    data["opening_balance"] = data.value("opening_balance", 0);
    return app.invoke("create_supplier", Json{{"tenantId", desk.tenant()}, {"data", data}});
  };
  EXPECT_EQ(supplier({{"name", "   "}}).error_text(), "اسم المورد مطلوب");
  // A name of blanks alone is refused, but otherwise spaces are kept as sent, an empty phone stays
  // "" and the opening balance may be negative.
  auto made = supplier({{"name", " Alpha "}, {"phone", ""}, {"opening_balance", -500}});
  ASSERT_TRUE(made.ok) << made.error_text();
  EXPECT_EQ(made.value["name"], " Alpha ");
  EXPECT_EQ(made.value["phone"], "");
  EXPECT_EQ(made.value["opening_balance"], -500);
  EXPECT_EQ(made.value["is_active"], true);
  const std::string gone = supplier({{"name", "Gone"}}).value["id"];
  exec_sql(app.db(), "UPDATE suppliers SET deleted_at = '2026-01-01' WHERE id = '" + gone + "'");

  // For null the search key is left out altogether, which tests the list without a filter and not
  // one with a null filter.
  const auto names = [&](Json search) {
    Json args = {{"tenantId", desk.tenant()}};
    if (!search.is_null()) args["search"] = search;
    std::vector<std::string> out;
    for (const auto& row : app.invoke("get_suppliers", args).value) out.push_back(row["name"]);
    return out;
  };
  // Byte order; the seeded supplier's name holds a space, S1 none.
  const std::vector<std::string> all = {" Alpha ", "S1", "Test Supplier"};
  // The search follows the same pattern rules as the product list: "_" matches any one character
  // and so every name, a lone space is not trimmed away, and "s1" finds S1 regardless of case.
  EXPECT_EQ(names(nullptr), all);
  EXPECT_EQ(names("_"), all);
  EXPECT_EQ(names(" "), (std::vector<std::string>{" Alpha ", "Test Supplier"}));
  EXPECT_EQ(names("s1"), std::vector<std::string>{"S1"});

  // Updating a deleted supplier fails, and the name read back below is still the old one, so
  // nothing was written.
  auto updated =
      app.invoke("update_supplier",
                 Json{{"tenantId", desk.tenant()}, {"id", gone}, {"data", {{"name", "Back"}, {"opening_balance", 0}}}});
  EXPECT_EQ(updated.error_text(), "فشل جلب المورد بعد التحديث");
  EXPECT_EQ(fx.text("SELECT name FROM suppliers WHERE id = '" + gone + "'"), "Gone");
}

TEST_F(PurchaseReturns, BatchSales) {
  const std::string inv = invoice(PurchasingDesk::pay_info("unpaid"));
  const std::string batch = desk.batches(inv)[0];
  const std::string older = desk.sell(batch, false, "2026-03-01T09:00:00.000Z");
  // The voided sale is dated between the other two, so it would show up in the middle of the list
  // if it were not left out.
  desk.sell(batch, /*voided=*/true, "2026-03-02T09:00:00.000Z");
  const std::string newer = desk.sell(batch, false, "2026-03-03T09:00:00.000Z");
  auto r = app.invoke("get_batch_sales", Json{{"tenantId", desk.tenant()}, {"batchId", batch}});
  ASSERT_TRUE(r.ok) << r.error_text();
  ASSERT_EQ(r.value.size(), 2u);
  // The newest sale comes first, although it was entered last.
  EXPECT_EQ(r.value[0]["sale_id"], newer);
  EXPECT_EQ(r.value[1]["sale_id"], older);
  EXPECT_EQ(r.value[0]["sale_date"], "2026-03-03T09:00:00.000Z");
  EXPECT_TRUE(r.value[0]["customer_name"].is_null());
  EXPECT_EQ(r.value[0]["subtotal"], 900);
  // Under another tenant's id the same batch yields no sales.
  EXPECT_TRUE(app.invoke("get_batch_sales", Json{{"tenantId", "other"}, {"batchId", batch}}).value.empty());
}

}  // namespace
}  // namespace vz::test
