// The live system alerts with their dismissals, and the stored inbox, through invoke() as the
// seeded owner.
#include <gtest/gtest.h>

#include <string>

#include "core/time.h"
#include "test_app.h"

namespace vz::test {
namespace {

// The pinned day and the dates of the rows come from this one constant, so the boundary offsets
// hold on whatever day the tests run.
constexpr const char* kToday = "2026-03-15";

// Each test gets its own TestApp, signed in and with the seeded stock and payables marked deleted,
// so only the rows it adds are counted.
class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Riyadh", 1);
    tzset();
    set_utc_today_for_tests(kToday);
    app.sign_in();
    t = app.tenant_id();
    // The seed's own catalogue would add to every count.
    for (const char* table : {"products", "batches", "supplier_invoices", "supplier_payment_schedules"})
      exec_sql(app.db(), std::string{"UPDATE "} + table + " SET deleted_at = '2020-01-01T00:00:00.000Z'");
  }
  void TearDown() override { set_utc_today_for_tests(""); }

  // Returns refusals as they are, for tests that expect one; ok() is for calls that must succeed.
  Reply call(const char* name, Json args) {
    args["tenantId"] = t;
    return app.invoke(name, args);
  }
  Json ok(const char* name, Json args) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.ok) << name << ": " << r.error_text();
    return r.value;
  }
  // Gives an SQL expression, not a date, so it goes into a statement without quotes. day(30)
  // becomes date('2026-03-15', '30 days'), which is 2026-04-14.
  static std::string day(int offset) {
    return "date('" + std::string{kToday} + "', '" + std::to_string(offset) + " days')";
  }
  void product(const std::string& id, int min_level) {
    exec_sql(app.db(), "INSERT INTO products (id, tenant_id, trade_name, min_stock_level) VALUES ('" + id + "', '" + t +
                           "', '" + id + "', " + std::to_string(min_level) + ")");
  }
  // expiry is pasted in as SQL, so it takes NULL or the result of day(), while status is quoted
  // here. The location comes from a SELECT, so without any storage location no batch would be
  // inserted and no error raised.
  void batch(const std::string& product_id, int qty, const std::string& status = "active",
             const std::string& expiry = "NULL") {
    static int n = 0;
    exec_sql(app.db(),
             "INSERT INTO batches (id, tenant_id, product_id, location_id, expiry_date, quantity_received, "
             "quantity_current, unit_cost, status) SELECT 'b" +
                 std::to_string(++n) + "', '" + t + "', '" + product_id + "', id, " + expiry + ", 10, " +
                 std::to_string(qty) + ", 1, '" + status + "' FROM storage_locations LIMIT 1");
  }
  // The supplier is inserted only if it is new, so several invoices can share one. age counts days
  // back from the pinned day: 30 gives 2026-02-13.
  void invoice(const std::string& id, const std::string& supplier, int age, const std::string& status,
               const std::string& paid) {
    exec_sql(app.db(), "INSERT OR IGNORE INTO suppliers (id, tenant_id, name) VALUES ('" + supplier + "', '" + t +
                           "', '" + supplier + "')");
    exec_sql(app.db(),
             "INSERT INTO supplier_invoices (id, tenant_id, branch_id, supplier_id, invoice_date, status, "
             "payment_status, created_by) VALUES ('" +
                 id + "', '" + t + "', '" + app.branch_id() + "', '" + supplier + "', " + day(-age) + ", '" + status +
                 "', '" + paid + "', 'user-admin')");
  }
  // Every instalment belongs to inv-a1, so that invoice has to be added first.
  void instalment(int due_in) {
    static int n = 0;
    exec_sql(app.db(),
             "INSERT INTO supplier_payment_schedules (id, tenant_id, invoice_id, due_date, amount) VALUES "
             "('s" +
                 std::to_string(++n) + "', '" + t + "', 'inv-a1', " + day(due_in) + ", 100)");
  }
  std::vector<std::string> titles(const std::string& branch) {
    std::vector<std::string> out;
    for (const auto& a : ok("get_system_alerts", {{"branchId", branch}})) out.push_back(a["title"]);
    return out;
  }

  TestApp app;
  std::string t;
};

// Each alert gets rows on both sides of its limit, so a limit moved by one day or one unit changes
// a count. p-none and p-depleted make the 2 out of stock, and only p-low is low. The two late
// invoices of sup-a count as 1, because suppliers are counted and not invoices. Of the instalments
// due in 0, 1 and 2 days, only the middle one is due tomorrow.
TEST_F(NotificationsTest, BoundaryRowsGiveTheFullOrderedList) {
  product("p-low", 5);
  batch("p-low", 5);     // stock equal to the minimum is low
  product("p-none", 0);  // no batches at all: out of stock
  product("p-depleted", 3);
  batch("p-depleted", 10, "depleted");  // only active batches are stock
  product("p-ok", 5);
  batch("p-ok", 6);
  batch("p-ok", 1, "active", day(0));                     // expiring today: expired
  batch("p-ok", 1, "active", day(30));                    // expiring soon
  batch("p-ok", 1, "active", day(31));                    // neither
  batch("p-ok", 1, "expired", day(-1));                   // already marked: not counted
  batch("p-ok", 0, "active", day(-1));                    // nothing left: not counted
  invoice("inv-a1", "sup-a", 30, "confirmed", "unpaid");  // exactly 30 days
  invoice("inv-a2", "sup-a", 45, "confirmed", "partial");
  invoice("inv-b", "sup-b", 29, "confirmed", "unpaid");
  invoice("inv-c", "sup-c", 60, "confirmed", "paid");
  invoice("inv-d", "sup-d", 60, "draft", "unpaid");
  instalment(0);
  instalment(1);
  instalment(2);
  exec_sql(app.db(), "UPDATE tenants SET pending_update_version = '0.3.0'");

  const Json alerts = ok("get_system_alerts", {{"branchId", app.branch_id()}});
  // The order is part of the contract: errors first, then warnings, then the update notice.
  const Json expect = {
      {"out_of_stock", "error", "2 Products Out of Stock", "2 منتج نفد من المخزون", "products"},
      {"expired", "error", "1 Expired Batches Still in Stock", "1 دفعة منتهية الصلاحية في المخزون", "batches"},
      {"low_stock", "warning", "1 Products Low on Stock", "1 منتج منخفض المخزون", "products"},
      {"expiring_soon", "warning", "1 Batches Expiring in 30 Days", "1 دفعة تنتهي خلال 30 يوم", "batches"},
      {"overdue_payables", "warning", "1 Suppliers with Overdue Payments", "1 موردين لديهم مدفوعات متأخرة",
       "suppliers"},
      {"supplier_overdue", "warning", "1 Payment(s) Due Tomorrow", "1 دفعة مستحقة غداً", "supplier_invoices"},
      {"update_available", "info", "Update Available: v0.3.0", "تحديث متاح: الإصدار 0.3.0", "settings"},
  };
  // Reduced to the columns of the expected table, so that one comparison covers content, order and
  // number of alerts.
  Json got = Json::array();
  for (const auto& a : alerts) {
    got.push_back({a["notification_type"], a["severity"], a["title"], a["title_ar"], a["reference_type"]});
    EXPECT_EQ(a["is_read"], false);
    EXPECT_EQ(a["reference_id"], a["notification_type"] == "update_available" ? Json("general") : Json(nullptr));
  }
  EXPECT_EQ(got, expect);
  const Json& update = alerts[6];
  EXPECT_EQ(update["message"],
            "Version 0.3.0 is available. You are running 0.2.2. Install it from Settings → General.");
  EXPECT_NE(update["message_ar"].get<std::string>().find("0.3.0 متاح. أنت تستخدم 0.2.2"), std::string::npos);
  // An alert's id cannot be kept to recognise it later; dismissals go by its type instead.
  EXPECT_NE(alerts[0]["id"], ok("get_system_alerts", {{"branchId", "x"}})[0]["id"]);  // fresh ids per call
}

// Dismissing twice leaves one row, and an unknown type is accepted without hiding anything. The
// dismissal is made without a branch and hides the alert for each branch asked about, even one
// that does not exist.
TEST_F(NotificationsTest, ADismissalHoldsForAnyBranchUntilUndismissed) {
  product("p-none", 0);
  product("p-low", 5);
  batch("p-low", 1);
  ok("dismiss_system_alert", {{"alertType", "low_stock"}});
  ok("dismiss_system_alert", {{"alertType", "low_stock"}});
  ok("dismiss_system_alert", {{"alertType", "no_such_kind"}});
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM system_alert_dismissals WHERE alert_type = 'low_stock'"), 1);
  for (const std::string& branch : {app.branch_id(), std::string{"another-branch"}})
    EXPECT_EQ(titles(branch), std::vector<std::string>{"1 Products Out of Stock"}) << branch;
  ok("undismiss_all_system_alerts", Json::object());
  EXPECT_EQ(titles("b"), (std::vector<std::string>{"1 Products Out of Stock", "1 Products Low on Stock"}));
  // Signing out comes last, since the calls above need the session.
  app.sign_out();
  EXPECT_EQ(call("dismiss_system_alert", {{"alertType", "low_stock"}}).error_text(), "يجب تسجيل الدخول أولاً");
}

TEST_F(NotificationsTest, InboxCountsAndMarksOnlyTheUsersRows) {
  // user and deleted are pasted in as SQL, so callers bring their own quotes and can pass NULL. A
  // row with a NULL user is addressed to everyone.
  const auto note = [&](const std::string& id, const std::string& user, int read, const std::string& at,
                        const std::string& deleted = "NULL") {
    exec_sql(app.db(),
             "INSERT INTO notifications (id, tenant_id, user_id, notification_type, title, message, is_read, "
             "created_at, deleted_at) VALUES ('" +
                 id + "', '" + t + "', " + user + ", 'low_stock', 'T', 'M', " + std::to_string(read) + ", '" + at +
                 "', " + deleted + ")");
  };
  // The signed-in user sees mine-1, mine-2 and all-1. Two of them are unread, which is the count
  // expected below; the row of another user and the deleted one stay out.
  note("mine-1", "'user-admin'", 0, "2026-01-01");
  note("mine-2", "'user-admin'", 1, "2026-01-02");
  note("all-1", "NULL", 0, "2026-01-03");
  note("other-1", "'other-user'", 0, "2026-01-04");
  note("gone-1", "'user-admin'", 0, "2026-01-05", "'2026-01-06'");
  // limit is Json so that a case can send null as well as a number.
  const auto list = [&](bool unread_only, Json limit) {
    return ok("get_notifications", {{"userId", "user-admin"}, {"unreadOnly", unread_only}, {"limit", limit}});
  };
  const auto ids = [](const Json& l) {
    std::vector<std::string> out;
    for (const auto& n : l["notifications"]) out.push_back(n["id"]);
    return out;
  };
  struct Case {
    bool unread_only;
    Json limit;
    std::vector<std::string> ids;
  };
  // Newest first. Null and -1 both mean no limit, while 0 gives an empty list.
  const Case cases[] = {
      {false, nullptr, {"all-1", "mine-2", "mine-1"}},
      {true, nullptr, {"all-1", "mine-1"}},
      {false, 1, {"all-1"}},
      {false, 0, {}},
      {false, -1, {"all-1", "mine-2", "mine-1"}},
  };
  for (const auto& c : cases) {
    const Json l = list(c.unread_only, c.limit);
    // The count covers the whole inbox, so neither the filter nor the limit changes it: it is 2
    // even when the list is empty.
    EXPECT_EQ(l["unread_count"], 2) << c.limit;
    EXPECT_EQ(ids(l), c.ids) << c.unread_only << " " << c.limit;
  }
  // Zero afterwards means that the shared row all-1 was marked too, not only the rows carrying the
  // user's id.
  ok("mark_all_notifications_read", {{"userId", "user-admin"}});
  EXPECT_EQ(list(false, nullptr)["unread_count"], 0);
  EXPECT_EQ(query_i64(app.db(), "SELECT is_read FROM notifications WHERE id = 'other-1'"), 0);
  EXPECT_EQ(query_i64(app.db(), "SELECT is_read FROM notifications WHERE id = 'gone-1'"), 0);
  // The userId must be that of the session; naming another user is refused.
  EXPECT_EQ(call("mark_all_notifications_read", {{"userId", "other-user"}}).error_text(), "هوية المستخدم غير متطابقة");
  // Marking a deleted notification reports success but leaves its row as it was.
  ok("mark_notification_read", {{"notificationId", "gone-1"}});
  EXPECT_EQ(query_i64(app.db(), "SELECT is_read FROM notifications WHERE id = 'gone-1'"), 0);
  // One unreadable row fails the inbox as a whole.
  exec_sql(app.db(), "UPDATE notifications SET is_read = 'yes' WHERE id = 'mine-2'");
  // SQLite keeps 'yes' as text even in an ordinary integer column, so the row cannot be read as a
  // flag. It is a read row that the user can see, so the full list has to load it.
  EXPECT_FALSE(call("get_notifications", {{"userId", "user-admin"}, {"unreadOnly", false}}).ok);
}

}  // namespace
}  // namespace vz::test
