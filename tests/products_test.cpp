// Product reads, writes, substitutes and the rights the catalogue's changes need.
#include <gtest/gtest.h>

#include <limits>

#include "test_app.h"

namespace vz::test {
namespace {

// Fixture in which each test sends commands by name through app.invoke and checks the reply, then
// often reads or edits the tables directly through app.db(). GoogleTest builds a new fixture per
// test, so app and tenant are set up afresh each time. Tests count against five seeded products,
// prod-1 to prod-5, so a change to the seed data shifts many of the expected numbers.
class Products : public ::testing::Test {
 protected:
  // Signing in comes first because the commands that change data need a session, and the tests
  // then pass this session's tenant id in their arguments.
  void SetUp() override {
    app.sign_in();
    tenant = app.tenant_id();
  }

  // A payload that create_product accepts as it stands, so a case names only what it changes. Keys
  // in extra overwrite the defaults one by one and cannot remove them: {"unit_id", nullptr} sends
  // an explicit null, not a missing key.
  Json product_data(Json extra = Json::object()) {
    Json d{{"trade_name", "Cetirizine 10mg"},
           {"unit_id", "unit-box"},
           {"sale_price", 500},
           {"min_sale_price", 400},
           {"min_stock_level", 3}};
    for (auto& [k, v] : extra.items()) d[k] = v;
    return d;
  }
  Reply create(Json data) { return app.invoke("create_product", Json{{"tenantId", tenant}, {"data", data}}); }
  // Counts queued events by looking for the reason in double quotes anywhere in the payload text.
  // The quotes keep a longer word that merely contains the reason from matching. The reason is
  // pasted into the SQL, so pass plain literals.
  std::int64_t outbox(const std::string& reason) {
    return query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_outbox WHERE payload_json LIKE '%\"" + reason + "\"%'");
  }
  // Writes the row straight into the table, past every command, so a test can build states such as
  // a batch that is deleted yet still has status active. Received and current quantity both start
  // at qty.
  void add_batch(const std::string& id, const std::string& product, int qty, const std::string& status,
                 bool deleted = false) {
    exec_sql(app.db(),
             "INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, "
             "quantity_current, unit_cost, status, deleted_at) VALUES ('" +
                 id + "', '" + tenant + "', '" + product + "', 'loc-shelf', " + std::to_string(qty) + ", " +
                 std::to_string(qty) + ", 100, '" + status + "', " + (deleted ? "'2024-01-01T00:00:00.000Z'" : "NULL") +
                 ")");
  }

  TestApp app;
  std::string tenant;
};

// Keeps the order of the reply, so comparing the result with a fixed vector checks the sorting as
// well as the contents.
std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p["trade_name"].get<std::string>());
  return out;
}

TEST_F(Products, ListsSeededProductsInNameOrderWithEveryKey) {
  auto r = app.invoke("get_products", Json{{"tenantId", tenant}});
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(names(r.value), (std::vector<std::string>{"Amoxicillin 500mg", "Ibuprofen 400mg", "Omeprazole 20mg",
                                                      "Paracetamol Extra", "Vitamin C 1000mg"}));
  // The size check below must stop the test on failure: p is const, and reading a missing key of a
  // const object is not allowed in the JSON library.
  const Json& p = r.value[0];
  ASSERT_EQ(p.size(), 27u);
  std::vector<std::string> keys;
  for (auto& [k, v] : p.items()) keys.push_back(k);
  // These two positions pin the order of the keys too: of 27 keys, total_stock sits third from the
  // end and updated_at last.
  EXPECT_EQ(keys[24], "total_stock");
  EXPECT_EQ(keys.back(), "updated_at");
  EXPECT_TRUE(p["sub_unit_id"].is_null());
  EXPECT_TRUE(p["sub_unit_ratio"].is_null());
  EXPECT_EQ(p["enable_sub_units"], false);
  EXPECT_EQ(p["total_stock"], 0);
}

TEST_F(Products, SearchAndFilters) {
  // One inactive row separates the filters: a search without isActive still finds 5, isActive true
  // finds 4, and painkillers with isActive false finds 1 of the 2 in that category.
  exec_sql(app.db(), "UPDATE products SET is_active = 0 WHERE id = 'prod-5'");
  // The arguments leave out tenantId, which the loop adds to its own copy because the cases are
  // const; count is the number of rows expected back.
  struct Case {
    Json args;
    std::size_t count;
  } cases[] = {
      {{{"search", "AMOX"}}, 1},  // ASCII case is ignored
      {{{"search", "_"}}, 5},     // a wildcard, not a literal
      {{{"search", ""}}, 5},      // the clause is still added and matches everything
      {{{"search", "%"}}, 5},
      {{{"search", " Extra"}}, 1},         // untrimmed
      {{{"search", "باراسيتامول"}}, 1},    // trade_name_ar
      {{{"search", "6281001210037"}}, 1},  // barcode
      {{{"category", "painkillers"}}, 2},
      {{{"category", "Painkillers"}}, 0},  // exact
      {{{"category", "painkillers"}, {"isActive", false}}, 1},
      {{{"isActive", true}}, 4},
      {{{"search", "x'); DROP TABLE products; --"}}, 0},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["tenantId"] = tenant;
    auto r = app.invoke("get_products", args);
    ASSERT_TRUE(r.ok) << args.dump() << r.error_text();
    EXPECT_EQ(r.value.size(), c.count) << args.dump();
  }
}

TEST_F(Products, StockCountsOnlyLiveActiveBatchesAndStrictRowsAreDropped) {
  // The three batches hold 22 units together, but only b1 counts: b2 has the wrong status and b3
  // is deleted although its status is active. Hence 10.
  add_batch("b1", "prod-1", 10, "active");
  add_batch("b2", "prod-1", 5, "expired");
  add_batch("b3", "prod-1", 7, "active", true);
  auto r = app.invoke("get_product", Json{{"tenantId", tenant}, {"productId", "prod-1"}});
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["total_stock"], 10);

  // A value of the wrong storage type (only possible through outside edits) drops the row.
  exec_sql(app.db(), "UPDATE products SET min_sale_price = 1.5 WHERE id = 'prod-2'");
  // One bad row does not spoil the list, which still returns the other four, while asking for that
  // product alone answers as if it did not exist.
  auto list = app.invoke("get_products", Json{{"tenantId", tenant}});
  EXPECT_EQ(list.value.size(), 4u);
  EXPECT_EQ(app.invoke("get_product", Json{{"tenantId", tenant}, {"productId", "prod-2"}}).error_text(),
            "المنتج غير موجود");
}

TEST_F(Products, GetProductRefusesOtherTenantsAndDeletedRows) {
  exec_sql(app.db(), "UPDATE products SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = 'prod-3'");
  // A deleted product, a live product asked for under another tenant and an unknown id must all
  // give the same text, so the caller cannot tell which of the three it hit.
  for (const auto& [t, id] : std::vector<std::pair<std::string, std::string>>{
           {tenant, "prod-3"}, {"other-tenant", "prod-1"}, {tenant, "nope"}}) {
    // This read answers a foreign tenantId with "not found", unlike toggle_product_active, which
    // reports a tenant mismatch (see ChangesUseTheSessionAndRefuseOtherTenants).
    auto r = app.invoke("get_product", Json{{"tenantId", t}, {"productId", id}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_text(), "المنتج غير موجود") << id;
  }
}

TEST_F(Products, CategoriesAreDistinctAndSorted) {
  // Five products give four categories, because two of them are painkillers.
  auto r = app.invoke("get_product_categories", Json{{"tenantId", tenant}});
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value, Json::parse(R"(["antibiotics","painkillers","stomach","vitamins"])"));
}

TEST_F(Products, CreateResolvesUnitsAndQueuesOneEvent) {
  // unit is the name expected in the stored row. unit_id is a Json, not a string, so that the
  // free-text case can expect null.
  struct Case {
    Json extra;
    std::string unit;
    Json unit_id;
  } cases[] = {
      {{{"unit_id", "unit-box"}, {"unit", "zzz"}}, "Box", "unit-box"},        // the id wins, its name is stored
      {{{"unit_id", nullptr}, {"unit", "  Strip "}}, "Strip", "unit-strip"},  // trimmed, id found by name
      {{{"unit_id", nullptr}, {"unit", "sachet"}}, "sachet", nullptr},        // free text
  };
  for (const auto& c : cases) {
    // The three products share one trade name and all succeed, so names need not be unique;
    // barcodes must be, as CreateRefusals shows.
    auto r = create(product_data(c.extra));
    ASSERT_TRUE(r.ok) << r.error_text();
    EXPECT_EQ(r.value["unit"], c.unit);
    EXPECT_EQ(r.value["unit_id"], c.unit_id);
    EXPECT_EQ(r.value["tenant_id"], tenant);
    EXPECT_EQ(r.value["is_active"], true);
  }
  // Exactly one event per successful create.
  EXPECT_EQ(outbox("product_created"), 3);
}

TEST_F(Products, CreateRefusals) {
  // Switched off so that a case below can show an inactive unit being refused with the same text
  // as an unknown one.
  exec_sql(app.db(), "UPDATE unit_measures SET is_active = 0 WHERE id = 'unit-piece'");
  // Each case spoils the valid payload in one place. Blank names include the non-breaking space. A
  // unit_id that is sent but unknown is not rescued by a valid unit name, and "" counts as sent;
  // only null falls back to the name. With sub-units on, both the sub-unit and a ratio other than
  // 0 are required.
  struct Case {
    Json extra;
    std::string error;
  } cases[] = {
      {{{"trade_name", " \t\u00a0"}}, "اسم الدواء مطلوب"},
      {{{"barcode", "6281001210013"}}, "الباركود مستخدم مسبقاً"},
      {{{"unit_id", "nope"}, {"unit", "Box"}}, "وحدة البيع غير موجودة"},
      {{{"unit_id", "unit-piece"}}, "وحدة البيع غير موجودة"},  // inactive
      {{{"unit_id", ""}}, "وحدة البيع غير موجودة"},
      {{{"unit_id", nullptr}}, "وحدة البيع مطلوبة"},
      {{{"unit_id", nullptr}, {"unit", "  "}}, "وحدة البيع مطلوبة"},
      {{{"enable_sub_units", true}, {"sub_unit_id", "unit-strip"}, {"sub_unit_ratio", 0}},
       "عند تفعيل الوحدات الفرعية يجب تحديد الوحدة الفرعية والنسبة"},
      {{{"enable_sub_units", true}, {"sub_unit_ratio", 10}},
       "عند تفعيل الوحدات الفرعية يجب تحديد الوحدة الفرعية والنسبة"},
  };
  for (const auto& c : cases) {
    auto r = create(product_data(c.extra));
    EXPECT_FALSE(r.ok) << c.extra.dump();
    EXPECT_EQ(r.error_text(), c.error) << c.extra.dump();
  }
  // Whole numbers are strict integers.
  for (const Json& bad : {Json(12.5), Json(5.0), Json::parse("1e3"), Json("500")}) {
    // The type decides, not the value: 5.0 and 1e3 are whole but parse as floating point, and
    // "500" is a string. The text names the `data` argument, so the refusal comes from reading the
    // arguments and not from the price rules.
    auto r = create(product_data({{"sale_price", bad}}));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error_text().starts_with("invalid args `data` for command `create_product`")) << r.error_text();
  }
  // Both sub-unit fields are filled in, so the rule tested above passes and the unknown unit only
  // shows up when the add itself fails. That text carries a general prefix, and only the prefix is
  // checked.
  auto fk = create(product_data({{"enable_sub_units", true}, {"sub_unit_id", "nope"}, {"sub_unit_ratio", 10}}));
  EXPECT_TRUE(fk.error_text().starts_with("فشل في إضافة المنتج: ")) << fk.error_text();
  // After every refusal above, the table still holds just the five seeded rows and no event was
  // queued.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM products"), 5);
  EXPECT_EQ(outbox("product_created"), 0);
}

TEST_F(Products, CreateStoresAsSentAndAcceptsTheArrayForm) {
  // A negative price is refused now (see the price table); a free product is stored as sent.
  auto r = create(product_data({{"trade_name", " Spaced "},
                                {"barcode", ""},
                                {"notes", ""},
                                {"sale_price", 0},
                                {"min_sale_price", 0},
                                {"enable_sub_units", false},
                                {"sub_unit_id", "unit-strip"},
                                {"sub_unit_ratio", 4}}));
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["trade_name"], " Spaced ");
  EXPECT_EQ(r.value["barcode"], "");
  EXPECT_EQ(r.value["notes"], "");
  EXPECT_EQ(r.value["sale_price"], 0);
  // The exception to storing as sent: with enable_sub_units false, the sub-unit in the request is
  // dropped.
  EXPECT_TRUE(r.value["sub_unit_id"].is_null());
  // An empty barcode is never tested, so a second product may have it too.
  EXPECT_TRUE(create(product_data({{"barcode", ""}})).ok);

  // The same data by position instead of by key. Index 0 is the trade name, 7 the unit id, 8 to 10
  // the sub-unit switch, unit and ratio, and index 19 the prescription flag, so reordering the
  // fields of the struct breaks callers that use this form.
  Json array =
      Json::array({"Arr", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "unit-bottle", true,    "unit-piece",
                   12,    100,     90,      1,       nullptr, nullptr, nullptr, nullptr,       nullptr, true});
  auto a = create(array);
  ASSERT_TRUE(a.ok) << a.error_text();
  EXPECT_EQ(a.value["unit"], "Bottle");
  EXPECT_EQ(a.value["sub_unit_ratio"], 12);
  EXPECT_EQ(a.value["is_prescription"], true);
  // Nineteen elements are refused outright; the missing last field does not get a default.
  array.erase(array.size() - 1);
  auto short_form = create(array);
  EXPECT_NE(short_form.error_text().find("struct ProductData with 20 elements"), std::string::npos)
      << short_form.error_text();
}

// The till sells at these prices: both writers refuse what the import refuses, with its texts, and
// every amount above the stored-amount ceiling; a refusal writes nothing.
TEST_F(Products, PriceRulesOfCreateAndUpdate) {
  // Both ends of the 64-bit range are tried because arithmetic on them before a check could
  // overflow. kCeiling is the largest amount that may be stored: it passes itself, and kCeiling +
  // 1 does not.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kCeiling = 10'000'000'000'000;
  const std::string bad_sale = "سعر البيع غير صالح";
  const std::string bad_min = "أقل سعر بيع غير صالح";
  const std::string min_above = "أقل سعر بيع لا يمكن أن يتجاوز سعر البيع";
  const std::string bad_stock = "الحد الأدنى للمخزون غير صالح";
  const std::string too_large = "المبلغ كبير جداً";
  // Prices are laid over the defaults of 500, 400 and 3, so a lone minimum of 501 exceeds the
  // price by one and 500 just equals it. The order of the checks shows where several rules are
  // broken: three negatives report the sale price, and a minimum over both ceiling and price
  // reports the ceiling. The ceiling covers money only, since min_stock_level may be kMax.
  struct Case {
    Json prices;
    std::string error;  // "" when stored
  } cases[] = {
      {{{"sale_price", -500}}, bad_sale},
      {{{"sale_price", kMin}, {"min_sale_price", kMin}}, bad_sale},
      {{{"sale_price", kMax}}, too_large},
      {{{"sale_price", kCeiling + 1}}, too_large},
      {{{"sale_price", kCeiling}, {"min_sale_price", kCeiling + 1}}, too_large},  // the ceiling before the order
      {{{"min_sale_price", -1}}, bad_min},
      {{{"min_sale_price", kMin}}, bad_min},
      {{{"min_sale_price", 501}}, min_above},
      {{{"sale_price", 0}, {"min_sale_price", 1}}, min_above},
      {{{"min_stock_level", -1}}, bad_stock},
      {{{"min_stock_level", kMin}}, bad_stock},
      {{{"sale_price", -1}, {"min_sale_price", -1}, {"min_stock_level", -1}}, bad_sale},  // the first rule answers
      {{{"sale_price", kCeiling}, {"min_sale_price", kCeiling}, {"min_stock_level", kMax}}, ""},
      {{{"min_sale_price", 500}}, ""},  // the minimum may equal the price
      {{{"sale_price", 0}, {"min_sale_price", 0}, {"min_stock_level", 0}}, ""},
  };
  // Joins the three figures and updated_at into one text, so a single comparison also notices a
  // write that only touched the timestamp.
  const auto stored = [&](const std::string& id) {
    return query_text(app.db(),
                      "SELECT sale_price || '|' || min_sale_price || '|' || min_stock_level || '|' || "
                      "updated_at FROM products WHERE id = '" +
                          id + "'");
  };
  // A fixed past time makes any later write visible; with a fresh timestamp, an update in the same
  // instant could leave an equal value.
  exec_sql(app.db(), "UPDATE products SET updated_at = '2024-01-01T00:00:00.000Z' WHERE id = 'prod-1'");
  for (const auto& c : cases) {
    const Json data = product_data(c.prices);
    // The baseline is taken anew for each case, because the accepted cases add rows and events of
    // their own.
    const std::int64_t products = query_i64(app.db(), "SELECT COUNT(*) FROM products");
    const std::int64_t events = outbox("product_created") + outbox("product_updated");
    const std::string before = stored("prod-1");
    // One payload goes to both commands, which proves that create and update apply the same rules
    // with the same texts.
    auto made = create(data);
    auto changed = app.invoke("update_product", Json{{"tenantId", tenant}, {"productId", "prod-1"}, {"data", data}});
    if (c.error.empty()) {
      ASSERT_TRUE(made.ok) << c.prices.dump() << made.error_text();
      ASSERT_TRUE(changed.ok) << c.prices.dump() << changed.error_text();
      // Both replies must give back the figures that were sent. data is const, so each key has to
      // exist, which product_data guarantees.
      for (const Json* r : {&made.value, &changed.value})
        for (const char* key : {"sale_price", "min_sale_price", "min_stock_level"})
          EXPECT_EQ((*r)[key], data[key]) << c.prices.dump() << key;
      // The accepted update moved updated_at, so it is put back to the fixed time before the next
      // case.
      exec_sql(app.db(), "UPDATE products SET updated_at = '2024-01-01T00:00:00.000Z' WHERE id = 'prod-1'");
      continue;
    }
    EXPECT_EQ(made.error_text(), c.error) << "create " << c.prices.dump();
    EXPECT_EQ(changed.error_text(), c.error) << "update " << c.prices.dump();
    EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM products"), products) << c.prices.dump();
    EXPECT_EQ(stored("prod-1"), before) << c.prices.dump();
    EXPECT_EQ(outbox("product_created") + outbox("product_updated"), events) << c.prices.dump();
  }
}

TEST_F(Products, UpdateReplacesEveryFieldAndKeepsItsOwnBarcode) {
  // Starts with notes, a barcode and sub-units filled in, so that the update below has something
  // to clear.
  auto made = create(product_data({{"barcode", "111"},
                                   {"notes", "keep?"},
                                   {"enable_sub_units", true},
                                   {"sub_unit_id", "unit-strip"},
                                   {"sub_unit_ratio", 10}}));
  ASSERT_TRUE(made.ok) << made.error_text();
  const std::string id = made.value["id"];
  auto upd = [&](Json data) {
    return app.invoke("update_product", Json{{"tenantId", tenant}, {"productId", id}, {"data", data}});
  };
  // Update replaces the whole product and does not patch it: notes and the sub-unit fields are
  // absent here, so they end up null or false. Sending the product's own barcode is no clash,
  // since the duplicate check leaves out the row being updated.
  auto r = upd(product_data({{"barcode", "111"}, {"sale_price", 650}}));
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["sale_price"], 650);
  EXPECT_TRUE(r.value["notes"].is_null());
  EXPECT_EQ(r.value["enable_sub_units"], false);
  EXPECT_TRUE(r.value["sub_unit_ratio"].is_null());
  EXPECT_EQ(r.value["created_at"], made.value["created_at"]);

  // This barcode belongs to a seeded product. The refusal queues nothing, so the single event
  // counted next is the one from the successful update.
  EXPECT_EQ(upd(product_data({{"barcode", "6281001210013"}})).error_text(), "الباركود مستخدم مسبقاً");
  EXPECT_EQ(outbox("product_updated"), 1);
}

TEST_F(Products, UpdateOrToggleOfAMissingProductQueuesNothing) {
  exec_sql(app.db(), "UPDATE products SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = 'prod-4'");
  for (const std::string id : {"nope", "prod-4"}) {
    // The payload is valid, so the refusal can only come from the lookup, which treats a deleted
    // product like an unknown id.
    auto u = app.invoke("update_product", Json{{"tenantId", tenant}, {"productId", id}, {"data", product_data()}});
    EXPECT_EQ(u.error_text(), "المنتج غير موجود");
    auto t = app.invoke("toggle_product_active", Json{{"tenantId", tenant}, {"productId", id}});
    EXPECT_EQ(t.error_text(), "المنتج غير موجود");
  }
  EXPECT_EQ(outbox("product_updated") + outbox("product_toggled"), 0);
}

TEST_F(Products, ToggleTwiceRestoresTheFlag) {
  // The command takes no target value; it flips what is stored, so sending the same arguments
  // twice brings the flag back. Each flip queues its own event.
  Json args{{"tenantId", tenant}, {"productId", "prod-1"}};
  EXPECT_EQ(app.invoke("toggle_product_active", args).value["is_active"], false);
  EXPECT_EQ(app.invoke("toggle_product_active", args).value["is_active"], true);
  EXPECT_EQ(outbox("product_toggled"), 2);
}

TEST_F(Products, ChangesUseTheSessionAndRefuseOtherTenants) {
  // Must run before sign_out, as the mismatch is between the argument and the tenant of a live
  // session.
  auto wrong = app.invoke("toggle_product_active", Json{{"tenantId", "other"}, {"productId", "prod-1"}});
  EXPECT_EQ(wrong.error_text(), "هوية المستأجر غير متطابقة");
  app.sign_out();
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"create_product", {{"data", product_data()}}},
      {"update_product", {{"productId", "prod-1"}, {"data", product_data()}}},
      {"toggle_product_active", {{"productId", "prod-1"}}},
      {"add_product_substitute", {{"productId", "prod-1"}, {"substituteId", "prod-2"}}},
      {"remove_product_substitute", {{"productId", "prod-1"}, {"substituteId", "prod-2"}}},
  };
  // tenant was saved in SetUp and is still the right one, so the missing session is the only
  // reason left to refuse.
  for (const auto& c : cases) {
    Json args = c.args;
    args["tenantId"] = tenant;
    EXPECT_EQ(app.invoke(c.command, args).error_text(), "يجب تسجيل الدخول أولاً") << c.command;
  }
  // Neither toggle above took effect, as all five products are still active.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM products WHERE is_active = 1"), 5);
}

// Each guarded catalogue change and the right it needs: a cashier holds none of them.
TEST_F(Products, PermissionMatrix) {
  // The new user copies tenant, branch and password hash from the admin row, so the role is the
  // difference that matters to the checks below.
  exec_sql(app.db(),
           "INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name) "
           "SELECT 'user-cashier', tenant_id, branch_id, 'role-cashier', 'cashier', password_hash, "
           "'Cashier' FROM users WHERE id = 'user-admin'");
  // Moves the session from the user of SetUp to the cashier.
  app.sign_in("user-cashier");
  const Json unit{{"name", "Sachet"}};
  const Json method{{"name", "Card"}, {"method_type", "cash"}};
  // key is the right that the refusal must name. It does not always follow the command's name:
  // importing needs products.create, and unit measures are created under products.edit but deleted
  // under products.delete.
  struct Case {
    const char* command;
    Json args;
    const char* key;
  } cases[] = {
      {"create_product", {{"data", product_data()}}, "products.create"},
      {"import_products",
       {{"data", {{"rows", Json::array({{{"trade_name", "X"}, {"sale_price", 1}}})}, {"update_existing", false}}}},
       "products.create"},
      {"update_product", {{"productId", "prod-1"}, {"data", product_data()}}, "products.edit"},
      {"toggle_product_active", {{"productId", "prod-1"}}, "products.edit"},
      {"save_product_image", {{"productId", "prod-1"}, {"base64Data", "AAAA"}}, "products.edit"},
      {"delete_product_image", {{"productId", "prod-1"}}, "products.edit"},
      {"add_product_substitute", {{"productId", "prod-1"}, {"substituteId", "prod-2"}}, "products.edit"},
      {"remove_product_substitute", {{"productId", "prod-1"}, {"substituteId", "prod-2"}}, "products.edit"},
      {"create_unit_measure", {{"data", unit}}, "products.edit"},
      {"update_unit_measure", {{"unitId", "unit-box"}, {"data", unit}}, "products.edit"},
      {"delete_unit_measure", {{"unitId", "unit-piece"}}, "products.delete"},
      {"create_payment_method", {{"data", method}}, "settings"},
      {"update_payment_method", {{"paymentMethodId", "pm-cash"}, {"data", method}}, "settings"},
      {"delete_payment_method", {{"paymentMethodId", "pm-fawry"}}, "settings"},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["tenantId"] = tenant;
    // The whole text is compared, so a command that checks the wrong right fails here even though
    // it still refuses.
    EXPECT_EQ(app.invoke(c.command, args).error_text(), std::string{"ليس لديك صلاحية: "} + c.key) << c.command;
  }
}

// ---- substitutes ----------------------------------------------------------------------------------

TEST_F(Products, SubstituteLinksReadBothWays) {
  auto add = [&](const std::string& a, const std::string& b, Json notes = nullptr) {
    return app.invoke("add_product_substitute",
                      Json{{"tenantId", tenant}, {"productId", a}, {"substituteId", b}, {"notes", notes}});
  };
  auto list = [&](const std::string& id) {
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    auto r = app.invoke("get_product_substitutes", Json{{"tenantId", tenant}, {"productId", id}});
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value;
  };
  EXPECT_EQ(add("prod-1", "prod-1").error_text(), "لا يمكن إضافة المنتج كبديل لنفسه");
  ASSERT_TRUE(add("prod-1", "prod-2", "first").ok);
  ASSERT_TRUE(add("prod-1", "prod-2", "second").ok);  // ignored: the first notes stay
  // Unlike get_product, the substitute list adds up both statuses: 4 active plus 6 expired gives
  // 10.
  add_batch("b1", "prod-2", 4, "active");
  add_batch("b2", "prod-2", 6, "expired");

  const Json a = list("prod-1");
  const Json b = list("prod-2");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // There is one stored link, seen from both ends: the id is the same and substitute_id names the
  // other product each time.
  EXPECT_EQ(a[0]["id"], b[0]["id"]);
  EXPECT_EQ(a[0]["substitute_id"], "prod-2");
  EXPECT_EQ(b[0]["substitute_id"], "prod-1");
  EXPECT_EQ(a[0]["notes"], "first");
  EXPECT_EQ(a[0]["total_stock"], 10);  // every live batch, whatever its status
  EXPECT_EQ(a[0].size(), 8u);

  // The reverse direction is not a duplicate but a second row, so each product now lists the other
  // twice.
  ASSERT_TRUE(add("prod-2", "prod-1").ok);
  EXPECT_EQ(list("prod-1").size(), 2u);
  // Removal ignores direction: one call with prod-2 first clears both rows, and they are really
  // deleted, not just marked.
  auto removed = app.invoke("remove_product_substitute",
                            Json{{"tenantId", tenant}, {"productId", "prod-2"}, {"substituteId", "prod-1"}});
  ASSERT_TRUE(removed.ok);
  EXPECT_TRUE(removed.value.is_null());
  EXPECT_EQ(list("prod-1").size(), 0u);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM product_substitutes"), 0);
}

TEST_F(Products, SubstitutesNeedLiveProductsOfTheTenant) {
  exec_sql(app.db(), "INSERT INTO tenants (id, tenant_id, name) VALUES ('t2', 't2', 'Other')");
  exec_sql(app.db(), "INSERT INTO products (id, tenant_id, trade_name) VALUES ('foreign', 't2', 'Foreign')");
  exec_sql(app.db(), "UPDATE products SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = 'prod-5'");
  // Three ways to fail the same check: another tenant's product, an id that does not exist and a
  // deleted product. prod-1 is valid throughout, so it is the substitute side that is tested.
  for (const std::string other : {"foreign", "missing", "prod-5"}) {
    auto r = app.invoke("add_product_substitute",
                        Json{{"tenantId", tenant}, {"productId", "prod-1"}, {"substituteId", other}});
    EXPECT_EQ(r.error_text(), "المنتج غير موجود") << other;
  }
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM product_substitutes"), 0);
}

}  // namespace
}  // namespace vz::test
