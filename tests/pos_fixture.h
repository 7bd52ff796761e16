// The till's test bench: stock written as receiving writes it (a batch row and its 'receive'
// movement), the owner signed in with an open session, and short ways to sell, void and return.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>

#include "core/random.h"
#include "core/time.h"
#include "partners_fixture.h"
#include "test_app.h"

namespace vz::test {

// Gives the suites direct SQL helpers for stock, accounts and customers, and thin wrappers that
// send sale and session commands through the app. Seeding bypasses the commands, so each helper
// writes both the row and the ledger entry that the checks compare. open_session() remembers the
// session id, and sale_args(), sell() and session_col() read it, so it has to succeed before they
// are used. The app is held by reference and must outlive the fixture.
class PosFixture {
 public:
  // The seeded products' minimum sale prices lie above the prices these suites sell at; the minimum's
  // own rule has its cases in the input rules suite.
  explicit PosFixture(TestApp& app) : app_(app), tenant_(app.tenant_id()), branch_(app.branch_id()) {
    // Without a WHERE clause this reaches the products present now; one inserted later keeps its
    // own minimum.
    exec_sql(app_.db(), "UPDATE products SET min_sale_price = 0");
  }
  const std::string& tenant() const { return tenant_; }
  const std::string& branch() const { return branch_; }
  TestApp& app() { return app_; }

  // Meant for designated initialisers such as batch({.quantity = 5}), which must follow the order
  // of the fields here.
  struct Batch {
    std::string product_id = "prod-1";
    std::int64_t quantity = 10;
    std::int64_t unit_cost = 0;
    // nullopt gives a batch without an expiry date.
    std::optional<std::string> expiry = std::string{"2030-01-01"};
    std::string status = "active";
    std::optional<std::string> created_at;  // absent: now
  };
  // A received batch: the row and its 'receive' movement.
  std::string batch(const Batch& b) {
    const std::string id = new_uuid_v4();
    // ?6 fills both quantity columns, so received and current start equal and later differences
    // come from sales and returns.
    exec_bound(app_.db(),
               "INSERT INTO batches (id, tenant_id, product_id, location_id, batch_number, expiry_date, "
               "quantity_received, quantity_current, unit_cost, status, created_at) VALUES (?1, ?2, ?3, 'loc-shelf', "
               "?4, ?5, ?6, ?6, ?7, ?8, COALESCE(?9, strftime('%Y-%m-%dT%H:%M:%fZ','now')))",
               id, tenant_, b.product_id, "B-" + id.substr(0, 6), b.expiry, b.quantity, b.unit_cost, b.status,
               b.created_at);
    // The movement runs from 0 to the full quantity: a batch of 10 gets change 10, before 0, after
    // 10. Without it the sum of movements would not match the batch row.
    exec_bound(app_.db(),
               "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, "
               "quantity_change, quantity_before, quantity_after, reference_type, created_by) VALUES (?1, ?2, ?3, ?4, "
               "?5, 'receive', ?6, 0, ?6, 'purchase', 'user-admin')",
               new_uuid_v4(), tenant_, branch_, b.product_id, id, b.quantity);
    return id;
  }

  // Funds an account directly with an opening posting, so refunds and voids have money to pay out.
  void fund(const std::string& account_id, std::int64_t amount) {
    // Read before either write, because the posting records the balance on both sides of itself.
    const std::int64_t before = i64("SELECT current_balance FROM accounts WHERE id = '" + account_id + "'");
    exec_bound(app_.db(),
               "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, amount, "
               "balance_before, balance_after, created_by) VALUES (?1, ?2, ?3, 'opening_balance', 'in', ?4, ?5, ?6, "
               "'user-admin')",
               new_uuid_v4(), tenant_, account_id, amount, before, before + amount);
    // Keeps the account row equal to its postings, which the random walk compares after every
    // step.
    exec_bound(app_.db(), "UPDATE accounts SET current_balance = ?2 WHERE id = ?1", account_id, before + amount);
  }

  // The sale suite shows the limits: -1 is unlimited, 0 means cash only, a positive value is a
  // ceiling. The balance is set without any sale behind it.
  std::string customer(std::int64_t credit_limit, std::int64_t balance = 0) {
    const std::string id = new_uuid_v4();
    exec_bound(app_.db(),
               "INSERT INTO customers (id, tenant_id, name, credit_limit, current_balance) VALUES (?1, ?2, ?3, ?4, ?5)",
               id, tenant_, "C-" + id.substr(0, 6), credit_limit, balance);
    return id;
  }

  // Returns the raw reply and leaves session_ alone, so refusals can be examined.
  Reply open(std::int64_t opening = 0, const std::string& account = "acct-main-cash") {
    return app_.invoke("open_session", Json{{"tenantId", tenant_},
                                            {"branchId", branch_},
                                            {"userId", "user-admin"},
                                            {"accountId", account},
                                            {"openingCash", opening}});
  }
  // Throws on refusal, since a test cannot go on without its session.
  std::string open_session(std::int64_t opening = 0) {
    auto r = open(opening);
    if (!r.ok) throw std::runtime_error("open_session: " + r.error_text());
    session_ = r.value["id"].get<std::string>();
    return session_;
  }
  const std::string& session() const { return session_; }

  static Json line(const std::string& product, std::int64_t qty, std::int64_t price,
                   std::optional<std::string> batch = std::nullopt, std::int64_t cost = 0) {
    Json j = {{"product_id", product}, {"quantity", qty}, {"unit_price", price}, {"unit_cost", cost}};
    // The key is left out rather than sent as null when the sale is to choose the batches.
    if (batch) j["batch_id"] = *batch;
    return j;
  }
  // create_sale arguments for the open session, with `extra` keys merged over them.
  Json sale_args(Json items, const std::string& method, std::int64_t paid, Json extra = Json::object()) const {
    Json args = {{"tenantId", tenant_},       {"branchId", branch_},     {"sessionId", session_},
                 {"cashierId", "user-admin"}, {"paymentMethod", method}, {"amountPaid", paid},
                 {"items", std::move(items)}};
    // Replaces whole top-level keys, so an extra sessionId or paymentMethod overrides the default.
    // A null extra adds nothing.
    for (auto& [k, v] : extra.items()) args[k] = v;
    return args;
  }
  // Only reads the fixture's members, which lets several threads sell through one fixture.
  Reply sell(Json items, const std::string& method, std::int64_t paid, Json extra = Json::object()) {
    return app_.invoke("create_sale", sale_args(std::move(items), method, paid, std::move(extra)));
  }

  std::int64_t i64(const std::string& sql) { return query_i64(app_.db(), sql); }
  std::string text(const std::string& sql) { return query_text(app_.db(), sql); }
  std::int64_t qty(const std::string& batch_id) {
    return i64("SELECT quantity_current FROM batches WHERE id = '" + batch_id + "'");
  }
  std::int64_t balance(const std::string& account_id) {
    return i64("SELECT current_balance FROM accounts WHERE id = '" + account_id + "'");
  }
  std::int64_t counter(const std::string& name) {
    return i64("SELECT last_value FROM sequence_counters WHERE counter_name = '" + name + "'");
  }
  // The column name is pasted in as SQL, and the row is the session remembered by open_session(),
  // not one opened with open().
  std::int64_t session_col(const std::string& column) {
    return i64("SELECT " + column + " FROM pos_sessions WHERE id = '" + session_ + "'");
  }

 private:
  TestApp& app_;
  std::string tenant_;
  std::string branch_;
  std::string session_;
};

}  // namespace vz::test
