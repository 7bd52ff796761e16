// What the writers refuse of what a user or caller typed, through invoke(): prices at the till and on
// invoices, dates that are no real day, answers in the engine's words, texts over their limits or
// with control characters, and a unit named twice. Every refusal leaves the whole database as it
// found it. "Today" is pinned so the expiry rules do not depend on the clock.
#include <gtest/gtest.h>

#include <set>

#include <sqlite3.h>

#include "pos_fixture.h"

namespace vz::test {
namespace {

// Every row of every table, in storage order: what a refused command must leave unchanged.
std::string snapshot(TestApp& app) {
  // The guard stays in scope to the end, so the table list and the rows of the tables are read
  // under one hold of the lock.
  auto guard = app.db().lock();
  if (!guard) throw std::runtime_error(guard.error());
  db::Connection& conn = **guard;
  std::vector<std::string> tables;
  {
    // Sorting by name fixes the order of the tables, so two snapshots of an unchanged database are
    // equal as plain strings. SQLite's own sqlite_ tables are left out.
    auto s = conn.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "ORDER BY name");
    if (!s) throw std::runtime_error(s.error());
    while (s->step().value_or(false)) tables.push_back(s->text(0).value_or(""));
  }
  std::string out;
  for (const auto& t : tables) {
    // The name is quoted so that a table called like an SQL keyword can still be read. The rows
    // need no sorting, because both snapshots of a case read the same tables in the same way.
    auto s = conn.prepare("SELECT * FROM \"" + t + "\"");
    if (!s) throw std::runtime_error(s.error());
    // The table's name goes in front of its rows, so equal rows in different tables do not look
    // alike in the result.
    out += "[" + t + "]";
    while (s->step().value_or(false)) {
      for (int c = 0; c < s->column_count(); ++c) {
        const auto* v = sqlite3_column_text(s->raw(), c);
        // SQLite hands back a null pointer for an SQL NULL. It is written as the byte 1, so a
        // column that changes from NULL to empty text, or back, alters the snapshot.
        out += v ? reinterpret_cast<const char*>(v) : "\x01";
        out += '|';
      }
      out += '\n';
    }
  }
  return out;
}

// One row of a refusal table: `what` labels a failed check in the test output, `command` and
// `args` go to invoke() as they are, and `error` is the full text the reply must carry, not a part
// of it.
struct Refusal {
  std::string what;
  std::string command;
  Json args;
  std::string error;
};

// GoogleTest builds a new fixture object for each TEST_F, so a test starts with its own app and
// its own data. The helpers build arguments that are valid as they stand; a test then spoils one
// field, so that the expected error can be traced to that field.
class InputRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dates in the tests are chosen around this day: 2026-02-15 is "today" and already counts
    // as expired, while 2026-02-16 is the first expiry date that can be received.
    set_utc_today_for_tests("2026-02-15");
    app.sign_in();
  }
  // The day is set through a free function and not held in the fixture, so it has to be reset here
  // and does not go away with the object.
  void TearDown() override { set_utc_today_for_tests(""); }

  // Each case is refused with its text and writes nothing.
  void expect_refused(const std::vector<Refusal>& cases) {
    // The cases run in order on one database. The checks are EXPECT, not ASSERT, so a failing case
    // does not hide the ones after it.
    for (const auto& c : cases) {
      // Taken anew for each case: if one case does write something, only that case is reported,
      // and the next is compared with the state it really started from.
      const std::string before = snapshot(app);
      auto r = app.invoke(c.command, c.args);
      EXPECT_FALSE(r.ok) << c.what;
      EXPECT_EQ(r.error_text(), c.error) << c.what;
      EXPECT_EQ(snapshot(app), before) << c.what << ": a refusal wrote something";
    }
  }

  // Arguments for create_invoice_sale, paid in cash. Amounts are whole hundredths, so the 100000
  // paid is 1000.00 and covers the prices used here.
  Json invoice_sale(Json items, Json extra = Json::object()) {
    Json args = {{"tenantId", fx.tenant()}, {"branchId", fx.branch()}, {"cashierId", "user-admin"},
                 {"paymentMethod", "cash"}, {"amountPaid", 100000},    {"accountId", "acct-main-cash"},
                 {"discount", 0},           {"taxAmount", 0},          {"items", std::move(items)}};
    // A key in `extra` replaces the whole value of that name or adds a new one; nested objects are
    // not merged.
    for (auto& [k, v] : extra.items()) args[k] = v;
    return args;
  }

  std::string supplier() {
    auto r = app.invoke("create_supplier",
                        Json{{"tenantId", fx.tenant()}, {"data", {{"name", "S"}, {"opening_balance", 0}}}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value.value("id", "");
  }

  // The "data" of a purchase draft with a single line. `line_extra` reaches the fields of that
  // line and not the header, so a test that needs another invoice_date has to set it on the
  // returned object.
  Json draft_data(const std::string& supplier_id, Json line_extra = Json::object()) {
    Json line = {{"product_id", "prod-1"},
                 {"quantity", 2},
                 {"unit_cost", 100},
                 {"sale_price", 0},
                 {"expiry_date", "2027-01-01"}};
    for (auto& [k, v] : line_extra.items()) line[k] = v;
    return Json{{"supplier_id", supplier_id}, {"invoice_date", "2026-02-10"}, {"items", Json::array({line})}};
  }

  // Returns the reply unchecked, so a test that needs the draft must assert `ok` before it reads
  // the id from `value`.
  Reply draft(const Json& data) {
    return app.invoke(
        "create_purchase_draft",
        Json{{"tenantId", fx.tenant()}, {"branchId", fx.branch()}, {"userId", "user-admin"}, {"data", data}});
  }

  // Confirms as unpaid, which lets the arguments do without an account or an amount. A draft can
  // then be refused for its lines without payment details playing a part.
  Reply confirm(const std::string& invoice) {
    return app.invoke("confirm_purchase_with_payment", Json{{"tenantId", fx.tenant()},
                                                            {"invoiceId", invoice},
                                                            {"userId", "user-admin"},
                                                            {"paymentInfo", {{"payment_mode", "unpaid"}}}});
  }

  // Builds just the "data" part, so the same object serves create_asset and update_asset; the
  // caller adds tenantId and, for an edit, assetId.
  Json asset(Json extra = Json::object()) {
    Json d = {{"name", "Fridge"},
              {"branch_id", fx.branch()},
              {"purchase_date", "2026-01-01"},
              {"purchase_cost", 1000},
              {"salvage_value", 0},
              {"useful_life_years", 3},
              {"depreciation_method", "straight_line"}};
    for (auto& [k, v] : extra.items()) d[k] = v;
    return d;
  }

  // Must be declared before `fx`: members are built in the order of declaration, and `fx` is built
  // from `app`.
  TestApp app;
  PosFixture fx{app};
};

// Sets up two price floors, the product's minimum and the cost of the batch, and checks that both
// sale commands enforce them with the same texts.
TEST_F(InputRules, TillAndInvoicePricesAreNeverNegativeBelowTheMinimumOrBelowCost) {
  fx.open_session(0);
  exec_sql(app.db(), "UPDATE products SET min_sale_price = 800 WHERE id = 'prod-1'");
  // The cost of 500 lies under the minimum of 800, so for this batch the minimum is the floor that
  // decides.
  const auto batch = fx.batch({.quantity = 10, .unit_cost = 500});
  const std::string below_cost =
      "صنف Paracetamol Extra سيُباع بـ 7.50 ج.س وهو أقل من سعر التكلفة (9.00 ج.س). قلل من الخصم.";
  // Here the cost of 900 lies above the minimum of 800. A price of 850 passes the minimum and can
  // be refused for its cost alone.
  const auto dear = fx.batch({.quantity = 10, .unit_cost = 900, .expiry = "2031-01-01"});
  std::vector<Refusal> cases;
  for (const std::string command : {"create_sale", "create_invoice_sale"}) {
    // The two commands take differently shaped arguments; the lambda hides that, so the four cases
    // below are written once and run for both, which makes eight.
    const auto args = [&](std::int64_t price, const std::string& b) {
      Json items = Json::array({PosFixture::line("prod-1", 1, price, b)});
      return command == "create_sale" ? fx.sale_args(items, "cash", 100000) : invoice_sale(items);
    };
    // A price of -900 is also below the minimum of 800, yet the text expected is the one for
    // negative prices, so the sign has to be tested first.
    cases.push_back({command + ": negative price", command, args(-900, batch), "سعر البيع لا يمكن أن يكون سالباً"});
    cases.push_back({command + ": below the minimum", command, args(799, batch),
                     "صنف Paracetamol Extra سيُباع بـ 7.99 ج.س وهو أقل من أقل سعر بيع (8.00 ج.س)"});
    // Zero is not negative, so it falls through to the minimum and is reported as 0.00 against
    // 8.00.
    cases.push_back({command + ": zero", command, args(0, batch),
                     "صنف Paracetamol Extra سيُباع بـ 0.00 ج.س وهو أقل من أقل سعر بيع (8.00 ج.س)"});
    // 850 clears the minimum of 800 but not the cost of 900. The text still advises a smaller
    // discount although none was given.
    cases.push_back({command + ": below cost without a discount", command, args(850, dear),
                     "صنف Paracetamol Extra سيُباع بـ 8.50 ج.س وهو أقل من سعر التكلفة (9.00 ج.س). قلل من الخصم."});
  }
  // Below cost after a discount keeps its text: 1000 less a quarter is 750.
  cases.push_back(
      {"discounted below cost", "create_sale",
       fx.sale_args(Json::array({PosFixture::line("prod-1", 1, 1000, dear)}), "cash", 100000, {{"discount", 250}}),
       below_cost});
  // Runs before the two sales below, so the refusals meet both batches with their full stock of
  // 10.
  expect_refused(cases);

  // The minimum itself and the cost itself are sold; a product without a minimum sells at its cost.
  auto at_min = fx.sell(Json::array({PosFixture::line("prod-1", 1, 800, batch)}), "cash", 800);
  // 799 was refused above and 800 passes, so the minimum itself is an allowed price.
  EXPECT_TRUE(at_min.ok) << at_min.error_text();
  auto at_cost =
      app.invoke("create_invoice_sale", invoice_sale(Json::array({PosFixture::line("prod-1", 1, 900, dear)})));
  EXPECT_TRUE(at_cost.ok) << at_cost.error_text();
}

// Three groups: dates typed into records, which must be a bare real day; period bounds, which may
// also carry a time; and values at the edge that must be accepted. The expected texts differ in
// the field name after the colon.
TEST_F(InputRules, TypedDatesAreRealDaysAndNameTheirField) {
  const std::string s = supplier();
  // A good draft comes first because the update, confirm and supplier return cases below need the
  // id of an existing invoice.
  const auto d = draft(draft_data(s));
  ASSERT_TRUE(d.ok) << d.error_text();
  const std::string invoice = d.value["id"];
  const std::string t = fx.tenant();
  std::vector<Refusal> cases;
  // The values fail in different ways: a well-formed date on a day February lacks, digits out of
  // range, no date at all, and a month without its leading zero.
  for (const std::string bad : {"2026-02-30", "9999-99-99", "x", "2026-2-01", ""}) {
    // The header date is overwritten on a fresh copy, so the line keeps its good expiry date and
    // the error can only name the invoice date.
    Json bad_invoice_date = draft_data(s);
    bad_invoice_date["invoice_date"] = bad;
    cases.push_back(
        {"draft invoice date " + bad, "create_purchase_draft",
         Json{{"tenantId", t}, {"branchId", fx.branch()}, {"userId", "user-admin"}, {"data", bad_invoice_date}},
         "تاريخ غير صالح: تاريخ الفاتورة"});
    cases.push_back({"draft expiry " + bad, "create_purchase_draft",
                     Json{{"tenantId", t},
                          {"branchId", fx.branch()},
                          {"userId", "user-admin"},
                          {"data", draft_data(s, {{"expiry_date", bad}})}},
                     "تاريخ غير صالح: تاريخ الانتهاء"});
  }
  // 2027 is not a leap year, so it has no 29 February. The same day in 2028 is accepted at the end
  // of the test.
  cases.push_back(
      {"update expiry", "update_purchase_invoice",
       Json{{"tenantId", t}, {"invoiceId", invoice}, {"data", draft_data(s, {{"expiry_date", "2027-02-29"}})}},
       "تاريخ غير صالح: تاريخ الانتهاء"});
  cases.push_back({"confirm payment date", "confirm_purchase_with_payment",
                   Json{{"tenantId", t},
                        {"invoiceId", invoice},
                        {"userId", "user-admin"},
                        {"paymentInfo", {{"payment_mode", "unpaid"}, {"payment_date", "2026-04-31"}}}},
                   "تاريخ غير صالح: تاريخ الدفع"});
  // The day is real, but a typed date may not carry a time. The period bounds further down accept
  // one.
  cases.push_back({"supplier payment date", "record_supplier_payment",
                   Json{{"tenantId", t},
                        {"supplierId", s},
                        {"userId", "user-admin"},
                        {"data",
                         {{"amount", 100},
                          {"payment_method", "cash"},
                          {"account_id", "acct-main-cash"},
                          {"payment_date", "2026-02-15T10:00"}}}},
                   "تاريخ غير صالح: تاريخ الدفع"});
  cases.push_back({"expense date", "create_expense",
                   Json{{"tenantId", t},
                        {"branchId", fx.branch()},
                        {"userId", "user-admin"},
                        {"data",
                         {{"description", "Tea"},
                          {"amount", 100},
                          {"payment_method", "cash"},
                          {"account_id", "acct-main-cash"},
                          {"expense_date", "2026-00-10"}}}},
                   "تاريخ غير صالح: تاريخ المصروف"});
  cases.push_back({"asset purchase date", "create_asset",
                   Json{{"tenantId", t}, {"data", asset({{"purchase_date", "01/02/2026"}})}},
                   "تاريخ غير صالح: تاريخ الشراء"});
  // No asset is created in this test, yet the date error is expected, so the date must be checked
  // before the asset is looked up.
  cases.push_back({"asset disposal date", "dispose_asset",
                   Json{{"tenantId", t},
                        {"assetId", "any"},
                        {"data", {{"disposal_date", "2026-02-29"}, {"disposal_value", 0}, {"write_off", true}}}},
                   "تاريخ غير صالح: تاريخ الاستبعاد"});
  // The item list is empty and the invoice is still a draft; the text about the date has to win
  // over any complaint about those.
  cases.push_back(
      {"supplier return date", "create_supplier_return",
       Json{{"tenantId", t},
            {"branchId", fx.branch()},
            {"userId", "user-admin"},
            {"data", {{"supplier_id", s}, {"invoice_id", invoice}, {"return_date", "soon"}, {"items", Json::array()}}}},
       "تاريخ غير صالح: تاريخ الإرجاع"});
  // Filters and report periods: a date, or a date and a time; anything else names its bound.
  const Json branch_scope = {{"tenantId", t}, {"branchId", fx.branch()}};
  // `base` is taken by value, so branch_scope stays unchanged from one case to the next.
  const auto with = [](Json base, const Json& more) {
    base.update(more);
    return base;
  };
  for (const std::string command : {"get_purchase_invoices", "get_invoice_sales", "get_session_history",
                                    "get_stock_movements", "get_expenses", "get_expense_summary"}) {
    cases.push_back(
        {command + " from", command, with(branch_scope, {{"dateFrom", "2026-13-01"}}), "تاريخ غير صالح: من تاريخ"});
    // 15 February is a real day, but hour 25 is not a real hour: the time part of a bound is
    // checked as well.
    cases.push_back(
        {command + " to", command, with(branch_scope, {{"dateTo", "2026-02-15T25:00"}}), "تاريخ غير صالح: إلى تاريخ"});
  }
  cases.push_back({"account ledger", "get_account_ledger",
                   Json{{"tenantId", t}, {"accountId", "acct-main-cash"}, {"dateFrom", "yesterday"}},
                   "تاريخ غير صالح: من تاريخ"});
  cases.push_back({"supplier statement", "get_supplier_statement",
                   Json{{"tenantId", t}, {"supplierId", s}, {"dateTo", "2026-02-30"}}, "تاريخ غير صالح: إلى تاريخ"});
  // The first bound is good and the second bad, which shows that the error names the bound at
  // fault and not simply the first one.
  cases.push_back({"profit and loss", "get_profit_loss_report",
                   with(branch_scope, {{"dateFrom", "2026-02-01"}, {"dateTo", "9999-99-99"}}),
                   "تاريخ غير صالح: إلى تاريخ"});
  expect_refused(cases);

  // The bounds the screens send are taken: a bare date, a date with a time, and no bound at all.
  for (const Json& bounds : {Json{{"dateFrom", "2026-02-01"}, {"dateTo", "2026-02-15T23:59:59"}},
                             Json{{"dateFrom", "2024-02-29T00:00:00.000Z"}}, Json{{"dateFrom", ""}}}) {
    auto r = app.invoke("get_session_history", with(branch_scope, bounds));
    EXPECT_TRUE(r.ok) << bounds.dump() << ": " << r.error_text();
  }
  // 2028 is a leap year, so a check that merely capped February at 28 days would fail here.
  auto leap = draft(draft_data(s, {{"expiry_date", "2028-02-29"}}));
  EXPECT_TRUE(leap.ok) << leap.error_text();
}

// A draft may hold an expiry date that has been reached; the check comes at confirmation, when the
// goods are received. The draft dated today is therefore created without error and refused by
// confirm().
TEST_F(InputRules, ReceivingRefusesABatchThatIsAlreadyExpired) {
  const std::string s = supplier();
  const auto today = draft(draft_data(s, {{"expiry_date", "2026-02-15"}}));
  ASSERT_TRUE(today.ok) << today.error_text();
  // Created with the good default date and changed by SQL afterwards, because
  // create_purchase_draft itself refuses 2026-02-30.
  const auto stale = draft(draft_data(s));
  ASSERT_TRUE(stale.ok) << stale.error_text();
  // A draft stored by an older version with a date that is no day.
  exec_sql(app.db(), "UPDATE supplier_invoice_items SET expiry_date = '2026-02-30' WHERE invoice_id = '" +
                         stale.value["id"].get<std::string>() + "'");
  // The two drafts must fail with different texts: a real day that has been reached is reported as
  // an expired batch with the product's name, while a date that is no day is reported as an
  // invalid date.
  for (const auto& [invoice, error] :
       {std::pair{today.value["id"].get<std::string>(),
                  std::string{"لا يمكن استلام دفعة منتهية الصلاحية: Paracetamol Extra"}},
        std::pair{stale.value["id"].get<std::string>(), std::string{"تاريخ غير صالح: تاريخ الانتهاء"}}}) {
    const std::string before = snapshot(app);
    auto r = confirm(invoice);
    EXPECT_EQ(r.error_text(), error);
    EXPECT_EQ(snapshot(app), before);
  }
  // The other side of the boundary: 2026-02-15 is refused and 2026-02-16 accepted, so a batch must
  // expire after today to be received.
  const auto tomorrow = draft(draft_data(s, {{"expiry_date", "2026-02-16"}}));
  ASSERT_TRUE(tomorrow.ok) << tomorrow.error_text();
  auto r = confirm(tomorrow.value["id"].get<std::string>());
  EXPECT_TRUE(r.ok) << r.error_text();
}

// Compared as text, each of the four bad dates sorts after 2026-02-15 and would look unexpired:
// "2026-02-30" by its day, "2027-1-1" by its year, "9999-99-99" and "x" by their first character.
// Parsing the date is what keeps these batches from being sold.
TEST_F(InputRules, StoredBatchesWithDatesThatAreNoDayAreExpiredAtTheTillAndInTheExpiryReport) {
  fx.open_session(0);
  std::vector<std::string> bad;
  for (const std::string date : {"x", "9999-99-99", "2026-02-30", "2027-1-1"})
    bad.push_back(fx.batch({.quantity = 5, .expiry = date}));
  // Naming a batch outright does not get round the check, and the text is the usual one for an
  // expired batch.
  for (const auto& b : bad) {
    const std::string before = snapshot(app);
    auto r = fx.sell(Json::array({PosFixture::line("prod-1", 1, 1000, b)}), "cash", 1000);
    EXPECT_EQ(r.error_text(), "الدفعة منتهية الصلاحية: Paracetamol Extra") << b;
    EXPECT_EQ(snapshot(app), before);
  }
  // The till's own choice of batches passes them by, even the "9999" one that would sort last.
  auto unbatched = fx.sell(Json::array({PosFixture::line("prod-1", 1, 1000)}), "cash", 1000);
  // The four bad batches hold 20 pieces between them, yet a sale of one piece without a batch
  // finds too few: expired stock does not count as available.
  EXPECT_EQ(unbatched.error_text(), "كمية غير كافية في المخزون: Paracetamol Extra");
  const auto good = fx.batch({.quantity = 5, .expiry = "2027-01-01"});
  auto sold = fx.sell(Json::array({PosFixture::line("prod-1", 2, 1000)}), "cash", 2000);
  ASSERT_TRUE(sold.ok) << sold.error_text();
  // With one good batch added, the same kind of sale succeeds and has to draw from that batch.
  EXPECT_EQ(sold.value["items"][0]["batch_id"], good);

  auto report = app.invoke("get_expiry_report", Json{{"tenantId", fx.tenant()}, {"branchId", fx.branch()}});
  ASSERT_TRUE(report.ok) << report.error_text();
  std::set<std::string> expired;
  for (const auto& row : report.value["expired"]) expired.insert(row["expiry_date"].get<std::string>());
  // The sets must match exactly, so the good batch of 2027-01-01 must not be listed as expired
  // either. A set is used because the order of the rows is not under test.
  EXPECT_EQ(expired, (std::set<std::string>{"x", "9999-99-99", "2026-02-30", "2027-1-1"}));
  // Read as text, "2026-02-30" lies about two weeks after the pinned day and would fall inside the
  // 30, 60 and 90 day windows, so a batch could be listed both as expired and as expiring soon.
  for (const char* window : {"expiring_7", "expiring_30", "expiring_60", "expiring_90"})
    for (const auto& row : report.value[window]) EXPECT_NE(row["expiry_date"], "2026-02-30") << window;
}

// Unknown ids and unknown kinds must be caught by the commands and answered in the user's
// language, before a database constraint fails with a text of its own.
TEST_F(InputRules, ClearTextsInsteadOfTheEnginesWords) {
  fx.open_session(0);
  const auto batch = fx.batch({.quantity = 5});
  const std::string s = supplier();
  // The two update_purchase_invoice cases edit this draft. Both are refused without writing, so
  // the second finds it as the first did.
  const auto d = draft(draft_data(s));
  ASSERT_TRUE(d.ok) << d.error_text();
  const std::string invoice = d.value["id"];
  const std::string t = fx.tenant();
  const Json line = Json::array({PosFixture::line("prod-1", 1, 1000, batch)});
  // Each case changes one value in otherwise good arguments. The disposal has a real date, so the
  // lookup of the asset is reached, and the missing product is reported by its id because there is
  // no name to show.
  expect_refused({
      {"sale for a customer that does not exist", "create_sale",
       fx.sale_args(line, "cash", 1000, {{"customerId", "no-customer"}}), "العميل غير موجود"},
      {"invoice sale for a customer that does not exist", "create_invoice_sale",
       invoice_sale(line, {{"customerId", "no-customer"}}), "العميل غير موجود"},
      {"invoice sale paid by cheque", "create_invoice_sale", invoice_sale(line, {{"paymentMethod", "cheque"}}),
       "طريقة الدفع غير صالحة"},
      {"draft edited to a supplier that does not exist", "update_purchase_invoice",
       Json{{"tenantId", t}, {"invoiceId", invoice}, {"data", draft_data("no-supplier")}}, "المورد غير موجود"},
      {"draft edited to a product that does not exist", "update_purchase_invoice",
       Json{{"tenantId", t}, {"invoiceId", invoice}, {"data", draft_data(s, {{"product_id", "no-product"}})}},
       "المنتج غير موجود: no-product"},
      {"location of an unknown kind", "create_storage_location",
       Json{{"tenantId", t}, {"branchId", fx.branch()}, {"data", {{"name", "X"}, {"location_type", "store"}}}},
       "نوع موقع التخزين غير صالح"},
      {"location of a branch that does not exist", "create_storage_location",
       Json{{"tenantId", t}, {"branchId", "no-branch"}, {"data", {{"name", "X"}, {"location_type", "shelf"}}}},
       "الفرع غير موجود"},
      {"stock-take line that does not exist", "update_stock_take_item",
       Json{{"tenantId", t}, {"itemId", "no-item"}, {"actualQuantity", 1}}, "بند الجرد غير موجود"},
      {"asset in a category that does not exist", "create_asset",
       Json{{"tenantId", t}, {"data", asset({{"category_id", "no-category"}})}}, "فئة الأصل غير موجودة"},
      {"asset of a branch that does not exist", "create_asset",
       Json{{"tenantId", t}, {"data", asset({{"branch_id", "no-branch"}})}}, "الفرع غير موجود"},
      {"asset of an unknown method", "create_asset",
       Json{{"tenantId", t}, {"data", asset({{"depreciation_method", "linear"}})}}, "طريقة الإهلاك غير صالحة"},
      {"edit of an asset that does not exist", "update_asset",
       Json{{"tenantId", t}, {"assetId", "no-asset"}, {"data", asset()}}, "الأصل غير موجود"},
      {"disposal of an asset that does not exist", "dispose_asset",
       Json{{"tenantId", t},
            {"assetId", "no-asset"},
            {"data", {{"disposal_date", "2026-02-01"}, {"disposal_value", 0}, {"write_off", true}}}},
       "الأصل غير موجود"},
      {"branch that does not exist switched off", "toggle_branch_active",
       Json{{"tenantId", t}, {"branchId", "no-branch"}}, "الفرع غير موجود"},
      {"payment method paid into an account that does not exist", "create_payment_method",
       Json{{"tenantId", t},
            {"data", {{"name", "Wallet"}, {"method_type", "bank_transfer"}, {"account_id", "no-account"}}}},
       "الحساب غير موجود"},
  });
}

TEST_F(InputRules, TextsHaveLimitsAndNoControlCharacters) {
  fx.open_session(0);
  const auto batch = fx.batch({.quantity = 5});
  const std::string t = fx.tenant();
  const std::string ten_mb(10 * 1024 * 1024, 'a');
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just "Pan". With 8, the NUL and the "adol" after it are part of the text.
  const std::string nul{"Pan\0adol", 8};
  // Merges `extra` over a product that is valid as it stands, so a case gives just the text under
  // test.
  const auto product = [&](Json extra) {
    Json d = {{"trade_name", "Panadol"},
              {"unit_id", "unit-box"},
              {"sale_price", 100},
              {"min_sale_price", 0},
              {"min_stock_level", 0}};
    d.update(extra);
    return Json{{"tenantId", t}, {"data", d}};
  };
  // Puts a good row in front of the row under test. When the second row is refused, the unchanged
  // snapshot proves that "First" was not left in the database.
  const auto import_row = [&](Json row) {
    Json r = {{"trade_name", "Imported"}, {"sale_price", 100}};
    r.update(row);
    return Json{
        {"tenantId", t},
        {"data",
         {{"rows", Json::array({{{"trade_name", "First"}, {"sale_price", 1}}, r})}, {"update_existing", true}}}};
  };
  const std::string long_name = "النص أطول من الحد المسموح (200 حرفاً): ";
  // Built by appending, since the letter takes two bytes in UTF-8 and a repeated single char
  // cannot hold it. 201 letters are 402 bytes.
  const auto arabic = [](int letters) {
    std::string out;
    for (int i = 0; i < letters; ++i) out += "ب";
    return out;
  };
  // Apart from the 10 MB texts, the length cases go one character over their limit: 201 for 200,
  // 65 for 64, 2001 for 2000 and 501 for 500. Names refuse line breaks too, while notes are
  // refused here for a bell or a NUL.
  expect_refused({
      {"10 MB name", "create_product", product({{"trade_name", ten_mb}}), long_name + "الاسم التجاري"},
      {"201 Arabic letters", "create_product", product({{"trade_name", arabic(201)}}), long_name + "الاسم التجاري"},
      {"NUL in a name", "create_product", product({{"trade_name", nul}}),
       "النص يحتوي على رموز تحكم غير مسموح بها: الاسم التجاري"},
      {"line break in a name", "create_product", product({{"trade_name", "Pan\nadol"}}),
       "النص يحتوي على رموز تحكم غير مسموح بها: الاسم التجاري"},
      {"65-character barcode", "create_product", product({{"barcode", std::string(65, '1')}}),
       "النص أطول من الحد المسموح (64 حرفاً): الباركود"},
      {"2,001-character notes at the till", "create_sale",
       fx.sale_args(Json::array({PosFixture::line("prod-1", 1, 1000, batch)}), "cash", 1000,
                    {{"notes", std::string(2001, 'n')}}),
       "النص أطول من الحد المسموح (2000 حرفاً): الملاحظات"},
      {"bell in the notes", "create_sale",
       fx.sale_args(Json::array({PosFixture::line("prod-1", 1, 1000, batch)}), "cash", 1000, {{"notes", "a\x07"}}),
       "النص يحتوي على رموز تحكم غير مسموح بها: الملاحظات"},
      {"501-character address", "create_branch",
       Json{{"tenantId", t}, {"data", {{"name", "B2"}, {"address", std::string(501, 'a')}}}},
       "النص أطول من الحد المسموح (500 حرفاً): العنوان"},
      {"NUL in a location name", "create_storage_location",
       Json{{"tenantId", t}, {"branchId", fx.branch()}, {"data", {{"name", nul}, {"location_type", "shelf"}}}},
       "النص يحتوي على رموز تحكم غير مسموح بها: الاسم"},
      {"NUL in a pharmacy name", "update_tenant_settings", Json{{"tenantId", t}, {"data", {{"name", nul}}}},
       "النص يحتوي على رموز تحكم غير مسموح بها: الاسم"},
      {"NUL in an asset's notes", "create_asset", Json{{"tenantId", t}, {"data", asset({{"notes", nul}})}},
       "النص يحتوي على رموز تحكم غير مسموح بها: الملاحظات"},
      {"NUL in an imported row undoes the rows before it", "import_products", import_row({{"generic_name", nul}}),
       "النص يحتوي على رموز تحكم غير مسموح بها: الاسم العلمي"},
      {"10 MB imported name", "import_products", import_row({{"trade_name", ten_mb}}), long_name + "الاسم التجاري"},
  });

  // Notes keep their line breaks and tabs; 200 Arabic letters are 200 characters, not 400 bytes.
  auto noted = fx.sell(Json::array({PosFixture::line("prod-1", 1, 1000, batch)}), "cash", 1000,
                       {{"notes", "first line\r\nsecond\tline"}});
  EXPECT_TRUE(noted.ok) << noted.error_text();
  auto named = app.invoke("create_product", product({{"trade_name", arabic(200)}}));
  // Exactly 200 letters pass and 201 were refused, so the limit is inclusive and counts
  // characters.
  EXPECT_TRUE(named.ok) << named.error_text();
  auto footer =
      app.invoke("update_tenant_settings",
                 Json{{"tenantId", t}, {"data", {{"name", "Pharmacy"}, {"receipt_footer", "Thanks\nCome back"}}}});
  // The receipt footer, like the notes, may span several lines, although the name sent in the same
  // request may not hold control characters.
  EXPECT_TRUE(footer.ok) << footer.error_text();
}

// A unit can be known by two names, and a new or changed unit may not take either from another
// unit. Case and surrounding blanks do not make a name different.
TEST_F(InputRules, AUnitIsNeverAddedTwice) {
  const std::string t = fx.tenant();
  // Without an id the unitId key is left out, which suits create_unit_measure; with one, the same
  // lambda serves update_unit_measure.
  const auto unit = [&](Json data, const std::string& id = "") {
    Json args = {{"tenantId", t}, {"data", std::move(data)}};
    if (!id.empty()) args["unitId"] = id;
    return args;
  };
  // Must exist before the refusals: one case repeats its name in capitals with blanks, another
  // tries to rename it.
  auto sachet = app.invoke("create_unit_measure", unit({{"name", "Sachet"}}));
  ASSERT_TRUE(sachet.ok) << sachet.error_text();
  const std::string sachet_id = sachet.value["id"];
  // The text quotes the unit already stored, not what was typed: " SACHET " is answered with
  // Sachet, and "Box" with that unit's Arabic name. Pouch is free as a name, but its Arabic name
  // is taken, which is enough to refuse it.
  expect_refused({
      {"the Arabic name of a seeded unit", "create_unit_measure", unit({{"name", "شريط"}}),
       "الوحدة موجودة مسبقاً: شريط"},
      {"another case and blanks", "create_unit_measure", unit({{"name", " SACHET "}}), "الوحدة موجودة مسبقاً: Sachet"},
      {"a new unit whose Arabic name is taken", "create_unit_measure", unit({{"name", "Pouch"}, {"name_ar", "شريط"}}),
       "الوحدة موجودة مسبقاً: شريط"},
      {"renamed onto another unit", "update_unit_measure", unit({{"name", "Box"}}, sachet_id),
       "الوحدة موجودة مسبقاً: علبة"},
  });
  // The new name differs from the unit's own name in case alone, so the search for duplicates must
  // leave out the unit being edited.
  auto same = app.invoke("update_unit_measure", unit({{"name", "sachet"}, {"name_ar", "كيس"}}, sachet_id));
  EXPECT_TRUE(same.ok) << same.error_text();
  auto fresh = app.invoke("create_unit_measure", unit({{"name", "Tube"}}));
  EXPECT_TRUE(fresh.ok) << fresh.error_text();
}

}  // namespace
}  // namespace vz::test
