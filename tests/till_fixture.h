// What receiving and the till would have written, for the suites of the till's reads: products,
// batches (row and 'receive' movement), cash sessions, sales with lines and payments, returns, and a
// second tenant with its own owner.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/random.h"
#include "partners_fixture.h"
#include "test_app.h"

namespace vz::test {

// Writes the rows directly with SQL instead of running commands, so a test can set up states and
// dates of its choice. The usual order is product, batch, session, sale, then sale_return, because
// each step takes ids that the earlier ones answered. Quantities, prices and statuses are stored
// as given and are not checked against each other.
class TillFixture {
 public:
  // The tenant and branch ids are read once here and used for the later rows, so the app must
  // already be started.
  explicit TillFixture(TestApp& app) : app_(app), tenant_(app.tenant_id()), branch_(app.branch_id()) {}
  const std::string& tenant() const { return tenant_; }
  const std::string& branch() const { return branch_; }

  // Only trade_name has to be set. The other fields have defaults, so a test names just what it is
  // about.
  struct Product {
    std::string trade_name;
    OptText trade_name_ar;
    OptText generic_name;
    OptText barcode;
    std::int64_t sale_price = 1000;
    bool is_active = true;
    bool deleted = false;
    bool is_prescription = false;
    OptText generic_name_ar;
    OptText tenant;  // absent: the seeded tenant
  };
  std::string product(const Product& p) {
    const std::string id = new_uuid_v4();
    // The CASE has no ELSE, so deleted = false leaves deleted_at NULL and the product live, while
    // true stamps a fixed time.
    exec_bound(
        app_.db(),
        "INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, generic_name_ar, "
        "sale_price, is_active, is_prescription, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
        "CASE WHEN ?11 THEN '2026-01-01T00:00:00.000Z' END)",
        id, p.tenant.value_or(tenant_), p.barcode, p.trade_name, p.trade_name_ar, p.generic_name, p.generic_name_ar,
        p.sale_price, p.is_active, p.is_prescription, p.deleted);
    return id;
  }
  std::string product(const std::string& trade_name) { return product(Product{.trade_name = trade_name}); }

  // The status is stored as given and is not worked out from the quantity or the expiry date, so a
  // test for a used up or expired batch sets each of these itself.
  struct Batch {
    std::int64_t quantity = 10;
    OptText expiry_date = std::string{"2027-01-31"};
    std::string status = "active";
    std::int64_t unit_cost = 500;
    std::string location_id = "loc-shelf";
    OptText batch_number = std::string{"B-1"};
    bool deleted = false;
    OptText created_at;
  };
  // A batch as receiving writes it: the row and its 'receive' movement.
  std::string batch(const std::string& product_id, const Batch& b) {
    const std::string id = new_uuid_v4();
    // The tenant is looked up from the product, so a batch of another tenant's product belongs to
    // that tenant too. One quantity fills both the received and the current column, as nothing has
    // been sold yet.
    exec_bound(app_.db(),
               "INSERT INTO batches (id, tenant_id, product_id, location_id, batch_number, expiry_date, "
               "quantity_received, quantity_current, unit_cost, status, deleted_at, created_at) "
               "VALUES (?1, (SELECT tenant_id FROM products WHERE id = ?2), ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8, "
               "CASE WHEN ?9 THEN '2026-01-01T00:00:00.000Z' END, COALESCE(?10, strftime('%Y-%m-%dT%H:%M:%fZ','now')))",
               id, product_id, b.location_id, b.batch_number, b.expiry_date, b.quantity, b.unit_cost, b.status,
               b.deleted, b.created_at);
    // Starts the batch's movement history at zero, so that its changes add up to quantity_current:
    // receiving 10 and later selling 3 gives +10 and -3, and the batch holds 7.
    exec_bound(app_.db(),
               "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
               "quantity_change, quantity_before, quantity_after, reference_type, created_by) "
               "VALUES (?1, (SELECT tenant_id FROM products WHERE id = ?3), ?2, ?3, ?4, 'receive', ?5, 0, ?5, "
               "'purchase', 'user-admin')",
               new_uuid_v4(), branch_, product_id, id, b.quantity);
    return id;
  }
  std::string batch(const std::string& product_id) { return batch(product_id, Batch{}); }

  // Only the status differs between an open and a closed session here; no closing figures are
  // written with it.
  std::string session(const std::string& status = "open") {
    const std::string id = new_uuid_v4();
    exec_bound(app_.db(),
               "INSERT INTO pos_sessions (id, tenant_id, branch_id, cashier_id, account_id, status) "
               "VALUES (?1, ?2, ?3, 'user-admin', 'acct-main-cash', ?4)",
               id, tenant_, branch_, status);
    return id;
  }

  std::string customer(const std::string& name, OptText name_ar) {
    const std::string id = new_uuid_v4();
    exec_bound(app_.db(), "INSERT INTO customers (id, tenant_id, name, name_ar) VALUES (?1, ?2, ?3, ?4)", id, tenant_,
               name, name_ar);
    return id;
  }

  // The price and cost are the line's own and are not read from the product or batch. batch_id
  // must name a stored batch, because move_stock() reads its quantity and throws when there is no
  // row.
  struct Line {
    std::string product_id;
    std::string batch_id;
    std::int64_t quantity = 1;
    std::int64_t unit_price = 1000;
    std::int64_t unit_cost = 500;
  };
  struct Payment {
    std::string method = "cash";
    std::int64_t amount = 0;
    OptText method_id;
    OptText method_name;
    OptText created_at;
  };
  // payment_method and payment_status go on the header as given and are not derived from the
  // payments. An unpaid sale therefore needs its status set as well as its payments left out.
  struct Sale {
    OptText session_id;  // absent: an invoice sale
    std::vector<Line> lines;
    std::vector<Payment> payments;
    OptText customer_id;
    std::string payment_method = "cash";
    std::string payment_status = "paid";
    std::int64_t discount = 0;
    std::int64_t tax_amount = 0;
    OptText notes;
    OptText created_at;
  };
  // line_ids follows the order of Sale::lines, so line_ids[1] is the second line's id, ready for
  // ReturnLine::sale_item_id.
  struct SaleIds {
    std::string id;
    std::string number;
    std::vector<std::string> line_ids;
  };
  // A sale as the till writes it: the header with its totals, its lines, each line's stock taken
  // with a 'sell' movement, and its payment rows.
  SaleIds sale(const Sale& s) {
    // The counter goes up before use, so a new fixture's first sale is SAL-10001. Returns draw on
    // the same counter, so a return made right after it is RET-10002.
    SaleIds out{new_uuid_v4(), "SAL-" + std::to_string(10000 + ++numbers_), {}};
    std::int64_t subtotal = 0;
    for (const auto& l : s.lines) subtotal += l.quantity * l.unit_price;
    // Lines of 2 x 1000 and 1 x 500 give a subtotal of 2500; with a discount of 300 and tax of 100
    // the total is 2300. The payments are summed separately and need not match it, which allows
    // part paid sales.
    const std::int64_t total = subtotal - s.discount + s.tax_amount;
    std::int64_t paid = 0;
    for (const auto& p : s.payments) paid += p.amount;
    // The session decides the sale type: with one it is 'pos', without one 'invoice'. A created_at
    // that is absent becomes the current UTC time through COALESCE.
    exec_bound(app_.db(),
               "INSERT INTO sales (id, tenant_id, branch_id, sale_number, sale_type, session_id, cashier_id, "
               "customer_id, subtotal, discount, tax_amount, total, amount_paid, payment_method, payment_status, "
               "notes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'user-admin', ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
               "?15, COALESCE(?16, strftime('%Y-%m-%dT%H:%M:%fZ','now')))",
               out.id, tenant_, branch_, out.number, std::string{s.session_id ? "pos" : "invoice"}, s.session_id,
               s.customer_id, subtotal, s.discount, s.tax_amount, total, paid, s.payment_method, s.payment_status,
               s.notes, s.created_at);
    for (const auto& l : s.lines) {
      out.line_ids.push_back(new_uuid_v4());
      exec_bound(app_.db(),
                 "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, "
                 "unit_cost, subtotal) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                 out.line_ids.back(), tenant_, out.id, l.product_id, l.batch_id, l.quantity, l.unit_price, l.unit_cost,
                 l.quantity * l.unit_price);
      // Stock moves line by line, so two lines on one batch chain up: taking 2 and then 3 from 10
      // records 10 to 8 and then 8 to 5.
      move_stock(l.product_id, l.batch_id, -l.quantity, "sell", "sale", out.id);
    }
    for (const auto& p : s.payments)
      exec_bound(app_.db(),
                 "INSERT INTO sale_payments (id, tenant_id, sale_id, payment_method, payment_method_id, "
                 "payment_method_name, amount, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                 "COALESCE(?8, strftime('%Y-%m-%dT%H:%M:%fZ','now')))",
                 new_uuid_v4(), tenant_, out.id, p.method, p.method_id, p.method_name, p.amount, p.created_at);
    return out;
  }

  // Marks only the header as deleted. The lines, payments and stock movements stay, and the batch
  // quantities are not given back.
  void void_sale(const std::string& sale_id) {
    exec_bound(app_.db(), "UPDATE sales SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1", sale_id);
  }

  // The product and batch are given again rather than looked up from the sale line, so the caller
  // must repeat those of the line being returned.
  struct ReturnLine {
    std::string sale_item_id;
    std::string product_id;
    std::string batch_id;
    std::int64_t quantity = 1;
    std::int64_t unit_price = 1000;
  };
  // A return as the till writes it: header, lines and each line's stock given back.
  std::string sale_return(const std::string& sale_id, const std::string& session_id,
                          const std::vector<ReturnLine>& lines, const std::string& status = "completed") {
    const std::string id = new_uuid_v4();
    std::int64_t total = 0;
    for (const auto& l : lines) total += l.quantity * l.unit_price;
    // The total binds to both the subtotal and total columns, so a discount or tax on the original
    // sale plays no part. The type is 'partial' even when every line comes back.
    exec_bound(app_.db(),
               "INSERT INTO returns (id, tenant_id, branch_id, return_number, sale_id, session_id, return_type, "
               "status, subtotal, total, created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'partial', ?7, ?8, ?8, "
               "'user-admin')",
               id, tenant_, branch_, "RET-" + std::to_string(10000 + ++numbers_), sale_id, session_id, status, total);
    for (const auto& l : lines) {
      exec_bound(app_.db(),
                 "INSERT INTO return_items (id, tenant_id, return_id, sale_item_id, product_id, batch_id, quantity, "
                 "unit_price, subtotal) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                 new_uuid_v4(), tenant_, id, l.sale_item_id, l.product_id, l.batch_id, l.quantity, l.unit_price,
                 l.quantity * l.unit_price);
      // The quantity is positive here, where a sale passes it negated. The stock goes back
      // whatever status the return was given.
      move_stock(l.product_id, l.batch_id, l.quantity, "customer_return", "return", id);
    }
    return id;
  }

  // A second tenant with an owner account; answers the owner's user id.
  std::string other_tenant(const std::string& tenant_id) {
    // A tenant row carries its own id as tenant_id too. The role and user ids are built from it,
    // so "t2" gives "role-t2" and "owner-t2", and the latter can be passed to TestApp::sign_in(),
    // which needs no password.
    exec_bound(app_.db(), "INSERT INTO tenants (id, tenant_id, name) VALUES (?1, ?1, 'Other pharmacy')", tenant_id);
    exec_bound(app_.db(), "INSERT INTO roles (id, tenant_id, name) VALUES (?1, ?2, 'owner')", "role-" + tenant_id,
               tenant_id);
    const std::string user = "owner-" + tenant_id;
    exec_bound(app_.db(),
               "INSERT INTO users (id, tenant_id, role_id, username, password_hash, full_name) "
               "VALUES (?1, ?2, ?3, ?1, 'x', 'Other owner')",
               user, tenant_id, "role-" + tenant_id);
    return user;
  }

 private:
  // Applies a signed change to a batch and records it. The old quantity must be read before the
  // update, since the movement stores both sides: a change of -3 on 10 writes before 10 and after
  // 7. The result is not held at zero, and the batch's status is left alone.
  void move_stock(const std::string& product_id, const std::string& batch_id, std::int64_t change,
                  const std::string& type, const std::string& ref_type, const std::string& ref_id) {
    const auto before = query_i64(app_.db(), "SELECT quantity_current FROM batches WHERE id = '" + batch_id + "'");
    exec_bound(app_.db(), "UPDATE batches SET quantity_current = ?1 WHERE id = ?2", before + change, batch_id);
    exec_bound(app_.db(),
               "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
               "quantity_change, quantity_before, quantity_after, reference_type, reference_id, created_by) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'user-admin')",
               new_uuid_v4(), tenant_, branch_, product_id, batch_id, type, change, before, before + change, ref_type,
               ref_id);
  }

  // Held by reference, so the TestApp must outlive the fixture.
  TestApp& app_;
  std::string tenant_;
  std::string branch_;
  // Counts sales and returns together for this fixture only; a second fixture on the same app
  // would start again at the same numbers.
  int numbers_ = 0;
};

}  // namespace vz::test
