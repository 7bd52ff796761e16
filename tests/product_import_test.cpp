// The bulk product import: one transaction, matched by barcode, one audit row when a user is named.
#include <gtest/gtest.h>

#include "test_app.h"

namespace vz::test {
namespace {

// Sends rows to the import command and compares its counts with what the products and audit tables
// hold afterwards. The seed data has 5 products, so a total of 5 after a refused import shows that
// the good row ahead of the bad one was undone too. A bad row comes back as an error reply for the
// whole call, not as a number in the errors count. Rows can be objects or arrays holding every
// field in order.
class ProductImport : public ::testing::Test {
 protected:
  void SetUp() override {
    app.sign_in();
    tenant = app.tenant_id();
  }
  // With the default null user no audit row is expected; tests that look for one, or for its
  // absence after a rollback, pass a user.
  Reply import(Json rows, bool update_existing = true, Json user = nullptr) {
    return app.invoke(
        "import_products",
        Json{{"tenantId", tenant},
             {"data", {{"rows", std::move(rows)}, {"update_existing", update_existing}, {"user_id", user}}}});
  }
  // The default condition "1" is true for every row, so soft-deleted products are counted as well.
  std::int64_t count(const std::string& where = "1") {
    return query_i64(app.db(), "SELECT COUNT(*) FROM products WHERE " + where);
  }

  TestApp app;
  std::string tenant;
};

Json row(const std::string& name, std::int64_t price, Json barcode = nullptr) {
  return Json{{"trade_name", name}, {"sale_price", price}, {"barcode", barcode}};
}

// The errors count is fixed at 0 because a bad row fails the import instead of being counted.
Json result(int imported, int updated, int skipped) {
  return Json{{"imported", imported}, {"updated", updated}, {"skipped", skipped}, {"errors", 0}};
}

TEST_F(ProductImport, RowCountLimits) {
  EXPECT_EQ(import(Json::array()).error_text(), "لا توجد صفوف صالحة للاستيراد");
  Json many = Json::array();
  // One row more than allowed, each in the 17-element array form. Dropping the last one then tests
  // the limit itself, and without barcodes all 50000 are new.
  for (int i = 0; i < 50001; ++i)
    many.push_back(Json::array({"P", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
  EXPECT_EQ(import(many).error_text(), "الحد الأقصى للاستيراد هو 50000 صف");
  many.erase(many.size() - 1);
  auto ok = import(many, false);
  ASSERT_TRUE(ok.ok) << ok.error_text();
  EXPECT_EQ(ok.value, result(50000, 0, 0));
}

TEST_F(ProductImport, MatchesByTrimmedBarcodeInsideTheTransaction) {
  struct Case {
    bool update_existing;
    Json expect;
    // Both rows trim to barcode 999, so the second finds the one that the same import has just
    // inserted. With updating on it overwrites it and the name ends as "Second"; with updating off
    // it is skipped and "First" stays, itself trimmed.
    std::int64_t with_barcode;
  } cases[] = {{true, result(1, 1, 0), 1}, {false, result(1, 0, 1), 1}};
  for (const auto& c : cases) {
    // Removes the row of the previous case, or the first row would match it instead of being
    // inserted.
    exec_sql(app.db(), "DELETE FROM products WHERE barcode = '999'");
    auto r = import(Json::array({row(" First ", 100, " 999 "), row("Second", 200, "999")}), c.update_existing);
    ASSERT_TRUE(r.ok) << r.error_text();
    EXPECT_EQ(r.value, c.expect);
    EXPECT_EQ(count("barcode = '999'"), c.with_barcode);
    EXPECT_EQ(query_text(app.db(), "SELECT trade_name FROM products WHERE barcode = '999'"),
              c.update_existing ? "Second" : "First");
  }
  // Without a barcode every row is new; a soft-deleted match does not count.
  exec_sql(app.db(), "UPDATE products SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE barcode = '999'");
  // All three are new: no barcode, a blank one that counts as none, and one whose only match is
  // deleted.
  auto r = import(Json::array({row("NoCode", 1), row("Blank", 1, "   "), row("Again", 1, "999")}));
  EXPECT_EQ(r.value, result(3, 0, 0));
}

TEST_F(ProductImport, FailingRowRollsEverythingBack) {
  // The first name is a space and a no-break space, so trimming has to cover more than ASCII
  // blanks for it to count as empty.
  struct Case {
    Json bad;
    std::string error;
  } cases[] = {
      {row(" \u00a0", 100), "اسم المنتج مطلوب"},
      {row("Neg", -1), "سعر البيع غير صالح"},
  };
  for (const auto& c : cases) {
    auto r = import(Json::array({row("Kept?", 100, "555"), c.bad}), true, "user-admin");
    EXPECT_EQ(r.error_text(), c.error);
  }
  // "Kept?" came first and was valid, yet it is not there; nor is an audit row, although a user
  // was named.
  EXPECT_EQ(count(), 5);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM audit_log WHERE action = 'import'"), 0);
  // An empty tenant id means the session's tenant.
  auto own = app.invoke("import_products",
                        Json{{"tenantId", ""}, {"data", {{"rows", {row("X", 1)}}, {"update_existing", true}}}});
  ASSERT_TRUE(own.ok) << own.error_text();
  EXPECT_EQ(count("trade_name = 'X' AND tenant_id = '" + tenant + "'"), 1);
}

// The import shares the product writers' price rule: amounts up to the stored-amount ceiling, a
// minimum not above the price; one refused row leaves the whole import unwritten.
TEST_F(ProductImport, PriceRuleAndCeiling) {
  constexpr std::int64_t kCeiling = 10'000'000'000'000;
  // Starts from a valid row priced at the ceiling, so each case breaks the rule only through the
  // fields it replaces.
  const auto priced = [](Json extra) {
    Json r = row("Priced", kCeiling);
    for (auto& [k, v] : extra.items()) r[k] = v;
    return r;
  };
  // A minimum of the ceiling plus one is also above the price, but the message is about size, so
  // that check comes first. In the last case 101 against a price of 100 is refused, while the
  // import below accepts a minimum equal to the price.
  struct Case {
    Json bad;
    std::string error;
  } cases[] = {
      {priced({{"sale_price", kCeiling + 1}}), "المبلغ كبير جداً"},
      {priced({{"min_sale_price", kCeiling + 1}}), "المبلغ كبير جداً"},
      {priced({{"last_purchase_price", kCeiling + 1}}), "المبلغ كبير جداً"},
      {priced({{"sale_price", 100}, {"min_sale_price", 101}}), "أقل سعر بيع لا يمكن أن يتجاوز سعر البيع"},
  };
  for (const auto& c : cases) {
    auto r = import(Json::array({row("Kept?", 100, "555"), c.bad}), true, "user-admin");
    EXPECT_EQ(r.error_text(), c.error) << c.bad.dump();
  }
  EXPECT_EQ(count(), 5);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM audit_log WHERE action = 'import'"), 0);

  // At the ceiling every amount is stored; negative secondary amounts are still stored as 0.
  auto ok = import(Json::array(
      {priced({{"min_sale_price", kCeiling}, {"last_purchase_price", kCeiling}}), priced({{"trade_name", "Clamped"},
                                                                                          {"min_sale_price", -5},
                                                                                          {"last_purchase_price", -5},
                                                                                          {"min_stock_level", -5}})}));
  ASSERT_TRUE(ok.ok) << ok.error_text();
  EXPECT_EQ(ok.value, result(2, 0, 0));
  EXPECT_EQ(query_text(app.db(),
                       "SELECT group_concat(trade_name || '|' || sale_price || '|' || min_sale_price || '|' "
                       "|| last_purchase_price || '|' || min_stock_level, ';') FROM (SELECT * FROM products "
                       "WHERE trade_name IN ('Priced', 'Clamped') ORDER BY trade_name)"),
            "Clamped|10000000000000|0|0|0;Priced|10000000000000|10000000000000|10000000000000|0");
}

TEST_F(ProductImport, UpdateOverwritesEveryColumnAndResolvesTheUnit) {
  // Gives two columns that the import does not carry values of their own, to show that an update
  // leaves them alone.
  exec_sql(app.db(), "UPDATE products SET is_active = 0, image_path = '/x.jpg' WHERE id = 'prod-1'");
  // A known unit name gets its id, an unknown one keeps its text with no id, and a missing one is
  // stored as "box", also with no id.
  struct Case {
    Json unit;
    std::string stored;
    std::string unit_id;  // "" for NULL
  } cases[] = {{"Box", "Box", "unit-box"}, {"zzz", "zzz", ""}, {nullptr, "box", ""}};
  for (const auto& c : cases) {
    Json r = row("Paracetamol", 900, "6281001210013");
    r["unit"] = c.unit;
    r["min_sale_price"] = -5;
    auto reply = import(Json::array({r}));
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value, result(0, 1, 0));
    // In SQL, joining NULL to a text gives NULL, so columns that may be empty go through COALESCE
    // or they would wipe out the whole string. The Arabic name and the stock level were not in the
    // row and are overwritten with NULL and 0.
    EXPECT_EQ(query_text(app.db(),
                         "SELECT unit || '|' || COALESCE(unit_id, '') || '|' || min_sale_price || '|' || "
                         "COALESCE(trade_name_ar, 'NULL') || '|' || min_stock_level || '|' || is_active || "
                         "'|' || image_path FROM products WHERE id = 'prod-1'"),
              c.stored + "|" + c.unit_id + "|0|NULL|0|0|/x.jpg");
  }
}

TEST_F(ProductImport, AuditRowIsExactAndOnlyForANamedUser) {
  auto r = import(Json::array({row("New", 1, "777"), row("Upd", 1, "6281001210020")}), false, "  user-admin ");
  ASSERT_TRUE(r.ok) << r.error_text();
  // Compared as text to fix the key order of the reply. The audit row holds the same counts with
  // the keys in alphabetical order, and the user id without the blanks it was sent with.
  EXPECT_EQ(r.value.dump(), R"({"imported":1,"updated":0,"skipped":1,"errors":0})");
  EXPECT_EQ(query_text(app.db(),
                       "SELECT user_id || '|' || action || '|' || entity_type || '|' || entity_id || '|' || "
                       "changes_json FROM audit_log WHERE action = 'import'"),
            R"(user-admin|import|products|bulk|{"errors":0,"imported":1,"skipped":1,"updated":0})");
  // A null user and a blank one both import without an audit row, so the count stays at the one
  // written above.
  for (const Json& user : {Json(nullptr), Json("   ")}) ASSERT_TRUE(import(Json::array({row("N", 1)}), true, user).ok);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM audit_log WHERE action = 'import'"), 1);
  // Another user than the signed-in one is refused and nothing is written.
  EXPECT_EQ(import(Json::array({row("N", 1)}), true, "user-other").error_text(), "هوية المستخدم غير متطابقة");
  app.sign_out();
  EXPECT_EQ(import(Json::array({row("N", 1)})).error_text(), "يجب تسجيل الدخول أولاً");
  // 5 seeded, plus "New" and the two rows imported without a user; the skipped row and both
  // refused calls add none.
  EXPECT_EQ(count(), 8);
}

TEST_F(ProductImport, RecordFormsAndTypes) {
  // Objects may leave out user_id, but the array form must have all its elements: 3 for the data
  // and 17 for a row. Only a fragment is compared, as the message may hold more around it.
  struct Case {
    Json data;
    std::string fragment;
  } cases[] = {
      {{{"rows", Json::array({row("A", 1)})}}, "missing field `update_existing`"},
      {{{"rows", Json::array({{{"trade_name", "A"}, {"sale_price", 1.5}}})}, {"update_existing", true}},
       "expected i64"},
      {Json::array({Json::array(), true}), "struct ProductImportData with 3 elements"},
      {{{"rows", Json::array({Json::array({"A", 1})})}, {"update_existing", true}},
       "struct ProductImportRowData with 17 elements"},
  };
  for (const auto& c : cases) {
    auto r = app.invoke("import_products", Json{{"tenantId", tenant}, {"data", c.data}});
    EXPECT_NE(r.error_text().find(c.fragment), std::string::npos) << r.error_text();
  }
}

}  // namespace
}  // namespace vz::test
