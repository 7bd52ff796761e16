// What the point of sale and purchasing would have written, for the customer and supplier suites:
// credit sales that raise the customer's balance, returns, purchase invoices, funded accounts.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/random.h"
#include "core/time.h"
#include "kit/ledger.h"
#include "test_app.h"

namespace vz::test {

// Runs one statement with bound values ?1, ?2, ... on the app's database.
template <class... A>
void exec_bound(Database& db, const std::string& sql, const A&... values) {
  auto guard = db.lock();
  if (!guard) throw std::runtime_error(guard.error());
  auto stmt = (*guard)->prepare(sql);
  if (!stmt) throw std::runtime_error(sql + ": " + stmt.error());
  auto r = stmt->bind_all(values...);
  if (r) r = stmt->run();
  if (!r) throw std::runtime_error(sql + ": " + r.error());
}

using OptText = std::optional<std::string>;

// A writer's refusal as one caller meets it: the user signed in (empty: signed out), the tenant the
// call names, and the exact text.
struct Refusal {
  std::string user;
  std::string tenant;
  std::string error;
};

// As each refusal's caller, every call that calls(tenant) lists answers the refusal's text; the
// admin is signed in again afterwards.
template <class Calls>
void expect_refusals(TestApp& app, const std::vector<Refusal>& refusals, Calls calls) {
  for (const auto& c : refusals) {
    if (c.user.empty())
      app.sign_out();
    else
      app.sign_in(c.user);
    for (const auto& [name, args] : calls(c.tenant))
      EXPECT_EQ(app.invoke(name, args).error_text(), c.error) << name << " as " << c.user;
  }
  app.sign_in();
}

class PartnerFixture {
 public:
  explicit PartnerFixture(TestApp& app) : app_(app), tenant_(app.tenant_id()), branch_(app.branch_id()) {}
  const std::string& tenant() const { return tenant_; }

  // A sale to the customer; a credit sale raises its balance by the total, as the till does.
  std::string sale(const std::string& customer_id, std::int64_t total, OptText created_at = std::nullopt,
                   const std::string& method = "credit") {
    const std::string id = new_uuid_v4();
    exec_bound(app_.db(),
               "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, customer_id, total, "
               "payment_method, payment_status, created_at) VALUES (?1, ?2, ?3, ?4, 'user-admin', ?5, ?6, ?7, ?8, "
               "COALESCE(?9, strftime('%Y-%m-%dT%H:%M:%fZ','now')))",
               id, tenant_, branch_, "SAL-" + id.substr(0, 8), customer_id, total, method,
               std::string{method == "credit" ? "credit" : "paid"}, created_at);
    if (method == "credit") move_balance(customer_id, total);
    return id;
  }

  // Voids a sale; a credit sale gives its total back, as the till does.
  void void_sale(const std::string& sale_id, const std::string& customer_id, std::int64_t credit_total) {
    exec_bound(app_.db(), "UPDATE sales SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1", sale_id);
    move_balance(customer_id, -credit_total);
  }

  // A return of a sale; a completed one lowers the customer's balance, a cancelled one refunds nothing.
  std::string sale_return(const std::string& sale_id, const std::string& customer_id, std::int64_t total,
                          const std::string& status = "completed", OptText created_at = std::nullopt) {
    const std::string id = new_uuid_v4();
    exec_bound(app_.db(),
               "INSERT INTO returns (id, tenant_id, branch_id, return_number, sale_id, status, total, "
               "refund_method, created_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'none', 'user-admin', "
               "COALESCE(?8, strftime('%Y-%m-%dT%H:%M:%fZ','now')))",
               id, tenant_, branch_, "RET-" + id.substr(0, 8), sale_id, status, total, created_at);
    if (status == "completed") move_balance(customer_id, -total);
    return id;
  }

  struct Invoice {
    std::string supplier_id = "sup-test-1";
    std::int64_t total = 0;
    std::string status = "confirmed";
    OptText confirmed_at;  // absent: now for a confirmed invoice
    OptText invoice_number = std::string{"PUR-00001"};
    std::string invoice_date = "2024-05-10";
    std::int64_t amount_paid = 0;
    std::string payment_status = "unpaid";
    OptText created_at;
    OptText deleted_at;
  };
  std::string invoice(const Invoice& v) {
    const std::string id = new_uuid_v4();
    OptText confirmed = v.confirmed_at;
    if (!confirmed && v.status == "confirmed") confirmed = now_iso_timestamp();
    exec_bound(app_.db(),
               "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_number, invoice_date, "
               "status, payment_status, total, amount_paid, confirmed_at, created_by, created_at, deleted_at) VALUES "
               "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'user-admin', "
               "COALESCE(?12, strftime('%Y-%m-%dT%H:%M:%fZ','now')), ?13)",
               id, tenant_, branch_, v.supplier_id, v.invoice_number, v.invoice_date, v.status, v.payment_status,
               v.total, v.amount_paid, confirmed, v.created_at, v.deleted_at);
    return id;
  }

  // Puts money into an account through the ledger, as an opening or a transfer would.
  void fund(const std::string& account_id, std::int64_t amount) {
    auto guard = app_.db().lock();
    if (!guard) throw std::runtime_error(guard.error());
    auto balance = cmd::read_account_balance(**guard, tenant_, account_id);
    if (!balance) throw std::runtime_error(balance.error());
    cmd::Posting p;
    p.tenant_id = tenant_;
    p.account_id = account_id;
    p.transaction_type = "adjustment";
    p.direction = "in";
    p.amount = amount;
    p.balance_before = *balance;
    p.created_by = "user-admin";
    p.update = cmd::BalanceUpdate::absolute;
    if (auto r = cmd::post_account_entry(**guard, p); !r) throw std::runtime_error(r.error());
  }

  // A live user of the seeded tenant with the given role.
  void add_user(const std::string& id, const std::string& role_id) {
    exec_bound(app_.db(),
               "INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name) "
               "SELECT ?1, tenant_id, branch_id, ?2, ?1, password_hash, 'User ' || ?1 FROM users "
               "WHERE id = 'user-admin'",
               id, role_id);
  }

  // Another tenant with a branch and an account "acct-other".
  void add_other_tenant() {
    exec_bound(app_.db(), "INSERT INTO tenants (id, tenant_id, name) VALUES ('other', 'other', 'Other')");
    exec_bound(app_.db(), "INSERT INTO branches (id, tenant_id, name) VALUES ('other-branch', 'other', 'Other')");
    exec_bound(app_.db(),
               "INSERT INTO accounts (id, tenant_id, branch_id, name, account_type) "
               "VALUES ('acct-other', 'other', 'other-branch', 'Other cash', 'cash')");
  }

  std::int64_t i64(const std::string& sql) { return query_i64(app_.db(), sql); }
  std::string text(const std::string& sql) { return query_text(app_.db(), sql); }

 private:
  void move_balance(const std::string& customer_id, std::int64_t by) {
    exec_bound(app_.db(), "UPDATE customers SET current_balance = current_balance + ?2 WHERE id = ?1", customer_id, by);
  }

  TestApp& app_;
  std::string tenant_;
  std::string branch_;
};

}  // namespace vz::test
