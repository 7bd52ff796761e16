// The stored notification inbox and the live system alerts. Alerts are never stored: each call reads
// the tenant's conditions afresh (stock and expiry from their kept counts, supplier debts,
// instalments, a waiting update) and hides the kinds the tenant dismissed. Reads are open; every write needs a session.
#include <algorithm>
#include <set>

#include "build_settings.h"
#include "core/random.h"
#include "core/time.h"
#include "db/query.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "kit/guard.h"
#include "kit/inputs.h"

namespace vz::cmd {
namespace {

// One inbox entry, used for stored rows and for the alerts built on the spot, so a client handles
// both in one shape.
struct Notification {
  std::string id;
  std::string notification_type;
  std::string title;
  std::optional<std::string> title_ar;
  // The main title and message are required, while their _ar counterparts may be null in a stored
  // row; the alerts built below fill both languages.
  std::string message;
  std::optional<std::string> message_ar;
  // The texts severity_rank knows are "error" and "warning"; everything else sorts behind them.
  std::string severity;
  std::optional<std::string> reference_type;
  std::optional<std::string> reference_id;
  // Kept on the row itself, so an entry without a user_id has one read state for the whole tenant.
  bool is_read = false;
  std::string created_at;
};
// read_row fills the members from the columns by this order, so the select list in
// get_notifications must change together with it.
VZ_RECORD(Notification, id, notification_type, title, title_ar, message, message_ar, severity, reference_type,
          reference_id, is_read, created_at)

struct NotificationList {
  // Counted over the whole inbox, not over the list below, so it can be larger than the number of
  // entries returned.
  std::int64_t unread_count = 0;
  std::vector<Notification> notifications;
};
VZ_RECORD(NotificationList, unread_count, notifications)

// ---- inbox --------------------------------------------------------------------------------------

// Unlike the other lists, a row that cannot be read fails the whole inbox: a half list would show a
// wrong picture of what is unread.
Result<NotificationList> get_notifications(Database db, std::string tenant_id, std::string user_id, bool unread_only,
                                           std::optional<std::int64_t> limit) {
  // The guard lives to the end of the function, so the count and the list are read under one hold
  // of the lock.
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  NotificationList out;
  // The count ignores both unread_only and limit. With 70 unread entries and a list cut to 20, it
  // still says 70. Entries without a user_id belong to everyone in the tenant and are counted for
  // each user.
  out.unread_count = TRY(db::query_one<std::int64_t>(
      conn,
      "SELECT COUNT(*) FROM notifications WHERE tenant_id = ?1 AND (user_id = ?2 OR user_id IS NULL) "
      "AND is_read = 0 AND deleted_at IS NULL",
      tenant_id, user_id));
  // With unread_only false, ?3 is 0 and its condition holds for every row; with true, only rows
  // with is_read = 0 pass. The tenant, user and deleted_at conditions repeat those of the count
  // above and must stay the same, or the number and the list would disagree.
  auto stmt = TRY(db::prepare_bound(
      conn,
      "SELECT id, notification_type, title, title_ar, message, message_ar, severity, reference_type, reference_id, "
      "is_read, created_at FROM notifications WHERE tenant_id = ?1 AND (user_id = ?2 OR user_id IS NULL) "
      "AND deleted_at IS NULL AND (?3 = 0 OR is_read = 0) ORDER BY created_at DESC LIMIT ?4",
      tenant_id, user_id, unread_only, clamp_limit(limit, 50)));
  while (TRY(stmt.step())) out.notifications.push_back(TRY(read_row<Notification>(stmt)));
  return out;
}

// Sets the flag on one entry of the session's tenant. The number of rows changed is not looked at,
// so an id that is unknown, deleted or of another tenant ends in success with nothing written.
Result<void> mark_notification_read(Database db, std::string tenant_id, std::string notification_id,
                                    AuthSessionState auth) {
  // The empty list of rights means that a session is enough here, unlike the writers in
  // settings.cpp that name a right. The guard has to stay bound although it is not used by name,
  // since it holds the lock while conn is in use.
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {}));
  // Marking an entry that is already read succeeds too, and only moves its updated_at.
  TRY(db::execute(conn,
                  "UPDATE notifications SET is_read = 1, updated_at = " + std::string{db::kNowSql} +
                      " WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                  notification_id, ctx.tenant_id));
  return {};
}

// Covers the user's own entries and the shared ones without a user_id. Because a shared entry has
// a single flag, one user's call marks it as read for all the others.
Result<void> mark_all_notifications_read(Database db, std::string tenant_id, std::string user_id,
                                         AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, user_id, "", {}));
  // The is_read = 0 condition keeps the updated_at of entries read earlier. Tenant and user are
  // taken from the session context, not from the arguments.
  TRY(db::execute(conn,
                  "UPDATE notifications SET is_read = 1, updated_at = " + std::string{db::kNowSql} +
                      " WHERE tenant_id = ?1 AND (user_id = ?2 OR user_id IS NULL) AND is_read = 0 "
                      "AND deleted_at IS NULL",
                  ctx.tenant_id, ctx.user_id));
  return {};
}

// ---- system alerts ------------------------------------------------------------------------------

struct AlertText {
  // Also the key of a dismissal: get_system_alerts compares it with the stored alert_type, so
  // renaming a kind would bring it back for tenants that had hidden it.
  std::string_view type;
  std::string_view severity;
  std::string_view reference_type;
  std::string_view title;  // after the count
  std::string_view title_ar;
  std::string_view message;
  std::string_view message_ar;
};

// Goes with the first column of kStockCounts. The titles begin with a space because add_counted
// puts the number in front: 3 gives "3 Products Low on Stock".
constexpr AlertText kLowStock = {"low_stock",
                                 "warning",
                                 "products",
                                 " Products Low on Stock",
                                 " منتج منخفض المخزون",
                                 "Some products have fallen to or below their minimum stock level.",
                                 "بعض المنتجات وصلت إلى الحد الأدنى للمخزون."};
constexpr AlertText kOutOfStock = {"out_of_stock",
                                   "error",
                                   "products",
                                   " Products Out of Stock",
                                   " منتج نفد من المخزون",
                                   "Some products have zero stock available.",
                                   "بعض المنتجات لا يوجد بها مخزون."};
// The 30 days in the title are fixed text and must follow the window in kExpiryCounts if that
// changes.
constexpr AlertText kExpiringSoon = {"expiring_soon",
                                     "warning",
                                     "batches",
                                     " Batches Expiring in 30 Days",
                                     " دفعة تنتهي خلال 30 يوم",
                                     "Some batches are approaching their expiry date.",
                                     "بعض الدفعات تقترب من تاريخ انتهاء صلاحيتها."};
// Counts batches whose day is today or earlier, so a batch is in this alert or in kExpiringSoon,
// not in both.
constexpr AlertText kExpired = {"expired",
                                "error",
                                "batches",
                                " Expired Batches Still in Stock",
                                " دفعة منتهية الصلاحية في المخزون",
                                "Expired products must be removed from stock immediately.",
                                "يجب إزالة المنتجات المنتهية الصلاحية من المخزون فوراً."};
// The number is of suppliers, not invoices: one supplier with five late invoices counts once.
constexpr AlertText kOverduePayables = {"overdue_payables",
                                        "warning",
                                        "suppliers",
                                        " Suppliers with Overdue Payments",
                                        " موردين لديهم مدفوعات متأخرة",
                                        "Some supplier invoices are overdue by more than 30 days.",
                                        "بعض فواتير الموردين متأخرة أكثر من 30 يوماً."};
// Dismissed under the type "supplier_overdue", separately from the "overdue_payables" kind above.
constexpr AlertText kDueTomorrow = {"supplier_overdue",
                                    "warning",
                                    "supplier_invoices",
                                    " Payment(s) Due Tomorrow",
                                    " دفعة مستحقة غداً",
                                    "You have supplier payment schedule installments due tomorrow.",
                                    "لديك دفعات مجدولة للموردين مستحقة غداً."};

// The settings tab that holds the updates card.
constexpr std::string_view kUpdatesTab = "general";

// Builds an alert in memory. The id is new on each call, so it cannot be used to recognise the
// same alert later, and it names no row for mark_notification_read; hiding an alert goes by its
// type instead.
Notification alert(std::string_view type, std::string_view severity, std::string title, std::string title_ar,
                   std::string message, std::string message_ar, std::string_view reference_type,
                   std::optional<std::string> reference_id, const std::string& now) {
  return {.id = new_uuid_v4(),
          .notification_type = std::string{type},
          .title = std::move(title),
          .title_ar = std::move(title_ar),
          .message = std::move(message),
          .message_ar = std::move(message_ar),
          .severity = std::string{severity},
          .reference_type = std::string{reference_type},
          .reference_id = std::move(reference_id),
          .is_read = false,
          .created_at = now};
}

// Adds nothing for zero, which is also what a failed count yields, nor for a negative difference
// between the kept stock counts. The alert points at a kind of record, not at a single one, hence
// the null reference_id.
void add_counted(std::vector<Notification>& out, const AlertText& t, std::int64_t n, const std::string& now) {
  if (n <= 0) return;
  const std::string count = std::to_string(n);
  out.push_back(alert(t.type, t.severity, count + std::string{t.title}, count + std::string{t.title_ar},
                      std::string{t.message}, std::string{t.message_ar}, t.reference_type, std::nullopt, now));
}

// Holder for a query with two number columns; what they mean depends on the SQL, so callers must
// keep to its column order.
struct TwoCounts {
  std::int64_t first = 0;
  std::int64_t second = 0;
};
VZ_RECORD(TwoCounts, first, second)

// A count that cannot be read is no alert: one broken table must not hide the others.
template <class... A>
TwoCounts two_counts(db::Connection& conn, std::string_view sql, const A&... values) {
  // Both numbers come from one query, so if it fails, both alerts built from it are left out
  // together.
  auto r = query_one<TwoCounts>(conn, sql, values...);
  return r ? *r : TwoCounts{};
}

// Binds the tenant as ?1 and the day as ?2, so the SQL passed in has to use its parameters in that
// order. A failure becomes 0, which add_counted skips.
std::int64_t one_count(db::Connection& conn, std::string_view sql, std::string_view tenant, std::string_view today) {
  auto r = db::query_one<std::int64_t>(conn, sql, tenant, today);
  return r ? *r : 0;
}

// Stock is the sum of a product's live 'active' batches in any location; a product without any has
// none. Both counts are kept per tenant: the low products directly, the out-of-stock ones as the
// active products less those with stock.
constexpr std::string_view kStockCounts =
    "SELECT COALESCE(t.low, 0), COALESCE(t.products, 0) - COALESCE(t.stocked, 0) FROM (SELECT 1)"
    " LEFT JOIN tenant_stock_counts t ON t.tenant = ?1";

// Expiring today already counts as expired; soon is (today, today + 30]. The batches are counted per
// expiry day, a stored date that is no real day under '0000-00-00', so it counts as expired, as at
// the till; only days due within the window are read at all.
constexpr std::string_view kExpiryCounts =
    "SELECT COALESCE(SUM(IIF(day > ?2, batches, 0)), 0), COALESCE(SUM(IIF(day <= ?2, batches, 0)), 0) "
    "FROM expiry_counts WHERE tenant = ?1 AND day <= DATE(?2, '+30 days')";

// Age is measured from the invoice date and the limit is included: on the 31st of a month, unpaid
// confirmed invoices dated the 1st or earlier count.
constexpr std::string_view kOverdueSuppliers =
    "SELECT COUNT(DISTINCT supplier_id) FROM supplier_invoices WHERE tenant_id = ?1 AND deleted_at IS NULL "
    "AND status = 'confirmed' AND payment_status <> 'paid' AND DATE(invoice_date) <= DATE(?2, '-30 days')";

// Matches exactly one day. An instalment due today or already late is not counted here.
constexpr std::string_view kDueTomorrowCount =
    "SELECT COUNT(*) FROM supplier_payment_schedules WHERE tenant_id = ?1 AND deleted_at IS NULL AND is_paid = 0 "
    "AND DATE(due_date) = DATE(?2, '+1 day')";

// A smaller rank is shown earlier: "error" 0, "warning" 1, anything else, such as "info", 2.
int severity_rank(std::string_view s) { return s == "error" ? 0 : s == "warning" ? 1 : 2; }

// Collects the alerts in a fixed order, drops the dismissed kinds, then sorts by severity. The
// branch is accepted but not used: the counts are for the whole tenant.
Result<std::vector<Notification>> get_system_alerts(Database db, std::string tenant_id, std::string /*branch_id*/) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  std::set<std::string, std::less<>> dismissed;
  {
    // Failing to prepare this query fails the call, whereas an error while stepping only ends the
    // reading and keeps the kinds found so far.
    auto stmt =
        TRY(db::prepare_bound(conn, "SELECT alert_type FROM system_alert_dismissals WHERE tenant_id = ?1", tenant_id));
    while (true) {
      auto more = stmt.step();
      // An error and the end of the rows both leave the loop.
      if (!more || !*more) break;
      if (auto type = stmt.text(0)) dismissed.insert(std::move(*type));
    }
  }
  // Taken once, so the day windows of all the queries agree even if midnight passes during the
  // call; the shared stamp below likewise gives every alert the same created_at.
  const std::string today = utc_today();
  const std::string now = now_iso_timestamp();
  std::vector<Notification> out;
  // first is the low count and second the out-of-stock count. For a tenant without a kept row the
  // LEFT JOIN still returns a row, with 0 and 0.
  const auto stock = two_counts(conn, kStockCounts, tenant_id);
  // first holds the batches expiring soon, second the expired ones, in the column order of
  // kExpiryCounts.
  const auto expiry = two_counts(conn, kExpiryCounts, tenant_id, today);
  add_counted(out, kLowStock, stock.first, now);
  add_counted(out, kOutOfStock, stock.second, now);
  add_counted(out, kExpiringSoon, expiry.first, now);
  add_counted(out, kExpired, expiry.second, now);
  add_counted(out, kOverduePayables, one_count(conn, kOverdueSuppliers, tenant_id, today), now);
  add_counted(out, kDueTomorrow, one_count(conn, kDueTomorrowCount, tenant_id, today), now);
  // The result has two layers: the outer one says whether the query worked, the inner one whether
  // the column is non-null. A failed query is treated like no pending update.
  auto pending = db::query_one<std::optional<std::string>>(
      conn, "SELECT pending_update_version FROM tenants WHERE id = ?1", tenant_id);
  if (pending && *pending && !(*pending)->empty()) {
    const std::string& v = **pending;
    const std::string running{build::kVersion};
    // Built directly since there is no count to put before the title. The version is in the texts
    // but not in the type, so a dismissed "update_available" stays hidden for later versions as
    // well, until undismiss_all_system_alerts.
    out.push_back(
        alert("update_available", "info", "Update Available: v" + v, "تحديث متاح: الإصدار " + v,
              "Version " + v + " is available. You are running " + running + ". Install it from Settings → General.",
              "الإصدار " + v + " متاح. أنت تستخدم " + running + ". ثبّته من الإعدادات ← عام.", "settings",
              std::string{kUpdatesTab}, now));
  }
  std::erase_if(out, [&](const Notification& n) { return dismissed.contains(n.notification_type); });
  // The sort must be stable to keep the order of adding within a severity: low stock, out of
  // stock, expired becomes out of stock, expired, low stock.
  std::stable_sort(out.begin(), out.end(), [](const Notification& a, const Notification& b) {
    return severity_rank(a.severity) < severity_rank(b.severity);
  });
  return out;
}

// A dismissal hides the kind for every user and branch of the tenant until all are brought back.
Result<void> dismiss_system_alert(Database db, std::string tenant_id, std::string alert_type, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {}));
  // The kind is stored as sent, without comparing it with the known ones; an unknown text simply
  // never matches an alert.
  TRY(db::execute(conn,
                  "INSERT OR REPLACE INTO system_alert_dismissals (tenant_id, alert_type, dismissed_at) "
                  "VALUES (?1, ?2, " +
                      std::string{db::kNowSql} + ")",
                  ctx.tenant_id, alert_type));
  return {};
}

// Removes the rows outright, so the next get_system_alerts shows every kind whose condition holds.
// With nothing dismissed it succeeds without a change.
Result<void> undismiss_all_system_alerts(Database db, std::string tenant_id, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {}));
  TRY(db::execute(conn, "DELETE FROM system_alert_dismissals WHERE tenant_id = ?1", ctx.tenant_id));
  return {};
}

}  // namespace

// The sources after each handler follow the order of its parameters, so both lists have to change
// together.
void register_notification_commands(Registry& r) {
  r.add("get_notifications", get_notifications, db(), arg<std::string>("tenantId"), arg<std::string>("userId"),
        arg<bool>("unreadOnly"), opt<std::int64_t>("limit"));
  r.add("mark_notification_read", mark_notification_read, db(), arg<std::string>("tenantId"),
        arg<std::string>("notificationId"), auth_session());
  r.add("mark_all_notifications_read", mark_all_notifications_read, db(), arg<std::string>("tenantId"),
        arg<std::string>("userId"), auth_session());
  // Takes no session, as this is an open read.
  r.add("get_system_alerts", get_system_alerts, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"));
  r.add("dismiss_system_alert", dismiss_system_alert, db(), arg<std::string>("tenantId"), arg<std::string>("alertType"),
        auth_session());
  r.add("undismiss_all_system_alerts", undismiss_all_system_alerts, db(), arg<std::string>("tenantId"), auth_session());
}

}  // namespace vz::cmd
