// The nine reports through invoke() as the seeded owner, on rows written as the till, purchasing and
// the money screens would leave them. SQLite's clock is frozen; ctest runs the suite in a zone east
// and one west of UTC, so every "local" day below is computed by SQL in the zone of the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frozen_clock.h"
#include "test_app.h"

namespace vz::test {
namespace {

// Noon UTC keeps the local date at 2026-06-15 for zones from twelve hours west to just under
// twelve hours east, so the fixed June dates used below stay in the past.
constexpr const char* kNow = "2026-06-15T12:00:00";

// A stamp at a local wall-clock time, `days` from local today, stored in UTC as the database does.
std::string local_at(int days, const std::string& time) {
  // Returns an SQL expression, not a stamp, so it goes into a statement unquoted. The date is
  // taken in local time, the wall-clock time appended, and 'utc' converts the whole back. At three
  // hours east, local_at(0, "09:00:00") stores 2026-06-15T06:00:00.000Z.
  return "strftime('%Y-%m-%dT%H:%M:%fZ', DATE('now', 'localtime', '" + std::to_string(days) + " days') || ' " + time +
         "', 'utc')";
}
// A stamp `modifier` away from the current UTC instant ("-45 days", "-30 days", "-23 hours").
std::string utc_ago(const std::string& modifier) { return "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '" + modifier + "')"; }
// Only adds the quotes and escapes nothing, so the text must hold no single quote itself.
std::string q(const std::string& text) { return "'" + text + "'"; }

// Fixture that plants rows by plain SQL and reads them back through the reports. The helpers write
// only their own table: a sale brings no lines, a line takes no stock, and a batch records no
// movement. A test must therefore write every row that its expected figures depend on.
class ReportsTest : public ::testing::Test {
 protected:
  // The app is a member and is built before SetUp runs, so the clock has to be frozen here for the
  // first app to be created at the frozen time.
  static void SetUpTestSuite() { freeze_sqlite_now(kNow); }

  void SetUp() override {
    // Frozen again for each test because one of them moves the clock to March, and the suite hook
    // runs only once.
    freeze_sqlite_now(kNow);
    app.sign_in();
    t = app.tenant_id();
    b = app.branch_id();
    // Read through SQL after the freeze, so it follows both the frozen clock and the zone of the
    // run. It isn't refreshed when a test switches TZ, which is why those tests use literal dates.
    today = text("SELECT DATE('now', 'localtime')");
    // The first-run catalogue, accounts and suppliers would enter every figure: set them aside.
    for (const char* table : {"products", "storage_locations", "accounts", "suppliers"})
      sql(std::string{"UPDATE "} + table + " SET deleted_at = '2026-01-01T00:00:00.000Z'");
    // Created after the update above, so these rows stay live. The stock batch has no quantity and
    // no cost: it gives sale lines a batch to point at without adding to any stock value, though
    // the product itself does show up as out of stock.
    shelf = location("Shelf A");
    stock_product = product("Stock");
    stock_batch = batch(stock_product, shelf, 0, 0);
  }

  std::string text(const std::string& sql) { return query_text(app.db(), sql); }
  std::string day(int offset) { return text("SELECT DATE('now', 'localtime', '" + std::to_string(offset) + " days')"); }
  // One counter serves all the stems, so the first ids are loc1, p2 and bat3. Ids compare as text,
  // which puts p10 before p8; a test that expects an order by id has to allow for that.
  std::string next_id(const char* stem) { return stem + std::to_string(++ids); }
  void sql(const std::string& s) { exec_sql(app.db(), s); }

  // No purchase price is written, which is why the low-stock row expected later shows a last price
  // of 0.
  std::string product(const std::string& name, std::int64_t min_stock = 0, std::int64_t sale_price = 0) {
    const auto id = next_id("p");
    sql("INSERT INTO products (id, tenant_id, trade_name, min_stock_level, sale_price) VALUES (" + q(id) + ", " + q(t) +
        ", " + q(name) + ", " + std::to_string(min_stock) + ", " + std::to_string(sale_price) + ")");
    return id;
  }
  std::string location(const std::string& name) {
    const auto id = next_id("loc");
    sql("INSERT INTO storage_locations (id, tenant_id, branch_id, name) VALUES (" + q(id) + ", " + q(t) + ", " + q(b) +
        ", " + q(name) + ")");
    return id;
  }
  // The quantity is stored as both received and current. The expiry is an SQL expression, so a
  // literal date must arrive already quoted, while the status is quoted here.
  std::string batch(const std::string& product_id, const std::string& location_id, std::int64_t qty, std::int64_t cost,
                    const std::string& expiry_sql = "NULL", const std::string& status = "active") {
    const auto id = next_id("bat");
    sql("INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, quantity_current, unit_cost,"
        " expiry_date, status) VALUES (" +
        q(id) + ", " + q(t) + ", " + q(product_id) + ", " + q(location_id) + ", " + std::to_string(qty) + ", " +
        std::to_string(qty) + ", " + std::to_string(cost) + ", " + expiry_sql + ", " + q(status) + ")");
    return id;
  }
  // The quantities are fixed and don't touch the batch; what a test varies is the time, from which
  // dead stock is judged.
  void movement(const std::string& product_id, const std::string& batch_id, const std::string& at_sql) {
    sql("INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, quantity_change,"
        " quantity_before, quantity_after, created_by, created_at) VALUES (" +
        q(next_id("mv")) + ", " + q(t) + ", " + q(b) + ", " + q(product_id) + ", " + q(batch_id) +
        ", 'receive', 1, 0, 1, 'user-admin', " + at_sql + ")");
  }
  // Designated initialisers must follow the order of these fields, so moving one breaks the
  // callers. The stamp has no usable default: left empty, it would leave a gap in the INSERT.
  struct Sale {
    std::int64_t total = 0;
    std::string at_sql;
    std::string method = "cash";
    bool voided = false;
    std::int64_t tax = 0;
    std::string customer_id;
    std::string cashier = "user-admin";
  };
  // The subtotal repeats the total and tax is stored beside it without being added. A voided sale
  // is one with deleted_at set; it remains in the table.
  std::string sale(const Sale& s) {
    const auto id = next_id("sale");
    sql("INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, subtotal, tax_amount, total,"
        " payment_method, customer_id, created_at, deleted_at) VALUES (" +
        q(id) + ", " + q(t) + ", " + q(b) + ", " + q("SAL-" + id) + ", " + q(s.cashier) + ", " +
        std::to_string(s.total) + ", " + std::to_string(s.tax) + ", " + std::to_string(s.total) + ", " + q(s.method) +
        ", " + (s.customer_id.empty() ? "NULL" : q(s.customer_id)) + ", " + s.at_sql + ", " +
        (s.voided ? "'2026-01-01T00:00:00.000Z'" : "NULL") + ")");
    return id;
  }
  // Whatever the product, the line points at the shared stock batch. Cost and price are per unit,
  // so 10 at 1000 with cost 700 means revenue 10000 and profit 3000.
  void line(const std::string& sale_id, const std::string& product_id, std::int64_t qty, std::int64_t price,
            std::int64_t cost) {
    sql("INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, unit_cost,"
        " subtotal) VALUES (" +
        q(next_id("li")) + ", " + q(t) + ", " + q(sale_id) + ", " + q(product_id) + ", " + q(stock_batch) + ", " +
        std::to_string(qty) + ", " + std::to_string(price) + ", " + std::to_string(cost) + ", " +
        std::to_string(qty * price) + ")");
  }
  void sale_return(std::int64_t total, const std::string& status, const std::string& at_sql) {
    sql("INSERT INTO returns (id, tenant_id, branch_id, return_number, created_by, total, status, created_at) "
        "VALUES (" +
        q(next_id("ret")) + ", " + q(t) + ", " + q(b) + ", 'RET-1', 'user-admin', " + std::to_string(total) + ", " +
        q(status) + ", " + at_sql + ")");
  }
  // Dated with the local day found in SetUp. An empty category id becomes NULL, the case that the
  // profit and loss report lists under its catch-all name.
  void expense(std::int64_t amount, const std::string& category_id, bool deleted = false) {
    sql("INSERT INTO expenses (id, tenant_id, branch_id, description, amount, account_id, expense_date, created_by,"
        " category_id, deleted_at) VALUES (" +
        q(next_id("exp")) + ", " + q(t) + ", " + q(b) + ", 'x', " + std::to_string(amount) + ", 'acct-main-cash', " +
        q(today) + ", 'user-admin', " + (category_id.empty() ? "NULL" : q(category_id)) + ", " +
        (deleted ? "'2026-01-01T00:00:00.000Z'" : "NULL") + ")");
  }
  // The balance is stored as given and isn't derived from sales, so a customer can owe money
  // without having bought anything.
  std::string customer(const std::string& name, std::int64_t limit, std::int64_t balance) {
    const auto id = next_id("cus");
    sql("INSERT INTO customers (id, tenant_id, name, credit_limit, current_balance) VALUES (" + q(id) + ", " + q(t) +
        ", " + q(name) + ", " + std::to_string(limit) + ", " + std::to_string(balance) + ")");
    return id;
  }
  std::string supplier(const std::string& name) {
    const auto id = next_id("sup");
    sql("INSERT INTO suppliers (id, tenant_id, name) VALUES (" + q(id) + ", " + q(t) + ", " + q(name) + ")");
    return id;
  }
  // The invoice date is always today; age comes from the confirmation stamp alone. The payment
  // status is also independent of the amounts, so a test can store an overpaid invoice that still
  // says partial.
  void invoice(const std::string& supplier_id, std::int64_t total, std::int64_t paid, const std::string& confirmed_sql,
               const std::string& status = "confirmed", const std::string& payment_status = "partial") {
    sql("INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_date, created_by, total,"
        " amount_paid, status, payment_status, confirmed_at) VALUES (" +
        q(next_id("inv")) + ", " + q(t) + ", " + q(b) + ", " + q(supplier_id) + ", " + q(today) + ", 'user-admin', " +
        std::to_string(total) + ", " + std::to_string(paid) + ", " + q(status) + ", " + q(payment_status) + ", " +
        confirmed_sql + ")");
  }

  // The tenant is always overwritten with the fixture's own, so a test of a foreign tenant has to
  // call invoke directly. A branch is added only when the caller gave none, and never for the two
  // reports named here.
  Reply report(const std::string& name, Json args = Json::object()) {
    args["tenantId"] = t;
    if (!args.contains("branchId") && name != "get_supplier_aging_report" && name != "get_customer_credit_report")
      args["branchId"] = b;
    return app.invoke(name, args);
  }
  // Uses EXPECT because a fatal assertion can't be used in a function that returns a value; after
  // a failure the test goes on with whatever value the reply holds.
  Json ok(const std::string& name, Json args = Json::object()) {
    auto r = report(name, std::move(args));
    EXPECT_TRUE(r.ok) << name << ": " << r.error_text();
    return r.value;
  }
  Json sales_report(const std::string& group_by, const std::string& from, const std::string& to) {
    return ok("get_sales_report", {{"filters", {{"date_from", from}, {"date_to", to}, {"group_by", group_by}}}});
  }

  TestApp app;
  std::string t, b, today, shelf, stock_product, stock_batch;
  // Starts again at 0 for each test, as the framework builds a new fixture object every time.
  int ids = 0;
};

// Each kind of row has a counterpart that must not count: a voided sale, a cancelled return and a
// deleted expense. The two live sales are 10000 and 7000, with costs of 7000 and 5000.
TEST_F(ReportsTest, ProfitLossAndSalesOfOneDay) {
  const auto p1 = product("Amoxil"), p2 = product("Panadol");
  const auto s1 = sale({.total = 10000, .at_sql = local_at(0, "09:00:00")});
  line(s1, p1, 10, 1000, 700);
  const auto s2 = sale({.total = 7000, .at_sql = local_at(0, "10:00:00"), .method = "partial"});
  line(s2, p2, 10, 700, 500);
  line(sale({.total = 9999, .at_sql = local_at(0, "11:00:00"), .voided = true}), p1, 1, 9999, 1);
  sale_return(1000, "completed", local_at(0, "12:00:00"));
  sale_return(500, "cancelled", local_at(0, "12:30:00"));
  sql("INSERT INTO expense_categories (id, tenant_id, name, name_ar) VALUES ('cat-report-rent', " + q(t) +
      ", 'Rent', 'إيجار')");
  expense(2000, "cat-report-rent");
  expense(400, "");
  expense(300, "cat-report-rent", true);

  // Net sales are 17000 - 1000 = 16000; less the cost of 12000 that leaves 4000, or 25 percent,
  // and less expenses of 2400 it leaves 1600, or 10 percent. Comparing dumped text also pins the
  // number form: 25.0, not 25.
  EXPECT_EQ(ok("get_profit_loss_report", {{"dateFrom", today}, {"dateTo", today}}).dump(),
            Json::parse(R"({"period":")" + today + " - " + today + R"(","gross_sales":17000,"returns_total":1000,)" +
                        R"("net_sales":16000,"cogs":12000,"gross_profit":4000,"gross_margin":25.0,)" +
                        R"("total_expenses":2400,"expenses_by_category":[{"category_name":"إيجار","amount":2000},)" +
                        R"({"category_name":"أخرى","amount":400}],"net_profit":1600,"net_margin":10.0})")
                .dump());

  // Returns aren't deducted here, so profit is 17000 - 12000 = 5000 and the margin 5000 / 17000.
  // The 7000 sale paid as "partial" counts as revenue but enters none of the three payment totals.
  const auto daily = sales_report("day", today, today);
  EXPECT_EQ(daily.dump(),
            Json::parse(R"({"date_from":")" + today + R"(","date_to":")" + today +
                        R"(","total_revenue":17000,"total_cost":12000,"gross_profit":5000,)" +
                        R"("profit_margin":29.411764705882355,"total_sales_count":2,"avg_sale_value":8500,)" +
                        R"("rows":[{"label":")" + today + R"(","date":")" + today +
                        R"(","product_name":null,"cashier_name":null,"count":2,"quantity":0,"revenue":17000,)" +
                        R"("profit":5000}],"payment_breakdown":{"cash_total":10000,"bank_transfer_total":0,)" +
                        R"("credit_total":0}})")
                .dump());
  EXPECT_EQ(sales_report("Week", today, today)["rows"], daily["rows"]) << "only the exact texts choose a grouping";

  // Product rows carry no sale count and no date. Both products sold 10 units, so the order comes
  // from the money: 10000 before 7000.
  const auto by_product = sales_report("product", today, today)["rows"];
  ASSERT_EQ(by_product.size(), 2u);
  EXPECT_EQ(by_product[0].dump(), R"({"label":"Amoxil","date":null,"product_name":"Amoxil","cashier_name":null,)"
                                  R"("count":0,"quantity":10,"revenue":10000,"profit":3000})");
  EXPECT_EQ(by_product[1]["product_name"], "Panadol");
  const auto by_cashier = sales_report("cashier", today, today)["rows"];
  ASSERT_EQ(by_cashier.size(), 1u);
  EXPECT_EQ(by_cashier[0]["count"], 2);
  EXPECT_EQ(by_cashier[0]["cashier_name"], by_cashier[0]["label"]);

  // A period text must be a plain day; a blank one is refused before anything is read.
  EXPECT_EQ(
      report("get_sales_report", {{"filters", {{"date_from", " " + today}, {"date_to", today}, {"group_by", "day"}}}})
          .error_text(),
      "تاريخ غير صالح: من تاريخ");
  // The no-break space shows that blankness covers more than ASCII spaces. A date with a leading
  // space, as above, isn't blank and gets the invalid-date message instead.
  for (const auto& blank : {"", "   ", "\u00a0"}) {
    EXPECT_EQ(report("get_sales_report", {{"filters", {{"date_from", blank}, {"date_to", today}, {"group_by", "day"}}}})
                  .error_text(),
              "يجب تحديد الفترة الزمنية");
    EXPECT_EQ(report("get_profit_loss_report", {{"dateFrom", today}, {"dateTo", blank}}).error_text(),
              "يجب تحديد الفترة الزمنية");
  }
}

// Sales are summed per UTC quarter hour: in a zone a quarter hour off the hour, a local day still
// starts at its own midnight, and a void leaves its quarter hour out.
TEST_F(ReportsTest, DaysOfAQuarterHourZoneEndAtTheirLocalMidnight) {
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
  // pointer only tells whether TZ was set at all.
  const char* zone = std::getenv("TZ");
  const std::string was = zone ? zone : "";
  ::setenv("TZ", "Asia/Kathmandu", 1);  // +05:45: 2026-06-10 starts at 2026-06-09T18:15Z
  ::tzset();
  // One millisecond before local midnight and midnight itself: the 100 belongs to 9 June and the
  // 200 to 10 June.
  sale({.total = 100, .at_sql = q("2026-06-09T18:14:59.999Z")});
  sale({.total = 200, .at_sql = q("2026-06-09T18:15:00.000Z"), .method = "credit"});
  const auto voided = sale({.total = 300, .at_sql = q("2026-06-09T18:29:00.000Z")});
  line(sale({.total = 400, .at_sql = q("2026-06-09T18:20:00.000Z")}), stock_product, 4, 100, 60);
  // Voided after it was stored, so totals already kept for its quarter hour must give the 300
  // back. It shares the quarter from 18:15 to 18:30 with the 200 and the 400; were it still
  // counted, the day would show 900 instead of 600.
  sql("UPDATE sales SET deleted_at = '2026-06-11T00:00:00.000Z' WHERE id = " + q(voided));

  // All reports are read before the zone is restored and checked only afterwards. A failed ASSERT
  // leaves the test at once and would otherwise leave the changed zone to the tests that follow.
  const auto days = sales_report("day", "2026-06-09", "2026-06-10");
  const auto pl = ok("get_profit_loss_report", {{"dateFrom", "2026-06-10"}, {"dateTo", "2026-06-10"}});
  const auto second = sales_report("month", "2026-06-10", "2026-06-10");
  // An unset TZ has to be unset again, since an empty value means UTC rather than the system's
  // zone.
  if (zone)
    ::setenv("TZ", was.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();

  ASSERT_EQ(days["rows"].size(), 2u);
  EXPECT_EQ(days["rows"][0].dump(), R"({"label":"2026-06-09","date":"2026-06-09","product_name":null,)"
                                    R"("cashier_name":null,"count":1,"quantity":0,"revenue":100,"profit":0})");
  // Profit is drawn from sale lines: 4 units at 100 - 60 give 160. The 200 sale has no lines and
  // adds revenue without profit, so this isn't 600 - 240.
  EXPECT_EQ(days["rows"][1].dump(), R"({"label":"2026-06-10","date":"2026-06-10","product_name":null,)"
                                    R"("cashier_name":null,"count":2,"quantity":0,"revenue":600,"profit":160})");
  EXPECT_EQ(days["total_cost"], 240);
  // Covers both days: cash is 100 + 400, credit is 200.
  EXPECT_EQ(days["payment_breakdown"].dump(), R"({"cash_total":500,"bank_transfer_total":0,"credit_total":200})");
  EXPECT_EQ(pl["gross_sales"], 600);
  EXPECT_EQ(pl["cogs"], 240);
  // The month grouping doesn't widen the period: starting on the 10th, it leaves out the sale of
  // the 9th, though both fall in June.
  EXPECT_EQ(second["total_sales_count"], 2);
  EXPECT_EQ(second["rows"][0]["label"], "2026-06");
}

// Returns count by their local day over a period of several days, west of UTC: those of the edge
// UTC days by their local time, those between in whole, but a stamp that reads as no time not at all.
TEST_F(ReportsTest, ReturnsOfAPeriodCountByTheirLocalDay) {
  const char* zone = std::getenv("TZ");
  const std::string was = zone ? zone : "";
  ::setenv("TZ", "Pacific/Marquesas", 1);  // -09:30: 2026-06-10 starts at 2026-06-10T09:30Z
  ::tzset();
  // The amounts are powers of two, so a wrong sum shows which returns were counted. In UTC the
  // period runs from 10 June 09:30 up to, but not including, 13 June 09:30: 1 is a millisecond
  // early, 32 falls on the end, and 8 has an hour that can't be read.
  sale_return(1, "completed", q("2026-06-10T09:29:59.999Z"));
  sale_return(2, "completed", q("2026-06-10T09:30:00.000Z"));
  sale_return(4, "completed", q("2026-06-11T03:00:00.000Z"));
  sale_return(8, "completed", q("2026-06-11T99:00"));
  // Its UTC date is the 13th, but locally it is still 23:59:59.999 on the 12th, so it counts.
  sale_return(16, "completed", q("2026-06-13T09:29:59.999Z"));
  sale_return(32, "completed", q("2026-06-13T09:30:00.000Z"));
  sale_return(64, "completed", q("2026-06-12T05:00:00.000Z"));
  const auto pl = ok("get_profit_loss_report", {{"dateFrom", "2026-06-10"}, {"dateTo", "2026-06-12"}});
  if (zone)
    ::setenv("TZ", was.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(pl["returns_total"], 2 + 4 + 16 + 64);
}

// The sales by product of a period in zones a quarter hour off the hour, east and west of UTC: the
// lines just before its first local midnight and from the midnight after its last stay out, voided
// lines stay out, and the cashier filter keeps one cashier's lines. A short period and one that covers
// the whole history are read from the kept totals in different orders; both answer the same rows,
// equal ones by product id, descending.
TEST_F(ReportsTest, SalesByProductEndAtTheLocalMidnightsOfTheirPeriod) {
  sql("INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name) VALUES"
      " ('u-night', " +
      q(t) + ", " + q(b) + ", 'role-cashier', 'night', 'x', 'Night shift')");
  // Every unit sells at 100 and costs 60, so a row of quantity n must show revenue 100n and profit
  // 40n.
  const auto sold = [&](const std::string& at_sql, const std::string& p, std::int64_t qty, bool voided = false,
                        const std::string& cashier = "user-admin") {
    line(sale({.total = qty * 100, .at_sql = at_sql, .voided = voided, .cashier = cashier}), p, qty, 100, 60);
  };
  // The UTC stamp of a local midnight, moved by `shift` ("-0.001 seconds", "+6 hours").
  const auto midnight = [](const std::string& day, const std::string& shift) {
    // The shift follows 'utc' and so moves the instant after conversion. SQLite evaluates this
    // when the row is inserted, so the zone must already be switched by then.
    return "strftime('%Y-%m-%dT%H:%M:%fZ', '" + day + " 00:00:00', 'utc', '" + shift + "')";
  };
  const auto d = product("Dolo");
  sold(q("2025-06-10T08:00:00.000Z"), d, 7);  // a year before: the history is long
  struct Case {
    const char* zone;
    std::string from, to, after;  // a period of two days, and the day after it
  };
  // The later period comes first on purpose. The June rows lie beyond the end of the May case,
  // whereas May rows written first would fall inside the history read by the June case.
  const Case cases[] = {{"Asia/Kathmandu", "2026-06-10", "2026-06-11", "2026-06-12"},      // +05:45
                        {"Pacific/Marquesas", "2026-05-10", "2026-05-11", "2026-05-12"}};  // -09:30
  const char* zone = std::getenv("TZ");
  const std::string was = zone ? zone : "";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.zone);
    ::setenv("TZ", k.zone, 1);
    ::tzset();
    // New products for each zone, so the same names from the other case never merge with these.
    const auto a = product("Amoxil"), bb = product("Brufen"), c = product("Cetal"), e = product("Evion");
    sold(midnight(k.from, "-0.001 seconds"), a, 1);
    sold(midnight(k.from, "+0 seconds"), a, 2);
    sold(midnight(k.from, "+6 hours"), a, 6, false, "u-night");
    sold(midnight(k.from, "+12 hours"), c, 5, true);
    sold(midnight(k.from, "+13 hours"), e, 3);
    sold(midnight(k.after, "-0.001 seconds"), bb, 3);
    sold(midnight(k.after, "+0 seconds"), bb, 4);
    // Reduces each row to "name quantity revenue profit", so a whole report can be compared as one
    // array. The cashier filter is sent only when one is named.
    const auto rows = [&](const std::string& from, const std::string& cashier = "") {
      Json filters{{"date_from", from}, {"date_to", k.to}, {"group_by", "product"}};
      if (!cashier.empty()) filters["cashier_id"] = cashier;
      const Json report = ok("get_sales_report", {{"filters", filters}});
      Json out = Json::array();
      for (const auto& r : report["rows"])
        out.push_back(r["product_name"].get<std::string>() + " " + std::to_string(r["quantity"].get<std::int64_t>()) +
                      " " + std::to_string(r["revenue"].get<std::int64_t>()) + " " +
                      std::to_string(r["profit"].get<std::int64_t>()));
      return out;
    };
    // The same end date with two starts: two days, or everything since before the Dolo sale of
    // 2025. That is what makes one request short and the other cover the full history.
    const auto period = rows(k.from), history = rows("2025-06-01");
    const auto night = rows(k.from, "u-night"), night_history = rows("2025-06-01", "u-night");
    const Json first =
        ok("get_sales_report",
           {{"filters", {{"date_from", k.from}, {"date_to", k.to}, {"group_by", "product"}}}})["rows"][0];
    ::setenv("TZ", was.c_str(), 1);
    if (!zone) ::unsetenv("TZ");
    ::tzset();

    // Both have equal figures, so the id decides, compared as text. In the first zone Brufen is p8
    // and Evion p10, so Brufen leads; in the second they are p26 and p28, so Evion leads. Adding
    // rows earlier can change this, hence the comparison.
    const Json equal =
        e > bb ? Json{"Evion 3 300 120", "Brufen 3 300 120"} : Json{"Brufen 3 300 120", "Evion 3 300 120"};
    // Amoxil sold 2 at midnight and 6 later, giving 8. The 1 sold a millisecond before the period
    // appears only in the history, making 9, and the 4 Brufen at the closing midnight appear in
    // neither.
    EXPECT_EQ(period, (Json{"Amoxil 8 800 320", equal[0], equal[1]}));
    EXPECT_EQ(history, (Json{"Amoxil 9 900 360", "Dolo 7 700 280", equal[0], equal[1]}));
    EXPECT_EQ(night, Json{"Amoxil 6 600 240"});
    EXPECT_EQ(night_history, night);
    EXPECT_EQ(first.dump(), R"({"label":"Amoxil","date":null,"product_name":"Amoxil","cashier_name":null,"count":0,)"
                            R"("quantity":8,"revenue":800,"profit":320})");
  }
}

// Sales near local noon have the same local and UTC date in zones less than twelve hours from UTC,
// so the local day can serve as the bound.
TEST_F(ReportsTest, TaxReportCountsByTheUtcDate) {
  sale({.total = 115, .at_sql = local_at(0, "12:00:00"), .tax = 15});
  sale({.total = 100, .at_sql = local_at(0, "12:01:00"), .tax = 0});
  sale({.total = 95, .at_sql = local_at(0, "12:02:00"), .tax = -5});
  sale({.total = 50, .at_sql = local_at(-1, "12:00:00"), .tax = 7});
  sale({.total = 80, .at_sql = local_at(0, "12:03:00"), .voided = true, .tax = 8});

  const auto r = ok("get_tax_report", {{"dateFrom", today}, {"dateTo", today}});
  ASSERT_EQ(r["rows"].size(), 3u);
  EXPECT_EQ(r["rows"][0]["tax_amount"], -5) << "newest first";
  EXPECT_EQ(r["rows"][0]["customer_name"], nullptr);
  // 15 + 0 - 5 = 10. The negative tax enters the sum, yet its sale is neither taxable nor exempt:
  // those counts take tax above zero and tax of exactly zero.
  EXPECT_EQ(r["total_tax"], 10);
  EXPECT_EQ(r["taxable_sales_count"], 1);
  EXPECT_EQ(r["exempt_sales_count"], 1);
  EXPECT_EQ(ok("get_tax_report")["rows"].size(), 4u) << "no bounds: every live sale";
  // An empty bound isn't the same as none. As a text it sorts below every date, so it admits
  // everything as a start and nothing as an end.
  EXPECT_EQ(ok("get_tax_report", {{"dateFrom", ""}})["rows"].size(), 4u);
  EXPECT_EQ(ok("get_tax_report", {{"dateTo", ""}})["rows"].size(), 0u);
}

TEST_F(ReportsTest, DashboardSalesFiguresAndSevenDays) {
  // Read before any sale exists: the week still has seven entries, oldest first and filled with
  // zeros, and the change is 0.0 with both days at zero.
  const auto empty = ok("get_dashboard_stats");
  EXPECT_EQ(empty["today_sales_total"], 0);
  EXPECT_EQ(empty["sales_change_pct"].dump(), "0.0");
  ASSERT_EQ(empty["last_7_days_sales"].size(), 7u);
  EXPECT_EQ(empty["last_7_days_sales"][0].dump(), R"({"date":")" + day(-6) + R"(","total":0})");
  EXPECT_EQ(empty["last_7_days_sales"][6]["date"], today);

  sale({.total = 300, .at_sql = local_at(0, "08:00:00")});
  EXPECT_EQ(ok("get_dashboard_stats")["sales_change_pct"].dump(), "100.0") << "nothing yesterday";
  // The last millisecond of yesterday and the first instant of today pin the border between the
  // two days.
  sale({.total = 400, .at_sql = local_at(-1, "23:59:59.999")});
  sale({.total = 300, .at_sql = local_at(0, "00:00:00.000")});
  sale({.total = 400, .at_sql = local_at(0, "23:00:00")});
  sale({.total = 999, .at_sql = local_at(0, "09:00:00"), .voided = true});

  const auto d = ok("get_dashboard_stats");
  // 300 + 300 + 400 = 1000 over 3 sales, with the average given as a whole 333. Against
  // yesterday's 400 the change is 600 / 400, or 150 percent.
  EXPECT_EQ(d["today_sales_total"], 1000);
  EXPECT_EQ(d["today_sales_count"], 3);
  EXPECT_EQ(d["today_avg_sale"], 333);
  EXPECT_EQ(d["yesterday_sales_total"], 400);
  EXPECT_EQ(d["sales_change_pct"].dump(), "150.0");
  EXPECT_EQ(d["last_7_days_sales"][5].dump(), R"({"date":")" + day(-1) + R"(","total":400})");
  EXPECT_EQ(d["last_7_days_sales"][6].dump(), R"({"date":")" + today + R"(","total":1000})");
  EXPECT_EQ(d["recent_sales"].size(), 4u) << "the voided sale is never listed";

  // Another branch of the tenant sees none of it.
  EXPECT_EQ(ok("get_dashboard_stats", {{"branchId", "other"}})["month_sales_total"], 0);
}

// A user saved with an empty Arabic name is named by the full name among the open sessions.
TEST_F(ReportsTest, AnEmptyArabicNameCountsAsNone) {
  sql("INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name, full_name_ar) "
      "VALUES ('u-blank-ar', " +
      q(t) + ", " + q(b) + ", 'role-cashier', 'blank-ar', 'x', 'Sara Ali', '')");
  // Borrows any existing account, as SetUp only marks accounts deleted and leaves their rows in
  // place. With no account the SELECT would insert no session, and the size check below would stop
  // the test.
  sql("INSERT INTO pos_sessions (id, tenant_id, branch_id, cashier_id, account_id) SELECT 'ps-blank-ar', " + q(t) +
      ", " + q(b) + ", 'u-blank-ar', id FROM accounts LIMIT 1");
  const auto sessions = ok("get_dashboard_stats")["open_sessions"];
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["cashier_name"], "Sara Ali");
}

TEST_F(ReportsTest, SevenDaysAcrossTheSpringClockChange) {
  // In US Pacific time, for instance, this is 00:30 on 9 March, the day after clocks went forward.
  // Going back 24 hours lands at 23:30 on the 7th and skips the 8th, so the days must be stepped
  // as calendar dates.
  freeze_sqlite_now("2026-03-09T07:30:00");
  const auto days = ok("get_dashboard_stats")["last_7_days_sales"];
  ASSERT_EQ(days.size(), 7u);
  EXPECT_EQ(days[0]["date"], "2026-03-03");
  EXPECT_EQ(days[6]["date"], "2026-03-09");
}

TEST_F(ReportsTest, BalanceSheetAndTheDashboardsMoney) {
  // The overdrawn cash account lowers the total, 5000 - 200 = 4800, and the inactive one is left
  // out of both the list and the sums.
  sql("INSERT INTO accounts (id, tenant_id, branch_id, name, account_type, current_balance, is_active) VALUES "
      "('a1', " +
      q(t) + ", " + q(b) + ", 'Till', 'cash', 5000, 1), ('a2', " + q(t) + ", " + q(b) +
      ", 'Petty', 'cash', -200, 1), ('a3', " + q(t) + ", " + q(b) + ", 'Bank', 'bank', 3000, 1), ('a4', " + q(t) +
      ", " + q(b) + ", 'Old', 'cash', 999, 0)");
  const auto p = product("Stocked");
  // Only this batch has value on the sheet, 10 x 150 = 1500; the expired one still holds 5 units
  // but isn't counted.
  batch(p, shelf, 10, 150);
  batch(p, shelf, 0, 100, "NULL", "depleted");
  batch(p, shelf, 5, 100, "NULL", "expired");
  const auto buyer = customer("Buyer", 1000, 700);
  customer("Elsewhere", 1000, 900);  // no sale in this branch
  sale({.total = 700, .at_sql = utc_ago("-3 days"), .method = "credit", .customer_id = buyer});
  const auto s = supplier("Pharma");
  invoice(s, 300, 0, utc_ago("-2 days"));
  // Overpaid by 100. The balance sheet ignores it and owes 300, while the dashboard sets it
  // against the supplier's other invoice and owes 200.
  invoice(s, 100, 200, utc_ago("-2 days"));

  const auto sheet = ok("get_balance_sheet_summary");
  EXPECT_EQ(sheet["accounts"].size(), 3u);
  EXPECT_EQ(sheet["accounts"][0]["account_type"], "bank");
  // Assets are 7800 + 1500 + 700 = 10000, less 300 owed. Cutting the text at total_cash leaves the
  // account list out while still pinning every figure after it.
  EXPECT_EQ(sheet.dump().substr(sheet.dump().find("\"total_cash\"")),
            R"("total_cash":4800,"total_bank":3000,"cash_and_bank":7800,"inventory_value":1500,)"
            R"("customer_receivables":700,"total_assets":10000,"supplier_payables":300,"total_liabilities":300,)"
            R"("net_equity":9700})");
  const auto d = ok("get_dashboard_stats");
  EXPECT_EQ(d["supplier_payables"], 200) << "the dashboard nets each supplier first";
  EXPECT_EQ(d["customer_receivables"], 700);
  EXPECT_EQ(d["total_cash_balance"], 4800);
  EXPECT_EQ(d["total_bank_balance"], 3000);
}

TEST_F(ReportsTest, SupplierAgingBucketsInUtcDays) {
  invoice(supplier("X"), 1000, 400, utc_ago("-45 days"));
  invoice(supplier("Y"), 500, 0, utc_ago("-120 days"));
  // None of this supplier's four invoices may count: a draft, a cancelled one, a paid one and one
  // overpaid by 100. It gets no row, and the overpayment doesn't lower the total of 600 + 500 +
  // 70.
  const auto z = supplier("Z");
  invoice(z, 900, 0, utc_ago("-45 days"), "draft", "unpaid");
  invoice(z, 900, 0, utc_ago("-45 days"), "cancelled", "unpaid");
  invoice(z, 900, 900, utc_ago("-45 days"), "confirmed", "paid");
  invoice(z, 900, 1000, utc_ago("-45 days"));
  const auto edge = supplier("Edge");
  invoice(edge, 70, 0, "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-30 days', '-23 hours')");

  const auto r = ok("get_supplier_aging_report");
  EXPECT_EQ(r.dump(), R"({"total_payables":1170,"rows":[)"
                      R"({"supplier_name":"Y","current":0,"days_30":0,"days_60":0,"days_90_plus":500,"total":500},)"
                      R"({"supplier_name":"X","current":0,"days_30":600,"days_60":0,"days_90_plus":0,"total":600},)"
                      R"({"supplier_name":"Edge","current":70,"days_30":0,"days_60":0,"days_90_plus":0,"total":70}]})");
  // Thirty days and 23 hours is 30 whole days for aging, yet more than 30 days overdue for the dashboard.
  const auto overdue = ok("get_dashboard_stats")["overdue_suppliers"];
  ASSERT_EQ(overdue.size(), 3u);
  EXPECT_EQ(overdue[0].dump(), R"({"supplier_name":"Y","balance_due":500,"days_overdue":120})");
  EXPECT_EQ(overdue[2].dump(), R"({"supplier_name":"Edge","balance_due":70,"days_overdue":30})");
}

TEST_F(ReportsTest, CustomerCreditUtilisationAndStatus) {
  struct Case {
    std::int64_t limit, balance;
    const char* pct;
    const char* status;
  };
  // The cases sit on the thresholds: 100 percent is already over the limit, 80 already a warning,
  // 79.9 still normal. A limit of 0 yields 0.0 instead of a division. Balances must stay distinct
  // and descending, since the rows are matched to the cases by index.
  const Case cases[] = {{1000, 1500, "150.0", "over_limit"},
                        {1000, 1000, "100.0", "over_limit"},
                        {1000, 800, "80.0", "warning"},
                        {1000, 799, "79.9", "normal"},
                        {0, 300, "0.0", "normal"}};
  for (const auto& c : cases) customer("C" + std::to_string(c.balance), c.limit, c.balance);
  customer("Paid up", 1000, 0);
  customer("In credit", 1000, -50);
  const auto r = ok("get_customer_credit_report");
  // 1500 + 1000 + 800 + 799 + 300. The customer in credit is left out and doesn't reduce the sum
  // by 50.
  EXPECT_EQ(r["total_receivables"], 4399);
  EXPECT_EQ(r["over_limit_count"], 2);
  ASSERT_EQ(r["rows"].size(), 5u);
  const int order[] = {0, 1, 2, 3, 4};  // balance descending: 1500, 1000, 800, 799, 300
  for (int i : order) {
    EXPECT_EQ(r["rows"][i]["utilization_pct"].dump(), cases[i].pct) << i;
    EXPECT_EQ(r["rows"][i]["status"], cases[i].status) << i;
    EXPECT_EQ(r["rows"][i]["last_purchase_date"], nullptr);
  }
}

TEST_F(ReportsTest, ExpiryWindowsCountTodayAsExpired) {
  const auto p = product("Dated");
  // Offsets on both sides of the window edges: today is expired, 7 closes the first window and 8
  // opens the next, 90 is the last day reported and 91 falls outside.
  for (int offset : {-3, 0, 1, 7, 8, 90, 91})
    batch(p, shelf, 1, 100, "DATE('now', 'localtime', '" + std::to_string(offset) + " days')");
  batch(p, shelf, 1, 100, "'not a date'");
  batch(p, shelf, 0, 100, "DATE('now', 'localtime', '2 days')");

  const auto r = ok("get_expiry_report");
  const auto days = [&](const char* key) {
    std::vector<int> out;
    for (const auto& row : r[key]) out.push_back(row["days_until_expiry"].get<int>());
    return out;
  };
  // The stored date that is no real day is listed first among the expired, as it can never be sold.
  EXPECT_EQ(days("expired"), (std::vector<int>{0, -3, 0}));
  EXPECT_EQ(days("expiring_7"), (std::vector<int>{1, 7}));
  EXPECT_EQ(days("expiring_30"), (std::vector<int>{8}));
  EXPECT_EQ(days("expiring_60"), (std::vector<int>{}));
  EXPECT_EQ(days("expiring_90"), (std::vector<int>{90}));
  // Seven batches of one unit at 100: three expired and four expiring. The batch at 91 days and
  // the one with no quantity add nothing.
  EXPECT_EQ(r["total_at_risk_value"], 700);
  EXPECT_EQ(r["expired"][0]["location_name"], "Shelf A");

  const auto d = ok("get_dashboard_stats");
  // The dashboard counts only the batches of today and three days ago as expired; the unreadable
  // date, which the report lists, isn't among them. The 30-day count takes offsets 1, 7 and 8.
  EXPECT_EQ(d["expired_count"], 2);
  EXPECT_EQ(d["expiring_30_count"], 3);
}

TEST_F(ReportsTest, InventoryDeadLowAndOutOfStock) {
  const auto still = product("Still", 0, 200);
  // The product is dead only if its newest movement is old enough, here 100 days. Its two batches
  // are summed: 15 units worth 10 x 100 + 5 x 120 = 1600.
  movement(still, batch(still, shelf, 10, 100), utc_ago("-100 days"));
  movement(still, batch(still, shelf, 5, 120), utc_ago("-101 days"));
  const auto recent = product("Recent");
  const auto rb = batch(recent, shelf, 4, 10);
  // An hour short of 90 days, so still moving; the product below is an hour past and dead.
  movement(recent, rb, "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-89 days', '-23 hours')");
  const auto edge = product("Edge");
  movement(edge, batch(edge, shelf, 2, 10), "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-90 days', '-1 hours')");
  // Has no batch at all, yet counts as zero stock: below its minimum of 5 and also out of stock.
  // The fixture's own product has a minimum of 0 and is only out of stock.
  const auto empty = product("Empty", 5);

  const auto r = ok("get_inventory_report");
  ASSERT_EQ(r["dead_stock_items"].size(), 2u);
  EXPECT_EQ(r["dead_stock_items"][0]["product_name"], "Still");
  EXPECT_EQ(r["dead_stock_items"][0]["current_qty"], 15);
  EXPECT_EQ(r["dead_stock_items"][0]["stock_value"], 1600);
  EXPECT_EQ(r["dead_stock_items"][1]["product_name"], "Edge");
  // 1600 + 4 x 10 + 2 x 10. Potential revenue is 15 x 200, since the other products have no sale
  // price.
  EXPECT_EQ(r["total_stock_value"], 1660);
  EXPECT_EQ(r["total_stock_cost"], 1660);
  EXPECT_EQ(r["total_potential_revenue"], 3000);
  ASSERT_EQ(r["low_stock_items"].size(), 1u);
  EXPECT_EQ(r["low_stock_items"][0].dump(),
            R"({"product_name":"Empty","current_qty":0,"min_stock_level":5,"last_purchase_price":0})");
  std::vector<std::string> out;
  for (const auto& row : r["out_of_stock_items"]) out.push_back(row["product_name"]);
  EXPECT_EQ(out, (std::vector<std::string>{"Empty", "Stock"})) << "by trade name; min level plays no part";
  ASSERT_EQ(r["by_location"].size(), 1u);
  // The fixture's product also has a batch on this shelf, but an empty one, so it isn't counted.
  EXPECT_EQ(r["by_location"][0]["product_count"], 3);
  (void)empty;

  const auto d = ok("get_dashboard_stats");
  EXPECT_EQ(d["low_stock_count"], 1);
  EXPECT_EQ(d["out_of_stock_count"], 2);
}

TEST_F(ReportsTest, UnreadableRowsLeaveTheirListOnly) {
  for (int i = 0; i < 4; ++i) sale({.total = 100, .at_sql = local_at(-i, "10:00:00")});
  // A fractional total stays a real number in the database and can't be read as an integer amount.
  // The dashboard must still answer, with this sale missing from the recent list and the other
  // four present.
  sql("INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, total, created_at) VALUES "
      "('real', " +
      q(t) + ", " + q(b) + ", 'SAL-R', 'user-admin', 12.5, " + utc_ago("-40 days") + ")");
  // Eleven suppliers of equal age owe 100 to 110. The list stops at ten and starts with the
  // largest balance.
  for (int i = 0; i < 11; ++i) invoice(supplier("S" + std::to_string(i)), 100 + i, 0, utc_ago("-40 days"));

  const auto d = ok("get_dashboard_stats");
  EXPECT_EQ(d["recent_sales"].size(), 4u);
  ASSERT_EQ(d["overdue_suppliers"].size(), 10u);
  EXPECT_EQ(d["overdue_suppliers"][0]["balance_due"], 110) << "equal days: the larger balance first";
}

TEST_F(ReportsTest, GuardsFailClosed) {
  const Json period{{"filters", {{"date_from", " "}, {"date_to", today}, {"group_by", "day"}}}};
  app.sign_out();
  EXPECT_EQ(report("get_sales_report", period).error_text(), "يجب تحديد الفترة الزمنية") << "period before session";
  EXPECT_EQ(report("get_dashboard_stats").error_text(), "يجب تسجيل الدخول أولاً");
  app.sign_in();
  // Calls invoke directly because the helper would replace the tenant with the signed-in one and
  // the mismatch would never arise.
  EXPECT_EQ(app.invoke("get_inventory_report", Json{{"tenantId", "default-tenant"}, {"branchId", b}}).error_text(),
            "هوية المستأجر غير متطابقة");
}

}  // namespace
}  // namespace vz::test
