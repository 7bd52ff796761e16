// Purchasing through invoke(): drafts, the list, confirmation into stock with payment, schedules,
// cancellation and the way back to draft, purchase returns with their money, and purchasing's
// supplier and batch-sales reads.
#include <gtest/gtest.h>

#include "core/time.h"
#include "purchases_fixture.h"

namespace vz::test {
namespace {

// Gives each test its own app and desk, then exercises purchasing command by command. A test
// usually stores a draft through the desk, confirms it, and then checks the reply, the exact
// refusal text and the rows left in the database. Refusals are checked together with what they
// must not change, such as row counts and the next invoice number. Where no command produces the
// needed state, rows are written directly with SQL. Members are initialised in the order declared,
// which matters because desk needs app, and fx refers into desk.
class Purchases : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so the day pinned by ListFiltersAndOverdueFlag
  // does not carry over into the next test.
  void TearDown() override { set_utc_today_for_tests(""); }
  TestApp app;
  PurchasingDesk desk{app};
  PartnerFixture& fx = desk.fx();
  std::string q(const std::string& sql) { return fx.text(sql); }
  std::int64_t n(const std::string& sql) { return fx.i64(sql); }
};

TEST_F(Purchases, DraftOfTheExample) {
  auto r = desk.draft(desk.example());
  ASSERT_TRUE(r.ok) << r.error_text();
  // Refers into r, so r has to stay unchanged while d is in use.
  const Json& d = r.value;
  EXPECT_EQ(d["invoice_number"], "PUR-00001");  // the sent number is not stored
  EXPECT_EQ(d["status"], "draft");
  EXPECT_EQ(d["payment_status"], "unpaid");
  EXPECT_EQ(d["supplier_name"], "S1");
  // The subtotal comes before discount and tax: 2 × 1000 + 3 × 250 = 2750. The total then is 2750
  // - 500 + 140 = 2390.
  EXPECT_EQ(d["subtotal"], 2750);
  EXPECT_EQ(d["total"], 2390);
  EXPECT_EQ(d["amount_paid"], 0);
  EXPECT_TRUE(d["notes"].is_null());
  ASSERT_EQ(d["items"].size(), 2u);
  EXPECT_EQ(d["items"][0]["product_id"], "prod-1");
  EXPECT_EQ(d["items"][0]["subtotal"], 2000);
  EXPECT_EQ(d["items"][0]["batch_number"], "B-1");
  EXPECT_EQ(d["items"][1]["subtotal"], 750);
  EXPECT_TRUE(d["items"][1]["batch_number"].is_null());
  EXPECT_EQ(n("SELECT COUNT(*) FROM cloud_sync_outbox WHERE payload_json LIKE '%purchase_draft_created%'"), 1);
  EXPECT_EQ(q("SELECT branch_id FROM supplier_invoices"), app.branch_id());

  // A deleted product in line 2 of 3 is named; nothing is written and the number is not used up.
  exec_sql(app.db(), "UPDATE products SET deleted_at = '2026-01-01' WHERE id = 'prod-3'");
  // Lines two and three are both unusable, yet the error names prod-3: the lines are checked in
  // order and the first bad one is reported.
  Json bad = desk.example();
  bad["items"] = Json::array({PurchasingDesk::line("prod-1", 1, 10), PurchasingDesk::line("prod-3", 1, 10),
                              PurchasingDesk::line("nope", 1, 10)});
  // The three lines add up to 30, and with tax of 140 to 170. Keeping the discount of 500 would
  // make the total negative and the draft would be refused for that instead of for its product.
  bad["discount"] = 0;
  EXPECT_EQ(desk.draft(bad).error_text(), "المنتج غير موجود: prod-3");
  // Still the two lines of the first draft, so the valid first line of the refused one was not
  // kept either.
  EXPECT_EQ(n("SELECT COUNT(*) FROM supplier_invoice_items"), 2);
  EXPECT_EQ(desk.draft(desk.example()).value["invoice_number"], "PUR-00002");
}

// Sends each bad value through both creation and update, which must answer with the same text.
TEST_F(Purchases, DraftValuesAreRefusedBeforeAnythingIsRead) {
  struct Case {
    const char* what;
    Json patch;  // merged into the example's first line, or into the record with "record"
    bool record;
    std::string error;
  };
  const std::string negative = "المبلغ لا يمكن أن يكون سالباً";
  const std::string quantity = "الكمية يجب أن تكون أكبر من صفر";
  // A discount of 3000 exceeds 2750 + 140 = 2890, so the total would be negative. The overflow
  // case keeps its unit cost at a harmless 3: it is the product, 4 × 10^18 × 3 = 1.2 × 10^19, that
  // passes the int64 limit of about 9.2 × 10^18, so the multiplication itself must be checked.
  const Case cases[] = {
      {"quantity 0", {{"quantity", 0}}, false, quantity},
      {"quantity -3", {{"quantity", -3}}, false, quantity},
      {"negative cost", {{"unit_cost", -1}}, false, negative},
      {"negative sale price", {{"sale_price", -1}}, false, negative},
      {"negative discount", {{"discount", -1}}, true, negative},
      {"negative tax", {{"tax_amount", -1}}, true, negative},
      {"discount above subtotal plus tax", {{"discount", 3000}}, true, negative},
      {"cost above the ceiling", {{"unit_cost", 10'000'000'000'001}}, false, "المبلغ كبير جداً"},
      {"line overflowing int64", {{"quantity", 4'000'000'000'000'000'000}, {"unit_cost", 3}}, false, "المبلغ كبير جداً"},
      {"no lines", {{"items", Json::array()}}, true, "يجب إضافة صنف واحد على الأقل"},
  };
  // A valid draft made beforehand gives the update something real to refuse; its total is read
  // again at the end.
  const std::string id = desk.draft_id(desk.example());
  for (const auto& c : cases) {
    // Starts from a fresh example each time, so one case's bad value cannot cause the next case's
    // error.
    Json data = desk.example();
    if (c.record)
      data.update(c.patch);
    else
      data["items"][0].update(c.patch);
    EXPECT_EQ(desk.draft(data).error_text(), c.error) << c.what;
    EXPECT_EQ(
        app.invoke("update_purchase_invoice", Json{{"tenantId", desk.tenant()}, {"invoiceId", id}, {"data", data}})
            .error_text(),
        c.error)
        << "update, " << c.what;
  }
  // One invoice with its old total shows that neither the refused creations nor the refused
  // updates wrote anything.
  EXPECT_EQ(n("SELECT COUNT(*) FROM supplier_invoices"), 1);
  EXPECT_EQ(n("SELECT total FROM supplier_invoices"), 2390);
}

TEST_F(Purchases, SupplierChecksAtCreationOnly) {
  const std::string sleeping = desk.make_supplier("Sleeping");
  // Set by SQL after creation, so the supplier exists and differs from a usable one in this flag
  // alone.
  exec_sql(app.db(), "UPDATE suppliers SET is_active = 0 WHERE id = '" + sleeping + "'");
  EXPECT_EQ(desk.draft(desk.example(sleeping)).error_text(), "المورد غير نشط");
  EXPECT_EQ(desk.draft(desk.example("nope")).error_text(), "المورد غير موجود");

  // An update takes the inactive supplier, renews every line id and clears absent notes.
  Json data = desk.example();
  data["notes"] = "first";
  const auto before = desk.draft(data).value;
  Json changed = desk.example(sleeping);
  changed["items"] = Json::array({PurchasingDesk::line("prod-4", 5, 100)});
  // Null discount and tax count as 0, so the new total is just the line, 5 × 100 = 500.
  changed["discount"] = nullptr;
  changed["tax_amount"] = nullptr;
  auto r = app.invoke("update_purchase_invoice",
                      Json{{"tenantId", desk.tenant()}, {"invoiceId", before["id"]}, {"data", changed}});
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["invoice_number"], before["invoice_number"]);
  EXPECT_EQ(r.value["supplier_id"], sleeping);
  EXPECT_EQ(r.value["total"], 500);
  EXPECT_TRUE(r.value["notes"].is_null());
  ASSERT_EQ(r.value["items"].size(), 1u);
  // Lines are replaced as a whole rather than matched up, so a line id must not be kept across an
  // update.
  EXPECT_NE(r.value["items"][0]["id"], before["items"][0]["id"]);
  // The count has no deleted_at condition: the two old lines are really gone from the table, not
  // just marked.
  EXPECT_EQ(n("SELECT COUNT(*) FROM supplier_invoice_items"), 1);
}

TEST_F(Purchases, ListFiltersAndOverdueFlag) {
  // Pins today, because whether an instalment is overdue depends on it.
  set_utc_today_for_tests("2026-03-10");
  const std::string other = desk.make_supplier("Other");
  Json a = desk.example();
  a["invoice_date"] = "2026-01-01";
  Json b = desk.example(other);
  b["invoice_date"] = "2026-01-31";
  Json c = desk.example();
  c["invoice_date"] = "2026-02-15";
  // Created in the order a, b, c with rising invoice dates, so newest first reads ic, ib, ia in
  // the cases below.
  const std::string ia = desk.draft_id(a), ib = desk.draft_id(b), ic = desk.draft_id(c);
  // A time part, as an older file may hold (typed dates are refused with one today).
  exec_bound(app.db(), "UPDATE supplier_invoices SET invoice_date = '2026-01-31T10:00' WHERE id = ?1", ib);
  desk.confirmed(ic, PurchasingDesk::pay_info("unpaid"));
  // Three instalments on ic, none of them overdue on 2026-03-10: the one due the day before is
  // paid, the next is due today, and the last has no readable date.
  for (const auto& [due, paid] : {std::pair{"2026-03-09", 1}, {"2026-03-10", 0}, {"not a date", 0}})
    exec_bound(app.db(),
               "INSERT INTO supplier_payment_schedules (id, tenant_id, invoice_id, due_date, amount, is_paid) "
               "VALUES (?1, ?2, ?3, ?4, 10, ?5)",
               new_uuid_v4(), desk.tenant(), ic, std::string{due}, paid);
  // Inserted directly because create_payment_schedule refuses drafts, and ia is one. It is unpaid
  // and was due yesterday, so ia is the invoice to be flagged.
  exec_bound(app.db(),
             "INSERT INTO supplier_payment_schedules (id, tenant_id, invoice_id, due_date, amount) "
             "VALUES (?1, ?2, ?3, '2026-03-09', 10)",
             new_uuid_v4(), desk.tenant(), ia);

  struct Case {
    Json filters;
    std::vector<std::string> ids;  // newest first
  };
  const Case cases[] = {
      {Json::object(), {ic, ib, ia}},
      {{{"status", ""}, {"supplierId", ""}}, {ic, ib, ia}},
      {{{"supplierId", desk.s1()}, {"status", "draft"}}, {ia}},
      {{{"dateFrom", "2026-01-01"}, {"dateTo", "2026-01-31"}}, {ia}},  // a time part sorts after the day
      {{{"dateFrom", "2026-01-02"}}, {ic, ib}},
      {{{"status", "confirmed"}, {"dateTo", "2026-12-31"}}, {ic}},
  };
  for (const auto& c : cases) {
    Json args = {{"tenantId", desk.tenant()}, {"branchId", app.branch_id()}};
    // Lays the case's filters over the two arguments that every call sends.
    args.update(c.filters);
    auto r = app.invoke("get_purchase_invoices", args);
    ASSERT_TRUE(r.ok) << r.error_text();
    std::vector<std::string> got;
    for (const auto& row : r.value) got.push_back(row["id"]);
    EXPECT_EQ(got, c.ids) << c.filters.dump();
  }
  auto all = app.invoke("get_purchase_invoices", Json{{"tenantId", desk.tenant()}, {"branchId", app.branch_id()}});
  EXPECT_EQ(all.value[0]["items_count"], 2);
  EXPECT_EQ(all.value[0]["has_overdue_schedule"], false);  // due yesterday but paid; due today; not a date
  // Index 2 is ia, the oldest, and it is flagged although it is still a draft.
  EXPECT_EQ(all.value[2]["has_overdue_schedule"], true);
  // One day later the instalment due on the 10th has passed, so ic is flagged too: the due day
  // itself does not count as overdue.
  set_utc_today_for_tests("2026-03-11");
  all = app.invoke("get_purchase_invoices", Json{{"tenantId", desk.tenant()}, {"branchId", app.branch_id()}});
  EXPECT_EQ(all.value[0]["has_overdue_schedule"], true);

  // An invoice of another tenant is answered as not found, with the same text as an id that does
  // not exist.
  EXPECT_EQ(app.invoke("get_purchase_invoice", Json{{"tenantId", "other"}, {"id", ia}}).error_text(),
            "الفاتورة غير موجودة");
  EXPECT_TRUE(
      app.invoke("get_purchase_invoices", Json{{"tenantId", "other"}, {"branchId", app.branch_id()}}).value.empty());
}

// One draft serves every case, which works because a refused confirmation leaves it a draft; the
// final checks confirm that no batch or payment was written.
TEST_F(Purchases, ConfirmationRefusalsInOrder) {
  const std::string id = desk.draft_id(desk.example());
  struct Case {
    Json payment;
    Json location;
    std::string error;
  };
  // Written out by hand because pay_info() adds a method whenever it adds an account, and this
  // case needs the account alone.
  Json no_method = {{"payment_mode", "paid"}, {"account_id", "acct-main-cash"}};
  // A partial payment of 2390 equals the total and is refused, so it has to be strictly smaller.
  // Amounts are whole hundredths: the full payment of 2390 appears as 23.90 in the message about
  // the balance.
  const Case cases[] = {
      {{{"payment_mode", "cash"}}, nullptr, "وضع الدفع غير صالح"},
      {{{"payment_mode", "paid"}, {"account_id", ""}, {"payment_method", "cash"}},
       nullptr,
       "يجب تحديد الحساب عند الدفع"},
      {no_method, nullptr, "يجب تحديد طريقة الدفع"},
      {PurchasingDesk::pay_info("partial", "acct-main-cash", 2390), nullptr,
       "الدفعة الجزئية يجب أن تكون أقل من إجمالي الفاتورة"},
      {PurchasingDesk::pay_info("partial", "acct-main-cash"), nullptr, "مبلغ الدفعة الجزئية يجب أن يكون أكبر من صفر"},
      {PurchasingDesk::pay_info("paid", "acct-main-cash"), nullptr,
       "رصيد الحساب غير كافٍ. المتاح: 0.00 والمطلوب: 23.90"},
      {PurchasingDesk::pay_info("paid", "acct-other"), nullptr, "الحساب غير موجود أو غير نشط"},
      {PurchasingDesk::pay_info("unpaid"), "nope", "موقع التخزين غير موجود"},
  };
  fx.add_other_tenant();
  for (const auto& c : cases) EXPECT_EQ(desk.confirm(id, c.payment, c.location).error_text(), c.error) << c.payment;
  EXPECT_EQ(desk.confirm("nope", PurchasingDesk::pay_info("unpaid")).error_text(), "الفاتورة غير موجودة");
  // The payment choice is checked before the invoice is read.
  EXPECT_EQ(desk.confirm("nope", {{"payment_mode", "cash"}}).error_text(), "وضع الدفع غير صالح");
  // Counts cannot be negative, so a sum of 0 means that both tables are empty.
  EXPECT_EQ(n("SELECT COUNT(*) FROM batches") + n("SELECT COUNT(*) FROM supplier_payments"), 0);
  EXPECT_EQ(q("SELECT status FROM supplier_invoices"), "draft");
}

TEST_F(Purchases, ConfirmationReceivesEachLineAndPaysOnce) {
  const std::string id = desk.draft_id(desk.example());
  auto r = desk.confirm(id, PurchasingDesk::pay_info("unpaid"), "loc-shelf");
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["status"], "confirmed");
  EXPECT_EQ(r.value["payment_status"], "unpaid");
  // Confirming twice is refused; otherwise the same goods would be received into stock again.
  EXPECT_EQ(desk.confirm(id, PurchasingDesk::pay_info("unpaid")).error_text(), "لا يمكن تأكيد فاتورة ليست مسودة");
  // Both batches at the shelf, by expiry: the second line expires first.
  EXPECT_EQ(q("SELECT group_concat(x, ' ') FROM (SELECT product_id || ':' || quantity_current || ':' || location_id "
              "|| ':' || status AS x FROM batches ORDER BY expiry_date)"),
            "prod-2:3:loc-shelf:active prod-1:2:loc-shelf:active");
  // Each line makes one movement from 0 up to its own quantity, 2 and 3. Sorting by quantity_after
  // fixes the order of the joined text, and the trailing 1 says that the branch matches.
  EXPECT_EQ(q("SELECT group_concat(x, ' ') FROM (SELECT movement_type || ':' || quantity_before || '>' || "
              "quantity_after || ':' || reference_type || ':' || (branch_id = '" +
              app.branch_id() + "') AS x FROM stock_movements ORDER BY quantity_after)"),
            "receive:0>2:supplier_invoice:1 receive:0>3:supplier_invoice:1");
  EXPECT_EQ(q("SELECT last_purchase_price || '/' || sale_price FROM products WHERE id = 'prod-1'"), "1000/1500");
  // The second line was sent with a sale price of 0, so just the purchase price changes and the
  // product keeps a sale price of 25000.
  EXPECT_EQ(q("SELECT last_purchase_price || '/' || sale_price FROM products WHERE id = 'prod-2'"), "250/25000");
  // Still one entry after two attempts: the refused confirmation is not logged as a confirmation.
  EXPECT_EQ(n("SELECT COUNT(*) FROM audit_log WHERE action = 'confirm' AND entity_type = 'purchase_invoice'"), 1);

  // Partial from an account holding exactly the total; the default location is the branch's first.
  fx.fund("acct-main-cash", 2390);
  const std::string partial = desk.draft_id(desk.example());
  r = desk.confirm(partial, PurchasingDesk::pay_info("partial", "acct-main-cash", 1000));
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["amount_paid"], 1000);
  EXPECT_EQ(r.value["payment_status"], "partial");
  // 2390 - 1000 = 1390: the account is charged the part paid, not the invoice total.
  EXPECT_EQ(desk.balance("acct-main-cash"), 1390);
  EXPECT_EQ(q("SELECT payment_method || ':' || amount FROM supplier_payments"), "cash:1000");
  EXPECT_EQ(q("SELECT DISTINCT location_id FROM batches WHERE supplier_invoice_id = '" + partial + "'"), "loc-shelf");

  // Paid from the bank: the method follows the account.
  fx.fund("acct-main-bank", 5000);
  const std::string paid = desk.draft_id(desk.example());
  // The amount of 5 is there to be ignored. In paid mode the whole total is taken, so 2390 is
  // recorded and 5000 - 2390 = 2610 stays in the bank.
  Json pay = PurchasingDesk::pay_info("paid", "acct-main-bank", 5);
  r = desk.confirm(paid, pay, "loc-fridge");
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["amount_paid"], 2390);
  EXPECT_EQ(r.value["payment_status"], "paid");
  EXPECT_EQ(desk.balance("acct-main-bank"), 2610);
  // pay_info() sent "cash", yet the stored method is the bank's.
  EXPECT_EQ(q("SELECT payment_method FROM supplier_payments WHERE invoice_id = '" + paid + "'"), "bank_transfer");
}

TEST_F(Purchases, Schedules) {
  const std::string id = desk.draft_id(desk.example());
  const auto schedule = [&](const std::string& invoice, Json data) {
    return app.invoke("create_payment_schedule",
                      Json{{"tenantId", desk.tenant()}, {"invoiceId", invoice}, {"data", data}});
  };
  // The method "whatever" does not prevent the payment further down from succeeding, so this
  // command does not refuse an unknown method.
  const auto pay = [&](const std::string& schedule_id) {
    return app.invoke(
        "mark_schedule_paid",
        Json{{"tenantId", desk.tenant()},
             {"scheduleId", schedule_id},
             {"userId", "user-admin"},
             {"data",
              {{"account_id", "acct-main-cash"}, {"payment_method", "whatever"}, {"payment_date", "2026-03-03"}}}});
  };
  // The same request is valid in form, so the invoice being a draft is what gets it refused.
  EXPECT_EQ(schedule(id, {{"due_date", "2026-04-01"}, {"amount", 100}}).error_text(),
            "جداول الدفع خاصة بالفواتير المؤكدة فقط");
  desk.confirmed(id, PurchasingDesk::pay_info("unpaid"));

  auto first = schedule(id, {{"due_date", "2026-05-01"}, {"amount", 2000}, {"note", "أول"}});
  ASSERT_TRUE(first.ok) << first.error_text();
  EXPECT_EQ(first.value["due_date"], "2026-05-01");
  EXPECT_EQ(first.value["is_paid"], false);
  struct Case {
    Json data;
    std::string error;
  };
  // With 2000 of 2390 already scheduled, 390 is left, so 400 is too much and the message offers
  // 3.90. A due date of spaces counts as missing, while a real date with a trailing space counts
  // as invalid: it is not trimmed into a good one.
  const Case refused[] = {
      {{{"due_date", "2026-04-01"}, {"amount", 400}}, "إجمالي جداول الدفع يتجاوز الرصيد المتبقي (23.90). متاح: 3.90"},
      {{{"due_date", "2026-04-01"}, {"amount", 0}}, "المبلغ يجب أن يكون أكبر من صفر"},
      {{{"due_date", "  "}, {"amount", 10}}, "تاريخ الاستحقاق مطلوب"},
      {{{"due_date", "2026-05-01 "}, {"amount", 10}}, "تاريخ غير صالح: تاريخ الاستحقاق"},
  };
  for (const auto& c : refused) EXPECT_EQ(schedule(id, c.data).error_text(), c.error) << c.data;
  // Succeeds only because the refused requests above took up nothing of the remaining 390.
  auto rest = schedule(id, {{"due_date", "2026-04-01"}, {"amount", 390}});  // exactly the rest
  ASSERT_TRUE(rest.ok) << rest.error_text();

  auto list = app.invoke("get_payment_schedules", Json{{"tenantId", desk.tenant()}, {"invoiceId", id}});
  ASSERT_EQ(list.value.size(), 2u);
  // This instalment was created second but is due in April, before the one in May, so it is listed
  // first.
  EXPECT_EQ(list.value[0]["amount"], 390);  // by due date

  const std::string sid = first.value["id"];
  EXPECT_EQ(pay(sid).error_text(), "رصيد الحساب غير كافٍ. المتاح: 0.00 والمطلوب: 20.00");
  // Funds exactly the instalment's amount: an account may be emptied to 0 but not overdrawn.
  fx.fund("acct-main-cash", 2000);
  auto paid = pay(sid);
  ASSERT_TRUE(paid.ok) << paid.error_text();
  EXPECT_EQ(paid.value["is_paid"], true);
  EXPECT_EQ(paid.value["account_id"], "acct-main-cash");
  // The table holds a single payment at this point, so the query needs no condition.
  EXPECT_EQ(paid.value["payment_id"], q("SELECT id FROM supplier_payments"));
  // The two columns are joined without a separator: 2000 paid, and partial because the total is
  // 2390.
  EXPECT_EQ(q("SELECT amount_paid || payment_status FROM supplier_invoices WHERE id = '" + id + "'"), "2000partial");
  EXPECT_EQ(desk.balance("acct-main-cash"), 0);
  EXPECT_EQ(pay(sid).error_text(), "هذه الدفعة سُدِّدت مسبقاً");

  // Cancelling an unpaid invoice withdraws its instalments.
  const std::string other = desk.draft_id(desk.example());
  desk.confirmed(other, PurchasingDesk::pay_info("unpaid"));
  // Created while the invoice is confirmed, then used after the cancellation to show that the
  // instalment can no longer be found.
  const std::string doomed = schedule(other, {{"due_date", "2026-04-01"}, {"amount", 100}}).value["id"];
  ASSERT_TRUE(desk.on_invoice("cancel_purchase", other).ok);
  EXPECT_EQ(pay(doomed).error_text(), "جدول الدفع غير موجود");

  // Deleting answers null, whether or not anything matched.
  for (const std::string& target : {std::string{"nope"}, rest.value["id"].get<std::string>()}) {
    auto del = app.invoke("delete_payment_schedule", Json{{"tenantId", desk.tenant()}, {"scheduleId", target}});
    ASSERT_TRUE(del.ok) << del.error_text();
    EXPECT_TRUE(del.value.is_null());
  }
  // What remains is the paid instalment of 2000.
  EXPECT_EQ(app.invoke("get_payment_schedules", Json{{"tenantId", desk.tenant()}, {"invoiceId", id}}).value.size(), 1u);
}

TEST_F(Purchases, CancelAndReturnToDraft) {
  // Far more than the test spends, so no refusal below can come from the balance.
  fx.fund("acct-main-cash", 100000);
  const std::string partial = desk.draft_id(desk.example());
  // Even 10 out of 2390 is enough to block both ways back, and each command has its own message
  // for it.
  desk.confirmed(partial, PurchasingDesk::pay_info("partial", "acct-main-cash", 10));
  EXPECT_EQ(desk.on_invoice("return_purchase_to_draft", partial).error_text(),
            "لا يمكن الإرجاع للمسودة: توجد مدفوعات مسجّلة. استخدم مرتجع المشتريات.");
  EXPECT_EQ(desk.on_invoice("cancel_purchase", partial).error_text(),
            "لا يمكن إلغاء فاتورة تم دفع جزء منها أو كلها. يُرجى إزالة المدفوعات أولاً.");

  // Batches at 10, 0 and 4: two adjusts, all three at 0 and depleted.
  const std::string three =
      desk.simple_draft(Json::array({PurchasingDesk::line("prod-1", 10, 100), PurchasingDesk::line("prod-2", 5, 100),
                                     PurchasingDesk::line("prod-3", 4, 100)}));
  desk.confirmed(three, PurchasingDesk::pay_info("unpaid"));
  const auto b = desk.batches(three);
  // Empties the middle batch without a sale or movement, since either could block the
  // cancellation. A batch already at 0 has nothing to withdraw and therefore gets no adjust
  // movement.
  exec_sql(app.db(), "UPDATE batches SET quantity_current = 0 WHERE id = '" + b[1] + "'");
  auto cancel = desk.on_invoice("cancel_purchase", three);
  ASSERT_TRUE(cancel.ok) << cancel.error_text();
  EXPECT_TRUE(cancel.value.is_null());
  EXPECT_EQ(q("SELECT group_concat(x, ' ') FROM (SELECT quantity_change || ':' || quantity_before || '>' || "
              "quantity_after || ':' || reference_type AS x FROM stock_movements WHERE movement_type = 'adjust' "
              "ORDER BY quantity_change)"),
            "-10:10>0:supplier_invoice_cancel -4:4>0:supplier_invoice_cancel");
  // All three batches end up depleted, including the one that was empty before and got no
  // movement.
  EXPECT_EQ(n("SELECT COUNT(*) FROM batches WHERE supplier_invoice_id = '" + three +
              "' AND quantity_current = 0 AND status = 'depleted'"),
            3);
  EXPECT_EQ(desk.on_invoice("cancel_purchase", three).error_text(), "الفاتورة ملغاة بالفعل");
  EXPECT_EQ(desk.on_invoice("return_purchase_to_draft", three).error_text(),
            "الإرجاع للمسودة ممكن فقط للفواتير المؤكدة");

  // Back to draft: stock withdrawn and soft-deleted, the draft confirms again into new batches.
  const std::string back = desk.draft_id(desk.example());
  desk.confirmed(back, PurchasingDesk::pay_info("unpaid"));
  auto r = desk.on_invoice("return_purchase_to_draft", back);
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["status"], "draft");
  // The confirmation time is cleared, so the invoice reads like one never confirmed.
  EXPECT_EQ(q("SELECT COALESCE(confirmed_at, 'none') FROM supplier_invoices WHERE id = '" + back + "'"), "none");
  // batches() skips soft-deleted rows, so an empty answer means both were withdrawn.
  EXPECT_TRUE(desk.batches(back).empty());
  EXPECT_EQ(n("SELECT COUNT(*) FROM stock_movements WHERE reference_type = 'return_to_draft'"), 2);
  EXPECT_EQ(desk.on_invoice("return_purchase_to_draft", back).error_text(),
            "الإرجاع للمسودة ممكن فقط للفواتير المؤكدة");
  desk.confirmed(back, PurchasingDesk::pay_info("unpaid"));
  // Two live batches, not four: those of the first confirmation stay deleted.
  EXPECT_EQ(desk.batches(back).size(), 2u);
  ASSERT_TRUE(desk.on_invoice("return_purchase_to_draft", back).ok);  // its old adjusts do not count

  // A sale, even a voided one, blocks both; so does a disposal.
  const std::string sold = desk.draft_id(desk.example());
  desk.confirmed(sold, PurchasingDesk::pay_info("unpaid"));
  // The voided sale is soft-deleted but its item row remains, and that is enough to block both
  // commands.
  desk.sell(desk.batches(sold)[0], /*voided=*/true);
  EXPECT_EQ(desk.on_invoice("cancel_purchase", sold).error_text(), "لا يمكن إلغاء فاتورة تم البيع منها");
  EXPECT_EQ(desk.on_invoice("return_purchase_to_draft", sold).error_text(),
            "لا يمكن الإرجاع للمسودة: تم بيع بعض الأصناف. استخدم مرتجع المشتريات.");
  const std::string disposed = desk.draft_id(desk.example());
  desk.confirmed(disposed, PurchasingDesk::pay_info("unpaid"));
  // Adds the movement alone and leaves the batch's quantity as it was, so the refusal must come
  // from the stock_movements row. The figures fit the first line, which was received with 2.
  exec_bound(app.db(),
             "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
             "quantity_change, quantity_before, quantity_after, created_by) SELECT ?1, tenant_id, ?2, product_id, id, "
             "'dispose', -1, 2, 1, 'user-admin' FROM batches WHERE id = ?3",
             new_uuid_v4(), app.branch_id(), desk.batches(disposed)[0]);
  // Unlike a sale, a disposal is refused with the same text by both commands.
  for (const char* command : {"cancel_purchase", "return_purchase_to_draft"})
    EXPECT_EQ(desk.on_invoice(command, disposed).error_text(),
              "لا يمكن إلغاء الفاتورة أو إرجاعها للمسودة: توجد حركات مخزون على أصنافها")
        << command;
}

TEST_F(Purchases, DeleteDraft) {
  const std::string id = desk.draft_id(desk.example());
  auto r = desk.on_invoice("delete_purchase_draft", id);
  ASSERT_TRUE(r.ok) << r.error_text();
  // The row is still there after deletion, and confirmed_by now holds the user who deleted it.
  EXPECT_EQ(q("SELECT confirmed_by FROM supplier_invoices WHERE id = '" + id + "'"), "user-admin");
  // Deleted drafts are hidden from commands and reads, so a second deletion finds no invoice.
  EXPECT_EQ(desk.on_invoice("delete_purchase_draft", id).error_text(), "الفاتورة غير موجودة");
  EXPECT_EQ(desk.invoice(id).error_text(), "الفاتورة غير موجودة");
  const std::string confirmed = desk.draft_id(desk.example());
  desk.confirmed(confirmed, PurchasingDesk::pay_info("unpaid"));
  EXPECT_EQ(desk.on_invoice("delete_purchase_draft", confirmed).error_text(), "يمكن حذف المسودات فقط");
  // A draft cancels without further checks.
  const std::string draft = desk.draft_id(desk.example());
  ASSERT_TRUE(desk.on_invoice("cancel_purchase", draft).ok);
  // A cancelled draft stays readable with its new status, whereas a deleted one answers as not
  // found.
  EXPECT_EQ(desk.invoice(draft).value["status"], "cancelled");
}

}  // namespace
}  // namespace vz::test
