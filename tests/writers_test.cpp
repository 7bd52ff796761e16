/*
 * Runs the database writers against a test database and reads the stored rows back with SQL, so
 * each check covers the columns as saved as well as the returned result. A test takes the locked
 * connection from the fixture, calls a writer, releases the lock, and then queries. Failure cases
 * use an unknown tenant or a renamed table and compare the exact error text. The last test needs
 * no database: it installs a capturing log sink and compares the records it received.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "core/log.h"
#include "db/writers.h"
#include "shape.h"
#include "test_app.h"

namespace vz::db {
namespace {

using test::has_shape;
using test::query_i64;
using test::query_text;

// Keeps every record as "<target>|<level>|<message>" while installed.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Returns a copy made under the base class mutex, so the caller can read it while other threads
  // still log.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  // The base class already holds mutex_ when it calls this; locking it again here would deadlock,
  // since std::mutex is not recursive.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // Uses the raw payload rather than the formatted text, so the configured log pattern has no
    // effect on what tests compare.
    lines_.push_back(fmt::format("{}|{}|{}", std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                 spdlog::level::to_string_view(msg.level),
                                 std::string_view(msg.payload.data(), msg.payload.size())));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

// Member order matters: tenant is initialised from app, and guard_ comes last so that it is
// destroyed first, giving up the lock while the database still exists.
class WritersTest : public ::testing::Test {
 protected:
  test::TestApp app;
  std::string tenant = app.tenant_id();
  // The locked connection, as a command holds it; release() before the query helpers lock again.
  Connection& conn() {
    // Drops a guard left from an earlier call before locking again, so a test may call conn()
    // several times in a row. The returned reference is good only until the next conn() or
    // release().
    guard_.reset();
    auto g = app.db().lock();
    // Throws because a function returning a reference cannot use ASSERT macros; GoogleTest reports
    // the exception as a failure of the test.
    if (!g) throw std::runtime_error(g.error());
    guard_.emplace(std::move(*g));
    return **guard_;
  }
  void release() { guard_.reset(); }

 private:
  std::optional<Database::Guard> guard_;
};

TEST_F(WritersTest, AuditEntryStoresItsRowOrNamesTheCause) {
  ASSERT_TRUE(write_audit_entry(conn(), tenant, "system", "create", "customer", "c-1", std::nullopt));
  ASSERT_TRUE(write_audit_entry(conn(), tenant, "user-admin", "void", "sale", "s-1", R"({"reason":"x"})"));
  auto bad = write_audit_entry(conn(), "no-such-tenant", "system", "create", "customer", "c-2", std::nullopt);
  release();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "audit log failed: FOREIGN KEY constraint failed");
  // COALESCE is needed because joining NULL with || yields NULL, and group_concat would then skip
  // the whole row. The inner ORDER BY puts c-1 before s-1, and the closing 1 says the tenant
  // matches. The rejected c-2 entry must not appear.
  EXPECT_EQ(query_text(app.db(),
                       "SELECT group_concat(user_id || '/' || action || '/' || entity_type || '/' || entity_id || '/' "
                       "|| COALESCE(changes_json, 'NULL') || '/' || (tenant_id = (SELECT id FROM tenants)), ';') "
                       "FROM (SELECT * FROM audit_log ORDER BY entity_id)"),
            R"(system/create/customer/c-1/NULL/1;user-admin/void/sale/s-1/{"reason":"x"}/1)");
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(DISTINCT id) FROM audit_log"), 2);
}

TEST_F(WritersTest, RefreshQueuesOneEventAndTouchesOnlyTheStateTime) {
  // Quotes and a backslash force the writer to escape the reason when it builds the JSON payload.
  const std::string reason = "say \"hi\" \\ ok";
  auto id = enqueue_owner_refresh(conn(), tenant, reason);
  release();
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_state"), 1);
  const std::string first_touch = query_text(app.db(), "SELECT updated_at FROM cloud_sync_state");
  EXPECT_TRUE(has_shape(first_touch, "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3}Z"))
      << first_touch;

  const std::string row =
      query_text(app.db(),
                 "SELECT id || '|' || tenant_id || '|' || event_type || '|' || entity_type || '|' || entity_id || "
                 "'|' || status || '|' || attempt_count || '|' || branch_id || '|' || (synced_at IS NULL) "
                 "FROM cloud_sync_outbox");
  // The first field ties the returned id to the stored row; the final 1 means synced_at is still
  // NULL.
  EXPECT_EQ(row, *id + "|" + tenant + "|refresh_request|owner_dashboard|owner_dashboard|pending|0|main-branch|1");
  const std::string payload = query_text(app.db(), "SELECT payload_json FROM cloud_sync_outbox");
  const auto parsed = test::Json::parse(payload);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed.begin().key(), "generated_at");
  EXPECT_EQ(parsed["reason"], reason);
  // Comparing text, not parsed values, also pins key order, spacing and escaping. The timestamp is
  // taken from the payload itself because it differs on each run.
  EXPECT_EQ(payload, test::Json({{"generated_at", parsed["generated_at"]}, {"reason", reason}}).dump());

  // A second request updates the time of the existing row and nothing else in it.
  test::exec_sql(app.db(), "UPDATE cloud_sync_state SET updated_at = 'old', last_error = 'kept', last_run_synced = 7");
  ASSERT_TRUE(enqueue_owner_refresh(conn(), tenant, "product_created"));
  release();
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_state"), 1);
  // A changed time gives 1, followed by the untouched 'kept' and 7, hence "1kept7".
  EXPECT_EQ(query_text(app.db(), "SELECT (updated_at <> 'old') || last_error || last_run_synced FROM cloud_sync_state"),
            "1kept7");
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_outbox"), 2);
}

TEST_F(WritersTest, RefreshForUnknownTenantFailsWithoutTouchingState) {
  auto r = enqueue_owner_refresh(conn(), "no-such-tenant", "sale_created");
  release();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "فشل وضع طلب تحديث المالك في قائمة الانتظار: FOREIGN KEY constraint failed");
  // Both counts must be zero: a failed enqueue leaves neither an event nor a state row behind.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_state"), 0);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_outbox"), 0);
  // The touch itself swallows its own failure.
  touch_sync_state(conn(), "no-such-tenant");
  release();
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_state"), 0);
}

TEST_F(WritersTest, EachDeletionRecordIsItsOwnRow) {
  const std::string branch = app.branch_id();
  ASSERT_TRUE(record_sync_deletion(conn(), tenant, branch, "expenses", "e-1"));
  // Repeats the same arguments on purpose: a duplicate is accepted and gets its own id.
  ASSERT_TRUE(record_sync_deletion(conn(), tenant, branch, "expenses", "e-1"));
  release();
  // Two ids give "2", while DISTINCT folds the two identical column strings into one. Had any
  // column differed between the rows, a comma and a second string would follow.
  EXPECT_EQ(query_text(app.db(),
                       "SELECT COUNT(DISTINCT id) || '|' || group_concat(DISTINCT tenant_id || branch_id "
                       "|| table_name || record_id) FROM cloud_sync_deletions"),
            "2|" + tenant + branch + "expensese-1");
  // The deletion outbox has no foreign keys: only a broken table makes it fail, with the cause alone.
  test::exec_sql(app.db(), "ALTER TABLE cloud_sync_deletions RENAME TO gone");
  auto r = record_sync_deletion(conn(), tenant, branch, "pos_sales", "s-1");
  release();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no such table: cloud_sync_deletions");
}

TEST(AfterChangeWarning, GoesToTheCommandsTargetWithTheFixedWording) {
  auto sink = std::make_shared<CaptureSink>();
  log::add_sink(sink);
  struct Case {
    const char* target;
    const char* what;
    const char* command;
    const char* error;
    const char* line;
  };
  // The error text is appended unchanged, even when it repeats the label: "audit log failed" with
  // "audit log failed: y" yields both in one line.
  const Case cases[] = {
      {"products", "cloud sync enqueue failed", "create_product", "فشل وضع طلب تحديث المالك في قائمة الانتظار: x",
       "products|warning|cloud sync enqueue failed after create_product: فشل وضع طلب تحديث المالك في قائمة الانتظار: "
       "x"},
      {"expenses", "audit log failed", "delete_expense", "audit log failed: y",
       "expenses|warning|audit log failed after delete_expense: audit log failed: y"},
      {"pos_void", "cloud sync deletion outbox failed", "void_sale", "z",
       "pos_void|warning|cloud sync deletion outbox failed after void_sale: z"},
  };
  for (const auto& c : cases) log::after_change_warning(c.target, c.what, c.command, c.error);
  // Detaches the sink before the check, so later log output cannot reach it, while the shared
  // pointer keeps the captured lines readable.
  log::remove_sink(sink);
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.line);
  // Comparing whole vectors checks order and count too, so an extra or missing record fails the
  // test.
  EXPECT_EQ(sink->lines(), expected);
}

}  // namespace
}  // namespace vz::db
