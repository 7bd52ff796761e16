// Units of measure and payment methods.
#include <map>

#include <gtest/gtest.h>

#include "test_app.h"

namespace vz::test {
namespace {

// Sends unit and payment-method commands through `app.invoke` and checks the replies, the list
// order and, in places, the database rows behind them. GoogleTest builds a new fixture object for
// each test and runs `SetUp` first, so a test body starts signed in with `tenant` filled. The
// tests go through `call` and `ids`, and use direct SQL to arrange states or read columns. Many
// expected values depend on the rows `TestApp` starts with: five units and four payment methods.
class Catalog : public ::testing::Test {
 protected:
  void SetUp() override {
    app.sign_in();
    // Kept as a copy, so `call` can still name the tenant after a test has signed out.
    tenant = app.tenant_id();
  }
  // `args` is taken by value, so setting `tenantId` leaves the caller's case table unchanged. It
  // also overwrites a `tenantId` already in `args`; a test for another tenant must use
  // `app.invoke` directly.
  Reply call(const char* command, Json args) {
    args["tenantId"] = tenant;
    return app.invoke(command, args);
  }
  // Keeps the reply's order, so comparing the result with a list also checks sorting. A failed
  // reply is recorded with EXPECT because ASSERT macros return void and can't be used in a
  // function that returns a value.
  std::vector<std::string> ids(const char* command, Json args = Json::object()) {
    auto r = call(command, std::move(args));
    EXPECT_TRUE(r.ok) << r.error_text();
    std::vector<std::string> out;
    for (const auto& e : r.value) out.push_back(e["id"]);
    return out;
  }

  TestApp app;
  std::string tenant;
};

using Ids = std::vector<std::string>;

TEST_F(Catalog, UnitListsInBinaryNameOrder) {
  EXPECT_EQ(ids("get_unit_measures"), (Ids{"unit-ampoule", "unit-bottle", "unit-box", "unit-piece", "unit-strip"}));
  // The name is trimmed of the no-break space as well as the plain one, and an Arabic name of
  // blanks is stored as null.
  auto made =
      call("create_unit_measure", {{"data", {{"name", " sachet\u00a0"}, {"name_ar", "  "}, {"is_active", false}}}});
  ASSERT_TRUE(made.ok) << made.error_text();
  EXPECT_EQ(made.value,
            (Json{{"id", made.value["id"]}, {"name", "sachet"}, {"name_ar", nullptr}, {"is_active", false}}));
  // A null `activeOnly` filters nothing, so the inactive unit just made is listed.
  const Ids all = ids("get_unit_measures", {{"activeOnly", nullptr}});
  EXPECT_EQ(all.back(), made.value["id"]);  // lower case sorts after the capitals
  // Six units now exist; the filter drops the inactive one and leaves five.
  EXPECT_EQ(ids("get_unit_measures", {{"activeOnly", true}}).size(), 5u);
  // Goes round `call`, which would replace the tenant. An unknown tenant gets an empty array.
  EXPECT_EQ(app.invoke("get_unit_measures", Json{{"tenantId", "nobody"}}).value, Json::array());
}

TEST_F(Catalog, UnitRefusals) {
  // " Box " collides after trimming, and a rename is checked against other units just as a create
  // is.
  struct Case {
    const char* command;
    Json args;
    std::string error;  // whole text, or a prefix ending in ": "
  } cases[] = {
      {"create_unit_measure", {{"data", {{"name", " \t\u00a0\u3000"}}}}, "اسم الوحدة مطلوب"},
      {"create_unit_measure", {{"data", {{"name", " Box "}}}}, "الوحدة موجودة مسبقاً: علبة"},
      {"update_unit_measure", {{"unitId", "unit-strip"}, {"data", {{"name", "Box"}}}}, "الوحدة موجودة مسبقاً: علبة"},
      {"delete_unit_measure", {{"unitId", "unit-box"}}, "لا يمكن حذف وحدة مستخدمة في المنتجات"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.args.dump();
    if (c.error.ends_with(": "))
      EXPECT_TRUE(r.error_text().starts_with(c.error)) << r.error_text();
    else
      EXPECT_EQ(r.error_text(), c.error);
  }
  // Five live rows means no refused create added a unit and the refused delete removed none.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM unit_measures WHERE deleted_at IS NULL"), 5);
}

TEST_F(Catalog, UnitUpdateAndDelete) {
  // Made inactive first so the update, which omits `is_active`, can show that the stored value is
  // kept: a reset to true would fail the comparison below.
  exec_sql(app.db(), "UPDATE unit_measures SET is_active = 0 WHERE id = 'unit-piece'");
  ASSERT_TRUE(call("update_unit_measure", {{"unitId", "unit-piece"}, {"data", {{"name", "Tablet "}}}}).ok);
  auto row = call("get_unit_measures", Json::object()).value;
  // Stays null if the unit isn't listed, which makes the comparison fail.
  Json piece;
  for (const auto& u : row)
    if (u["id"] == "unit-piece") piece = u;
  EXPECT_EQ(piece, (Json{{"id", "unit-piece"}, {"name", "Tablet"}, {"name_ar", nullptr}, {"is_active", false}}));

  // A unit used only as an inactive product's sub-unit is still in use.
  exec_sql(app.db(),
           "UPDATE products SET is_active = 0, enable_sub_units = 1, sub_unit_id = 'unit-ampoule', "
           "sub_unit_ratio = 5 WHERE id = 'prod-1'");
  EXPECT_EQ(call("delete_unit_measure", {{"unitId", "unit-ampoule"}}).error_text(),
            "لا يمكن حذف وحدة مستخدمة في المنتجات");

  // Read before the deletes and compared afterwards: deleting keeps the row and leaves
  // `updated_at` as it was.
  const std::string before = query_text(app.db(), "SELECT updated_at FROM unit_measures WHERE id = 'unit-piece'");
  // The repeated id deletes an already deleted unit, and "nope" never existed; both succeed with a
  // null value.
  for (const char* id : {"unit-piece", "unit-piece", "nope"}) {
    auto r = call("delete_unit_measure", {{"unitId", id}});
    ASSERT_TRUE(r.ok) << r.error_text();
    EXPECT_TRUE(r.value.is_null());
  }
  EXPECT_EQ(query_text(app.db(), "SELECT updated_at FROM unit_measures WHERE id = 'unit-piece'"), before);
  // The name is free again.
  EXPECT_TRUE(call("create_unit_measure", {{"data", {{"name", "Tablet"}}}}).ok);
}

TEST_F(Catalog, PaymentMethodOrderAndDefaults) {
  // Takes the existing methods out of the list, so the order below involves just the three new
  // ones.
  exec_sql(app.db(), "UPDATE payment_methods SET deleted_at = '2024-01-01T00:00:00.000Z'");
  const struct {
    const char* name;
    bool is_default;
    int sort;
  } methods[] = {{"A", true, 5}, {"B", false, 0}, {"C", true, 1}};
  std::map<std::string, std::string> id_of;
  for (const auto& m : methods) {
    auto r = call(
        "create_payment_method",
        {{"data", {{"name", m.name}, {"method_type", "cash"}, {"is_default", m.is_default}, {"sort_order", m.sort}}}});
    ASSERT_TRUE(r.ok) << r.error_text();
    id_of[m.name] = r.value["id"];
  }
  // Defaults come first, then lower `sort_order`: C (1), A (5), then B, although B has 0. A second
  // default doesn't unset the first; had creating C cleared A's flag, the order would be C, B, A.
  EXPECT_EQ(ids("get_payment_methods"), (Ids{id_of["C"], id_of["A"], id_of["B"]}));

  // Sends just the two fields, so the other values in the reply are the defaults.
  auto plain = call("create_payment_method", {{"data", {{"name", " Card "}, {"method_type", "bank_transfer"}}}});
  ASSERT_TRUE(plain.ok) << plain.error_text();
  EXPECT_EQ(plain.value, (Json{{"id", plain.value["id"]},
                               {"name", "Card"},
                               {"name_ar", nullptr},
                               {"method_type", "bank_transfer"},
                               {"account_id", nullptr},
                               {"is_default", false},
                               {"is_active", true},
                               {"sort_order", 0}}));
}

TEST_F(Catalog, PaymentMethodRefusals) {
  // The type is matched exactly, with no trimming or case folding, unlike the name, which is
  // trimmed. An empty account id is refused as unknown, not treated as omitted.
  struct Case {
    Json data;
    std::string error;
  } cases[] = {
      {{{"name", "\u00a0\u00a0"}, {"method_type", "Cash"}}, "اسم طريقة الدفع مطلوب"},  // the name comes first
      {{{"name", "X"}, {"method_type", "Cash"}}, "نوع طريقة الدفع غير صالح"},
      {{{"name", "X"}, {"method_type", " cash"}}, "نوع طريقة الدفع غير صالح"},
      {{{"name", "X"}, {"method_type", "cash"}, {"account_id", ""}}, "الحساب غير موجود"},
      {{{"name", "X"}, {"method_type", "cash"}, {"account_id", "nope"}}, "الحساب غير موجود"},
  };
  for (const auto& c : cases) {
    auto r = call("create_payment_method", {{"data", c.data}});
    EXPECT_FALSE(r.ok) << c.data.dump();
    if (c.error.ends_with(": "))
      EXPECT_TRUE(r.error_text().starts_with(c.error)) << r.error_text();
    else
      EXPECT_EQ(r.error_text(), c.error);
  }
  // A fractional `sort_order` is rejected as a malformed argument, with a different kind of
  // message from the refusals above.
  auto frac = call("create_payment_method", {{"data", {{"name", "X"}, {"method_type", "cash"}, {"sort_order", 1.5}}}});
  EXPECT_TRUE(frac.error_text().starts_with("invalid args `data`")) << frac.error_text();
  // Counts deleted rows too, so four means nothing was inserted at all.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM payment_methods"), 4);
}

TEST_F(Catalog, PaymentMethodUpdateAndDelete) {
  auto update = call("update_payment_method", {{"paymentMethodId", "pm-bankak"},
                                               {"data", {{"name", "Bankak"}, {"method_type", "bank_transfer"}}}});
  ASSERT_TRUE(update.ok) << update.error_text();
  EXPECT_TRUE(update.value.is_null());
  // Omitted flags and order stay; an omitted account and Arabic name are cleared.
  EXPECT_EQ(query_text(app.db(),
                       "SELECT sort_order || '/' || is_active || '/' || COALESCE(account_id, '-') || '/' || "
                       "COALESCE(name_ar, '-') FROM payment_methods WHERE id = 'pm-bankak'"),
            "10/1/-/-");
  // As with units, deleting an unknown or already deleted method succeeds.
  for (const char* id : {"nope", "pm-fawry", "pm-fawry"}) {
    auto r = call("delete_payment_method", {{"paymentMethodId", id}});
    ASSERT_TRUE(r.ok) << r.error_text();
    EXPECT_TRUE(r.value.is_null());
  }
  // Updating a deleted method reports success but changes nothing, as the name read next shows.
  auto unknown = call("update_payment_method",
                      {{"paymentMethodId", "pm-fawry"}, {"data", {{"name", "Z"}, {"method_type", "cash"}}}});
  EXPECT_TRUE(unknown.ok);
  EXPECT_EQ(query_text(app.db(), "SELECT name FROM payment_methods WHERE id = 'pm-fawry'"), "Fawry");
  EXPECT_EQ(ids("get_payment_methods"), (Ids{"pm-cash", "pm-bankak", "pm-credit"}));

  // A method named by a live sale stays; one named only by a deleted sale goes.
  auto insert_sale = [&](const std::string& id, const std::string& method, const std::string& deleted_at) {
    // `deleted_at` is pasted in as SQL, so callers pass NULL or a literal with its own quotes. The
    // id doubles as the sale number.
    exec_sql(app.db(),
             "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, payment_method, "
             "payment_method_id, deleted_at) VALUES ('" +
                 id + "', '" + app.tenant_id() + "', '" + app.branch_id() + "', '" + id + "', 'user-admin', 'cash', '" +
                 method + "', " + deleted_at + ")");
  };
  insert_sale("s-live", "pm-cash", "NULL");
  insert_sale("s-gone", "pm-credit", "'2026-01-01T00:00:00.000Z'");
  EXPECT_EQ(call("delete_payment_method", {{"paymentMethodId", "pm-cash"}}).error_text(),
            "لا يمكن حذف طريقة دفع مستخدمة في المبيعات");
  EXPECT_TRUE(call("delete_payment_method", {{"paymentMethodId", "pm-credit"}}).ok);
  EXPECT_EQ(ids("get_payment_methods"), (Ids{"pm-cash", "pm-bankak"}));
}

TEST_F(Catalog, ChangesNeedASignedInUser) {
  app.sign_out();
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"create_unit_measure", {{"data", {{"name", "Sachet"}}}}},
      {"update_unit_measure", {{"unitId", "unit-box"}, {"data", {{"name", "Sachet"}}}}},
      {"delete_unit_measure", {{"unitId", "unit-piece"}}},
      {"create_payment_method", {{"data", {{"name", "Card"}, {"method_type", "cash"}}}}},
      {"update_payment_method",
       {{"paymentMethodId", "pm-cash"}, {"data", {{"name", "Card"}, {"method_type", "cash"}}}}},
      {"delete_payment_method", {{"paymentMethodId", "pm-fawry"}}},
  };
  // The arguments are otherwise acceptable, so the expected error can be put down to the missing
  // sign-in.
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args).error_text(), "يجب تسجيل الدخول أولاً") << c.command;
  // Reads stay open.
  EXPECT_EQ(ids("get_unit_measures").size(), 5u);
  // The unchanged counts, five and four, also show that the refused creates and deletes had no
  // effect.
  EXPECT_EQ(ids("get_payment_methods").size(), 4u);
}

}  // namespace
}  // namespace vz::test
