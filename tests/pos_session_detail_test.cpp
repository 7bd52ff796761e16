// A stored sale read back, a session's sales and its per-product summary, through invoke() on rows
// written as the till would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "till_fixture.h"

namespace vz::test {
namespace {

using Sale = TillFixture::Sale;
using Line = TillFixture::Line;
using Payment = TillFixture::Payment;

// Each test starts with an open session and two products in stock. The two batches differ on
// purpose: one has a number and an expiry date, the other has neither.
class PosSessionDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t = till.tenant();
    session = till.session();
    aspirin = till.product("Aspirin");
    zinc = till.product("Zinc");
    // The stock of 100 leaves room for the sales below. The expiry date is left to the fixture,
    // whose default is the 2027-01-31 expected in the sale detail.
    aspirin_batch = till.batch(aspirin, {.quantity = 100, .batch_number = std::string{"A-7"}});
    // Having neither number nor expiry, this batch makes any line sold from it show null in both
    // places.
    zinc_batch = till.batch(zinc, {.quantity = 100, .expiry_date = std::nullopt, .batch_number = std::nullopt});
  }
  // An empty tenant stands for the fixture's own. The reply is returned unchecked, because some
  // tests expect an error.
  Reply detail(const std::string& id, const std::string& tenant = "") {
    return app.invoke("get_sale_detail", Json{{"tenantId", tenant.empty() ? t : tenant}, {"saleId", id}});
  }
  // A failed call is recorded as a test failure here, so callers can compare the value directly.
  Json summary(const std::string& s) {
    auto r = app.invoke("get_session_product_summary", Json{{"tenantId", t}, {"sessionId", s}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value;
  }
  Json sales(const std::string& s) {
    auto r = app.invoke("get_session_sales", Json{{"tenantId", t}, {"sessionId", s}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value;
  }

  TestApp app;
  TillFixture till{app};
  std::string t, session, aspirin, zinc, aspirin_batch, zinc_batch;
};

// Checks the key order, the totals, payments and lines of one sale, then reads it again after a
// batch row has been removed.
TEST_F(PosSessionDetailTest, SaleDetailIsTheWholeStoredSale) {
  const auto customer = till.customer("Ali", std::nullopt);
  // A line reads product, batch, quantity, price, cost. The figures fit together: 2 x 1500 + 1 x
  // 300 = 3300, the discount of 100 and the tax of 100 cancel out, and the payments 2000 + 1300
  // cover the total.
  const auto s = till.sale({.session_id = session,
                            .lines = {{aspirin, aspirin_batch, 2, 1500, 700}, {zinc, zinc_batch, 1, 300, 100}},
                            .payments = {{"cash", 2000, std::nullopt, std::nullopt, "2026-02-15T10:00:00.000Z"},
                                         {"bank_transfer", 1300, "pm-bankak", "Bankak", "2026-02-15T10:00:00.000Z"}},
                            .customer_id = customer,
                            .payment_method = "partial",
                            .discount = 100,
                            .tax_amount = 100,
                            .notes = std::string{"n"},
                            .created_at = "2026-02-15T10:00:00.000Z"});
  auto r = detail(s.id);
  ASSERT_TRUE(r.ok) << r.error_text();
  // Keys are collected in the order of the answer, so a reordered, added or missing field fails
  // the comparison.
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.value.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                            "sale_number",
                                            "sale_type",
                                            "session_id",
                                            "cashier_id",
                                            "customer_id",
                                            "customer_name",
                                            "subtotal",
                                            "discount",
                                            "tax_amount",
                                            "total",
                                            "amount_paid",
                                            "change_amount",
                                            "payment_method",
                                            "payment_method_name",
                                            "payment_status",
                                            "notes",
                                            "split_payments",
                                            "items",
                                            "created_at"}));
  EXPECT_EQ(r.value["id"], s.id);
  EXPECT_EQ(r.value["sale_number"], s.number);
  EXPECT_EQ(r.value["sale_type"], "pos");
  EXPECT_EQ(r.value["session_id"], session);
  EXPECT_EQ(r.value["customer_name"], "Ali");  // no Arabic name: the name
  EXPECT_EQ(r.value["subtotal"], 3300);
  EXPECT_EQ(r.value["total"], 3300);
  EXPECT_EQ(r.value["amount_paid"], 3300);
  EXPECT_EQ(r.value["created_at"], "2026-02-15T10:00:00.000Z");

  // Payments at one time come by id.
  const auto& pays = r.value["split_payments"];
  ASSERT_EQ(pays.size(), 2u);
  // Both payments carry the same time, so the id decides. Ids are generated, so either payment may
  // come first, and the loop below looks for the transfer by its method.
  EXPECT_LT(pays[0]["id"].get<std::string>(), pays[1]["id"].get<std::string>());
  for (const auto& p : pays) {
    if (p["payment_method"] != "bank_transfer") continue;
    // The generated id cannot be known beforehand, so it is copied from the answer; the other
    // fields are compared with fixed values.
    EXPECT_EQ(p, (Json{{"id", p["id"]},
                       {"payment_method", "bank_transfer"},
                       {"payment_method_id", "pm-bankak"},
                       {"payment_method_name", "Bankak"},
                       {"amount", 1300}}));
  }

  ASSERT_EQ(r.value["items"].size(), 2u);
  // Price and cost are those given on the sale line, and the subtotal is 2 x 1500 = 3000.
  EXPECT_EQ(r.value["items"][0], (Json{{"id", s.line_ids[0]},
                                       {"product_id", aspirin},
                                       {"batch_id", aspirin_batch},
                                       {"product_name", "Aspirin"},
                                       {"batch_number", "A-7"},
                                       {"expiry_date", "2027-01-31"},
                                       {"quantity", 2},
                                       {"unit_price", 1500},
                                       {"unit_cost", 700},
                                       {"subtotal", 3000}}));
  EXPECT_EQ(r.value["items"][1]["batch_number"], nullptr);
  EXPECT_EQ(r.value["items"][1]["expiry_date"], nullptr);

  // A line whose batch row is gone is left out; the totals stay as stored.
  exec_sql(app.db(), "PRAGMA foreign_keys = OFF");
  // The sale line still names this batch, so enforcement is off while the rows are deleted. That
  // leaves the line pointing at nothing.
  exec_sql(app.db(), "DELETE FROM stock_movements WHERE batch_id = '" + zinc_batch + "'");
  exec_sql(app.db(), "DELETE FROM batches WHERE id = '" + zinc_batch + "'");
  exec_sql(app.db(), "PRAGMA foreign_keys = ON");
  r = detail(s.id);
  // Only the aspirin line is left, worth 3000, yet the total is still 3300: it is read from the
  // sale, not summed from the lines returned.
  EXPECT_EQ(r.value["items"].size(), 1u);
  EXPECT_EQ(r.value["total"], 3300);
}

// Sales that cannot be read give one error, whatever the reason. Sales lacking payments, session
// or customer give empty or null fields.
TEST_F(PosSessionDetailTest, SalesThatAreNotThereOrHaveNothing) {
  // A sale on credit with no payment rows. The customer has both names, so the answer shows which
  // one is preferred.
  const auto credit = till.sale({.session_id = session,
                                 .lines = {{aspirin, aspirin_batch}},
                                 .customer_id = till.customer("Ali", std::string{"علي"}),
                                 .payment_method = "credit",
                                 .payment_status = "credit"});
  // Without a session id the sale is stored as an invoice, and its customer is left out as well.
  const auto invoice = till.sale({.lines = {{zinc, zinc_batch}}, .payments = {{"cash", 1000}}});
  const auto voided = till.sale({.session_id = session, .lines = {{zinc, zinc_batch}}, .payments = {{"cash", 1000}}});
  till.void_sale(voided.id);
  const std::string other = t + "-x";
  till.other_tenant(other);

  struct Case {
    const char* name;
    std::string id;
    std::string tenant;
  };
  // All three cases must give the same message. The last sale exists and is live, but belongs to
  // the first tenant, so only the tenant condition hides it.
  for (const auto& c :
       {Case{"unknown id", "nope", t}, Case{"voided", voided.id, t}, Case{"other tenant", credit.id, other}})
    EXPECT_EQ(detail(c.id, c.tenant).error_text(), "الفاتورة غير موجودة") << c.name;

  auto r = detail(credit.id);
  // No payments means an empty array, not null.
  EXPECT_EQ(r.value["split_payments"], Json::array());
  // The Arabic name wins when there is one; the plain name is only the fallback.
  EXPECT_EQ(r.value["customer_name"], "علي");
  r = detail(invoice.id);
  EXPECT_EQ(r.value["sale_type"], "invoice");
  EXPECT_EQ(r.value["session_id"], nullptr);
  EXPECT_EQ(r.value["customer_id"], nullptr);
  EXPECT_EQ(r.value["customer_name"], nullptr);
}

TEST_F(PosSessionDetailTest, SessionSalesAreItsLiveSalesOldestFirst) {
  // Stored first but dated 11:00, so the list must sort by time, not by insertion. Its lines hold
  // 1 + 5 + 1 = 7 units at the default price of 1000, giving 7000.
  const auto later = till.sale({.session_id = session,
                                .lines = {{aspirin, aspirin_batch}, {zinc, zinc_batch, 5}, {aspirin, aspirin_batch}},
                                .customer_id = till.customer("Ali", std::string{"علي"}),
                                .payment_method = "credit",
                                .payment_status = "credit",
                                .created_at = "2026-02-15T11:00:00.000Z"});
  const auto first = till.sale({.session_id = session,
                                .lines = {{zinc, zinc_batch}},
                                .payments = {{"cash", 1000}},
                                .created_at = "2026-02-15T09:00:00.000Z"});
  // The next three sales must stay out of the list, each for one reason: voided, without a
  // session, or made in another session.
  const auto voided = till.sale({.session_id = session, .lines = {{zinc, zinc_batch}}, .payments = {{"cash", 1000}}});
  till.void_sale(voided.id);
  till.sale({.lines = {{zinc, zinc_batch}}, .payments = {{"cash", 1000}}});  // an invoice sale: no session
  till.sale({.session_id = till.session(), .lines = {{zinc, zinc_batch}}, .payments = {{"cash", 1000}}});

  // items_count counts sale lines: the later sale has 3, though it holds 7 units and only two
  // different products.
  EXPECT_EQ(sales(session), (Json::array({Json{{"id", first.id},
                                               {"sale_number", first.number},
                                               {"total", 1000},
                                               {"payment_method", "cash"},
                                               {"items_count", 1},
                                               {"customer_name", nullptr},
                                               {"created_at", "2026-02-15T09:00:00.000Z"}},
                                          Json{{"id", later.id},
                                               {"sale_number", later.number},
                                               {"total", 7000},
                                               {"payment_method", "credit"},
                                               {"items_count", 3},
                                               {"customer_name", "علي"},
                                               {"created_at", "2026-02-15T11:00:00.000Z"}}})));
  // An unknown session is not an error in either command; the answer is an empty array.
  EXPECT_EQ(sales("no-such-session"), Json::array());
  EXPECT_EQ(summary("no-such-session"), Json::array());
}

// "name qty returned net price cost amount net_amount profit" per group, in answer order.
std::vector<std::string> rows_of(const Json& summary) {
  std::vector<std::string> out;
  for (const auto& g : summary) {
    // One string per group keeps the expected tables short, and comparing whole lists also checks
    // the order of the groups.
    std::string row = g["product_name"].get<std::string>();
    for (const char* k :
         {"total_qty", "total_returned", "net_qty", "unit_price", "unit_cost", "total_amount", "net_amount", "profit"})
      row += " " + std::to_string(g[k].get<std::int64_t>());
    out.push_back(row);
  }
  return out;
}

// Sales are grouped by product and unit price, then reduced by the returns recorded in the same
// session, whichever session made the sale. The returns are chosen so that each rule changes a
// different figure.
TEST_F(PosSessionDetailTest, SummaryGroupsByProductAndPriceNetOfTheSessionsReturns) {
  // Zinc at two prices; the costs of the 300 group average to 100.5, shown as 100.
  const auto a = till.sale({.session_id = session,
                            .lines = {{zinc, zinc_batch, 4, 300, 100}, {aspirin, aspirin_batch, 3, 1000, 600}},
                            .payments = {{"cash", 4200}}});
  // Its first line joins the 300 group of the sale above, making 4 + 2 = 6 units. Its second line
  // opens a separate group at 250.
  const auto b = till.sale({.session_id = session,
                            .lines = {{zinc, zinc_batch, 2, 300, 101}, {zinc, zinc_batch, 7, 250, 90}},
                            .payments = {{"cash", 2350}}});
  const auto voided = till.sale(
      {.session_id = session, .lines = {{aspirin, aspirin_batch, 9, 1000, 600}}, .payments = {{"cash", 9000}}});
  // If voided sales counted, aspirin would show 12 units sold instead of 3.
  till.void_sale(voided.id);
  // A sale of an earlier session, and a product returned here that was not sold here.
  const auto earlier_session = till.session("closed");
  // The price 999 is used by no sale of the tested session, so a return at this price finds no
  // group of its own there.
  const auto early = till.sale(
      {.session_id = earlier_session, .lines = {{zinc, zinc_batch, 3, 999, 100}}, .payments = {{"cash", 2997}}});
  const auto other = till.product("Other");
  const auto other_batch = till.batch(other);
  const auto other_sale =
      till.sale({.session_id = earlier_session, .lines = {{other, other_batch}}, .payments = {{"cash", 1000}}});

  // Returned here: 1 of the 300-line of sale b (its own group), 2 of the 250-line, 3 sold in the
  // earlier session at a price not sold here (the cheapest group, 250), a cancelled return of
  // aspirin still counts, and "Other" shows nowhere.
  till.sale_return(b.id, session,
                   {{b.line_ids[0], zinc, zinc_batch, 1, 300}, {b.line_ids[1], zinc, zinc_batch, 2, 250}});
  // With no group at 999, these 3 units join the 2 already returned at 250, which makes the 5 in
  // the expected row.
  till.sale_return(early.id, session, {{early.line_ids[0], zinc, zinc_batch, 3, 999}});
  // This is the only aspirin return in the session, so the single returned unit in the aspirin row
  // shows that cancelled returns count.
  till.sale_return(a.id, session, {{a.line_ids[1], aspirin, aspirin_batch, 1, 1000}}, "cancelled");
  // "Other" was not sold in this session, so there is no group to hold its return, and a return
  // alone must not create one.
  till.sale_return(other_sale.id, session, {{other_sale.line_ids[0], other, other_batch, 1, 1000}});
  // A return recorded in another session does not touch this one.
  till.sale_return(a.id, earlier_session, {{a.line_ids[0], zinc, zinc_batch, 4, 300}});

  // Groups come by name, then by price. For zinc at 250: 7 - 5 = 2 units net, 2 x 250 = 500, less
  // 2 x 90 gives a profit of 320. At 300: 5 x 300 = 1500, less 5 x 100 gives 1000, so profit uses
  // the cost as shown, not 100.5.
  EXPECT_EQ(rows_of(summary(session)), (std::vector<std::string>{
                                           "Aspirin 3 1 2 1000 600 3000 2000 800",
                                           "Zinc 7 5 2 250 90 1750 500 320",
                                           "Zinc 6 1 5 300 100 1800 1500 1000",
                                       }));
  // The rows above are read by key name, so the order of the fields needs this check of its own.
  const auto first = summary(session)[0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"product_id", "product_name", "total_qty", "total_returned", "net_qty",
                                            "unit_price", "unit_cost", "total_amount", "net_amount", "profit"}));

  // More returned than sold here: the net goes negative with its amounts.
  till.sale_return(early.id, session, {{early.line_ids[0], zinc, zinc_batch, 6, 250}});
  // The net is not held at zero: 7 - 11 = -4, -4 x 250 = -1000, and -1000 + 4 x 90 = -640. The
  // amount sold stays 1750, because returns touch only the net figures.
  EXPECT_EQ(rows_of(summary(session))[1], "Zinc 7 11 -4 250 90 1750 -1000 -640");
}

}  // namespace
}  // namespace vz::test
