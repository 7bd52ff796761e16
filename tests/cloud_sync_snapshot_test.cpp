// Table snapshots against the scripted peer: the push of a branch and its body, the deletion rows,
// the row objects and the reply readers, what each table carries for a branch, and the single-table,
// batch and status commands.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "net/sync_store.h"
#include "peer_script.h"
#include "test_app.h"

namespace vz::test {
namespace {

using namespace std::chrono_literals;

// The exact texts the commands must return for a missing endpoint and a missing token. They differ
// so that a test can tell which of the two checks refused.
constexpr const char* kNoEndpoint = "لم يتم تكوين QEV_OWNER_SYNC_ENDPOINT";
constexpr const char* kNoToken = "لم يتم تكوين QEV_OWNER_SYNC_TOKEN";

// Compared as a whole with the members of the pushed body, so a missing, extra or misplaced table
// fails. The order is by bytes: pos_sale_items stands before pos_sales because "_" sorts before
// "s". A new table must be put in its sorted place.
const std::vector<std::string> kKeys = {"account_transactions",
                                        "accounts",
                                        "audit_log",
                                        "batches",
                                        "branches",
                                        "customer_payments",
                                        "customers",
                                        "expenses",
                                        "pos_sale_items",
                                        "pos_sales",
                                        "pos_sessions",
                                        "products",
                                        "return_items",
                                        "returns",
                                        "sale_payments",
                                        "stock_movements",
                                        "supplier_invoice_items",
                                        "supplier_invoices",
                                        "supplier_payments",
                                        "supplier_return_items",
                                        "supplier_returns",
                                        "suppliers",
                                        "users"};

// Returns the names in the object's own order and does not sort them, which is what lets the tests
// check the order on the wire.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// Ties a signed-in app to a scripted peer. A test sets the reply with answer(), runs a command,
// then reads back what the peer received through last_body() and rows_of().
class Snapshot : public ::testing::Test {
 protected:
  // The ids are read from the seeded install, so the tests do not depend on fixed values. The
  // endpoint and token go into the sync store, where the commands look for them.
  void SetUp() override {
    app.sign_in();
    tenant = app.tenant_id();
    branch = app.branch_id();
    net::sync_store().replace({peer.base_url(), "tok"});
  }
  // The store is reached through a free function and outlives the fixture. Emptying it keeps a
  // later test from using the address of a peer that is gone.
  void TearDown() override { net::sync_store().replace({}); }

  // Every request of the commands gets this answer.
  void answer(int status, const std::string& body, int delay_ms = 0) {
    // Builds the whole script anew, so the previous answer no longer applies. Of the single-table
    // paths only products is covered. A test that sends another table needs its own route.
    Json routes = Json::array();
    for (const char* path : {"/v1/sync/batch", "/v1/sync/products", "/v1/sync/status"})
      routes.push_back({{"method", "*"}, {"path", path}, {"status", status}, {"body", body}, {"delay_ms", delay_ms}});
    peer.set_script({{"routes", routes}});
  }
  // A null branch means every active branch, which is a single push on the seeded install. Pass an
  // id to push one branch.
  Reply push(const Json& branch_id = nullptr) {
    return app.invoke("sync_all_tables_now", Json{{"tenantId", tenant}, {"branchId", branch_id}});
  }
  // The last request's body, members in the order they were written.
  Json last_body() { return Json::parse(peer.requests().back().body); }
  // Looks at the most recent request only. After a push of several branches this is the last
  // branch's body.
  Json rows_of(const std::string& key) { return last_body()[key]["rows"]; }
  // Gives null when the id is absent, so is_null() on the result is how a test states that a row
  // was not sent.
  static Json by_id(const Json& rows, const std::string& id) {
    for (const auto& r : rows)
      if (r["id"] == id) return r;
    return nullptr;
  }
  std::size_t sent() { return peer.requests().size(); }
  void sql(const std::string& text) { exec_sql(app.db(), text); }

  // Comes before the app so that it is destroyed after it and stays reachable while the app shuts
  // down.
  PeerServer peer;
  TestApp app;
  std::string tenant, branch;
};

// Uses the seeded install as it is: one active branch, so one request has to hold all 23 tables,
// also those without rows.
TEST_F(Snapshot, PushSendsEveryTableOfTheBranchInOneRequest) {
  answer(200, "{}");
  auto r = push();
  ASSERT_TRUE(r.ok) << r.error_text();
  ASSERT_EQ(sent(), 1u);
  const auto req = peer.requests().back();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/v1/sync/batch");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("X-Branch-ID"), branch);
  EXPECT_EQ(req.header("X-QEV-Client-Version"), "1");
  // Searches the raw text and not one table's rows, so the name may not appear at any depth of the
  // body.
  EXPECT_EQ(req.body.find("password_hash"), std::string::npos);

  const Json body = last_body();
  EXPECT_EQ(keys_of(body), kKeys);  // all 23, in byte order
  // Adds up the rows of all tables. The peer's "{}" holds no counts, so the upserted figure in the
  // reply must be the number of rows sent.
  std::int64_t rows = 0;
  for (const auto& [key, entry] : body.items()) {
    // Each entry has exactly these two members, in this order, even when both lists are empty.
    EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"deletedIds", "rows"})) << key;
    rows += static_cast<std::int64_t>(entry["rows"].size());
    for (const auto& row : entry["rows"]) {
      const auto names = keys_of(row);
      EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << key;
    }
  }
  // The seed: the administrator and the main branch are tenant-wide rows and count too.
  EXPECT_EQ(rows_of("users").size(), 1u);
  EXPECT_EQ(rows_of("branches").size(), 1u);
  EXPECT_EQ(rows_of("products").size(), 5u);
  // A push reports one entry per branch, named "all:" and the branch id, not one per table.
  EXPECT_EQ(r.value, Json::parse(R"([{"table":"all:)" + branch + R"(","upserted":)" + std::to_string(rows) +
                                 R"(,"deleted":0,"success":true,"error":null}])"));
}

TEST_F(Snapshot, UnconfiguredServerRefusesEveryCommandBeforeAnyRequest) {
  struct Case {
    net::SyncPair pair;
    const char* expect;
  };
  // Blanks count as missing. With both values empty the endpoint is reported, so it is checked
  // before the token.
  const Case cases[] = {
      {{"", "tok"}, kNoEndpoint},          {{" \t ", "tok"}, kNoEndpoint}, {{peer.base_url(), ""}, kNoToken},
      {{peer.base_url(), "  "}, kNoToken}, {{"", ""}, kNoEndpoint},
  };
  // The arguments are complete for every command, so a refusal can only be about the configuration
  // and not about a missing argument.
  const std::pair<const char*, Json> commands[] = {
      {"sync_all_tables_now", {{"tenantId", tenant}, {"branchId", nullptr}}},
      {"sync_table_snapshot",
       {{"tenantId", tenant}, {"table", "products"}, {"rows", Json::array()}, {"deletedIds", Json::array()}}},
      {"sync_tables_batch", {{"tenantId", tenant}, {"tables", Json::object()}}},
      {"get_sync_status", {{"tenantId", tenant}}},
  };
  // The peer would accept anything, so the count of 0 at the end shows that the commands stopped
  // by themselves.
  answer(200, "{}");
  for (const auto& c : cases) {
    net::sync_store().replace(c.pair);
    for (const auto& [name, args] : commands)
      EXPECT_EQ(app.invoke(name, args).error_text(), c.expect) << name << " with '" << c.pair.endpoint << "'";
  }
  EXPECT_EQ(sent(), 0u);
}

TEST_F(Snapshot, DeletionRowsGoWithTheirBranchAndLeaveOnlyAfterAnAcceptedPush) {
  // The record id is the row's id with "rec-" in front, so a test can tell whether the request
  // carries the deleted record or the id of the bookkeeping row.
  const auto deletion = [&](const std::string& id, const std::string& branch_id, const std::string& table) {
    sql("INSERT INTO cloud_sync_deletions (id, tenant_id, branch_id, table_name, record_id) VALUES ('" + id + "', '" +
        tenant + "', '" + branch_id + "', '" + table + "', 'rec-" + id + "')");
  };
  // d1 and d2 belong to the pushed branch. The other two must never be removed by its pushes: one
  // belongs to another branch, and one names a table that is not among the pushed ones.
  deletion("d1", branch, "expenses");
  deletion("d2", branch, "pos_sales");
  deletion("other", "branch-x", "expenses");
  deletion("unknown", branch, "widgets");
  // Reads the ids back as a set, so a comparison shows at once which rows are gone and which
  // stayed.
  const auto remaining = [&] {
    std::set<std::string> out;
    const auto text = query_text(app.db(),
                                 "SELECT group_concat(id, ',') FROM (SELECT id FROM cloud_sync_deletions "
                                 "ORDER BY id)");
    // For "d1,d2" the first round takes 0 to 2 and goes on at 3. No further comma is found, so
    // min() limits the end to 5, and the next start, 6, ends the loop. An empty table gives an
    // empty text and no round.
    for (std::size_t at = 0; at < text.size();) {
      const auto end = std::min(text.find(',', at), text.size());
      out.insert(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  const std::set<std::string> all = {"d1", "d2", "other", "unknown"};

  struct Failure {
    int status;
    const char* body;
    std::string expect;
  };
  // The last case has status 200 but a body that cannot be parsed. It counts as a failure too, so
  // an accepted push needs a good status and a readable reply.
  const Failure failures[] = {
      {500, "{}", "فشلت المزامنة (500 Internal Server Error): خطأ غير معروف"},
      {403, R"({"error":"x"})", "فشلت المزامنة (403 Forbidden): x"},
      {403, R"({"error":5})", "فشلت المزامنة (403 Forbidden): خطأ غير معروف"},
      {200, "not json", "فشل تحليل الاستجابة: "},
  };
  for (const auto& f : failures) {
    answer(f.status, f.body);
    const auto r = push();
    // Only the beginning is compared, because the parse error ends with text from the JSON parser.
    EXPECT_EQ(r.error_text().substr(0, f.expect.size()), f.expect) << f.body;
    EXPECT_EQ(remaining(), all) << f.body;
  }
  // The body of the last failed push. It still carries both deletions, so the earlier failures did
  // not use them up.
  const Json body = last_body();
  EXPECT_EQ(body["expenses"]["deletedIds"], Json::parse(R"(["rec-d1"])"));
  EXPECT_EQ(body["pos_sales"]["deletedIds"], Json::parse(R"(["rec-d2"])"));
  EXPECT_EQ(body["customers"]["deletedIds"], Json::array());

  answer(200, "{}");
  ASSERT_TRUE(push().ok);
  // d1 and d2 were sent and accepted, so they are gone. The rows that were not part of the body
  // stay.
  EXPECT_EQ(remaining(), (std::set<std::string>{"other", "unknown"}));

  // A deletion recorded while the request is in flight was not sent, so it stays for the next push.
  deletion("d3", branch, "expenses");
  // The delayed answer keeps the push open long enough to record another deletion while the
  // request is under way.
  answer(200, "{}", 600);
  const std::size_t before = sent();
  // The push needs its own thread because it blocks until the reply. The loop below waits until
  // the peer lists the request: its body is then complete, and "late" cannot be in it.
  std::thread pushing([&] { EXPECT_TRUE(push().ok); });
  while (sent() == before) std::this_thread::sleep_for(5ms);
  deletion("late", branch, "expenses");
  pushing.join();
  // d3 was sent and is removed, "late" stays. Clearing by branch after the reply, instead of by
  // the rows sent, would lose it.
  EXPECT_EQ(remaining(), (std::set<std::string>{"late", "other", "unknown"}));
}

TEST_F(Snapshot, RowObjectsFollowTheStoredValues) {
  // Stored classes that the declared column types would not lead one to expect.
  sql("INSERT INTO customers (id, tenant_id, name, credit_limit, current_balance, address, is_active) VALUES "
      "('cust-odd', '" +
      tenant + "', CAST(X'61FF62' AS TEXT), 1e999, 2.5, X'0102', 3)");
  answer(200, "{}");
  ASSERT_TRUE(push().ok);
  // The row was written with raw SQL, past the checks of the app's own commands, so it shows what
  // the export does with whatever is stored.
  const Json row = by_id(rows_of("customers"), "cust-odd");
  ASSERT_TRUE(row.is_object());
  // The byte FF is not valid UTF-8 and is replaced by U+FFFD, whose bytes are EF BF BD. The
  // literal is split because a "b" right after \xBD would be read as another hex digit.
  EXPECT_EQ(row["name"],
            "a\xEF\xBF\xBD"
            "b");
  // 1e999 is too large for a double and is stored as infinity, which JSON cannot express. It has
  // to go out as the integer 0.
  EXPECT_TRUE(row["credit_limit"].is_number_integer());
  EXPECT_EQ(row["credit_limit"], 0);
  // A fraction is passed on as a float and not cut to 2, so a number's form follows the stored
  // value and not the column.
  EXPECT_TRUE(row["current_balance"].is_number_float());
  EXPECT_EQ(row["current_balance"], 2.5);
  // The flag is not reduced to 0 or 1: the stored 3 goes out as 3.
  EXPECT_TRUE(row["is_active"].is_number_integer());
  EXPECT_EQ(row["is_active"], 3);
  EXPECT_TRUE(row["address"].is_null());  // a blob
  EXPECT_EQ(row["email"], "");            // missing texts travel empty
  EXPECT_EQ(row["branch_id"], branch);    // the pushed branch
  EXPECT_EQ(row["total_purchases"], 0);
  // Not every missing value becomes an empty text: a login time that was never set is sent as
  // null.
  EXPECT_TRUE(by_id(rows_of("users"), "user-admin")["last_login_at"].is_null());
}

TEST_F(Snapshot, ReplyCountsAreSignedIntegersOrZero) {
  // Leaves out branchId, so it also shows that the argument may be missing.
  const auto snapshot = [&] {
    return app.invoke(
        "sync_table_snapshot",
        Json{{"tenantId", tenant}, {"table", "products"}, {"rows", Json::array()}, {"deletedIds", Json::array()}});
  };
  struct Case {
    const char* reply;
    std::int64_t upserted;
  };
  // A count must be a JSON integer that fits 64 signed bits. 2.0, "5" and 18446744073709551615 all
  // become 0 without an error, and so does a reply that is not an object. Negative counts are
  // passed through.
  const Case cases[] = {{R"({"upserted":7})", 7},
                        {R"({"upserted":-3})", -3},
                        {R"({"upserted":2.0})", 0},
                        {R"({"upserted":"5"})", 0},
                        {R"({"upserted":18446744073709551615})", 0},
                        {R"({"upserted":9223372036854775807})", 9223372036854775807},
                        {"{}", 0},
                        {"[1]", 0}};
  for (const auto& c : cases) {
    answer(200, c.reply);
    const auto r = snapshot();
    ASSERT_TRUE(r.ok) << c.reply << ": " << r.error_text();
    EXPECT_EQ(r.value["upserted"], c.upserted) << c.reply;
    // The state table must hold the same figure as the reply, including the 0 for an unusable
    // count.
    EXPECT_EQ(query_i64(app.db(), "SELECT row_count FROM cloud_sync_table_state WHERE table_name = 'products'"),
              c.upserted)
        << c.reply;
  }

  // The reply leaves out customers and adds a table nobody asked for. The result must follow the
  // request: customers with zeros, "extra" not at all.
  answer(200, R"({"results":{"products":{"upserted":5,"deleted":-1},"extra":{"upserted":1}}})");
  const auto batch = app.invoke(
      "sync_tables_batch", Json{{"tenantId", tenant},
                                {"tables",
                                 {{"products", {{"rows", Json::array()}, {"deleted_ids", {"p9"}}}},
                                  {"customers", {{"rows", {{{"b", 2}, {"a", 1}}}}, {"deleted_ids", Json::array()}}}}}});
  ASSERT_TRUE(batch.ok) << batch.error_text();
  // Collected by name, so the test does not depend on the order of the entries. The size check
  // rules out extra tables.
  std::map<std::string, Json> by_table;
  for (const auto& e : batch.value) by_table[e["table"]] = e;
  EXPECT_EQ(by_table.size(), 2u);
  EXPECT_EQ(by_table["products"],
            Json::parse(R"({"table":"products","upserted":5,"deleted":-1,"success":true,"error":null})"));
  EXPECT_EQ(by_table["customers"],
            Json::parse(R"({"table":"customers","upserted":0,"deleted":0,"success":true,"error":null})"));
  // Caller-made rows go as sent, their members in byte order; nothing of the batch is stored.
  EXPECT_EQ(peer.requests().back().body,
            R"({"customers":{"deletedIds":[],"rows":[{"a":1,"b":2}]},"products":{"deletedIds":["p9"],"rows":[]}})");
  EXPECT_EQ(peer.requests().back().path, "/v1/sync/batch");
  // The batch was sent without a branch, and main-branch is what the header then says, not the id
  // of the seeded branch.
  EXPECT_EQ(peer.requests().back().header("X-Branch-ID"), "main-branch");

  struct Status {
    const char* reply;
    const char* expect;
  };
  // Members of the wrong type fall back one by one: a numeric time to null, a count given as text
  // to 0, a list of tables to an empty object. The entry "odd" is kept with empty values and not
  // dropped.
  const Status statuses[] = {
      {"{}", R"({"last_sync_at":null,"total_syncs":0,"tables":{}})"},
      {R"({"lastSyncAt":5,"totalSyncs":"2","tables":[]})", R"({"last_sync_at":null,"total_syncs":0,"tables":{}})"},
      {R"({"lastSyncAt":"t1","totalSyncs":4,"tables":{"products":{"lastSyncAt":"t2","rowCount":9},"odd":1}})",
       R"({"last_sync_at":"t1","total_syncs":4,"tables":{"odd":{"last_sync_at":null,"row_count":0},)"
       R"("products":{"last_sync_at":"t2","row_count":9}}})"},
  };
  for (const auto& s : statuses) {
    answer(200, s.reply);
    const auto r = app.invoke("get_sync_status", Json{{"tenantId", tenant}});
    ASSERT_TRUE(r.ok) << s.reply << ": " << r.error_text();
    EXPECT_EQ(r.value, Json::parse(s.expect)) << s.reply;
    EXPECT_EQ(peer.requests().back().method, "GET");
    EXPECT_EQ(peer.requests().back().path, "/v1/sync/status");
    EXPECT_EQ(peer.requests().back().header("Authorization"), "Bearer tok");
  }
}

TEST_F(Snapshot, ServerRefusalsOfTheCallerCommands) {
  answer(500, R"({"error":"x"})");
  EXPECT_EQ(app.invoke("get_sync_status", Json{{"tenantId", tenant}}).error_text(), "فشل الحصول على حالة المزامنة: x");
  EXPECT_EQ(app.invoke("sync_tables_batch", Json{{"tenantId", tenant}, {"tables", Json::object()}}).error_text(),
            "فشلت المزامنة المجمعة: x");
  // An empty batch is not skipped: it goes out as an empty object and gets the peer's refusal.
  EXPECT_EQ(peer.requests().back().body, "{}");
  answer(200, "nope");
  EXPECT_EQ(app.invoke("get_sync_status", Json{{"tenantId", tenant}}).error_text().rfind("فشل تحليل الاستجابة: ", 0),
            0u);
  // "deletedIds" is the single-table key; inside a batch entry it is a missing deleted_ids.
  const std::size_t before = sent();
  // The arguments are checked before anything is sent, so the count of requests below stays the
  // same.
  const auto bad = app.invoke(
      "sync_tables_batch",
      Json{{"tenantId", tenant}, {"tables", {{"products", {{"rows", Json::array()}, {"deletedIds", Json::array()}}}}}});
  EXPECT_NE(bad.error_text().find("missing field `deleted_ids`"), std::string::npos) << bad.error_text();
  EXPECT_EQ(sent(), before);
}

TEST_F(Snapshot, EachTableCarriesWhatTheBranchSees) {
  // A second branch with its own shelf, and a product stocked in both.
  sql("INSERT INTO branches (id, tenant_id, name, created_at) VALUES ('branch-2', '" + tenant +
      "', 'Second', '2999-01-01T00:00:00.000Z')");
  // The live shelf of branch-2 decides which stock that branch sees. The deleted shelf belongs to
  // the main branch, so its batches test a live batch in a removed place.
  sql("INSERT INTO storage_locations (id, tenant_id, branch_id, name) VALUES ('loc-2', '" + tenant +
      "', 'branch-2', 'Shelf 2'), ('loc-gone', '" + tenant + "', '" + branch + "', 'Old shelf')");
  sql("UPDATE storage_locations SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = 'loc-gone'");
  sql("INSERT INTO products (id, tenant_id, trade_name) VALUES ('prod-s', '" + tenant + "', 'Scoped')");
  struct Batch {
    const char* id;
    const char* location;
    int quantity;
    const char* status;
    bool deleted;
  };
  // The main branch must come to 4 + 6 = 10 and branch-2 to 7. Every quantity is different, so a
  // wrong sum points to the batch that was let in or left out, for example 19 for the old shelf.
  const Batch batches[] = {
      {"b-live", "loc-shelf", 4, "active", false},      // counts
      {"b-live2", "loc-shelf", 6, "active", false},     // counts
      {"b-empty", "loc-shelf", 50, "depleted", false},  // sent, not counted
      {"b-deleted", "loc-shelf", 100, "active", true},  // neither
      {"b-other", "loc-2", 7, "active", false},         // the other branch's
      {"b-old-shelf", "loc-gone", 9, "active", false},  // sent, not counted
  };
  for (const auto& b : batches)
    sql(std::string{"INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, "
                    "quantity_current, unit_cost, status, deleted_at) VALUES ('"} +
        b.id + "', '" + tenant + "', 'prod-s', '" + b.location + "', 100, " + std::to_string(b.quantity) + ", 1, '" +
        b.status + "', " + (b.deleted ? "'2026-01-01T00:00:00.000Z'" : "NULL") + ")");
  // Audit entries either side of the 30-day line, by the engine's own clock.
  sql("INSERT INTO audit_log (id, tenant_id, user_id, action, entity_type, entity_id, created_at) VALUES "
      "('audit-in', '" +
      tenant + "', 'user-admin', 'x', 'y', 'z', date('now', '-30 days') || 'T00:00:00.000Z'), ('audit-out', '" +
      tenant + "', 'user-admin', 'x', 'y', 'z', date('now', '-31 days') || 'T23:59:59.999Z')");
  // 600 ledger entries of the branch's cash account, one second apart and newer than the seed's.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, amount, "
      "balance_before, balance_after, created_by, created_at) SELECT printf('tx-%03d', i), '" +
      tenant +
      "', 'acct-main-cash', 'adjustment', 'in', 1, 0, 1, 'user-admin', "
      "strftime('%Y-%m-%dT%H:%M:%fZ', '2099-01-01', '+' || i || ' seconds') FROM n");

  answer(200, "{}");
  ASSERT_TRUE(push(branch).ok);
  const Json product = by_id(rows_of("products"), "prod-s");
  // Stock is worked out per branch: 10 here, 7 when branch-2 is pushed below, for the same product
  // row.
  EXPECT_EQ(product["current_stock"], 10);
  EXPECT_EQ(product["branch_id"], branch);
  EXPECT_EQ(product["name"], "Scoped");
  EXPECT_EQ(product["name_ar"], "");
  EXPECT_EQ(product["tax_percent"], 0);
  // Limited to prod-s, so batches of other products cannot disturb the comparison.
  std::set<std::string> sent_batches;
  for (const auto& b : rows_of("batches"))
    if (b["product_id"] == "prod-s") sent_batches.insert(b["id"].get<std::string>());
  // Being sent and being counted follow different rules. The depleted batch and the one on the
  // deleted shelf travel without adding to the stock, while a deleted batch does not travel at
  // all.
  EXPECT_EQ(sent_batches, (std::set<std::string>{"b-empty", "b-live", "b-live2", "b-old-shelf"}));
  EXPECT_EQ(by_id(rows_of("batches"), "b-empty")["is_active"], 0);
  EXPECT_TRUE(by_id(rows_of("batches"), "b-live")["expiry_date"].is_null());
  // The two entries lie one millisecond apart, around midnight. The limit is a whole day: the
  // complete 30th day back is included, whatever the time at which the test runs.
  EXPECT_TRUE(by_id(rows_of("audit_log"), "audit-in").is_object());
  EXPECT_TRUE(by_id(rows_of("audit_log"), "audit-out").is_null());
  const Json ledger = rows_of("account_transactions");
  // The ledger is limited to the newest 500 entries, newest first. Of 600 that leaves tx-600 down
  // to tx-101, and the seed's older entries fall outside.
  ASSERT_EQ(ledger.size(), 500u);
  EXPECT_EQ(ledger.front()["id"], "tx-600");
  EXPECT_EQ(ledger.back()["id"], "tx-101");
  EXPECT_EQ(ledger.front()["branch_id"], branch);
  EXPECT_EQ(rows_of("branches").size(), 2u);  // tenant-wide

  ASSERT_TRUE(push("branch-2").ok);
  EXPECT_EQ(by_id(rows_of("products"), "prod-s")["current_stock"], 7);
  // The ledger entries follow the branch of their account. acct-main-cash belongs to the main
  // branch, so branch-2 gets none.
  EXPECT_EQ(rows_of("account_transactions").size(), 0u);

  // Without a branch: every active one, the main branch first; none active: "main-branch".
  const std::size_t before = sent();
  auto all = push();
  ASSERT_TRUE(all.ok) << all.error_text();
  EXPECT_EQ(all.value.size(), 2u);
  EXPECT_EQ(all.value[0]["table"], "all:" + branch);
  EXPECT_EQ(all.value[1]["table"], "all:branch-2");
  EXPECT_EQ(sent(), before + 2);
  // With no active branch left, the push still happens once under the fixed name main-branch
  // instead of sending nothing.
  sql("UPDATE branches SET is_active = 0");
  all = push();
  ASSERT_TRUE(all.ok) << all.error_text();
  ASSERT_EQ(all.value.size(), 1u);
  EXPECT_EQ(all.value[0]["table"], "all:main-branch");
  EXPECT_EQ(peer.requests().back().header("X-Branch-ID"), "main-branch");
  // A given branch is pushed whether active or not; the first failing push ends the command.
  EXPECT_EQ(push("branch-2").value[0]["table"], "all:branch-2");
  answer(500, "{}");
  EXPECT_EQ(push().error_text(), "فشلت المزامنة (500 Internal Server Error): خطأ غير معروف");
}

TEST_F(Snapshot, SingleTableStoresItsStateOnlyWhenAccepted) {
  // The rows are deliberately uneven: members out of order, and a 7 that is not an object. Both
  // must pass, as rows given by the caller are not checked against the table.
  const auto snapshot = [&](const std::string& table) {
    return app.invoke("sync_table_snapshot", Json{{"tenantId", tenant},
                                                  {"branchId", "b-9"},
                                                  {"table", table},
                                                  {"rows", {{{"z", 1}, {"id", "p1"}}, 7}},
                                                  {"deletedIds", {"p2"}}});
  };
  const auto state_rows = [&] { return query_i64(app.db(), "SELECT count(*) FROM cloud_sync_table_state"); };

  // A refusal by the peer is not a failed command here: the call succeeds and reports success
  // false with the status and the peer's text. The push of all tables returns an error in the same
  // situation.
  answer(409, R"({"error":"x"})");
  auto r = snapshot("products");
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value, Json::parse(R"({"table":"products","upserted":0,"deleted":0,"success":false,)"
                                 R"("error":"HTTP 409 Conflict: x"})"));
  // No state row is written for a refused table, so it does not look as if it had been synced.
  EXPECT_EQ(state_rows(), 0);
  const auto req = peer.requests().back();
  EXPECT_EQ(req.path, "/v1/sync/products");
  EXPECT_EQ(req.header("X-Branch-ID"), "b-9");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  // The members of the row are sorted, so "id" comes before "z", while the order of the rows
  // themselves is kept.
  EXPECT_EQ(req.body, R"({"deletedIds":["p2"],"rows":[{"id":"p1","z":1},7]})");

  answer(200, R"({"upserted":5,"deleted":2})");
  r = snapshot("products");
  EXPECT_EQ(r.value, Json::parse(R"({"table":"products","upserted":5,"deleted":2,"success":true,"error":null})"));
  // The tenant and a set last_sync_at are part of the condition, so a row stored without them
  // would not be found.
  EXPECT_EQ(query_i64(app.db(), "SELECT row_count FROM cloud_sync_table_state WHERE tenant_id = '" + tenant +
                                    "' AND table_name = 'products' AND last_sync_at IS NOT NULL"),
            5);

  const std::size_t before = sent();
  // The table name becomes part of the request path. A slash, a question mark, dots or an empty
  // name would lead to another address, so these names are refused before a request is made.
  for (const char* bad : {"a/b", "", "products?x=1", "../v1"})
    EXPECT_EQ(snapshot(bad).error_text(), "اسم الجدول غير صالح") << bad;
  EXPECT_EQ(sent(), before);
  // Still the single products row from the accepted call: the refused names left no state behind.
  EXPECT_EQ(state_rows(), 1);
}

}  // namespace
}  // namespace vz::test
