// The owner dashboard snapshot: its outbox row and payload, each figure against a small fixture,
// the folding of unreadable figures, and one pass of the snapshot thread without a sync token.
#include <gtest/gtest.h>

#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "core/log.h"
#include "core/time.h"
#include "modules/sync/cloud_sync_scheduler.h"
#include "net/sync_store.h"
#include "test_app.h"

namespace vz::test {
namespace {

// Cases lay their dates around this day: 30 days later is 2026-04-14, the last expiry date still
// counted, and the month's sales start at 2026-03-01.
constexpr const char* kToday = "2026-03-15";

// Level and text of every record logged while it is installed.
class CapturedLog {
 public:
  // The pointer installed here is the one the destructor hands to remove_sink, so capture follows
  // the object's scope. Declare it just before the call being observed.
  CapturedLog() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
  ~CapturedLog() { log::remove_sink(sink_); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->mu);
    return sink_->lines;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    // base_sink's own mutex is protected and out of reach for CapturedLog, so lines() needs this
    // second one to copy the list while another thread may be logging.
    mutable std::mutex mu;
    std::vector<std::string> lines;
    // Called by base_sink with its own mutex already held. It takes the raw payload rather than
    // formatted output, so a record becomes "warning|text" with no timestamp and can be compared
    // exactly.
    void sink_it_(const spdlog::details::log_msg& m) override {
      std::lock_guard lock(mu);
      lines.push_back(std::string(spdlog::level::to_string_view(m.level).data()) + "|" +
                      std::string(m.payload.begin(), m.payload.end()));
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

// Replaces $T by the tenant and $B by its main branch.
std::string fill(std::string sql, TestApp& app) {
  // After each replacement the search starts again from the beginning, so a value must not contain
  // its own mark or the loop would not end. The 2 passed to replace is the length of a mark.
  for (const auto& [mark, value] : {std::pair{"$T", app.tenant_id()}, std::pair{"$B", app.branch_id()}})
    for (auto at = sql.find(mark); at != std::string::npos; at = sql.find(mark)) sql.replace(at, 2, value);
  return sql;
}

// EXPECT is used because ASSERT cannot appear in a function that returns a value. After a failure
// the caller still receives r.value and goes on reading from it.
Json queue(TestApp& app) {
  auto r = app.invoke("queue_owner_read_model_snapshot", Json{{"tenantId", app.tenant_id()}});
  EXPECT_TRUE(r.ok) << r.error_text();
  return r.value;
}

// The stored payload, parsed with its members in text order.
Json payload_of(TestApp& app, const std::string& id) {
  return Json::parse(query_text(app.db(), "SELECT payload_json FROM cloud_sync_outbox WHERE id = '" + id + "'"));
}

// Queues a new snapshot and reads back that very row by the id in the answer. generated_at is
// dropped because the expected objects carry no value for it; the first test checks its length
// instead.
Json figures(TestApp& app) {
  Json p = payload_of(app, queue(app)["snapshot_event_id"].get<std::string>());
  p.erase("generated_at");
  return p;
}

// The pinned day and the sync store outlive a single test. TearDown runs even when a body leaves
// through a failed ASSERT, so resetting them there keeps one test's settings out of the next.
class OwnerSnapshot : public ::testing::Test {
 protected:
  void SetUp() override { set_utc_today_for_tests(kToday); }
  void TearDown() override {
    set_utc_today_for_tests("");
    net::sync_store().replace({});
  }
};

// Two calls for the same tenant must add two rows with different ids, not rewrite one. The first
// row is then examined column by column and its payload key by key.
TEST_F(OwnerSnapshot, EachCallQueuesAPendingOwnerRowWithByteOrderedKeys) {
  TestApp app;
  app.sign_in();
  const Json first = queue(app), second = queue(app);
  std::vector<std::string> answer_keys;
  for (const auto& [k, _] : first.items()) answer_keys.push_back(k);
  // Json keeps members in insertion order, so walking the answer checks the order of its keys as
  // well as their presence.
  EXPECT_EQ(answer_keys, (std::vector<std::string>{"queued", "message", "snapshot_event_id"}));
  EXPECT_EQ(first["queued"], 1);
  EXPECT_TRUE(first["message"].is_null());
  const std::string id = first["snapshot_event_id"];
  EXPECT_NE(id, second["snapshot_event_id"].get<std::string>());

  // json_array folds the row into one text, so a single comparison covers values, order and SQL
  // type: an attempt_count held as text would appear as "0" in quotes.
  EXPECT_EQ(query_text(app.db(),
                       "SELECT json_array(tenant_id, event_type, entity_type, entity_id, status, "
                       "attempt_count) FROM cloud_sync_outbox WHERE id = '" +
                           id + "'"),
            Json::array({app.tenant_id(), "snapshot", "owner_dashboard", "owner_dashboard", "pending", 0}).dump());
  // The state table is expected to hold one row for the tenant even after two snapshots, unlike
  // the outbox.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_state WHERE tenant_id = '" + app.tenant_id() + "'"),
            1);

  const std::string text = query_text(app.db(), "SELECT payload_json FROM cloud_sync_outbox WHERE id = '" + id + "'");
  const Json payload = Json::parse(text);
  // The round trip matches only if the stored text had no spaces and used the same number and
  // escape forms as dump().
  EXPECT_EQ(payload.dump(), text);  // compact
  std::vector<std::string> keys;
  for (const auto& [k, _] : payload.items()) keys.push_back(k);
  // The keys must ascend byte by byte: today_sales_count comes before total_customer_receivables
  // because their third letters are 'd' and 't'.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"customers_count", "expiring_soon_count", "generated_at", "low_stock_count",
                                      "month_sales_count", "month_sales_total", "out_of_stock_count", "products_count",
                                      "suppliers_count", "today_sales_count", "today_sales_total",
                                      "total_customer_receivables", "total_supplier_payables", "vavarazi_name"}));
  EXPECT_EQ(payload["vavarazi_name"], query_text(app.db(), "SELECT name FROM tenants"));
  // A UTC timestamp with milliseconds, such as 2026-03-15T10:00:00.000Z, has 24 characters.
  EXPECT_EQ(payload["generated_at"].get<std::string>().size(), 24u);
}

// Each case states only the figures it moves. The others must keep the seed's value, so a row
// leaking into an unrelated figure fails too.
TEST_F(OwnerSnapshot, FiguresCountWhatTheOwnerWouldCount) {
  // The seed: five active products without batches (min levels 10, 5, 8, 15, 10) and one supplier.
  const Json seed = {{"customers_count", 0},
                     {"expiring_soon_count", 0},
                     {"low_stock_count", 0},
                     {"month_sales_count", 0},
                     {"month_sales_total", 0},
                     {"out_of_stock_count", 5},
                     {"products_count", 5},
                     {"suppliers_count", 1},
                     {"today_sales_count", 0},
                     {"today_sales_total", 0},
                     {"total_customer_receivables", 0},
                     {"total_supplier_payables", 0}};
  // The second of the three numbers in a row is the quantity on hand. In the first case prod-1
  // holds 4 + 6 = 10, equal to its minimum, so it is low; prod-2 holds 6 against 5 and is not.
  // Both leave the seed's five out-of-stock products, which gives 3.
  const std::string batch =
      "INSERT INTO batches (id, tenant_id, product_id, location_id, expiry_date, quantity_received, "
      "quantity_current, unit_cost, status, deleted_at) VALUES ";
  // In the sales case the voided 5000 counts nowhere. The 1000 falls on the pinned day, and the
  // 300 from one minute before midnight belongs only to the month, so the totals are 1000 and
  // 1300.
  const std::string sale =
      "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, total, created_at, deleted_at) VALUES ";
  // An invoice's balance is total minus amount_paid: i1 gives 1000 - 300 = 700. i4 is overpaid by
  // 150, and that must not reduce what other suppliers are owed.
  const std::string invoice =
      "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_date, status, total, "
      "amount_paid, created_by, deleted_at) VALUES ";
  // The second tenant has its own product so that a batch can refer to it. The text ends in a
  // semicolon because further statements are appended.
  const std::string other_tenant =
      "INSERT INTO tenants (id, tenant_id, name) VALUES ('t-other', 't-other', 'Other');"
      "INSERT INTO products (id, tenant_id, trade_name, min_stock_level) VALUES ('p-other', 't-other', 'X', 5);";
  // sql may hold several statements and the marks $T and $B; fill() replaces these just before
  // execution.
  struct Case {
    const char* name;
    std::string sql;
    Json expect;  // the figures that differ from the seed's
  };
  // The seed and the second case separate low from out: a product with no batch at all is out but
  // not low, while prod-1, whose batch fell to 0, is both. prod-2 is also empty, but its level of
  // 0 keeps it from being low. With prod-4 inactive and prod-5 deleted, three products remain and
  // all three are out.
  const Case cases[] = {
      {"batches summing to the minimum are low; above it, and deleted batches, are not",
       batch + "('b1', '$T', 'prod-1', 'loc-shelf', NULL, 4, 4, 1, 'active', NULL),"
               "('b2', '$T', 'prod-1', 'loc-shelf', NULL, 6, 6, 1, 'active', NULL),"
               "('b3', '$T', 'prod-1', 'loc-shelf', NULL, 90, 90, 1, 'active', '2026-01-01'),"
               "('b4', '$T', 'prod-2', 'loc-shelf', NULL, 6, 6, 1, 'active', NULL)",
       {{"low_stock_count", 1}, {"out_of_stock_count", 3}}},
      {"an emptied product is low and out; a level of 0 never low; inactive and deleted count nowhere",
       batch + "('b1', '$T', 'prod-1', 'loc-shelf', NULL, 4, 0, 1, 'depleted', NULL),"
               "('b2', '$T', 'prod-2', 'loc-shelf', NULL, 4, 0, 1, 'active', NULL);"
               "UPDATE products SET min_stock_level = 0 WHERE id = 'prod-2';"
               "UPDATE products SET is_active = 0 WHERE id = 'prod-4';"
               "UPDATE products SET deleted_at = '2026-01-01' WHERE id = 'prod-5';",
       {{"products_count", 3}, {"low_stock_count", 1}, {"out_of_stock_count", 3}}},
      {"expiry from today to today + 30 in, any status and any product of the tenant; empty, deleted, "
       "yesterday, day 31 and another pharmacy's out",
       other_tenant + "UPDATE products SET is_active = 0, deleted_at = '2026-01-01' WHERE id = 'prod-5';" + batch +
           "('e1', '$T', 'prod-1', 'loc-shelf', '2026-03-15', 1, 1, 1, 'active', NULL),"
           "('e2', '$T', 'prod-1', 'loc-shelf', '2026-04-14T23:00:00.000Z', 1, 1, 1, 'active', NULL),"
           "('e3', '$T', 'prod-2', 'loc-shelf', '2026-03-20', 1, 1, 1, 'expired', NULL),"
           "('e4', '$T', 'prod-5', 'loc-shelf', '2026-03-20', 1, 1, 1, 'active', NULL),"
           "('x1', '$T', 'prod-3', 'loc-shelf', '2026-03-20', 1, 0, 1, 'active', NULL),"
           "('x2', '$T', 'prod-3', 'loc-shelf', '2026-03-20', 1, 1, 1, 'active', '2026-01-01'),"
           "('x3', '$T', 'prod-3', 'loc-shelf', '2026-03-14', 1, 1, 1, 'active', NULL),"
           "('x4', '$T', 'prod-3', 'loc-shelf', '2026-04-15', 1, 1, 1, 'active', NULL),"
           "('x5', 't-other', 'p-other', 'loc-shelf', '2026-03-20', 1, 1, 1, 'active', NULL)",
       // prod-1..3 hold stock now, each at or below its level; prod-4 is out.
       {{"expiring_soon_count", 4}, {"products_count", 4}, {"low_stock_count", 3}, {"out_of_stock_count", 1}}},
      {"sales by their UTC day and month; voided, last month's and another pharmacy's out",
       other_tenant + sale +
           "('s1', '$T', '$B', 'S1', 'user-admin', 1000, '2026-03-15T00:00:00.000Z', NULL),"
           "('s2', '$T', '$B', 'S2', 'user-admin', 5000, '2026-03-15T10:00:00.000Z', '2026-03-15T11:00:00.000Z'),"
           "('s3', '$T', '$B', 'S3', 'user-admin', 300, '2026-03-14T23:59:00.000Z', NULL),"
           "('s4', '$T', '$B', 'S4', 'user-admin', 7, '2026-02-28T12:00:00.000Z', NULL),"
           "('s5', 't-other', '$B', 'S5', 'user-admin', 40, '2026-03-15T09:00:00.000Z', NULL)",
       {{"today_sales_count", 1}, {"today_sales_total", 1000}, {"month_sales_count", 2}, {"month_sales_total", 1300}}},
      {"receivables sum positive balances of customers not deleted, active or not",
       "INSERT INTO customers (id, tenant_id, name, current_balance, is_active, deleted_at) VALUES "
       "('c1', '$T', 'A', 1200, 1, NULL), ('c2', '$T', 'B', -500, 1, NULL), ('c3', '$T', 'C', 900, 1, '2026-01-01'),"
       "('c4', '$T', 'D', 100, 0, NULL)",
       {{"customers_count", 2}, {"total_customer_receivables", 1300}}},
      {"payables sum positive balances of confirmed invoices of suppliers not deleted",
       "INSERT INTO suppliers (id, tenant_id, name, deleted_at) VALUES ('s2', '$T', 'Two', NULL),"
       "('s3', '$T', 'Three', '2026-01-01');" +
           invoice +
           "('i1', '$T', '$B', 'sup-test-1', '2026-03-01', 'confirmed', 1000, 300, 'user-admin', NULL),"
           "('i2', '$T', '$B', 'sup-test-1', '2026-03-01', 'draft', 500, 0, 'user-admin', NULL),"
           "('i3', '$T', '$B', 'sup-test-1', '2026-03-01', 'confirmed', 400, 0, 'user-admin', '2026-03-02'),"
           "('i4', '$T', '$B', 's2', '2026-03-01', 'confirmed', 100, 250, 'user-admin', NULL),"
           "('i5', '$T', '$B', 's3', '2026-03-01', 'confirmed', 999, 0, 'user-admin', NULL)",
       {{"suppliers_count", 2}, {"total_supplier_payables", 700}}},
      {"an unreadable figure folds: a fractional total zeroes both sales pairs, a name that is not text ''",
       sale + "('s1', '$T', '$B', 'S1', 'user-admin', 12.5, '2026-03-15T08:00:00.000Z', NULL);"
              "UPDATE tenants SET name = CAST(X'61FF62' AS TEXT) WHERE id = '$T';",
       {{"vavarazi_name", ""}}},
  };
  // The cases reuse ids such as b1 and s1, so each one needs its own TestApp.
  for (const auto& c : cases) {
    TestApp app;
    app.sign_in();
    Json expect = seed;
    // Read the name before the case's SQL runs. The last case overwrites it with bytes that are
    // not valid UTF-8 and states the expected '' itself.
    expect["vavarazi_name"] = query_text(app.db(), "SELECT name FROM tenants");
    for (const auto& [k, v] : c.expect.items()) expect[k] = v;
    exec_sql(app.db(), fill(c.sql, app));
    Json got = figures(app);
    // Compare as maps: the byte order of the keys is the previous test's concern.
    EXPECT_EQ(nlohmann::json::parse(got.dump()), nlohmann::json::parse(expect.dump())) << c.name;
  }
}

// enqueue_owner_snapshot is called directly because the command refuses a foreign tenant before
// any insert, so the foreign key error could not be reached through invoke.
TEST_F(OwnerSnapshot, AFailedInsertAnswersItsTextAndStoresNothing) {
  TestApp app;
  {
    // The lock must outlive the call that uses the connection. The closing brace releases it
    // before the count below goes through app.db() again.
    auto guard = app.db().lock();
    ASSERT_TRUE(guard);
    // No such tenant: the figures are computed (all 0), the outbox row's tenant reference refuses it.
    const auto r = cmd::enqueue_owner_snapshot(**guard, "no-such-tenant");
    ASSERT_FALSE(r);
    // The error is a fixed prefix followed by SQLite's own message, compared in full.
    EXPECT_EQ(r.error(), "فشل وضع لقطة المالك في قائمة الانتظار: FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_outbox WHERE event_type = 'snapshot'"), 0);
}

// Nobody signs in here: the pass works from the database, not from a session. br-second is dated
// 2000, yet the main branch's warning is expected first, and the inactive br-off must produce
// none.
TEST_F(OwnerSnapshot, APassWithoutATokenWarnsPerBranchAndStillQueuesTheSnapshot) {
  TestApp app;
  const std::string tenant = app.tenant_id(), main = app.branch_id();
  exec_sql(app.db(),
           "INSERT INTO branches (id, tenant_id, name, is_main, created_at) VALUES "
           "('br-second', '" +
               tenant +
               "', 'Second', 0, '2000-01-01T00:00:00.000Z');"
               "INSERT INTO branches (id, tenant_id, name, is_main, is_active) VALUES ('br-off', '" +
               tenant + "', 'Off', 0, 0)");
  net::sync_store().replace({"http://127.0.0.1:9", ""});
  // Installed after the setup so that only the pass is recorded. The whole list is compared, so an
  // extra record fails the test just as a missing one does.
  const CapturedLog log;
  // The pass runs on this thread, so its log lines and outbox row can be checked as soon as it
  // returns.
  cmd::snapshot_scheduler_pass(app.db());
  const std::string cause = ": لم يتم تكوين QEV_OWNER_SYNC_TOKEN";
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "warning|snapshot scheduler: push_all_tables failed for " + tenant + " / " + main + cause,
                "warning|snapshot scheduler: push_all_tables failed for " + tenant + " / br-second" + cause,
            }));
  // Two branches failed to push, but the snapshot belongs to the tenant: one row is expected, not
  // one per branch.
  EXPECT_EQ(query_i64(app.db(),
                      "SELECT COUNT(*) FROM cloud_sync_outbox WHERE event_type = 'snapshot' AND "
                      "status = 'pending' AND tenant_id = '" +
                          tenant + "'"),
            1);
}

// The signed-out call has to come first, since the session opened by sign_in lasts for the rest of
// the test.
TEST_F(OwnerSnapshot, SignedOutOrAnotherTenantIsRefused) {
  TestApp app;
  EXPECT_EQ(app.invoke("queue_owner_read_model_snapshot", Json{{"tenantId", app.tenant_id()}}).error_text(),
            "يجب تسجيل الدخول أولاً");
  app.sign_in();
  EXPECT_EQ(app.invoke("queue_owner_read_model_snapshot", Json{{"tenantId", "someone-else"}}).error_text(),
            "هوية المستأجر غير متطابقة");
  // The count has no filter, so it shows that neither refusal left an outbox row of any kind.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_outbox"), 0);
}

}  // namespace
}  // namespace vz::test
