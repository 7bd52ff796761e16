// The warehouse's test bench: products, purchase invoices and batches written as receiving writes
// them (the batch row and its 'receive' movement 0 -> q), a second branch and a second tenant, and
// short reads of batches and movements.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/random.h"
#include "partners_fixture.h"
#include "test_app.h"

namespace vz::test {

// Writes warehouse rows straight into the app's database with SQL, so a test starts from exact
// stock without running the commands it checks. Each maker answers an id for later calls: a batch
// takes a product id and may take an invoice id. The tenant and branch read from the app at
// construction fill these rows, unless a batch names its own tenant or a location is made
// elsewhere. The readers then look at the same database after a command has run.
class WarehouseFixture {
 public:
  // Keeps a reference to the app, so the app must outlive the fixture; a class holding both
  // declares the app first.
  explicit WarehouseFixture(TestApp& app) : app_(app), tenant_(app.tenant_id()), branch_(app.branch_id()) {}
  const std::string& tenant() const { return tenant_; }
  const std::string& branch() const { return branch_; }
  TestApp& app() { return app_; }

  // A min_stock of 0 keeps the product off the low-stock list.
  std::string product(const std::string& name, std::int64_t min_stock = 0,
                      std::optional<std::string> name_ar = std::nullopt) {
    const std::string id = "p-" + new_uuid_v4().substr(0, 8);
    exec_bound(
        app_.db(),
        "INSERT INTO products (id, tenant_id, trade_name, trade_name_ar, min_stock_level) VALUES (?1, ?2, ?3, ?4, "
        "?5)",
        id, tenant_, name, name_ar, min_stock);
    return id;
  }

  // A purchase invoice of the tenant; status 'confirmed' by default with its confirmation time.
  struct Invoice {
    std::string supplier_id = "sup-test-1";
    std::string status = "confirmed";
    // Not tied to status: a draft needs this set to std::nullopt by hand.
    std::optional<std::string> confirmed_at = std::string{"2025-01-01T10:00:00.000Z"};
    std::optional<std::string> product_id;  // a line of 1 x 100 for this product
  };
  std::string invoice(const Invoice& inv) {
    const std::string id = new_uuid_v4();
    exec_bound(app_.db(),
               "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_number, invoice_date, "
               "status, confirmed_at, created_by) VALUES (?1, ?2, ?3, ?4, ?5, '2025-01-01', ?6, ?7, 'user-admin')",
               id, tenant_, branch_, inv.supplier_id, "PUR-" + id.substr(0, 5), inv.status, inv.confirmed_at);
    // The line links the invoice to a product; the low-stock test finds a product's last supplier
    // through it.
    if (inv.product_id)
      exec_bound(app_.db(),
                 "INSERT INTO supplier_invoice_items (id, tenant_id, invoice_id, product_id, quantity, unit_cost, "
                 "subtotal) VALUES (?1, ?2, ?3, ?4, 1, 100, 100)",
                 new_uuid_v4(), tenant_, id, *inv.product_id);
    return id;
  }
  std::string supplier(const std::string& name) {
    const std::string id = new_uuid_v4();
    exec_bound(app_.db(), "INSERT INTO suppliers (id, tenant_id, name) VALUES (?1, ?2, ?3)", id, tenant_, name);
    return id;
  }

  // Callers use designated initializers, which must follow declaration order, so moving a field
  // breaks them.
  struct Batch {
    std::string product_id;
    std::int64_t quantity = 10;
    std::string location = "loc-shelf";
    std::optional<std::string> number;  // absent: a fresh one
    std::optional<std::string> expiry = std::string{"2030-01-01"};
    std::int64_t unit_cost = 100;
    std::optional<std::string> invoice;
    // Written as given, whatever the quantity, so a depleted batch may still hold 9.
    std::string status = "active";
    std::optional<std::string> tenant;  // absent: the seeded tenant
  };
  // The quantity goes in as both received and current, and as the movement's change and after: 10
  // gives a 10/10 row and a movement 0 -> 10. A quantity of 0 still gets its movement, 0 -> 0.
  std::string batch(const Batch& b) {
    const std::string id = new_uuid_v4();
    const std::string tenant = b.tenant.value_or(tenant_);
    exec_bound(app_.db(),
               "INSERT INTO batches (id, tenant_id, product_id, supplier_invoice_id, location_id, batch_number, "
               "expiry_date, quantity_received, quantity_current, unit_cost, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
               "?7, ?8, ?8, ?9, ?10)",
               id, tenant, b.product_id, b.invoice, b.location, b.number.value_or("B-" + id.substr(0, 6)), b.expiry,
               b.quantity, b.unit_cost, b.status);
    // Booked to the main branch even when the location lies in another one; the movement filter
    // test counts on that.
    exec_bound(app_.db(),
               "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
               "quantity_change, quantity_before, quantity_after, reference_type, reference_id, created_by) VALUES "
               "(?1, ?2, ?3, ?4, ?5, 'receive', ?6, 0, ?6, 'supplier_invoice', ?7, 'user-admin')",
               new_uuid_v4(), tenant, branch_, b.product_id, id, b.quantity, b.invoice);
    return id;
  }

  // A second branch of the tenant with one location; answers the location id.
  std::string other_branch_location(const std::string& branch_id = "branch-2") {
    // OR IGNORE lets a test call this again for the same branch and get the same location id, such
    // as loc-branch-2.
    exec_bound(app_.db(), "INSERT OR IGNORE INTO branches (id, tenant_id, name) VALUES (?1, ?2, 'Second')", branch_id,
               tenant_);
    const std::string loc = "loc-" + branch_id;
    exec_bound(
        app_.db(),
        "INSERT OR IGNORE INTO storage_locations (id, tenant_id, branch_id, name, location_type) VALUES (?1, ?2, "
        "?3, 'Other', 'shelf')",
        loc, tenant_, branch_id);
    return loc;
  }
  // Another tenant with a branch and one location; answers the location id.
  std::string other_tenant_location() {
    // Tenant, branch and location go in that order, since the later rows name the earlier ones.
    exec_bound(app_.db(), "INSERT OR IGNORE INTO tenants (id, tenant_id, name) VALUES ('t-2', 't-2', 'Other')");
    exec_bound(app_.db(), "INSERT OR IGNORE INTO branches (id, tenant_id, name) VALUES ('t-2-main', 't-2', 'Main')");
    exec_bound(app_.db(),
               "INSERT OR IGNORE INTO storage_locations (id, tenant_id, branch_id, name, location_type) VALUES "
               "('loc-t2', 't-2', 't-2-main', 'Foreign', 'shelf')");
    return "loc-t2";
  }

  // The id is joined into the SQL text, so it must hold no quote; the generated ids hold none.
  std::int64_t qty(const std::string& batch_id) {
    return query_i64(app_.db(), "SELECT quantity_current FROM batches WHERE id = '" + batch_id + "'");
  }
  std::string status(const std::string& batch_id) {
    return query_text(app_.db(), "SELECT status FROM batches WHERE id = '" + batch_id + "'");
  }
  // Takes a table name with or without a WHERE clause and adds no tenant filter of its own.
  std::int64_t count(const std::string& from_where) {
    return query_i64(app_.db(), "SELECT COUNT(*) FROM " + from_where);
  }
  // The batch's movements after its receipt, oldest first: [[type, change, before, after, notes], ...].
  Json movements(const std::string& batch_id) {
    // The guard is declared before the statement, so the statement is destroyed while the
    // connection is still held.
    auto g = app_.db().lock();
    auto s = (*g)->prepare(
        "SELECT movement_type, quantity_change, quantity_before, quantity_after, notes FROM stock_movements WHERE "
        "batch_id = ?1 AND movement_type <> 'receive' ORDER BY rowid");
    Json out = Json::array();
    (void)s->bind_all(batch_id);
    // A NULL note reads as <null>, so a test can tell it from an empty one.
    while (s->step().value_or(false))
      out.push_back({s->text(0).value_or(""), s->i64(1).value_or(0), s->i64(2).value_or(0), s->i64(3).value_or(0),
                     s->opt_text(4).value_or(std::nullopt).value_or("<null>")});
    return out;
  }

 private:
  TestApp& app_;
  std::string tenant_;
  std::string branch_;
};

}  // namespace vz::test
