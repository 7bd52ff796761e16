// The restore pull against the scripted peer, on a fresh seeded install: the dump's pharmacy is
// adopted and its rows are stored by the mapping's rules, installs in use are refused before any
// request, and every failure leaves the install as fresh as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "auth_support.h"
#include "kept_totals_check.h"
#include "modules/sync/cloud_sync.h"
#include "modules/sync/cloud_sync_restore.h"
#include "peer_script.h"
#include "test_app.h"

namespace vz::test {
namespace {

using namespace std::chrono_literals;

// Every dump row carries kT, the dump's branch is kB, and kAt is the one time its records share.
// Because kAt differs from the payment_date and from an empty date, a stored kAt shows that a date
// was filled in from created_at.
constexpr const char* kT = "tenant-restored";
constexpr const char* kB = "branch-restored";
constexpr const char* kAt = "2026-01-03T10:00:00.000Z";

// Works on its own copy and overwrites any tenant_id given, so rows made here always belong to kT.
// Rows meant to belong to another pharmacy, or to lack members, have to be written without it or
// leave members out.
Json row(Json fields) {
  fields["tenant_id"] = kT;
  return fields;
}

// One pharmacy's dump: every table, a seed id that replaces the seed row, a repeated id, an
// inactive batch, and the members the mapping converts or fills in.
Json good_dump() {
  Json t;
  // Three rows but two products. The first p-amox wins over "Second copy", and prod-1 is also the
  // id of a seeded product, so it must be replaced and not duplicated. The price is text in one
  // row and a number in the other, and 2500 is expected either way.
  t["products"] = {
      row({{"id", "p-amox"}, {"name", "Amoxil"}, {"sale_price", "2500"}, {"is_active", 1}, {"updated_at", kAt}}),
      row({{"id", "prod-1"}, {"name", "Paracetamol restored"}, {"sale_price", 1000}, {"is_active", 1}}),
      row({{"id", "p-amox"}, {"name", "Second copy"}, {"is_active", 1}})};
  // c-1 is the customer that the customer payment below refers to.
  t["customers"] = {row({{"id", "c-1"}, {"name", "Ali"}, {"credit_limit", -1}, {"is_active", 1}})};
  // s-1 is named by both the invoice and the supplier payment, so the three rows have to agree on
  // the id.
  t["suppliers"] = {row({{"id", "s-1"}, {"name", "Pharma Co"}, {"current_balance", 300}, {"is_active", 1}})};
  // The balance of 5000 matches balance_after of the ledger entry at the end of the dump. Change
  // the two together.
  t["accounts"] = {row({{"id", "acct-main-cash"},
                        {"branch_id", kB},
                        {"name", "Cash"},
                        {"current_balance", 5000},
                        {"is_default", 1},
                        {"is_active", 1}})};
  // The dump has no table of locations, so loc-x is known only through these rows. is_active 1 is
  // expected to be stored as status active and 0 as depleted, and only b-1 counts towards the 10
  // units of active stock.
  t["batches"] = {
      row({{"id", "b-1"},
           {"product_id", "p-amox"},
           {"location_id", "loc-x"},
           {"quantity", 10},
           {"purchase_price", 1500},
           {"is_active", 1}}),
      row({{"id", "b-2"}, {"product_id", "p-amox"}, {"location_id", "loc-x"}, {"quantity", 0}, {"is_active", 0}})};
  // Three values that are not stored as sent: the status Draft becomes confirmed, the empty
  // invoice_date takes created_at, and the missing created_by becomes user-admin.
  t["supplier_invoices"] = {row({{"id", "inv-1"},
                                 {"branch_id", kB},
                                 {"supplier_id", "s-1"},
                                 {"invoice_date", ""},
                                 {"created_at", kAt},
                                 {"status", "Draft"},
                                 {"payment_status", "paid"},
                                 {"total", 3000},
                                 {"amount_paid", 3000}})};
  // The numeric id 17 must be stored as the text "17", the text amount "1500" as the number 1500,
  // and the method card as cash. A supplier payment by card is treated differently: it makes the
  // whole restore fail.
  t["customer_payments"] = {row({{"id", 17},
                                 {"customer_id", "c-1"},
                                 {"amount", "1500"},
                                 {"payment_method", "card"},
                                 {"account_id", "acct-main-cash"},
                                 {"created_by", "u-owner"},
                                 {"created_at", kAt}})};
  // The amount "15.00" is not a whole number in text form, so it is read as 0, as the reader cases
  // at the end also expect. With no description or expense_date in the row, the category and
  // created_at are stored in their place.
  t["expenses"] = {row({{"id", "e-1"},
                        {"branch_id", kB},
                        {"category", "cat-rent"},
                        {"amount", "15.00"},
                        {"payment_method", "cash"},
                        {"account_id", "acct-main-cash"},
                        {"created_by", "u-owner"},
                        {"created_at", kAt}})};
  // Empty session and customer ids must be stored as NULL, not as empty text. No cashier is given,
  // so user-admin is expected. The row ends up in the local table sales, though the report counts
  // it under pos_sales.
  t["pos_sales"] = {row({{"id", "sale-1"},
                         {"branch_id", kB},
                         {"sale_number", "SAL-1"},
                         {"sale_type", "pos"},
                         {"session_id", ""},
                         {"customer_id", ""},
                         {"total", 2500},
                         {"amount_paid", 2500},
                         {"payment_method", "cash"},
                         {"payment_status", "paid"},
                         {"created_at", kAt}})};
  // There is no unit_cost here. 2500 is expected for it, the figure that unit_price and subtotal
  // both hold, so this row cannot tell which of the two it came from.
  t["pos_sale_items"] = {row({{"id", "si-1"},
                              {"sale_id", "sale-1"},
                              {"product_id", "p-amox"},
                              {"batch_id", "b-1"},
                              {"quantity", 1},
                              {"unit_price", 2500},
                              {"subtotal", 2500},
                              {"created_at", kAt}})};
  t["sale_payments"] = {
      row({{"id", "sp-1"}, {"sale_id", "sale-1"}, {"payment_method", "cash"}, {"amount", 2500}, {"created_at", kAt}})};
  // The failure test changes payment_method of this row to card, so it must stay the first and
  // valid entry of its table.
  t["supplier_payments"] = {row({{"id", "spay-1"},
                                 {"supplier_id", "s-1"},
                                 {"invoice_id", "inv-1"},
                                 {"amount", 3000},
                                 {"payment_method", "cash"},
                                 {"account_id", "acct-main-cash"},
                                 {"payment_date", "2026-01-02"},
                                 {"created_by", "u-owner"},
                                 {"created_at", kAt}})};
  // m-1 leaves out quantity_after, which must be worked out as 0 + 10 = 10, while m-2 brings its
  // own 9. The batch still holds 10 afterwards: its stock comes from the batch row, and the
  // movements are stored as history without being applied to it.
  t["stock_movements"] = {row({{"id", "m-1"},
                               {"branch_id", kB},
                               {"product_id", "p-amox"},
                               {"batch_id", "b-1"},
                               {"movement_type", "receive"},
                               {"quantity", 10},
                               {"quantity_before", 0},
                               {"created_by", "u-owner"},
                               {"created_at", kAt}}),
                          row({{"id", "m-2"},
                               {"branch_id", kB},
                               {"product_id", "p-amox"},
                               {"batch_id", "b-1"},
                               {"movement_type", "sell"},
                               {"quantity", -1},
                               {"quantity_before", 10},
                               {"quantity_after", 9},
                               {"created_by", "u-owner"},
                               {"created_at", kAt}})};
  // 2500 before plus 2500 in gives 5000, the balance of the account above. The entry is stored
  // with these figures.
  t["account_transactions"] = {row({{"id", "at-1"},
                                    {"account_id", "acct-main-cash"},
                                    {"transaction_type", "sale_income"},
                                    {"direction", "in"},
                                    {"amount", 2500},
                                    {"balance_before", 2500},
                                    {"balance_after", 5000},
                                    {"created_by", "u-owner"},
                                    {"created_at", kAt}})};
  return {{"tables", t}};
}

// The body is plain text and not a JSON value, so the same route can serve a good dump, an HTML
// page or nothing at all. Each call describes a complete script with this single route.
Json dump_route(int status, std::string body) {
  return {{"routes", Json::array({{{"method", "GET"},
                                   {"path", "/v1/sync/dump"},
                                   {"status", status},
                                   {"headers", {{"Content-Type", "application/json"}}},
                                   {"body", std::move(body)}}})}};
}

// Rows of every table that still name the tenant (the schema's own list of tables).
std::int64_t rows_naming(Database& db, const std::string& tenant) {
  // One guard is held for the table list and all the counts, so both read the database under the
  // same lock.
  auto guard = db.lock();
  auto tables = (*guard)->prepare(
      "SELECT m.name FROM sqlite_master AS m JOIN pragma_table_info(m.name) AS c "
      "WHERE m.type = 'table' AND c.name = 'tenant_id'");
  // The names are read to the end before the first count is prepared, so no count runs while the
  // schema query is still being stepped.
  std::vector<std::string> names;
  while (*tables->step()) names.push_back(*tables->text(0));
  std::int64_t n = 0;
  for (const auto& name : names) {
    // A table name cannot be a bound parameter, so it is quoted into the statement. The tenant id
    // is a value and is bound.
    auto count = (*guard)->prepare("SELECT COUNT(*) FROM \"" + name + "\" WHERE tenant_id = ?1");
    (void)count->bind(1, tenant);
    (void)count->step();
    n += *count->i64(0);
  }
  return n;
}

class Restore : public ::testing::Test {
 protected:
  // Each test gets its own peer, install and seed tenant id, so one test's restore cannot make the
  // next test's install count as used.
  void SetUp() override {
    // The timeout is set through a free function and not on the app, so it outlives this fixture.
    // TearDown clears it for the tests that follow.
    cmd::set_sync_client_timeout_for_tests(10s);
    // Read before any pull, because a successful restore replaces the tenant and the seed id could
    // then no longer be looked up.
    seed_tenant = app.tenant_id();
  }
  void TearDown() override { cmd::set_sync_client_timeout_for_tests(std::nullopt); }

  Reply pull(const std::string& endpoint) {
    return app.invoke("pull_all_tables", Json{{"endpoint", endpoint}, {"syncToken", "tok"}});
  }
  Reply pull() { return pull(peer.base_url()); }
  // What a fresh install holds in the target tables: the five products, the supplier, two accounts.
  void expect_still_fresh(const std::string& why) {
    // The tenant still has its seed id, so the pharmacy was not adopted in part.
    EXPECT_EQ(query_text(app.db(), "SELECT id FROM tenants"), seed_tenant) << why;
    // Searches every table with a tenant_id, which also catches leftovers in tables that the sum
    // below does not count.
    EXPECT_EQ(rows_naming(app.db(), kT), 0) << why;
    // 5 products + 1 supplier + 2 accounts = 8, with customers, sales and supplier payments at 0.
    // A change to the seed data has to be followed here.
    EXPECT_EQ(query_i64(app.db(),
                        "SELECT (SELECT COUNT(*) FROM products) + (SELECT COUNT(*) FROM suppliers) + "
                        "(SELECT COUNT(*) FROM accounts) + (SELECT COUNT(*) FROM customers) + "
                        "(SELECT COUNT(*) FROM sales) + (SELECT COUNT(*) FROM supplier_payments)"),
              8)
        << why;
    // prod-1 is in the seed and in the dump, so a replaced row would leave the sum at 8. Its name
    // tells the two apart.
    EXPECT_EQ(query_text(app.db(), "SELECT trade_name FROM products WHERE id = 'prod-1'"), "Paracetamol Extra") << why;
    // SQLite keeps this setting per connection, so a failure that left it off would affect every
    // later write on the same connection.
    EXPECT_EQ(query_i64(app.db(), "PRAGMA foreign_keys"), 1) << why;
  }

  // Declared before the app and so destroyed after it: the peer is still there while the app shuts
  // down. Its first script already serves the good dump, and tests that need another answer
  // replace it.
  PeerServer peer{dump_route(200, good_dump().dump())};
  TestApp app;
  std::string seed_tenant;
};

// Follows one good pull from the request to the stored rows, the kept totals and a sign-in, and
// ends with the refusal of a second pull on the same install.
TEST_F(Restore, AOnePharmacyDumpIsStoredAndTheInstallBecomesThatPharmacy) {
  // Taken before the pull, since the restore is expected to remove this branch id.
  const std::string seed_branch = app.branch_id();
  // The extra slashes must be trimmed before the path is added. The request is checked below to
  // arrive at /v1/sync/dump.
  auto r = pull(peer.base_url() + "///");
  ASSERT_TRUE(r.ok) << r.error_text();
  // Counts go by the dump's table names and by rows stored, not rows sent. The dump holds 18 rows,
  // but the repeated p-amox counts once, so products is 2 and the total 17.
  EXPECT_EQ(r.value, Json::parse(R"({"success":true,"tables":{"account_transactions":1,"accounts":1,"batches":2,
    "customer_payments":1,"customers":1,"expenses":1,"pos_sale_items":1,"pos_sales":1,"products":2,
    "sale_payments":1,"stock_movements":2,"supplier_invoices":1,"supplier_payments":1,"suppliers":1},
    "total_rows":17,"skipped_tables":[],"error":null})"));
  const auto sent = peer.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].path, "/v1/sync/dump");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(sent[0].header("X-QEV-Client-Version"), "1");

  // Adopted: nothing names the seed pharmacy or its branch any more.
  EXPECT_EQ(rows_naming(app.db(), seed_tenant), 0);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM branches WHERE id = '" + seed_branch + "'"), 0);
  EXPECT_EQ(app.invoke("get_db_tenant_id").value, Json({{"tenant_id", kT}, {"branch_id", kB}}));
  // Each query joins several columns into one text, so a single comparison checks them all. In the
  // sales row "11" means that session_id and customer_id are both NULL. prod-2 is not in the dump:
  // it is a seed row that must survive under the new tenant.
  const struct {
    const char* sql;
    const char* expect;
  } stored[] = {
      {"SELECT tenant_id FROM tenants WHERE id = 'tenant-restored'", kT},
      {"SELECT branch_id FROM users WHERE id = 'user-admin'", kB},
      {"SELECT DISTINCT branch_id FROM storage_locations", kB},
      {"SELECT trade_name || ' ' || sale_price || ' ' || unit FROM products WHERE id = 'p-amox'", "Amoxil 2500 box"},
      {"SELECT trade_name || ' ' || tenant_id FROM products WHERE id = 'prod-1'",
       "Paracetamol restored tenant-restored"},
      {"SELECT tenant_id FROM products WHERE id = 'prod-2'", kT},
      {"SELECT name || ' ' || current_balance FROM accounts WHERE id = 'acct-main-cash'", "Cash 5000"},
      {"SELECT group_concat(status, ',') FROM (SELECT status FROM batches ORDER BY id)", "active,depleted"},
      {"SELECT status || ' ' || invoice_date || ' ' || created_by FROM supplier_invoices",
       "confirmed 2026-01-03T10:00:00.000Z user-admin"},
      {"SELECT id || ' ' || amount || ' ' || payment_method FROM customer_payments", "17 1500 cash"},
      {"SELECT amount || ' ' || description || ' ' || expense_date FROM expenses",
       "0 cat-rent 2026-01-03T10:00:00.000Z"},
      {"SELECT cashier_id || ' ' || (session_id IS NULL) || (customer_id IS NULL) FROM sales", "user-admin 11"},
      {"SELECT sale_id || ' ' || unit_cost FROM sale_items", "sale-1 2500"},
      {"SELECT sale_id FROM sale_payments", "sale-1"},
      {"SELECT invoice_id FROM supplier_payments", "inv-1"},
      {"SELECT group_concat(quantity_after, ',') FROM (SELECT quantity_after FROM stock_movements ORDER BY id)",
       "10,9"},
      {"SELECT balance_after FROM account_transactions", "5000"},
      {"PRAGMA foreign_keys", "1"},
  };
  for (const auto& c : stored) EXPECT_EQ(query_text(app.db(), c.sql), c.expect) << c.sql;
  // The totals are kept apart from the rows they sum up, so a restore that writes rows without
  // updating them would pass the checks above. Each of these queries must give 0.
  EXPECT_EQ(query_i64(app.db(), kStockTotalsDrift), 0) << "kept stock totals";
  EXPECT_EQ(query_i64(app.db(), kSalesTotalsDrift), 0) << "kept sales totals";
  for (const auto& k : kStockFigureChecks) EXPECT_EQ(query_i64(app.db(), k.drift), 0) << k.name;
  EXPECT_EQ(query_i64(app.db(), kProductSalesTotalsDrift), 0) << "kept sales by product";
  // A drift of 0 would also hold if rows and totals were both missing, so one real figure is
  // checked: the 10 units of b-1. The depleted b-2 adds nothing.
  EXPECT_EQ(query_i64(app.db(), "SELECT active_qty FROM stock_totals WHERE product_id = 'p-amox'"), 10);

  // The administrator signs in to the restored pharmacy and sees its products.
  ensure_token_secret();
  // The dump holds no users. The seeded administrator keeps the password and signs in under the
  // adopted tenant id.
  auto login = app.invoke("login", Json{{"username", "admin"}, {"password", kAdminPassword}, {"tenantId", kT}});
  ASSERT_TRUE(login.ok) << login.error_text();
  auto products = app.invoke("get_products", Json{{"tenantId", kT}});
  ASSERT_TRUE(products.ok) << products.error_text();
  std::set<std::string> names;
  for (const auto& p : products.value) names.insert(p["trade_name"].get<std::string>());
  EXPECT_TRUE(names.contains("Amoxil"));
  EXPECT_TRUE(names.contains("Paracetamol restored"));

  // Now in use: a second pull is refused.
  EXPECT_EQ(pull().error_text(), "الاستعادة تتطلب تثبيتاً جديداً. يوجد بيانات محلية موجودة بالفعل.");
}

// A pharmacy restored through the first-run path starts as itself: after a restart the wizard is
// not offered, and its create path cannot write over the restored profile and administrator.
TEST_F(Restore, ARestoredPharmacyStartsAsItselfAfterARestart) {
  // Confirms the starting point: before the restore the wizard is still offered, so the later
  // "completed" can only come from the pull.
  ASSERT_EQ(app.invoke("check_onboarding").value, Json({{"completed", false}}));
  auto r = pull();
  ASSERT_TRUE(r.ok) << r.error_text();
  // IFNULL is needed because joining a NULL in SQL makes the whole text NULL, and the comparison
  // would then no longer see the other columns.
  const std::string profile =
      "SELECT id || '|' || name || '|' || IFNULL(phone, '') || '|' || currency_code FROM tenants";
  const std::string admin =
      "SELECT id || '|' || username || '|' || full_name || '|' || password_hash || '|' || tenant_id FROM users WHERE "
      "id = 'user-admin'";
  const std::string profile_before = query_text(app.db(), profile);
  const std::string admin_before = query_text(app.db(), admin);
  // A second process state on the same data directory, so what it answers comes from what the
  // restore stored and not from the first app's memory.
  ProcessState restarted(app.data_dir());
  EXPECT_EQ(restarted.invoke("check_onboarding").value, Json({{"completed", true}}));
  // Every value differs from the restored ones, so a wizard that wrote even one of the compared
  // columns would show in the comparisons below.
  const Json wizard = {{"vavarazi_name", "Other"},      {"currency_code", "USD"},   {"timezone", "UTC"},
                       {"branch_name", "Other"},        {"admin_username", "boss"}, {"admin_full_name", "Boss"},
                       {"admin_password", "other9pass"}};
  EXPECT_EQ(restarted.invoke("complete_onboarding", Json{{"data", wizard}}).error_text(),
            "تم إكمال الإعداد الأولي مسبقاً");
  EXPECT_EQ(query_text(restarted.db(), profile), profile_before);
  EXPECT_EQ(query_text(restarted.db(), admin), admin_before);
  EXPECT_EQ(query_text(restarted.db(), "SELECT id FROM tenants"), kT);
  // The administrator signs in to the restored pharmacy (the process's token secret is set once).
  ensure_token_secret();
  const auto signed_in =
      restarted.invoke("login", Json{{"username", "admin"}, {"password", kAdminPassword}, {"tenantId", kT}});
  EXPECT_TRUE(signed_in.ok) << signed_in.error_text();
}

// Each case makes one small change to its own fresh install. A soft-deleted product counts as use
// as well, although it would not be seen in the product list.
TEST_F(Restore, AnInstallInUseIsRefusedWithoutARequest) {
  const struct {
    const char* name;
    const char* sql;
  } cases[] = {
      {"a product of its own",
       "INSERT INTO products (id, tenant_id, trade_name) SELECT 'p-own', id, 'Own' FROM tenants"},
      {"a deleted product",
       "INSERT INTO products (id, tenant_id, trade_name, deleted_at) SELECT 'p-old', id, 'Old', "
       "'2026-01-01' FROM tenants"},
      {"onboarding completed", "UPDATE tenants SET onboarding_completed = 1"},
      {"a customer", "INSERT INTO customers (id, tenant_id, name) SELECT 'c-own', id, 'Own' FROM tenants"},
  };
  for (const auto& c : cases) {
    // A new install per case. On a shared one the first case's product would cause the later
    // refusals too.
    TestApp used;
    exec_sql(used.db(), c.sql);
    auto r = used.invoke("pull_all_tables", Json{{"endpoint", peer.base_url()}, {"syncToken", "tok"}});
    EXPECT_EQ(r.error_text(), "الاستعادة تتطلب تثبيتاً جديداً. يوجد بيانات محلية موجودة بالفعل.") << c.name;
  }
  // Checked once after the loop, as all cases share the peer. It is scripted with a good dump, so
  // a request would have been answered and recorded.
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(Restore, EveryFailureLeavesTheInstallFreshAndAGoodPullThenSucceeds) {
  // The added row is written without row(), which would have overwritten the foreign tenant_id.
  Json two = good_dump();
  two["tables"]["customers"].push_back({{"id", "c-2"}, {"tenant_id", "other-pharmacy"}, {"name", "Omar"}});
  // One bad row is enough to refuse all 18. The message counts the rows sent, so the repeated
  // product is included, unlike in total_rows.
  Json card = good_dump();
  card["tables"]["supplier_payments"][0]["payment_method"] = "card";
  // Three rows that cannot be stored: a product without an id, a bare number, and a batch without
  // a location. 18 + 3 gives the 21 of the message, split into 2 products and 1 batch.
  Json holes = good_dump();
  holes["tables"]["products"].push_back({{"tenant_id", kT}, {"name", "no id"}});
  holes["tables"]["products"].push_back(5);
  holes["tables"]["batches"].push_back(row({{"id", "b-3"}, {"product_id", "p-amox"}, {"quantity", 1}}));
  const struct {
    const char* name;
    int status;
    std::string body;
    std::string error;  // a prefix when prefix is set
    bool prefix = false;
  } cases[] = {
      {"500 with an error text", 500, R"({"error":"x"})", "فشل جلب البيانات: x"},
      {"500 with a numeric error", 500, R"({"error":5})", "فشل جلب البيانات: خطأ غير معروف"},
      {"500 that is not JSON", 500, "<html>", "فشل تحليل الاستجابة: ", true},
      {"200 that is not JSON", 200, "", "فشل تحليل الاستجابة: ", true},
      {"200 without tables", 200, "{}", "استجابة غير صالحة: حقل tables مفقود"},
      {"two pharmacies", 200, two.dump(), "استجابة غير صالحة: النسخة تحتوي على أكثر من صيدلية"},
      {"a supplier payment by card", 200, card.dump(), "فشلت الاستعادة: تعذر حفظ 1 من 18 سجل (supplier_payments: 1)"},
      {"rows without an id, not objects, a batch without a location", 200, holes.dump(),
       "فشلت الاستعادة: تعذر حفظ 3 من 21 سجل (products: 2, batches: 1)"},
  };
  for (const auto& c : cases) {
    // All cases run on the same install. If one of them left something behind, the next pull would
    // be refused as "in use" instead of failing with its own message.
    peer.set_script(dump_route(c.status, c.body));
    auto r = pull();
    EXPECT_FALSE(r.ok) << c.name;
    // For replies that are not JSON the parser's own text follows the prefix, and it is not pinned
    // down here.
    if (c.prefix)
      EXPECT_TRUE(r.error_text().starts_with(c.error)) << c.name << ": " << r.error_text();
    else
      EXPECT_EQ(r.error_text(), c.error) << c.name;
    expect_still_fresh(c.name);
  }
  EXPECT_TRUE(pull("").error_text().starts_with("فشل طلب HTTP: "));
  expect_still_fresh("no endpoint");

  // The final proof that nothing was left behind: the install that went through every failure
  // still accepts a complete restore.
  peer.set_script(dump_route(200, good_dump().dump()));
  auto r = pull();
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["total_rows"], 17);
}

TEST_F(Restore, ADumpWithoutRowsChangesNothing) {
  // Three ways to bring no rows: an empty list is reported as 0, while an unknown table and a
  // table that is an object instead of a list do not appear in the report, not even under
  // skipped_tables.
  peer.set_script(dump_route(200, R"({"tables":{"products":[],"unknown":[{"id":"x"}],"customers":{}}})"));
  auto r = pull();
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value, Json::parse(R"({"success":true,"tables":{"products":0},"total_rows":0,"skipped_tables":[],
    "error":null})"));
  // Without rows there is no pharmacy to adopt, so the pull succeeds and the seed tenant stays.
  EXPECT_EQ(query_text(app.db(), "SELECT id FROM tenants"), seed_tenant);
}

TEST_F(Restore, TheTokenIsRequiredBeforeAnyRequest) {
  auto r = app.invoke("pull_all_tables", Json{{"endpoint", peer.base_url()}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(peer.requests().empty());
}

// One member read three ways; the row {"v": value}.
TEST(PulledRowReaders, ReadEveryKindOfMember) {
  // Limits worth noting: 9223372036854775807 is the largest signed 64-bit value, and one more
  // reads as 0 while its text is kept. One leading plus is accepted, but a space or "+-" gives 0.
  // The optional reader yields nothing for booleans and empty text, where the text reader gives
  // "1", "0" or "".
  const struct {
    const char* value;  // JSON text; "" for a missing member
    std::int64_t integer;
    const char* text;
    std::optional<std::string> opt;
  } cases[] = {
      {"", 0, "", std::nullopt},
      {"null", 0, "", std::nullopt},
      {"true", 1, "1", std::nullopt},
      {"false", 0, "0", std::nullopt},
      {"-250", -250, "-250", "-250"},
      {"9223372036854775807", 9223372036854775807, "9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", 0, "9223372036854775808", "9223372036854775808"},
      {"5.0", 0, "5.0", "5.0"},
      {"2.5", 0, "2.5", "2.5"},
      {R"("1500")", 1500, "1500", "1500"},
      {R"("+20")", 20, "+20", "+20"},
      {R"("15.00")", 0, "15.00", "15.00"},
      {R"(" 1500")", 0, " 1500", " 1500"},
      {R"("+")", 0, "+", "+"},
      {R"("+-1")", 0, "+-1", "+-1"},
      {R"("99999999999999999999")", 0, "99999999999999999999", "99999999999999999999"},
      {R"("")", 0, "", std::nullopt},
      {"[1]", 0, "", std::nullopt},
      {R"({"a":1})", 0, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // An empty value text stands for a missing member, so the row is then an object without "v".
    // That is a different case from a member that is null.
    const nlohmann::json r =
        *c.value ? nlohmann::json{{"v", nlohmann::json::parse(c.value)}} : nlohmann::json::object();
    EXPECT_EQ(cmd::json_int_field(r, "v"), c.integer) << c.value;
    EXPECT_EQ(cmd::json_text_field(r, "v"), c.text) << c.value;
    EXPECT_EQ(cmd::json_opt_text_field(r, "v"), c.opt) << c.value;
  }
  // A row that is not an object has no members.
  EXPECT_EQ(cmd::json_text_field(nlohmann::json::array({"v"}), "v"), "");
}

}  // namespace
}  // namespace vz::test
