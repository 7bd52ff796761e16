// The till's product search and substitutes, through invoke() on products and batches written as
// the catalogue and receiving would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.h"
#include "pos_search_bare.h"
#include "till_fixture.h"

namespace vz::test {
namespace {

using Product = TillFixture::Product;
using Batch = TillFixture::Batch;

// Each test runs on its own application, with the fixture's tenant in t. The helpers go through
// invoke(), so the tests see what a caller of the command would see.
class PosSearchTest : public ::testing::Test {
 protected:
  void SetUp() override { t = till.tenant(); }
  // An empty tenant stands for the fixture's own. The raw reply is returned, so a test can look at
  // an error as well as at a value.
  Reply search(const std::string& query, const std::string& tenant = "") {
    return app.invoke("search_products_pos",
                      Json{{"tenantId", tenant.empty() ? t : tenant}, {"branchId", till.branch()}, {"query", query}});
  }
  // Names keep the order of the answer, so comparing them with a list checks the sorting too. A
  // failed call is reported with its query, and the test goes on.
  std::vector<std::string> names(const std::string& query) {
    auto r = search(query);
    EXPECT_TRUE(r.ok) << query << ": " << r.error_text();
    std::vector<std::string> out;
    for (const auto& p : r.value) out.push_back(p["product_name"].get<std::string>());
    return out;
  }
  Json substitutes(const std::string& product_id) {
    auto r = app.invoke("get_pos_substitutes",
                        Json{{"tenantId", t}, {"branchId", till.branch()}, {"productId", product_id}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value;
  }

  TestApp app;
  // Members are built in the order they are declared, so app must stay above till, which is
  // constructed from it.
  TillFixture till{app};
  std::string t;
};

// One small catalogue serves a table of queries. Most products differ from a match in a single
// respect, so a wrong answer points at the condition that failed.
TEST_F(PosSearchTest, WhatTheQueryFinds) {
  // The seeded catalogue is set aside so that only these products can match.
  exec_sql(app.db(), "UPDATE products SET is_active = 0");
  const std::string other = t + "-x";
  till.other_tenant(other);
  till.product({.trade_name = "Panadol Extra",
                .trade_name_ar = std::string{"بانادول"},
                .generic_name = std::string{"paracetamol"},
                .barcode = std::string{"6281"}});
  // This product and the next two share the barcode of "Panadol Extra", and each has one reason to
  // stay out: inactive, deleted, or owned by another tenant.
  till.product({.trade_name = "Panadol Kids", .barcode = std::string{"6281"}, .is_active = false});
  till.product({.trade_name = "Panadol Night", .barcode = std::string{"6281"}, .deleted = true});
  till.product({.trade_name = "Panadol Other", .barcode = std::string{"6281"}, .tenant = other});
  // The barcode has capitals so that "abc1" can show barcodes are case sensitive, unlike names.
  // The Arabic generic name is set only here, to show that it is not searched.
  till.product({.trade_name = "Brufen", .barcode = std::string{"ABC1"}, .generic_name_ar = std::string{"ايبوبروفين"}});
  // The name holds a space before 6281, which is what lets the query " 6281" find it while the
  // barcode 6281 no longer matches.
  till.product({.trade_name = "Vit 6281", .barcode = std::string{"999"}});
  till.product({.trade_name = "Zeta", .generic_name = std::string{"zeta"}, .barcode = std::string{"Zeta"}});

  struct Case {
    const char* query;
    std::vector<std::string> found;
  };
  // Expected names stand in trade name order, so "Panadol Extra" precedes "Vit 6281".
  const Case cases[] = {
      {"   ", {}},
      {"\t\u00a0\u3000", {}},                   // Unicode white space only
      {"6281", {"Panadol Extra", "Vit 6281"}},  // by barcode and by name; inactive, deleted, foreign never
      {" 6281", {"Vit 6281"}},                  // the space counts: no barcode match, the name has it
      {"pan%xtra", {"Panadol Extra"}},          // "%" is a wildcard
      {"P_nadol E", {"Panadol Extra"}},         // so is "_"
      {"PANADOL", {"Panadol Extra"}},           // ASCII letters match in any case
      {"abc1", {}},                             // a barcode compares exactly
      {"ABC1", {"Brufen"}},
      {"بانادول", {"Panadol Extra"}},
      {"ايبوبروفين", {}},  // the Arabic generic name is not searched
      {"PARACET", {"Panadol Extra"}},
      {"Zeta", {"Zeta"}},  // found by barcode and by two names: listed once
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.query), c.found) << c.query;
}

// Covers which batches are offered, their order, and the exact shape of a product in the answer.
TEST_F(PosSearchTest, EachProductComesWithTheBatchesTheTillOffers) {
  const auto p = till.product({.trade_name = "Cefix",
                               .trade_name_ar = std::string{"سيفكس"},
                               .barcode = std::string{"777"},
                               .sale_price = 2500,
                               .is_prescription = true});
  // The batches are created out of expiry order, 2027 before 2020 before undated, so the expected
  // order can only come from sorting.
  const auto later = till.batch(p, {.quantity = 3, .expiry_date = std::string{"2027-05-01"}});
  const auto past = till.batch(p, {.quantity = 2, .expiry_date = std::string{"2020-01-01"}, .unit_cost = 900});
  const auto undated = till.batch(p, {.quantity = 1, .expiry_date = std::nullopt, .batch_number = std::nullopt});
  // These batches keep the fixture's default quantity, which is 10 as the last expected batch
  // shows, so only their status keeps them out. The next two are left out by zero quantity and by
  // deletion.
  for (const char* status : {"depleted", "expired", "disposed", "returned"}) till.batch(p, {.status = status});
  till.batch(p, {.quantity = 0});
  till.batch(p, {.deleted = true});
  // With enforcement off, a batch can name the location "gone", which has no row. It must still be
  // offered, with a null location name. Enforcement goes back on before the search.
  exec_sql(app.db(), "PRAGMA foreign_keys = OFF");
  const auto nowhere = till.batch(p, {.expiry_date = std::string{"2028-01-01"}, .location_id = "gone"});
  exec_sql(app.db(), "PRAGMA foreign_keys = ON");
  // Its name also begins with "Cefix", but the search by barcode 777 must not bring it in. It is
  // searched for by name further down.
  till.product("Cefix without stock");

  auto r = search("777");
  ASSERT_TRUE(r.ok) << r.error_text();
  ASSERT_EQ(r.value.size(), 1u);
  // Number, expiry and location are taken as Json so that nullptr can be passed for a missing
  // value.
  const auto batch = [](const std::string& id, Json number, Json expiry, std::int64_t qty, std::int64_t cost,
                        Json location) {
    return Json{{"batch_id", id},          {"batch_number", number}, {"expiry_date", expiry},
                {"quantity_current", qty}, {"unit_cost", cost},      {"location_name", location}};
  };
  // Undated first, then by expiry; a date already past is still offered while the batch is active.
  EXPECT_EQ(r.value[0], (Json{{"product_id", p},
                              {"product_name", "Cefix"},
                              {"product_name_ar", "سيفكس"},
                              {"barcode", "777"},
                              {"sale_price", 2500},
                              {"unit", "box"},
                              {"is_prescription", true},
                              {"batches", Json::array({
                                              batch(undated, nullptr, nullptr, 1, 500, "Products Shelf"),
                                              batch(past, "B-1", "2020-01-01", 2, 900, "Products Shelf"),
                                              batch(later, "B-1", "2027-05-01", 3, 500, "Products Shelf"),
                                              batch(nowhere, "B-1", "2028-01-01", 10, 500, nullptr),
                                          })}}));
  // A product with nothing to sell is still listed, and its batches are an empty array, not null.
  // Unset Arabic name and barcode come back as null.
  r = search("without stock");
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0]["batches"], Json::array());
  EXPECT_EQ(r.value[0]["product_name_ar"], nullptr);
  EXPECT_EQ(r.value[0]["barcode"], nullptr);
}

TEST_F(PosSearchTest, AtMostTwentyByName) {
  std::vector<std::string> expected;
  // Products go in from 25 down to 1, the reverse of the expected order. The zero padding matters
  // because names sort as text: without it "Common 10" would come before "Common 2".
  for (int i = 25; i >= 1; --i) till.product("Common " + std::string(i < 10 ? "0" : "") + std::to_string(i));
  // Numbers 21 to 25 were inserted first yet must be cut, which shows that the limit applies after
  // sorting by name.
  for (int i = 1; i <= 20; ++i) expected.push_back("Common " + std::string(i < 10 ? "0" : "") + std::to_string(i));
  EXPECT_EQ(names("common"), expected);
}

TEST_F(PosSearchTest, BlankQueryAnswersWithoutTheLock) {
  try {
    // The throw unwinds through the guard while the lock is held, which poisons the lock for
    // whoever takes it next.
    auto guard = app.db().lock();
    throw std::runtime_error("fail while holding the lock");
  } catch (const std::runtime_error&) {}
  // The blank query must still succeed, which proves it never reaches the lock. The query "a" does
  // need the lock and reports the poisoning.
  EXPECT_EQ(search("  ").value, Json::array());
  EXPECT_EQ(search("a").error_text(), "poisoned lock: another task failed inside");
}

// Runs the command and bare_search over the same random catalogue and requires equal answers,
// including order, batches and nulls.
TEST_F(PosSearchTest, AgreesWithThePlainStatementOnRandomCatalogues) {
  // The seed differs on each run and is printed. To repeat a failure, put the printed number in
  // place of the random_device call.
  const auto seed = std::random_device{}();
  std::cout << "seed " << seed << "\n";
  std::mt19937 rng(seed);
  // The small alphabet makes chance matches and equal names frequent. It mixes letter case, Arabic
  // letters, spaces and both LIKE wildcards.
  const std::vector<std::string> pieces = {"a", "b", "A", "B", "%", "_", " ", "ب", "ج", "1", "ab", "Ba"};
  // Gives an index from 0 to n - 1. n must be at least 1, since n - 1 would wrap around for zero.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // The length counts pieces, not characters: word(3) may be "abBaab". It never returns an empty
  // string, but may return only spaces.
  const auto word = [&](std::size_t max_len) {
    std::string w;
    for (std::size_t i = 0, n = 1 + pick(max_len); i < n; ++i) w += pieces[pick(pieces.size())];
    return w;
  };
  const auto maybe = [&](std::size_t max_len) -> OptText {
    if (pick(4) == 0) return std::nullopt;
    return word(max_len);
  };
  const std::string other = t + "-x";
  till.other_tenant(other);
  std::vector<std::string> barcodes;
  for (int i = 0; i < 300; ++i) {
    const OptText barcode = pick(3) == 0 ? OptText{} : OptText{word(3)};
    // Barcodes are kept even when the product turns out inactive, deleted or foreign, so some
    // later queries name a barcode that must not be found.
    if (barcode) barcodes.push_back(*barcode);
    const auto id = till.product({.trade_name = word(6),
                                  .trade_name_ar = maybe(4),
                                  .generic_name = maybe(4),
                                  .barcode = barcode,
                                  .is_active = pick(6) != 0,
                                  .deleted = pick(8) == 0,
                                  .generic_name_ar = maybe(4),
                                  .tenant = pick(10) == 0 ? OptText{other} : OptText{}});
    // Each product gets 0 to 3 batches with quantities 0 to 2. Months run from 1 to 9, so the
    // fixed "0" in front keeps the date well formed, and dates often coincide, which exercises the
    // tie-breaking.
    for (std::size_t b = 0, n = pick(4); b < n; ++b)
      till.batch(id, {.quantity = static_cast<std::int64_t>(pick(3)),
                      .expiry_date = pick(3) == 0 ? OptText{} : OptText{"2026-0" + std::to_string(1 + pick(9)) + "-01"},
                      .status = pick(4) == 0 ? "depleted" : "active"});
  }
  for (int i = 0; i < 400; ++i) {
    // Every fifth query is a stored barcode, since random words would seldom hit one exactly. The
    // emptiness test also keeps pick from being called with zero.
    std::string query = i % 5 == 0 && !barcodes.empty() ? barcodes[pick(barcodes.size())] : word(3);
    // When i is a multiple of 35, a stored barcode gets a leading space, which must stop the exact
    // match.
    if (i % 7 == 0) query = " " + query;
    auto r = search(query);
    ASSERT_TRUE(r.ok) << r.error_text();
    // bare_search takes the lock itself, so it runs after the command has answered. The first
    // difference ends the test, with the seed and query in the message.
    ASSERT_EQ(r.value, bare_search(app.db(), t, query)) << "seed " << seed << ", query \"" << query << "\"";
  }
}

TEST_F(PosSearchTest, SubstitutesInBothDirectionsSkippingUnusableProducts) {
  const std::string other = t + "-x";
  till.other_tenant(other);
  const auto a = till.product("A");
  const auto b = till.product("B");
  const auto both = till.product("Both ways");
  const auto empty = till.product("No stock");
  const auto inactive = till.product(Product{.trade_name = "Inactive", .is_active = false});
  const auto deleted = till.product(Product{.trade_name = "Deleted", .deleted = true});
  const auto foreign = till.product({.trade_name = "Foreign", .tenant = other});
  const auto b_batch = till.batch(b);
  till.batch(both);
  // Writes one directed link. The tenant is a separate argument, so a link can belong to a
  // different tenant than its products.
  const auto link = [&](const std::string& tenant, const std::string& from, const std::string& to) {
    exec_bound(app.db(),
               "INSERT INTO product_substitutes (id, tenant_id, product_id, substitute_id) VALUES (?1, ?2, ?3, ?4)",
               new_uuid_v4(), tenant, from, to);
  };
  // The links cover each direction: "B" is reached forwards, "No stock" backwards, and "Both ways"
  // by two rows that must give one entry.
  link(t, a, b);
  link(t, a, both);
  link(t, both, a);
  link(t, empty, a);
  link(t, a, inactive);
  link(t, deleted, a);
  link(t, a, foreign);
  // The product belongs to the asking tenant and is otherwise usable, so only the tenant on the
  // link keeps it out.
  link(other, a, till.product("Linked by another tenant"));

  std::vector<std::string> found;
  for (const auto& p : substitutes(a)) {
    found.push_back(p["product_name"].get<std::string>());
    if (p["product_id"] == b) {
      EXPECT_EQ(p["batches"][0]["batch_id"], b_batch);
    }
    if (p["product_id"] == empty) {
      EXPECT_EQ(p["batches"], Json::array());
    }
  }
  // The names are sorted before comparing, so this test does not fix the order in which
  // substitutes are answered.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"B", "Both ways", "No stock"}));
  // The only link for this product runs from "A" to "B", so asking from "B" must follow it
  // backwards.
  ASSERT_EQ(substitutes(b).size(), 1u);
  EXPECT_EQ(substitutes(b)[0]["product_name"], "A");
  // The asked product's own state does not matter; a product without links has none.
  ASSERT_EQ(substitutes(inactive).size(), 1u);
  EXPECT_EQ(substitutes(till.product("Alone")), Json::array());
}

}  // namespace
}  // namespace vz::test
