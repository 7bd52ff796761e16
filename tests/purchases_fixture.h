// A purchasing desk on a fresh seeded database, signed in as the seeded owner: supplier "S1", the
// seeded products, the example draft (2 × 1000 and 3 × 250, discount 500, tax 140: total 2390) and
// short ways to confirm, pay and read back.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "partners_fixture.h"
#include "test_app.h"

namespace vz::test {

// Wraps a TestApp and drives purchasing through invoke(), so tests deal in ids and replies instead
// of argument objects. The usual order is a record from example() or line(), draft() or draft_id()
// to store it, confirm() with a pay_info(), then on_invoice() to cancel or step back, with
// batches(), balance() and invoice() reading the outcome. Calls a test may want refused return the
// Reply, while helpers that answer an id record a test failure instead. sell() is the exception
// that writes its rows directly with SQL.
class PurchasingDesk {
 public:
  // fx_ is built in the initializer list, before this body runs, because make_supplier() reads the
  // tenant from it.
  explicit PurchasingDesk(TestApp& app) : app_(app), fx_(app) {
    app_.sign_in();
    supplier_ = make_supplier("S1");
  }

  const std::string& tenant() const { return fx_.tenant(); }
  const std::string& s1() const { return supplier_; }
  PartnerFixture& fx() { return fx_; }

  // The opening balance is 0, so a supplier's balance comes from invoices and payments alone.
  // EXPECT is used because gtest's ASSERT macros need a function returning void.
  std::string make_supplier(const std::string& name) {
    auto r = app_.invoke("create_supplier",
                         Json{{"tenantId", tenant()}, {"data", {{"name", name}, {"opening_balance", 0}}}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value.value("id", "");
  }

  static Json line(const std::string& product, std::int64_t quantity, std::int64_t unit_cost,
                   std::int64_t sale_price = 0, Json extra = Json::object()) {
    Json l = {{"product_id", product}, {"quantity", quantity}, {"unit_cost", unit_cost}, {"sale_price", sale_price}};
    // Merged last, so a key in extra replaces the default of the same name.
    l.update(extra);
    return l;
  }

  // The second line has no batch number and the earlier expiry, 2027-01-01 against 2027-06-01;
  // tests that sort by expiry or look for a null batch number depend on both.
  Json example(const std::string& supplier = "") const {
    return Json{
        {"supplier_id", supplier.empty() ? supplier_ : supplier},
        {"invoice_date", "2026-03-01"},
        {"invoice_number", "MINE-1"},
        {"discount", 500},
        {"tax_amount", 140},
        {"items", Json::array({line("prod-1", 2, 1000, 1500, {{"batch_number", "B-1"}, {"expiry_date", "2027-06-01"}}),
                               line("prod-2", 3, 250, 0, {{"expiry_date", "2027-01-01"}})})}};
  }

  Reply draft(const Json& data) {
    return app_.invoke(
        "create_purchase_draft",
        Json{{"tenantId", tenant()}, {"branchId", app_.branch_id()}, {"userId", "user-admin"}, {"data", data}});
  }
  // A draft that must succeed; answers its id.
  std::string draft_id(const Json& data) {
    auto r = draft(data);
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value.value("id", "");
  }
  // A draft of the given lines without discount or tax.
  std::string simple_draft(Json items, const std::string& supplier = "") {
    return draft_id(Json{{"supplier_id", supplier.empty() ? supplier_ : supplier},
                         {"invoice_date", "2026-03-02"},
                         {"items", std::move(items)}});
  }

  // The method is added only with an account, and an amount of 0 leaves amount_paid out, which is
  // how a test sends a partial payment without its amount.
  static Json pay_info(const std::string& mode, const std::string& account = "", std::int64_t amount = 0) {
    Json p = {{"payment_mode", mode}};
    if (!account.empty()) p.update({{"account_id", account}, {"payment_method", "cash"}});
    if (amount) p["amount_paid"] = amount;
    return p;
  }

  Reply confirm(const std::string& invoice, const Json& payment, const Json& location = nullptr) {
    Json args = {{"tenantId", tenant()}, {"invoiceId", invoice}, {"userId", "user-admin"}, {"paymentInfo", payment}};
    if (!location.is_null()) args["locationId"] = location;
    return app_.invoke("confirm_purchase_with_payment", args);
  }
  // Returns void so that ASSERT compiles. A failed ASSERT leaves just this helper, and the calling
  // test runs on.
  void confirmed(const std::string& invoice, const Json& payment) {
    auto r = confirm(invoice, payment);
    ASSERT_TRUE(r.ok) << r.error_text();
  }

  Reply on_invoice(const std::string& command, const std::string& invoice) {
    return app_.invoke(command, Json{{"tenantId", tenant()}, {"invoiceId", invoice}, {"userId", "user-admin"}});
  }

  Reply invoice(const std::string& id) {
    return app_.invoke("get_purchase_invoice", Json{{"tenantId", tenant()}, {"id", id}});
  }

  // The invoice's live batches, in line order.
  std::vector<std::string> batches(const std::string& invoice) {
    std::vector<std::string> ids;
    // Counts first, then fetches one id per offset; ordering by rowid keeps the offsets on
    // distinct rows.
    const auto n =
        fx_.i64("SELECT COUNT(*) FROM batches WHERE deleted_at IS NULL AND supplier_invoice_id = '" + invoice + "'");
    for (std::int64_t k = 0; k < n; ++k)
      ids.push_back(fx_.text("SELECT id FROM batches WHERE deleted_at IS NULL AND supplier_invoice_id = '" + invoice +
                             "' ORDER BY rowid LIMIT 1 OFFSET " + std::to_string(k)));
    return ids;
  }

  std::int64_t balance(const std::string& account) {
    return fx_.i64("SELECT current_balance FROM accounts WHERE id = '" + account + "'");
  }

  // A till sale of one unit from the batch; voided when asked.
  std::string sell(const std::string& batch, bool voided = false, const std::string& at = "2026-03-05T10:00:00.000Z") {
    // Sale and item are inserted directly; neither statement lowers the batch's quantity or adds a
    // stock movement.
    const std::string sale = new_uuid_v4();
    exec_bound(app_.db(),
               "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, total, created_at, deleted_at) "
               "VALUES (?1, ?2, ?3, ?4, 'user-admin', 900, ?5, ?6)",
               sale, tenant(), app_.branch_id(), "SAL-" + sale.substr(0, 6), at,
               voided ? OptText{"2026-03-06T00:00:00.000Z"} : OptText{});
    // Product, tenant and cost are copied from the batch row, so an unknown batch id inserts no
    // item and raises no error.
    exec_bound(app_.db(),
               "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, unit_cost, "
               "subtotal) SELECT ?1, tenant_id, ?2, product_id, id, 1, 900, unit_cost, 900 FROM batches WHERE id = ?3",
               new_uuid_v4(), sale, batch);
    return sale;
  }

 private:
  // Held by reference, so the app must outlive the desk.
  TestApp& app_;
  PartnerFixture fx_;
  std::string supplier_;
};

}  // namespace vz::test
