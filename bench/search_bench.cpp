// get_products searches through the dispatcher on 100,000 products, each beside the bare list
// statement with the same search stepping all 27 columns, in the same run; and the category list.
// Goals: a median under 5 ms and at most 0.2x the bare statement for up to 1,000 hits, at most 0.5x
// beyond; under 1 ms for an exact barcode; get_product_categories under 1 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "modules/catalogue/product_search.h"
#include "test_app.h"

namespace {

using vz::test::Json;
using Clock = std::chrono::steady_clock;

constexpr int kProducts = 100000;

// Names built so that the fragments below hit known shares of the catalogue.
std::string trade_name(int i) {
  // There is one name for each index that i % 7 + 3 * (i % 2) can give: i % 7 ends at 6 and odd
  // numbers add 3, so the highest is 9. For i = 13 that is 6 + 3, "Azithromycin".
  static const char* kBases[] = {"Paracetamol",  "Ibuprofen", "Omeprazole", "Cetirizine", "Metformin",
                                 "Atorvastatin", "Losartan",  "Diclofenac", "Ranitidine", "Azithromycin"};
  std::string base = i % 10 == 0 ? "Amoxicillin" : kBases[i % 7 + 3 * (i % 2)];
  // This runs after the choice above, so it also replaces "Amoxicillin" where i % 1000 is 0. The
  // remainders 0 to 5 occur once in each thousand, which makes 600 names, below the 1,000-hit
  // border used in main.
  if (i % 1000 < 6) base = "Duxil";  // 0.6%: "xil" has a few hundred hits
  // The running number at the end keeps every name distinct: 12345 becomes "Diclofenac 345mg
  // 12345".
  return base + " " + std::to_string(i % 400) + "mg " + std::to_string(i);
}

std::string trade_name_ar(int i) {
  if (i % 12 == 0) return "سيفالكسين " + std::to_string(i);  // about 8%
  return i % 2 ? "باراسيتامول " + std::to_string(i) : "إيبوبروفين " + std::to_string(i);
}

// Pads to 13 digits: 54321 has five, so six zeros go in and the result is 6200000054321. The
// subtraction is unsigned and must not pass below zero; no int prints longer than 11 characters,
// so it cannot.
std::string barcode(int i) {
  std::string n = std::to_string(i);
  return "62" + std::string(11 - n.size(), '0') + n;
}

vz::test::TestApp& catalogue() {
  return vz::bench::filled_once<vz::test::TestApp>(
      [](vz::db::Connection& conn, const std::string& tenant, const std::string&) {
        auto product = vz::bench::check(conn.prepare(
            "INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, category, unit, "
            "unit_id, sale_price, min_sale_price, manufacturer, active_ingredient) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
            "'Box', 'unit-box', 1000, 900, ?8, ?9)"));
        auto batch = vz::bench::check(conn.prepare(
            "INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, quantity_current, "
            "unit_cost, status) VALUES (?1, ?2, ?3, 'loc-shelf', 10, ?4, 700, 'active')"));
        static const char* kCategories[] = {"Analgesic", "Antibiotic", "Antacid", "Vitamin", "Cardio", "Diabetes"};
        for (int i = 0; i < kProducts; ++i) {
          const std::string n = std::to_string(i);
          vz::bench::insert(product, "sp-" + n, tenant, barcode(i), trade_name(i), trade_name_ar(i), "generic " + n,
                            kCategories[i % 6], "Maker " + std::to_string(i % 50), "ingredient " + n);
          // Even numbers alone get a batch, with a quantity of 0, 2, 4, 6 or 8. The stock sum in
          // bare_list thus meets products with stock, with an empty batch, and with no batch,
          // where COALESCE supplies the 0.
          if (i % 2 == 0) {
            vz::bench::insert(batch, "sb-" + n, tenant, "sp-" + n, std::int64_t{i % 10});
          }
        }
      });
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Median of `runs` timed calls after two untimed ones.
double median_ms(int runs, const std::function<void()>& f) {
  f();
  f();
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    t.push_back(ms_since(t0));
  }
  std::sort(t.begin(), t.end());
  // An odd count gives the true middle, t[7] of 15; an even one gives the upper of the two middle
  // values. runs must be at least 1, or there is no element to return.
  return t[t.size() / 2];
}

// Which of the 27 selected columns hold integers (the rest are text).
constexpr bool kIntegerColumn[27] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0};

std::size_t bare_list(vz::test::TestApp& app, const std::string& tenant, const std::string& search) {
  auto guard = app.db().lock();
  // The pattern is bound once as ?2 and compared with six columns. Its leading % rules out an
  // index range lookup, so the tenant's rows are examined one by one, and a % or _ inside the
  // search text acts as a wildcard.
  auto stmt = (**guard).prepare(
      "SELECT p.id, p.tenant_id, p.barcode, p.trade_name, p.trade_name_ar, p.generic_name, p.generic_name_ar, "
      "p.category, p.unit, p.unit_id, p.enable_sub_units, p.sub_unit_id, p.sub_unit_ratio, p.sale_price, "
      "p.min_sale_price, p.last_purchase_price, p.min_stock_level, p.is_active, p.notes, p.manufacturer, "
      "p.active_ingredient, p.dosage_form, p.storage_conditions, p.is_prescription, "
      "COALESCE((SELECT SUM(b.quantity_current) FROM batches b WHERE b.product_id = p.id "
      "AND b.status = 'active' AND b.deleted_at IS NULL), 0) AS total_stock, p.created_at, p.updated_at "
      "FROM products p WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL AND (p.trade_name LIKE ?2 OR "
      "p.trade_name_ar LIKE ?2 OR p.barcode LIKE ?2 OR p.generic_name LIKE ?2 OR p.manufacturer LIKE ?2 OR "
      "p.active_ingredient LIKE ?2) ORDER BY p.trade_name ASC");
  (void)stmt->bind_all(tenant, "%" + search + "%");
  std::size_t hits = 0;
  while (*stmt->step()) {
    // The values are fetched and dropped, so that the cost of reading them is part of the figure.
    // The opt_ readers suit columns that catalogue() leaves unset, such as notes, which may be
    // NULL.
    for (int c = 0; c < 27; ++c) {
      if (kIntegerColumn[c])
        (void)stmt->opt_i64(c);
      else
        (void)stmt->opt_text(c);
    }
    ++hits;
  }
  return hits;
}

struct Search {
  const char* label;
  // Owns its characters, because barcode() returns a temporary that a plain pointer would outlive.
  std::string text;
  bool exact_barcode = false;
};

}  // namespace

int main() {
  auto& app = catalogue();
  const std::string tenant = app.tenant_id();
  auto& dispatcher = app.dispatcher();

  // Sign-in starts the tenant's index in the background: a keystroke meanwhile is answered by the
  // statement, the first one after the build takes the index over.
  const auto t0 = Clock::now();
  {
    // The guard's scope ends before the search below, so that call is not timed with this function
    // still holding the database lock.
    auto guard = app.db().lock();
    vz::cmd::build_product_index_soon(**guard, tenant);
  }
  const auto t1 = Clock::now();
  (void)dispatcher.call("get_products", Json{{"tenantId", tenant}, {"search", "xil"}}.dump());
  const double meanwhile = ms_since(t1);
  for (;;) {
    {
      // The lock is taken anew for each look and given back before the sleep, so waiting does not
      // keep others off the database. The break leaves the scope and releases it too.
      auto guard = app.db().lock();
      if (!vz::cmd::product_index_building(**guard)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Measured from before the build was started, so it includes the search made meanwhile and the
  // delay of the last poll.
  const double built = ms_since(t0);
  const auto t2 = Clock::now();
  (void)dispatcher.call("get_products", Json{{"tenantId", tenant}, {"search", "warm"}}.dump());
  std::printf(
      "index built in the background in %.1f ms (%d products); a search meanwhile took %.1f ms, the first one "
      "after (taking the index over) %.1f ms\n",
      built, kProducts, meanwhile, ms_since(t2));

  // LIKE ignores ASCII case, so "amo" is found in both Amoxicillin and Paracetamol, and "o_ep" in
  // Omeprazole: thousands of names each. "Dux_l 1" matches 50 names, since Duxil strengths are 0
  // to 5 or 200 to 205 and only "1mg" begins with 1. "Duxil%mg 5" matches the 67 whose running
  // number begins with 5.
  const std::vector<Search> searches = {
      {"few hits", "xil"},
      {"many hits", "amo"},
      {"Arabic", "سيف"},
      {"no hit", "qzq"},
      {"exact barcode", barcode(54321), true},
      {"underscore", "Dux_l 1"},
      {"percent", "Duxil%mg 5"},
      {"underscore, many", "o_ep"},
  };
  for (const auto& s : searches) {
    const std::string args = Json{{"tenantId", tenant}, {"search", s.text}}.dump();
    // Timed up to the answer's text, which is what leaves the process; it is read back once after.
    std::size_t bytes = 0;
    const double command = median_ms(15, [&] {
      auto a = dispatcher.call("get_products", args);
      bytes += a ? a->text.json().size() : 0;
    });
    const auto answer = dispatcher.call("get_products", args);
    // A failed answer counts as zero hits, which the comparison with bare_hits exposes wherever
    // the statement finds rows.
    const std::size_t hits = answer && answer->ok && bytes ? answer->value().size() : 0;
    std::size_t bare_hits = 0;
    // bare_hits is assigned, not added to, so it holds the count of one run although nine are
    // made.
    const double bare = median_ms(7, [&] { bare_hits = bare_list(app, tenant, s.text); });
    const double ratio = command / bare;
    bool met;
    char goal[96];
    // Tested before the hit count, because a full barcode finds a single product and would
    // otherwise be held to the looser 5 ms goal.
    if (s.exact_barcode) {
      met = command < 1.0;
      std::snprintf(goal, sizeof goal, "< 1 ms");
    } else if (hits <= 1000) {
      met = command < 5.0 && ratio <= 0.2;
      std::snprintf(goal, sizeof goal, "< 5 ms and <= 0.2x");
    } else {
      met = ratio <= 0.5;
      std::snprintf(goal, sizeof goal, "<= 0.5x");
    }
    // A fast answer with a different number of hits did not do the same work, so it misses the
    // goal whatever its time.
    if (hits != bare_hits) met = false;
    char figure[128];
    std::snprintf(figure, sizeof figure, "%.3f ms, bare %.3f ms, %.3fx, %zu hits%s", command, bare, ratio, hits,
                  hits != bare_hits ? " (the bare side's count differs)" : "");
    vz::bench::print_goal(std::string{"get_products "} + s.label, figure, goal, met);
  }

  const std::string args = Json{{"tenantId", tenant}}.dump();
  std::size_t categories = 0;
  const double cats = median_ms(51, [&] {
    auto a = dispatcher.call("get_product_categories", args);
    categories = a && a->ok ? a->value().size() : 0;
  });
  char what[64];
  std::snprintf(what, sizeof what, "get_product_categories (%zu categories)", categories);
  vz::bench::print_under(what, cats, 1);
  return 0;
}
