// Random walks over one tenant's customers: credit sales and returns as the till makes them,
// payments (accepted and refused), edits and switches. After every step a customer's balance equals
// the closing running balance of its statement, and every account's balance equals its ledger.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>

#include "partners_fixture.h"

namespace vz::test {
namespace {

// strtoull returns 0 for text that does not start with a number, so VZ_SEED=abc walks with seed 0
// instead of a random one.
std::uint64_t walk_seed() {
  if (const char* s = std::getenv("VZ_SEED")) return std::strtoull(s, nullptr, 10);
  return std::random_device{}();
}

TEST(PartnerInvariant, BalanceMatchesStatementAndLedger) {
  const std::uint64_t seed = walk_seed();
  std::printf("partner invariant seed: %llu (rerun with VZ_SEED)\n", static_cast<unsigned long long>(seed));
  SCOPED_TRACE("VZ_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  // Draws from 0 to n - 1, so n must be at least 1; callers check for an empty list or a zero
  // remainder first. The standard leaves the distribution's algorithm open, so a seed may walk
  // differently with another standard library.
  auto below = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };

  TestApp app;
  app.sign_in();
  PartnerFixture fx{app};
  exec_bound(app.db(),
             "INSERT INTO accounts (id, tenant_id, branch_id, name, is_active) VALUES ('acct-off', ?1, ?2, 'Off', 0)",
             fx.tenant(), app.branch_id());
  // Order matters: below(2) picks one of the first two, which accept payments. The inactive
  // account stays last, and its balance is still checked after every step.
  const std::vector<std::string> accounts = {"acct-main-cash", "acct-main-bank", "acct-off"};

  std::vector<std::string> customers;
  for (const char* name : {"First", "Second"}) {
    auto r = app.invoke("create_customer",
                        Json{{"tenantId", fx.tenant()}, {"data", {{"name", name}, {"credit_limit", -1}}}});
    ASSERT_TRUE(r.ok) << r.error_text();
    customers.push_back(r.value["id"]);
  }
  // "left" is the part of a sale not yet returned by a completed return.
  std::map<std::string, std::vector<std::pair<std::string, std::int64_t>>> sales;  // customer -> (sale, left)

  auto owed = [&](const std::string& id) {
    return fx.i64("SELECT current_balance FROM customers WHERE id = '" + id + "'");
  };
  auto pay = [&](const std::string& id, std::int64_t amount, const std::string& method, const std::string& account) {
    return app.invoke("record_customer_payment",
                      Json{{"tenantId", fx.tenant()},
                           {"customerId", id},
                           {"userId", "user-admin"},
                           {"data", {{"amount", amount}, {"payment_method", method}, {"account_id", account}}}});
  };

  for (int step = 0; step < 300; ++step) {
    // Of the nine kinds, two make sales and two make returns. A return drawn before the customer
    // has any sale falls through to the final branch and becomes an edit.
    const std::string& c = customers[below(2)];
    const auto kind = below(9);
    std::string what;
    if (kind == 0 || kind == 1) {
      const std::int64_t total = 1 + below(5000);
      sales[c].emplace_back(fx.sale(c, total), total);
      what = "sale " + std::to_string(total);
    } else if ((kind == 2 || kind == 3) && !sales[c].empty()) {
      // The binding is a reference, so lowering left updates the stored entry.
      auto& [sale, left] = sales[c][below(static_cast<std::int64_t>(sales[c].size()))];
      // A used-up sale is still returned for 1, which can push the customer's balance below zero;
      // the invariant must hold there too.
      const std::int64_t total = left > 0 ? 1 + below(left) : 1;
      const bool cancelled = kind == 3;
      fx.sale_return(sale, c, total, cancelled ? "cancelled" : "completed");
      if (!cancelled) left -= total;
      what = std::string(cancelled ? "cancelled" : "completed") + " return " + std::to_string(total);
    } else if (kind == 4) {
      const std::int64_t balance = owed(c);
      const std::string account = accounts[below(2)];
      // With 700 owed the amount lies between 1 and 700 and must be accepted. With nothing owed,
      // or a negative balance, a payment of 1 must be refused.
      auto r = pay(c, balance > 0 ? 1 + below(balance) : 1, "cash", account);
      EXPECT_EQ(r.ok, balance > 0) << r.error_text();
      what = "payment into " + account;
    } else if (kind == 5) {
      // With 700 owed this asks for 701 to 800. With a negative balance the amount may be zero or
      // less, which must be refused as well.
      EXPECT_FALSE(pay(c, owed(c) + 1 + below(100), "bank_transfer", "acct-main-bank").ok);
      what = "payment over the balance";
    } else if (kind == 6) {
      EXPECT_FALSE(pay(c, 1, "credit", "acct-main-cash").ok);
      what = "credit payment";
    } else if (kind == 7) {
      EXPECT_FALSE(pay(c, 1, "cash", "acct-off").ok);
      what = "payment into an inactive account";
    } else {
      auto r = below(2) == 0
                   ? app.invoke("toggle_customer_active", Json{{"tenantId", fx.tenant()}, {"customerId", c}})
                   : app.invoke("update_customer",
                                Json{{"tenantId", fx.tenant()},
                                     {"customerId", c},
                                     {"data", {{"name", "n" + std::to_string(step)}, {"credit_limit", below(3) - 1}}}});
      EXPECT_TRUE(r.ok) << r.error_text();
      what = "edit";
    }
    // Declared after the step's own checks, so this label is attached only to failures of the
    // invariants below.
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);

    // Both customers are checked, not just the one that moved, so a change booked to the wrong
    // customer shows up. ASSERT ends the walk at the first mismatch, before later steps bury its
    // cause.
    for (const auto& id : customers) {
      auto st = app.invoke("get_customer_statement", Json{{"tenantId", fx.tenant()}, {"customerId", id}});
      ASSERT_TRUE(st.ok) << st.error_text();
      // A customer without movements has an empty statement, and back() on an empty array is
      // undefined, so its closing balance is taken as 0.
      const std::int64_t closing = st.value.empty() ? 0 : st.value.back()["running_balance"].get<std::int64_t>();
      ASSERT_EQ(owed(id), closing) << id;
    }
    // SUM over no rows is NULL, so COALESCE gives an account without entries a ledger total of 0.
    for (const auto& a : accounts)
      ASSERT_EQ(fx.i64("SELECT current_balance FROM accounts WHERE id = '" + a + "'"),
                fx.i64("SELECT COALESCE(SUM(CASE direction WHEN 'in' THEN amount ELSE -amount END), 0) "
                       "FROM account_transactions WHERE account_id = '" +
                       a + "'"))
          << a;
  }
}

}  // namespace
}  // namespace vz::test
