// Random walks over the money writers. After every step, accepted or refused, each account's balance
// is explained by its postings: they chain by rowid from 0, each moves the balance by its amount in its
// direction, the last one ends at current_balance, and no balance is below zero.
// Replay a failure with VZ_LEDGER_SEED=<printed seed>.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "test_app.h"

namespace vz::test {
namespace {

// A set variable wins even when it holds no number: strtoull then gives 0 and the walk runs with
// seed 0. A replay also needs the same standard library, because the values a
// uniform_int_distribution draws from a given engine differ between implementations.
std::uint64_t walk_seed() {
  if (const char* s = std::getenv("VZ_LEDGER_SEED")) return std::strtoull(s, nullptr, 10);
  return std::random_device{}();
}

// Postings of 500 in and 120 out must leave current_balance at 380. COALESCE makes an account
// without postings expect 0, so an opening balance has to be posted too.
constexpr const char* kUnexplainedBalances =
    "SELECT COUNT(*) FROM accounts a WHERE a.current_balance < 0 OR a.current_balance != COALESCE((SELECT "
    "SUM(CASE t.direction WHEN 'in' THEN t.amount ELSE -t.amount END) FROM account_transactions t "
    "WHERE t.account_id = a.id), 0)";
// LAG falls back to 0 on an account's first row. With 0→500 and then 500→380, a third row starting
// at 500 is counted as broken. Zero amounts are broken as well, so a zero fee or opening balance
// may not leave a posting. Neither query compares the last balance_after with current_balance
// directly; an unbroken chain adds up to the sum the other query checks.
constexpr const char* kBrokenChains =
    "SELECT COUNT(*) FROM (SELECT balance_before, balance_after, amount, direction, "
    "LAG(balance_after, 1, 0) OVER (PARTITION BY account_id ORDER BY rowid) AS previous "
    "FROM account_transactions) WHERE balance_before != previous OR amount <= 0 OR "
    "balance_after != balance_before + CASE direction WHEN 'in' THEN amount ELSE -amount END";

// Draws every choice from one generator, so the seed fixes the order of the calls and their
// arguments. Ids are picked by position, so generated ids need not repeat between runs.
class Walk {
 public:
  explicit Walk(std::uint64_t seed) : rng_(seed) {
    app_.sign_in();
    t_ = app_.tenant_id();
    b_ = app_.branch_id();
    // Two known accounts from the start, so pick() never meets an empty list.
    accounts_ = {"acct-main-cash", "acct-main-bank"};
  }

  void step() {
    switch (below(6)) {
      case 0: create_account(); break;
      case 1:
      case 2: transfer(); break;
      case 3: create_expense(); break;
      case 4: change_expense(); break;
      default: update_account(); break;
    }
  }

  std::int64_t count(const char* sql) { return query_i64(app_.db(), sql); }
  const std::string& last() const { return last_; }
  int accepted() const { return accepted_; }

 private:
  // n must be at least 1, since 0 - 1 wraps to the largest 32-bit value.
  std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }
  // Both ends are included, so zero amounts are tried as well.
  std::int64_t amount(std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(0, hi)(rng_); }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(static_cast<std::uint32_t>(v.size()))];
  }
  Json provider() {
    const Json options[] = {nullptr, "bok", " bok", "BOK", "fawry"};
    return options[below(5)];
  }

  // The call is recorded before it is invoked, so last() names the step that broke a balance.
  // Refusals are returned to the caller and only left out of accepted_.
  Reply run(const char* name, Json args) {
    args["tenantId"] = t_;
    last_ = std::string{name} + " " + args.dump();
    auto r = app_.invoke(name, args);
    if (r.ok) ++accepted_;
    return r;
  }

  // The name comes from the list size, so the first is "A2", and a refused attempt's name is used
  // again by the next one.
  void create_account() {
    auto r = run("create_account", {{"branchId", b_},
                                    {"userId", "user-admin"},
                                    {"data",
                                     {{"name", "A" + std::to_string(accounts_.size())},
                                      {"account_type", below(2) ? "cash" : "bank"},
                                      {"opening_balance", amount(5000)},
                                      {"is_default", below(4) == 0},
                                      {"bank_provider", provider()},
                                      {"internal_fee", amount(30)},
                                      {"external_fee", amount(60)}}}});
    if (r.ok) accounts_.push_back(r.value["id"]);
  }

  // Source and target are drawn separately, so a transfer to the same account also occurs.
  void transfer() {
    run("manual_transfer", {{"userId", "user-admin"},
                            {"data",
                             {{"from_account_id", pick(accounts_)},
                              {"to_account_id", pick(accounts_)},
                              {"amount", amount(3000)},
                              {"notes", "walk"}}}});
  }

  Json expense_data() {
    return {{"description", "E"},
            {"amount", amount(2000)},
            {"payment_method", below(2) ? "cash" : "bank_transfer"},
            {"account_id", pick(accounts_)},
            {"expense_date", "2024-05-01"}};
  }

  void create_expense() {
    auto r = run("create_expense", {{"branchId", b_}, {"userId", "user-admin"}, {"data", expense_data()}});
    if (r.ok) expenses_.push_back(r.value["id"]);
  }

  // Deleted ids stay in expenses_, so later steps also try to change or delete an expense that is
  // already gone.
  void change_expense() {
    if (expenses_.empty()) return create_expense();
    const std::string& id = pick(expenses_);
    if (below(3) == 0)
      run("delete_expense", {{"expenseId", id}, {"userId", "user-admin"}});
    else
      run("update_expense", {{"expenseId", id}, {"userId", "user-admin"}, {"data", expense_data()}});
  }

  // Each field is sent or left out on its own draw; one call in nine carries no field at all.
  void update_account() {
    Json data = Json::object();
    if (below(2)) data["is_active"] = below(3) != 0;
    if (below(2)) data["is_default"] = below(2) == 0;
    if (below(3) == 0) data["bank_provider"] = provider();
    if (below(3) == 0) data["internal_fee"] = amount(40);
    run("update_account", {{"userId", "user-admin"}, {"accountId", pick(accounts_)}, {"data", data}});
  }

  TestApp app_;
  std::mt19937_64 rng_;
  std::string t_, b_, last_;
  std::vector<std::string> accounts_, expenses_;
  int accepted_ = 0;
};

TEST(LedgerInvariant, EveryBalanceIsExplainedByItsPostings) {
  const std::uint64_t seed = walk_seed();
  std::cout << "ledger walk seed: " << seed << "\n";
  RecordProperty("seed", std::to_string(seed));
  Walk walk(seed);
  for (int i = 0; i < 500; ++i) {
    walk.step();
    // ASSERT stops at the first bad step, because every later step would build on the broken
    // balance.
    ASSERT_EQ(walk.count(kUnexplainedBalances), 0) << "seed " << seed << ", step " << i << ": " << walk.last();
    ASSERT_EQ(walk.count(kBrokenChains), 0) << "seed " << seed << ", step " << i << ": " << walk.last();
  }
  // The walk must exercise the writers, not only their refusals.
  EXPECT_GT(walk.accepted(), 100) << "seed " << seed;
  // Fees and reversals of deleted expenses must have been posted, or the checks above would have
  // passed without covering them.
  EXPECT_GT(walk.count("SELECT COUNT(*) FROM account_transactions WHERE transaction_type = 'transfer_fee'"), 0);
  EXPECT_GT(walk.count("SELECT COUNT(*) FROM account_transactions WHERE reference_type = 'expense_deletion'"), 0);
}

}  // namespace
}  // namespace vz::test
