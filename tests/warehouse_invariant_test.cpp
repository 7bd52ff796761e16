// Random walks over the warehouse writers: after every step each batch's journal chains from its
// receipt to its current quantity, withdrawn stock stays withdrawn, transfers keep each product's
// total and a refused step wrote nothing. The seed is printed; VZ_WAREHOUSE_SEED replays one and
// VZ_WAREHOUSE_STEPS runs a longer walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kept_totals_check.h"
#include "warehouse_fixture.h"

namespace vz::test {
namespace {

// Drives the stock commands with randomly chosen arguments, many of them meant to be refused, and
// checks the whole database after a step instead of one expected answer. The test builds a walk
// from a seed, the constructor lays down products and nine batches, and step() then picks one
// action at a time. Ids of returns and stock takes that were opened are kept in lists, so later
// steps can count, confirm or drop them. A snapshot taken before the action is what a refusal or a
// transfer is compared with afterwards.
std::uint64_t env_or(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset. Text that does not start with a number parses as 0, which
  // for the step count means a walk of no steps.
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// One batch as read back from the table; a default one, with an empty id and 0 stock, stands for
// no match.
struct BatchRow {
  std::string id;
  std::string product_id;
  std::int64_t received = 0;
  std::int64_t current = 0;
  std::string status;
};

class WarehouseWalk {
 public:
  // The order matters: receive() picks from products_ and locations_ and books to invoice_, so all
  // three must be filled first. The nine receipts also keep the batch part of fingerprint() from
  // being NULL.
  explicit WarehouseWalk(std::uint64_t seed) : rng_(seed) {
    app_.sign_in();
    other_loc_ = fx_.other_branch_location();
    locations_ = {"loc-shelf", "loc-store", other_loc_};
    for (const char* name : {"Alpha", "Beta", "Gamma"}) products_.push_back(fx_.product(name));
    invoice_ = fx_.invoice({});
    // Batch numbers come from only six values, L0 to L5, so nine receipts are bound to share some
    // and a recall can hit several batches.
    for (int i = 0; i < 9; ++i) receive();
  }

  void step(int n) {
    // Shares out of 112: 25 transfers, 15 disposals, 3 recalls, 12 new returns, 10 return
    // confirmations, 7 take starts, 13 counts, 7 take confirmations, 8 receipts and 12 catalogue
    // changes. A kind that needs an open return or take falls through when there is none: 60 with
    // no pending return starts a take, and 80 with no take receives a batch.
    const auto kind = pick(112);
    // Both snapshots must be read before the action runs; they are the only record of the earlier
    // state.
    const std::string before = fingerprint();
    const auto totals_before = product_totals();
    Reply r;
    bool is_transfer = false;
    std::string what;
    if (kind >= 100) {
      r = change_catalogue(what);
    } else if (kind < 25) {
      is_transfer = true;
      const auto& product = products_[pick_index(products_.size())];
      const auto& from = locations_[pick_index(locations_.size())];
      // Source and target are drawn separately, so they may be equal, which is one of the refusals
      // the walk should meet.
      const auto& to = locations_[pick_index(locations_.size())];
      const std::int64_t q = 1 + pick(12);
      what = "transfer " + std::to_string(q);
      r = writer("transfer_stock",
                 {{"productId", product}, {"fromLocationId", from}, {"toLocationId", to}, {"quantity", q}});
    } else if (kind < 40) {
      const auto b = any_batch();
      // Gives 0 to current + 2. With 5 in stock that is 0 to 7, where 0, 6 and 7 must be refused.
      const std::int64_t q = pick(b.current + 3);
      what = "dispose " + std::to_string(q);
      r = writer("dispose_batch", {{"batchId", b.id}, {"quantity", q}});
    } else if (kind < 43) {
      what = "recall";
      r = writer("recall_batch", {{"batchNumber", "L" + std::to_string(pick(6))}});
    } else if (kind < 55) {
      Json items = Json::array();
      for (int i = 0, lines = 1 + static_cast<int>(pick(2)); i < lines; ++i) {
        // Only active batches with stock are offered. If none is left the loop stops and the
        // return is created with the lines it has, possibly none, which the command accepts.
        const auto b = any_batch(true);
        if (b.id.empty()) break;
        items.push_back({{"product_id", b.product_id},
                         {"batch_id", b.id},
                         {"quantity", 1 + pick(b.current + 2)},
                         {"unit_cost", 100}});
      }
      what = "create return";
      r = writer("create_supplier_return", {{"data",
                                             {{"supplier_id", "sup-test-1"},
                                              {"invoice_id", invoice_},
                                              {"return_date", "2025-02-01"},
                                              {"items", items}}}});
      // The command answers the new return's id. Creating it moves no stock, so a line that asks
      // too much is refused only when this id is confirmed.
      if (r.ok) pending_.push_back(r.value.get<std::string>());
    } else if (kind < 65 && !pending_.empty()) {
      const auto i = pick_index(pending_.size());
      what = "confirm return";
      r = writer("confirm_supplier_return", {{"returnId", pending_[i]}});
      // Dropped whether confirmed or refused, so each return gets one attempt. The erase comes
      // after the call because the call still reads pending_[i].
      pending_.erase(pending_.begin() + static_cast<long>(i));
    } else if (kind < 72) {
      const std::string branch = pick(2) ? fx_.branch() : "branch-2";
      what = "start take";
      // Refused while the branch already has a take in progress, so a refusal here is ordinary and
      // adds no id.
      r = writer("start_stock_take", {{"branchId", branch}});
      if (r.ok) takes_.push_back(r.value.get<std::string>());
    } else if (kind < 85 && !takes_.empty()) {
      const auto& take = takes_[pick_index(takes_.size())];
      const auto item = query_text(
          app_.db(), "SELECT id FROM stock_take_items WHERE stock_take_id = '" + take + "' ORDER BY random() LIMIT 1");
      what = "count";
      // A take started on a branch without batches has no lines to count; no command ran, so the
      // step ends without a tally or checks.
      if (item.empty()) return;
      // Counts run from -1 to 13, and -1 must be refused.
      r = call("update_stock_take_item",
               {{"itemId", item}, {"actualQuantity", static_cast<std::int64_t>(pick(15)) - 1}});
    } else if (kind < 92 && !takes_.empty()) {
      const auto i = pick_index(takes_.size());
      what = "confirm take";
      r = writer("confirm_stock_take", {{"stockTakeId", takes_[i]}});
      takes_.erase(takes_.begin() + static_cast<long>(i));
    } else {
      what = "receive";
      receive();
      // receive() writes through the fixture and has no reply, so success is set by hand for the
      // tally and the refusal check.
      r.ok = true;
    }
    // Cuts trailing digits and spaces: "transfer 12" and "transfer 3" are both tallied as
    // "transfer", while "recall" stays whole.
    auto& tally = tally_[what.substr(0, what.find_last_not_of(" 0123456789") + 1)];  // the kind, not its quantity
    (r.ok ? tally.first : tally.second)++;
    SCOPED_TRACE("step " + std::to_string(n) + ": " + what + (r.ok ? "" : " refused: " + r.error_text()));
    if (!r.ok) {
      // Catches a command that wrote some of its rows before it refused.
      EXPECT_EQ(fingerprint(), before);
    }
    if (is_transfer) {
      // Checked for refused transfers too. Totals run over every location and status, so 5 out of
      // one batch and 5 into another cancel out.
      EXPECT_EQ(product_totals(), totals_before);
    }
    check_batches();
  }

  // What the walk did, so a run that only met refusals shows itself.
  void print_tally() const {
    for (const auto& [what, t] : tally_) std::printf("  %s: %d done, %d refused\n", what.c_str(), t.first, t.second);
  }

 private:
  // A number in [0, n), 0 when n is not positive.
  std::int64_t pick(std::int64_t n) { return n <= 0 ? 0 : std::uniform_int_distribution<std::int64_t>(0, n - 1)(rng_); }
  std::size_t pick_index(std::size_t size) { return static_cast<std::size_t>(pick(static_cast<std::int64_t>(size))); }

  Reply call(const char* name, Json args) {
    args["tenantId"] = fx_.tenant();
    return app_.invoke(name, args);
  }
  // Sets the acting user, and the main branch unless the caller chose one, as the take start does.
  Reply writer(const char* name, Json args) {
    args["userId"] = "user-admin";
    if (!args.contains("branchId")) args["branchId"] = fx_.branch();
    return call(name, std::move(args));
  }

  // What moves a product or a location between the stock figures' states without touching a batch:
  // a product's minimum edited, the product switched off or on, deleted or brought back (by hand, as
  // a sync pull or an older version writes it), or moved to another tenant and back; a location moved
  // to the other branch and back, or deleted and brought back.
  Reply change_catalogue(std::string& what) {
    // Drawn before the switch, so each kind of change uses up the same two random numbers
    // whichever of them it needs.
    const auto& product = products_[pick_index(products_.size())];
    const auto& location = locations_[pick_index(locations_.size())];
    // The CASE has no ELSE, so a row that is already deleted gets NULL back; running it twice
    // restores the row.
    const std::string flip_deleted =
        " SET deleted_at = CASE WHEN deleted_at IS NULL THEN '2025-03-01T00:00:00.000Z' END WHERE id = ?1";
    // Cases that write by SQL get no reply and keep this ok; the two that call a command replace
    // it.
    Reply r{.ok = true};
    switch (pick(6)) {
      case 0: {
        const auto min = pick(15);
        what = "edit minimum " + std::to_string(min);
        // The current name is read and sent back, so the edit leaves the name as it was while the
        // minimum changes.
        r = call(
            "update_product",
            {{"productId", product},
             {"data",
              {{"trade_name", query_text(app_.db(), "SELECT trade_name FROM products WHERE id = '" + product + "'")},
               {"sale_price", 500},
               {"min_sale_price", 400},
               {"min_stock_level", min}}}});
        break;
      }
      case 1:
        what = "switch product";
        r = call("toggle_product_active", {{"productId", product}});
        break;
      case 2:
        what = "delete product";
        exec_bound(app_.db(), "UPDATE products" + flip_deleted, product);
        break;
      case 3:
        what = "move product to the other tenant";
        // Makes sure tenant 't-2' exists before a product is given to it; repeated calls insert
        // nothing new.
        fx_.other_tenant_location();
        exec_bound(app_.db(),
                   "UPDATE products SET tenant_id = CASE tenant_id WHEN ?2 THEN 't-2' ELSE ?2 END WHERE id = ?1",
                   product, fx_.tenant());
        break;
      case 4:
        what = "move location";
        // 'branch-2' exists since the constructor. A location of the main branch goes there, and
        // one of any other branch comes to the main one.
        exec_bound(app_.db(),
                   "UPDATE storage_locations SET branch_id = CASE branch_id WHEN ?2 THEN 'branch-2' ELSE ?2 END "
                   "WHERE id = ?1",
                   location, fx_.branch());
        break;
      default:
        what = "delete location";
        exec_bound(app_.db(), "UPDATE storage_locations" + flip_deleted, location);
        break;
    }
    return r;
  }

  // Every batch carries the same invoice, so a return drawn on that invoice can name any of them.
  void receive() {
    fx_.batch({.product_id = products_[pick_index(products_.size())],
               .quantity = 1 + pick(20),
               .location = locations_[pick_index(locations_.size())],
               .number = "L" + std::to_string(pick(6)),
               .invoice = invoice_});
  }

  std::vector<BatchRow> batches() {
    std::vector<BatchRow> out;
    auto g = app_.db().lock();
    auto s =
        (*g)->prepare("SELECT id, product_id, quantity_received, quantity_current, status FROM batches ORDER BY rowid");
    while (s->step().value_or(false)) out.push_back({*s->text(0), *s->text(1), *s->i64(2), *s->i64(3), *s->text(4)});
    return out;
  }
  // Picks evenly among all batches, or among active ones with stock when asked. The empty row it
  // may answer must be tested by its id.
  BatchRow any_batch(bool with_stock = false) {
    std::vector<BatchRow> list;
    for (auto& b : batches())
      if (!with_stock || (b.status == "active" && b.current > 0)) list.push_back(std::move(b));
    return list.empty() ? BatchRow{} : list[pick_index(list.size())];
  }

  // Disposed, returned and depleted batches count as well; a product without batches has no entry.
  std::map<std::string, std::int64_t> product_totals() {
    std::map<std::string, std::int64_t> out;
    for (const auto& b : batches()) out[b.product_id] += b.current;
    return out;
  }

  // Everything a writer could touch, in one text.
  std::string fingerprint() {
    // Joining NULL with || makes the whole text NULL, hence the COALESCE on tables that may be
    // empty. Movements are only counted, which is enough to show an added row.
    return query_text(
        app_.db(),
        "SELECT (SELECT group_concat(id || quantity_current || status, ',') FROM batches) || '|' || "
        "(SELECT COUNT(*) FROM stock_movements) || '|' || (SELECT COUNT(*) FROM supplier_returns) || "
        "'|' || (SELECT COALESCE(group_concat(status), '') FROM supplier_returns) || '|' || (SELECT "
        "COALESCE(group_concat(status), '') FROM stock_takes) || '|' || (SELECT COALESCE(SUM(actual_quantity), 0) "
        "|| ':' || COUNT(*) FROM stock_take_items)");
  }

  // An example of a whole chain: receipt 0 -> 10, transfer out 10 -> 6, disposal 6 -> 4, and the
  // batch row must then say 4. The change column is left out because some movement types store it
  // without a sign.
  void check_batches() {
    std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> journal;
    {
      // The block releases the connection before batches() asks for it again.
      auto g = app_.db().lock();
      auto s = (*g)->prepare("SELECT batch_id, quantity_before, quantity_after FROM stock_movements ORDER BY rowid");
      while (s->step().value_or(false)) journal[*s->text(0)].push_back({*s->i64(1), *s->i64(2)});
    }
    for (const auto& b : batches()) {
      const auto& moves = journal[b.id];
      // A batch without movements gets an empty list from the map. This must be fatal, since
      // front() and back() below need an entry.
      ASSERT_FALSE(moves.empty()) << b.id;
      EXPECT_EQ(moves.front().first, 0) << b.id;
      EXPECT_EQ(moves.front().second, b.received) << b.id;
      for (std::size_t i = 1; i < moves.size(); ++i)
        EXPECT_EQ(moves[i].first, moves[i - 1].second) << b.id << " #" << i;
      EXPECT_EQ(moves.back().second, b.current) << b.id;
      EXPECT_GE(b.current, 0) << b.id;
      // The set outlives the step, so a batch seen disposed or returned once is held to it for the
      // rest of the walk.
      if (b.status == "disposed" || b.status == "returned") withdrawn_.insert(b.id);
      if (withdrawn_.count(b.id)) {
        EXPECT_NE(b.status, "active") << b.id << " was withdrawn";
      }
    }
    // The drift queries count disagreements, so 0 is the only passing answer for the totals and
    // for each stock figure.
    EXPECT_EQ(query_i64(app_.db(), kStockTotalsDrift), 0) << "kept stock totals";
    for (const auto& k : kStockFigureChecks) EXPECT_EQ(query_i64(app_.db(), k.drift), 0) << k.name;
  }

  std::mt19937_64 rng_;
  // Declared before fx_, which is built from it and refers to it.
  TestApp app_;
  WarehouseFixture fx_{app_};
  std::string other_loc_;
  std::vector<std::string> locations_;
  std::vector<std::string> products_;
  std::string invoice_;
  std::vector<std::string> pending_;
  std::vector<std::string> takes_;
  std::set<std::string> withdrawn_;
  // Per kind of step: how many were done, then how many were refused.
  std::map<std::string, std::pair<int, int>> tally_;
};

TEST(WarehouseInvariant, RandomWalkKeepsTheJournalWhole) {
  const std::uint64_t seed = env_or("VZ_WAREHOUSE_SEED", std::random_device{}());
  const auto steps = static_cast<int>(env_or("VZ_WAREHOUSE_STEPS", 400));
  // Printed before the walk is built, so the seed is in the output even if construction fails.
  std::printf("warehouse walk: VZ_WAREHOUSE_SEED=%llu, %d steps\n", static_cast<unsigned long long>(seed), steps);
  SCOPED_TRACE("VZ_WAREHOUSE_SEED=" + std::to_string(seed));
  WarehouseWalk walk{seed};
  // An ASSERT inside step() only leaves the helper it stands in, so the loop itself has to stop on
  // a fatal failure. Plain EXPECT failures let the walk go on.
  for (int i = 0; i < steps && !::testing::Test::HasFatalFailure(); ++i) walk.step(i);
  walk.print_tally();
}

}  // namespace
}  // namespace vz::test
