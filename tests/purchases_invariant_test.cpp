// Random walks over purchasing: drafts, confirmations in the three modes (some beyond the account's
// balance), supplier payments, instalments, purchase returns with and without a refund account,
// cancellations and returns to draft. After every step the invoices, the suppliers' figures and
// statements, the accounts and the batches agree. VZ_SEED replays a walk; VZ_PURCHASE_STEPS sets its
// length (200 by default, to keep the asan suite quick; VZ_PURCHASE_STEPS=400 is the full walk).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "kept_totals_check.h"
#include "purchases_fixture.h"

namespace vz::test {
namespace {

// Runs one long random walk of purchasing commands against a single database and, after each step
// that had something to act on, compares stored figures with the same figures recomputed from
// their rows. The commands' replies are dropped, because a refusal is a normal outcome and must
// leave the books agreeing too. Most checks count the rows that disagree, so 0 is the expected
// answer; supplier balances are compared with what both supplier reads return. The seed fixes the
// random draws, and the walk stops at the first failing step.
std::uint64_t walk_seed() {
  if (const char* s = std::getenv("VZ_SEED")) return std::strtoull(s, nullptr, 10);
  return std::random_device{}();
}

int walk_steps() {
  if (const char* s = std::getenv("VZ_PURCHASE_STEPS")) return std::atoi(s);
  return 200;
}

// What purchase returns credited: each PRET return's value less its refund.
constexpr const char* kCredits =
    "COALESCE((SELECT SUM(r.total_amount - COALESCE((SELECT SUM(t.amount) FROM account_transactions t WHERE "
    "t.reference_id = r.id AND t.transaction_type = 'supplier_return'), 0)) FROM supplier_returns r WHERE "
    "r.invoice_id = i.id AND r.return_number LIKE 'PRET-%'), 0)";

TEST(PurchasesInvariant, InvoicesSuppliersAccountsAndBatchesAgree) {
  const std::uint64_t seed = walk_seed();
  std::printf("purchases invariant seed: %llu (rerun with VZ_SEED)\n", static_cast<unsigned long long>(seed));
  SCOPED_TRACE("VZ_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  // Draws from 0 to n - 1. n must be at least 1, since a distribution whose upper bound is below
  // its lower one is undefined; callers therefore test their counts for 0 first. A seed replays
  // the same walk only under the same build, because the distribution's algorithm and the order in
  // which function arguments draw are left to the implementation.
  auto below = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng); };

  TestApp app;
  PurchasingDesk desk{app};
  PartnerFixture& fx = desk.fx();
  const std::vector<std::string> suppliers = {desk.s1(), desk.make_supplier("S2")};
  const std::vector<std::string> accounts = {"acct-main-cash", "acct-main-bank"};
  // A modest start: one drafted line can reach 9 × 400 = 3600, so payments beyond the balance come
  // up along the way.
  fx.fund("acct-main-cash", 3000);

  // Picks a random live invoice matching the condition, or answers an empty string when there is
  // none. Ordering by rowid ties the offset to insertion order, so a replay reaches the same row
  // even if ids differ.
  auto pick = [&](const std::string& where) {
    const auto count = fx.i64("SELECT COUNT(*) FROM supplier_invoices WHERE deleted_at IS NULL AND " + where);
    if (count == 0) return std::string{};
    return fx.text("SELECT id FROM supplier_invoices WHERE deleted_at IS NULL AND " + where +
                   " ORDER BY rowid LIMIT 1 OFFSET " + std::to_string(below(count)));
  };

  for (int step = 0; step < walk_steps(); ++step) {
    // Twelve equally likely values set the weights: drafts, confirmations and purchase returns
    // take two each, the other six kinds one each.
    const auto kind = below(12);
    std::string what;
    if (kind <= 1) {
      Json items = Json::array();
      for (int k = 0, lines = 1 + below(3); k < lines; ++k)
        items.push_back(PurchasingDesk::line("prod-" + std::to_string(1 + below(5)), 1 + below(9), 1 + below(400)));
      (void)desk.simple_draft(items, suppliers[below(2)]);
      what = "draft";
    } else if (kind <= 3) {
      const std::string inv = pick("status = 'draft'");
      // Nothing has changed since the last checks, so skipping them loses nothing.
      if (inv.empty()) continue;
      const std::string account = accounts[below(2)];
      // Bounds the partial amount, drawn from 1 to the total inclusive. With a total of 500 a draw
      // of 500 is possible, and it is refused because a partial payment must stay below the total.
      const auto total = fx.i64("SELECT total FROM supplier_invoices WHERE id = '" + inv + "'");
      const char* modes[] = {"unpaid", "partial", "paid"};
      const std::string mode = modes[below(3)];
      (void)desk.confirm(inv,
                         PurchasingDesk::pay_info(mode, mode == "unpaid" ? "" : account,
                                                  mode == "partial" ? 1 + below(std::max<std::int64_t>(total, 1)) : 0));
      what = "confirm " + mode;
    } else if (kind == 4) {
      const std::string inv = pick("status = 'confirmed'");
      // The payment goes to the picked invoice's own supplier; without a confirmed invoice, either
      // supplier may be paid on account.
      const std::string supplier = inv.empty()
                                       ? suppliers[below(2)]
                                       : fx.text("SELECT supplier_id FROM supplier_invoices WHERE id = '" + inv + "'");
      Json data = {{"amount", 1 + below(800)},
                   {"payment_method", "cash"},
                   {"account_id", accounts[below(2)]},
                   {"payment_date", "2026-03-01"}};
      // Two times in three the payment names the invoice. The rest stay unlinked even though an
      // invoice exists, which feeds the separate term for unlinked payments in the expected
      // balance below.
      if (!inv.empty() && below(3) != 0) data["invoice_id"] = inv;
      (void)app.invoke(
          "record_supplier_payment",
          Json{{"tenantId", desk.tenant()}, {"supplierId", supplier}, {"userId", "user-admin"}, {"data", data}});
      what = "supplier payment";
    } else if (kind == 5) {
      const std::string inv = pick("status = 'confirmed'");
      if (inv.empty()) continue;
      (void)app.invoke("create_payment_schedule",
                       Json{{"tenantId", desk.tenant()},
                            {"invoiceId", inv},
                            {"data", {{"due_date", "2026-04-01"}, {"amount", 1 + below(600)}}}});
      what = "schedule";
    } else if (kind == 6) {
      // Instalments of all invoices are candidates; soft-deleted ones are left out because they
      // can no longer be paid.
      const auto open =
          fx.i64("SELECT COUNT(*) FROM supplier_payment_schedules WHERE deleted_at IS NULL AND is_paid = 0");
      if (open == 0) continue;
      const std::string sid = fx.text(
          "SELECT id FROM supplier_payment_schedules WHERE deleted_at IS NULL AND is_paid = 0 ORDER BY rowid LIMIT 1 "
          "OFFSET " +
          std::to_string(below(open)));
      (void)app.invoke(
          "mark_schedule_paid",
          Json{{"tenantId", desk.tenant()},
               {"scheduleId", sid},
               {"userId", "user-admin"},
               {"data",
                {{"account_id", accounts[below(2)]}, {"payment_method", "cash"}, {"payment_date", "2026-03-02"}}}});
      what = "pay schedule";
    } else if (kind <= 8) {
      const std::string inv = pick("status = 'confirmed'");
      if (inv.empty()) continue;
      // Not empty for a confirmed invoice, as the walk's drafts have at least one line and
      // confirming receives each line into a batch; the draw below needs that. The quantity, 1 to
      // 4, may exceed what is left.
      const auto batches = desk.batches(inv);
      Json data = {
          {"return_date", "2026-03-03"},
          {"items", Json::array({{{"batch_id", batches[below(batches.size())]}, {"quantity", 1 + below(4)}}})}};
      // About half the returns name a refund account. The others have to show up as credit on the
      // invoice, which kCredits works out.
      if (below(2)) data["account_id"] = accounts[below(2)];
      (void)app.invoke("create_purchase_return",
                       Json{{"tenantId", desk.tenant()}, {"invoiceId", inv}, {"userId", "user-admin"}, {"data", data}});
      what = "purchase return";
    } else if (kind == 9) {
      // Takes drafts as well as confirmed invoices, since both can be cancelled.
      const std::string inv = pick("status != 'cancelled'");
      if (inv.empty()) continue;
      (void)desk.on_invoice("cancel_purchase", inv);
      what = "cancel";
    } else if (kind == 10) {
      const std::string inv = pick("status = 'confirmed'");
      if (inv.empty()) continue;
      (void)desk.on_invoice("return_purchase_to_draft", inv);
      what = "back to draft";
    } else {
      fx.fund(accounts[below(2)], 1 + below(2000));
      what = "fund";
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);

    // What an invoice counts as paid is its payments plus its return credits. With payments of
    // 1000 and a return worth 300 of which 100 was refunded, amount_paid must be 1200.
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM supplier_invoices i WHERE i.status = 'confirmed' AND i.amount_paid != "
                     "COALESCE((SELECT SUM(p.amount) FROM supplier_payments p WHERE p.invoice_id = i.id), 0) + " +
                     std::string{kCredits}),
              0);
    // The order of the cases matters: nothing paid means unpaid even if the total were 0, because
    // that case is tested before the one for paid.
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM supplier_invoices WHERE status = 'confirmed' AND payment_status != CASE "
                     "WHEN amount_paid <= 0 THEN 'unpaid' WHEN amount_paid >= total THEN 'paid' ELSE 'partial' END"),
              0);
    // Drafts and cancelled invoices must carry no payment at all, neither in their own columns nor
    // as a supplier_payments row.
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM supplier_invoices i WHERE i.status != 'confirmed' AND (i.amount_paid != 0 "
                     "OR i.payment_status != 'unpaid' OR EXISTS (SELECT 1 FROM supplier_payments p WHERE "
                     "p.invoice_id = i.id))"),
              0);
    // An account's balance is the sum of its transactions, in minus out, so no step may move one
    // without the other.
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM accounts a WHERE a.current_balance != COALESCE((SELECT SUM(CASE "
                     "direction WHEN 'in' THEN amount ELSE -amount END) FROM account_transactions t WHERE "
                     "t.account_id = a.id), 0)"),
              0);
    // A live batch holds what was received less what was returned, for example 9 - 3 = 6, and 0
    // once its invoice is cancelled. Batches withdrawn by a return to draft are soft-deleted and
    // drop out.
    EXPECT_EQ(fx.i64("SELECT COUNT(*) FROM batches b JOIN supplier_invoices i ON i.id = b.supplier_invoice_id WHERE "
                     "b.deleted_at IS NULL AND b.quantity_current != CASE i.status WHEN 'cancelled' THEN 0 ELSE "
                     "b.quantity_received - COALESCE((SELECT SUM(ri.quantity) FROM supplier_return_items ri WHERE "
                     "ri.batch_id = b.id), 0) END"),
              0);
    EXPECT_EQ(fx.i64(kStockTotalsDrift), 0) << "kept stock totals";
    for (const auto& k : kStockFigureChecks) EXPECT_EQ(fx.i64(k.drift), 0) << k.name;
    for (const auto& s : suppliers) {
      // Open remainders of confirmed invoices less payments tied to no invoice: 1500 still open
      // with 400 paid on account gives 1100, and the figure may go below 0. Linked payments are
      // already inside amount_paid, so counting them here would subtract them twice.
      const auto expected =
          fx.i64("SELECT COALESCE((SELECT SUM(total - amount_paid) FROM supplier_invoices WHERE supplier_id = '" + s +
                 "' AND status = 'confirmed'), 0) - COALESCE((SELECT SUM(amount) FROM supplier_payments WHERE "
                 "supplier_id = '" +
                 s + "' AND invoice_id IS NULL), 0)");
      auto figures = app.invoke("get_supplier", Json{{"tenantId", desk.tenant()}, {"supplierId", s}});
      ASSERT_TRUE(figures.ok) << figures.error_text();
      EXPECT_EQ(figures.value["balance_due"], expected);
      auto statement = app.invoke("get_supplier_statement", Json{{"tenantId", desk.tenant()}, {"supplierId", s}});
      ASSERT_TRUE(statement.ok) << statement.error_text();
      // The last entry's running balance is the closing one. An empty statement counts as 0 and
      // has to be tested first, because back() on an empty array is undefined.
      const std::int64_t closing =
          statement.value.empty() ? 0 : statement.value.back()["running_balance"].get<std::int64_t>();
      EXPECT_EQ(closing, expected);
    }
    // Later steps would go on reporting the same disagreement; stopping here keeps the trace on
    // the step that caused it, and the summary below is still printed.
    if (::testing::Test::HasFailure()) break;
  }
  // What the walk reached, so a walk that never gets past its refusals shows.
  std::printf("confirmed %lld, cancelled %lld, returns %lld, paid instalments %lld, payments %lld\n",
              static_cast<long long>(fx.i64("SELECT COUNT(*) FROM supplier_invoices WHERE status = 'confirmed'")),
              static_cast<long long>(fx.i64("SELECT COUNT(*) FROM supplier_invoices WHERE status = 'cancelled'")),
              static_cast<long long>(fx.i64("SELECT COUNT(*) FROM supplier_returns")),
              static_cast<long long>(fx.i64("SELECT COUNT(*) FROM supplier_payment_schedules WHERE is_paid = 1")),
              static_cast<long long>(fx.i64("SELECT COUNT(*) FROM supplier_payments")));
}

}  // namespace
}  // namespace vz::test
