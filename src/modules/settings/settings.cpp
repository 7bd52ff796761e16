// The pharmacy's own settings: its profile, its branches, its logo file, the notification settings
// and the audit log. Reads are open; every write needs a session, and all but the audit write also
// the "settings" right, and acts for the session's tenant.
#include "modules/settings/settings.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "core/files.h"
#include "core/random.h"
#include "core/text.h"
#include "crypto/base64.h"
#include "db/active_flag.h"
#include "db/query.h"
#include "frame/modules.h"
#include "kit/after_change.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "kit/refusals.h"

namespace vz::cmd {

// Works on a connection the caller already holds and takes no lock itself, and it stands outside
// the unnamed namespace so that other modules can call it. A null filter makes its condition true
// for every row, so filters combine freely; the tenant condition always applies.
Result<std::vector<AuditLogRecord>> read_audit_log(db::Connection& conn, std::string_view tenant_id,
                                                   const AuditLogQuery& q) {
  // Joined on the id alone: a deleted user's name still shows beside what they did.
  return query_all<AuditLogRecord>(
      conn,
      "SELECT a.id, a.user_id, u.full_name, a.action, a.entity_type, a.entity_id, a.changes_json, a.created_at "
      "FROM audit_log a LEFT JOIN users u ON a.user_id = u.id WHERE a.tenant_id = ?1 "
      "AND (?2 IS NULL OR a.entity_type = ?2) AND (?3 IS NULL OR a.entity_id = ?3) "
      "AND (?4 IS NULL OR a.user_id = ?4) ORDER BY a.created_at DESC LIMIT ?5",
      tenant_id, q.entity_type, q.entity_id, q.user_id, clamp_limit(q.limit, 100));
}

namespace {

// The two constants share a text but not a role: this one labels the log lines of after_change,
// the next names the right that writers must have.
constexpr const char* kLogTarget = "settings";
constexpr std::string_view kRight = "settings";

// ---- profile ------------------------------------------------------------------------------------

// The pharmacy's name and contact texts, as the profile shows them and its form sends them back.
struct ProfileTexts {
  // The only text of the profile that must have a value; the others may be null.
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> license_number;
  std::optional<std::string> phone;
  std::optional<std::string> address;
};
// Lists the shared members for VZ_RECORD_EXTENDS further down; TenantSettings spells out its own
// full list because its id comes first.
VZ_RECORD(ProfileTexts, name, name_ar, license_number, phone, address)

// The id, then the texts, then the rest (the key order of VZ_RECORD below).
struct TenantSettings : ProfileTexts {
  // Declared after the inherited texts in memory, yet first in the record's list, and that list is
  // the order the SELECT follows.
  std::string id;
  std::string currency_code;
  std::string timezone;
  std::optional<std::string> receipt_header;
  std::optional<std::string> receipt_footer;
  bool print_logo = true;
};
VZ_RECORD(TenantSettings, id, name, name_ar, license_number, phone, address, currency_code, timezone, receipt_header,
          receipt_footer, print_logo)

struct TenantSettingsUpdate : ProfileTexts {
  // Null means "leave as it is" for this member and the time zone, but "clear" for the two receipt
  // texts below.
  std::optional<std::string> currency_code;
  std::optional<std::string> timezone;
  std::optional<std::string> receipt_header;
  std::optional<std::string> receipt_footer;
  // Optional so that an omitted switch can be told from one set to false: the first keeps the
  // stored value, the second turns the logo off.
  std::optional<bool> print_logo;
};
VZ_RECORD_EXTENDS(TenantSettingsUpdate, ProfileTexts, currency_code, timezone, receipt_header, receipt_footer,
                  print_logo)

constexpr std::string_view kLoadSettingsFailed = "فشل تحميل إعدادات المستأجر: ";

// Expects the caller to hold the lock. It serves both the plain read and the answer to an update,
// so both return the same shape and the same error prefix.
Result<TenantSettings> read_tenant_settings(db::Connection& conn, std::string_view tenant_id) {
  return db::with_prefix(kLoadSettingsFailed,
                         query_one<TenantSettings>(conn,
                                                   "SELECT id, name, name_ar, license_number, phone, address, "
                                                   "currency_code, timezone, receipt_header, receipt_footer, "
                                                   "print_logo FROM tenants WHERE id = ?1 AND deleted_at IS NULL",
                                                   tenant_id));
}

Result<TenantSettings> get_tenant_settings(Database db, std::string tenant_id) {
  auto guard = TRY(db.lock());
  return read_tenant_settings(*guard, tenant_id);
}

// The whole profile is rewritten: an omitted text is cleared, while the currency, the time zone
// and the logo switch change only when a value is sent.
Result<TenantSettings> update_tenant_settings(Database db, std::string tenant_id, TenantSettingsUpdate d,
                                              AuthSessionState auth) {
  // Checked before the lock is taken, so refused texts do not hold up other users of the database.
  TRY(check_record_texts(d));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {kRight}));
  // COALESCE keeps the stored value when null is sent. If only a name arrives, the currency, time
  // zone and print_logo stay, while the license number, phone, address and both receipt texts
  // become null. The returned number of changed rows is needed below.
  const auto changed = TRY(db::with_prefix(
      "فشل تحديث إعدادات المستأجر: ",
      db::execute(conn,
                  "UPDATE tenants SET name = ?2, name_ar = ?3, license_number = ?4, phone = ?5, address = ?6, "
                  "currency_code = COALESCE(?7, currency_code), timezone = COALESCE(?8, timezone), "
                  "receipt_header = ?9, receipt_footer = ?10, print_logo = COALESCE(?11, print_logo), "
                  "updated_at = " +
                      std::string{db::kNowSql} + " WHERE id = ?1 AND deleted_at IS NULL",
                  ctx.tenant_id, d.name, d.name_ar, d.license_number, d.phone, d.address, d.currency_code, d.timezone,
                  d.receipt_header, d.receipt_footer, d.print_logo)));
  // No row matched, so the tenant is missing or deleted. Returning here also keeps after_change
  // from noting an update that did not happen.
  if (changed == 0) return fail(std::string{kLoadSettingsFailed} + std::string{db::kNoRows});
  // Runs once the update has succeeded and while the lock is still held, as it works on the same
  // connection.
  after_change(conn, {.command = "update_tenant_settings",
                      .tenant = ctx.tenant_id,
                      .audit = AuditNote{.action = "update", .entity = "settings", .id = ctx.tenant_id},
                      .log_target = kLogTarget});
  // Read back rather than built from the input, because the members sent as null kept values that
  // only the database knows.
  return read_tenant_settings(conn, ctx.tenant_id);
}

// ---- branches -----------------------------------------------------------------------------------

struct Branch {
  std::string id;
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> address;
  std::optional<std::string> phone;
  // Set to false by create_branch and written by no other command here; toggle_branch_active reads
  // it to refuse the main branch.
  bool is_main = false;
  bool is_active = true;
  std::string created_at;
};
// The select list in read_branches follows this order.
VZ_RECORD(Branch, id, name, name_ar, address, phone, is_main, is_active, created_at)

struct BranchData {
  // What a form may set. The main and active flags are left out, so neither creating nor editing a
  // branch can change them through this data.
  std::string name;
  std::optional<std::string> name_ar;
  std::optional<std::string> address;
  std::optional<std::string> phone;
};
VZ_RECORD(BranchData, name, name_ar, address, phone)

constexpr std::string_view kBranchNameRequired = "اسم الفرع مطلوب";

// Expects the caller to hold the lock. The main branch comes first, the others by name; inactive
// branches are listed too, deleted ones are not.
Result<std::vector<Branch>> read_branches(db::Connection& conn, std::string_view tenant_id) {
  return query_all<Branch>(conn,
                           "SELECT id, name, name_ar, address, phone, is_main, is_active, created_at FROM branches "
                           "WHERE tenant_id = ?1 AND deleted_at IS NULL ORDER BY is_main DESC, name ASC",
                           tenant_id);
}

Result<std::vector<Branch>> get_branches_full(Database db, std::string tenant_id) {
  auto guard = TRY(db.lock());
  return read_branches(*guard, tenant_id);
}

// Inserts the branch, then finds it again in the tenant's list to return it complete.
Result<Branch> create_branch(Database db, std::string tenant_id, BranchData d, AuthSessionState auth) {
  // A name made only of blanks counts as missing. The trimmed text serves this test alone; the
  // name is stored as sent.
  if (trim(d.name).empty()) return fail(std::string{kBranchNameRequired});
  TRY(check_record_texts(d));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {kRight}));
  // Kept in a variable because the insert, the audit note and the search below all need the same
  // id.
  const std::string id = new_uuid_v4();
  // A new branch always starts as active and not main. created_at is not given here, so it has to
  // come from the table, which is one reason for reading the row back.
  TRY(db::with_prefix("فشل إنشاء الفرع: ",
                      db::execute(conn,
                                  "INSERT INTO branches (id, tenant_id, name, name_ar, address, phone, is_main, "
                                  "is_active) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 1)",
                                  id, ctx.tenant_id, d.name, d.name_ar, d.address, d.phone)));
  after_change(conn, {.command = "create_branch",
                      .tenant = ctx.tenant_id,
                      .audit = AuditNote{.action = "create", .entity = "branch", .id = id},
                      .log_target = kLogTarget});
  // Reuses the list query so that the returned branch has the same members as in
  // get_branches_full; the whole list is read to pick out one entry.
  const auto branches = TRY(read_branches(conn, ctx.tenant_id));
  const auto it = std::find_if(branches.begin(), branches.end(), [&](const Branch& b) { return b.id == id; });
  // Reached only after the insert went through, so this failure does not mean that nothing was
  // stored.
  if (it == branches.end()) return fail("فشل جلب الفرع المنشأ");
  return *it;
}

// Replaces all four texts: an optional one that is omitted becomes null, it does not keep its old
// value.
Result<void> update_branch(Database db, std::string tenant_id, std::string branch_id, BranchData d,
                           AuthSessionState auth) {
  if (trim(d.name).empty()) return fail(std::string{kBranchNameRequired});
  TRY(check_record_texts(d));
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", branch_id, {kRight}));
  constexpr std::string_view kFailed = "فشل تحديث الفرع: ";
  // Matching on the tenant as well as the id means that a branch of another tenant changes no row
  // and ends in the "not found" answer below.
  const auto changed = TRY(db::with_prefix(
      kFailed, db::execute(conn,
                           "UPDATE branches SET name = ?3, name_ar = ?4, address = ?5, phone = ?6, updated_at = " +
                               std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                           branch_id, ctx.tenant_id, d.name, d.name_ar, d.address, d.phone)));
  // The SQL itself succeeds when nothing matches, so a missing or deleted branch has to be
  // recognised by the count.
  if (changed == 0) return fail(std::string{kFailed} + "الفرع غير موجود");
  return {};
}

// The main branch stays as it is in both directions: the pharmacy always has one working branch.
Result<void> toggle_branch_active(Database db, std::string tenant_id, std::string branch_id, AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", branch_id, {kRight}));
  // Read under the same lock as the flip below, so the answer still holds when the flag is
  // changed.
  const auto is_main = db::query_one<std::int64_t>(
      conn, "SELECT is_main FROM branches WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL", branch_id,
      ctx.tenant_id);
  // Any failure of the read gives this answer, a missing row as well as a database error.
  if (!is_main) return fail(std::string{kBranchNotFound});
  if (*is_main != 0) return fail("لا يمكن تعطيل الفرع الرئيسي");
  // Switches to the opposite of the stored state rather than to a state the caller names, so
  // sending the same call twice brings the branch back to where it was.
  TRY(db::flip_active(conn, "branches", branch_id, ctx.tenant_id));
  return {};
}

// ---- logo ---------------------------------------------------------------------------------------

namespace fs = std::filesystem;

// Decimal bytes of the decoded image, not of its base64 text.
constexpr std::size_t kMaxLogoBytes = 500000;
// The longest canonical encoding of kMaxLogoBytes: a longer text cannot fit, so it is refused
// before anything is decoded.
constexpr std::size_t kMaxLogoText = (kMaxLogoBytes + 2) / 3 * 4;
constexpr std::string_view kLogoTooLarge = "حجم الشعار يجب أن لا يتجاوز 500KB";

// The formats an <img> shows safely. SVG can carry script, and an empty file is no logo at all.
bool is_logo_image(std::string_view b) {
  // Looks at the leading bytes only, not at the rest of the image. In the last case the four bytes
  // after "RIFF" vary and are skipped; the length test must come first, because substr throws when
  // its start lies beyond the end.
  return b.starts_with("\x89PNG\r\n\x1a\n") || b.starts_with("\xFF\xD8\xFF") ||
         (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP");
}

// Creates the folder on first use and accepts one that already exists. Both logo commands come
// through here, so even a read may create it.
Result<fs::path> logos_dir(const AppHandle& app) {
  if (app.data_dir.empty()) return fail("فشل الحصول على مجلد بيانات التطبيق: no data folder");
  fs::path dir = app.data_dir / "logos";
  std::error_code ec;
  // The error_code form reports a failure through ec instead of throwing, so it can be returned as
  // a Result.
  fs::create_directories(dir, ec);
  if (ec) return fail("فشل إنشاء مجلد الشعارات: " + ec.message());
  return dir;
}

// Checks run from cheap to costly: rights, text length, encoding, decoded size, image format, file
// name. Nothing is written until all have passed.
Result<std::string> save_vavarazi_logo(AppHandle app, Database db, std::string tenant_id, std::string base64_data,
                                       AuthSessionState auth) {
  // Declared outside the block because it must outlive the guard; from here on the session's
  // tenant is used, not the argument.
  std::string tenant;
  {
    // The lock is needed only to read the user's rights; the file work runs without it.
    auto guard = TRY(db.lock());
    tenant = TRY(require_writer(*guard, auth, tenant_id, "", "", {kRight})).tenant_id;
  }
  // With 500000 bytes the limit is (500000 + 2) / 3 = 166667 groups, times 4 = 666668 characters.
  if (base64_data.size() > kMaxLogoText) return fail(std::string{kLogoTooLarge});
  // Gives the reason for the refusal. The decoder's own result is still tested afterwards, as it
  // must not be used when empty.
  if (auto fault = base64_fault(base64_data)) return fail("صورة base64 غير صالحة: " + *fault);
  auto bytes = crypto::base64_decode(base64_data);
  if (!bytes) return fail("صورة base64 غير صالحة: Invalid input");
  // Still needed after the text check: 166667 full groups without padding decode to 500001 bytes,
  // one more than allowed.
  if (bytes->size() > kMaxLogoBytes) return fail(std::string{kLogoTooLarge});
  if (!is_logo_image(*bytes)) return fail("نوع الشعار غير مدعوم");
  // The id becomes part of a file name, so it must pass plain_name before the path is built.
  if (!plain_name(tenant)) return fail("معرف غير صالح");
  // One fixed name per tenant: a new logo takes the place of the old one, and get_vavarazi_logo
  // finds it from the id alone.
  const fs::path path = TRY(logos_dir(app)) / (tenant + ".png");
  TRY(db::with_prefix("فشل حفظ الشعار: ", replace_file(path, *bytes)));
  // The path goes back as text in the answer, and a file system path need not be valid UTF-8.
  return sanitize_utf8(path.string());
}

// Needs neither the database nor a session. Having no logo is a normal answer, an empty optional,
// and so is an id that could not be a file name; only a folder or read failure is an error.
Result<std::optional<std::string>> get_vavarazi_logo(AppHandle app, std::string tenant_id) {
  if (!plain_name(tenant_id)) return std::optional<std::string>{};
  const fs::path path = TRY(logos_dir(app)) / (tenant_id + ".png");
  std::error_code ec;
  // A missing file, a folder of that name and a failed lookup all count as no logo; ec keeps the
  // lookup from throwing.
  if (!fs::is_regular_file(path, ec)) return std::optional<std::string>{};
  const auto bytes = TRY(db::with_prefix("فشل قراءة الشعار: ", read_file(path)));
  // A data URL carries the image itself, so the page can show it without access to the file.
  return std::optional<std::string>{"data:image/png;base64," + crypto::base64_encode(bytes)};
}

// ---- notification settings ----------------------------------------------------------------------

struct NotificationSetting {
  std::string id;
  std::string notification_type;
  bool is_enabled = true;
  // Null for kinds that need no number; what the number measures depends on the kind.
  std::optional<std::int64_t> threshold_value;
};
VZ_RECORD(NotificationSetting, id, notification_type, is_enabled, threshold_value)

struct NotificationSettingUpdate {
  // Identifies the setting by its kind within the tenant, so the caller needs no row id.
  std::string notification_type;
  bool is_enabled = true;
  std::optional<std::int64_t> threshold_value;
};
VZ_RECORD(NotificationSettingUpdate, notification_type, is_enabled, threshold_value)

struct DefaultSetting {
  std::string_view type;
  bool enabled;
  std::optional<std::int64_t> threshold;
};
// The size is written out and must match the entries: an extra one does not compile, while a
// missing one would leave an empty kind at the end that get_notification_settings would try to
// insert. Changing a value here affects only tenants that do not have the kind yet.
constexpr std::array<DefaultSetting, 10> kDefaultSettings = {{
    {"low_stock", true, std::nullopt},
    {"out_of_stock", true, std::nullopt},
    {"expiring_soon", true, 30},
    {"expired", true, std::nullopt},
    {"supplier_overdue", true, 30},
    {"credit_limit_exceeded", true, std::nullopt},
    {"large_expense", false, 100000},
    {"session_open_long", true, 12},
    {"stock_take_overdue", true, 30},
    {"backup_overdue", true, 7},
}};

// A read that also writes: the missing standard kinds are inserted first, so a tenant's first call
// already returns a full list with stored ids. Kinds outside the standard ones are listed too.
Result<std::vector<NotificationSetting>> get_notification_settings(Database db, std::string tenant_id) {
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  // Every read tops up the standard kinds; a kind the tenant has keeps its stored values. A failed
  // insert (an unknown tenant, say) only means that kind is not listed.
  for (const auto& s : kDefaultSettings)
    (void)db::execute(conn,
                      "INSERT OR IGNORE INTO notification_settings (id, tenant_id, notification_type, is_enabled, "
                      "threshold_value) VALUES (?1, ?2, ?3, ?4, ?5)",
                      new_uuid_v4(), tenant_id, s.type, s.enabled, s.threshold);
  return query_all<NotificationSetting>(conn,
                                        "SELECT id, notification_type, is_enabled, threshold_value FROM "
                                        "notification_settings WHERE tenant_id = ?1 ORDER BY notification_type",
                                        tenant_id);
}

// Updates first and inserts only when no row was there, so an existing setting keeps its id. It
// therefore works before the first get_notification_settings, and for kinds outside
// kDefaultSettings. A null threshold overwrites the stored one.
Result<void> update_notification_setting(Database db, std::string tenant_id, NotificationSettingUpdate d,
                                         AuthSessionState auth) {
  auto [guard, conn, ctx] = TRY(lock_writer(db, auth, tenant_id, "", "", {kRight}));
  const auto changed =
      TRY(db::execute(conn,
                      "UPDATE notification_settings SET is_enabled = ?3, threshold_value = ?4, "
                      "updated_at = " +
                          std::string{db::kNowSql} + " WHERE tenant_id = ?1 AND notification_type = ?2",
                      ctx.tenant_id, d.notification_type, d.is_enabled, d.threshold_value));
  // The lock is still held, so no other holder of it can add the same kind between the update and
  // this insert.
  if (changed == 0)
    TRY(db::execute(conn,
                    "INSERT INTO notification_settings (id, tenant_id, notification_type, is_enabled, "
                    "threshold_value) VALUES (?1, ?2, ?3, ?4, ?5)",
                    new_uuid_v4(), ctx.tenant_id, d.notification_type, d.is_enabled, d.threshold_value));
  return {};
}

// ---- audit log ----------------------------------------------------------------------------------

struct AuditLogEntry {
  std::string action;
  std::string entity_type;
  std::string entity_id;
  // Stored as sent; this command does not check that it is JSON.
  std::optional<std::string> changes_json;
};
VZ_RECORD(AuditLogEntry, action, entity_type, entity_id, changes_json)

// The entry is always the signed-in user's: an empty userId means that user, another is refused.
Result<void> write_audit_log(Database db, std::string tenant_id, std::string user_id, AuditLogEntry e,
                             AuthSessionState auth) {
  // Takes the plain lock and checks only the session, since any signed-in user may write an entry
  // without the "settings" right.
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  const auto ctx = TRY(require_session(auth, tenant_id, user_id, ""));
  // User and tenant come from the session context, so the entry cannot be put under another name.
  // The time is not passed in and is left to the table.
  TRY(db::with_prefix(
      "فشل كتابة سجل التدقيق: ",
      db::execute(conn,
                  "INSERT INTO audit_log (id, tenant_id, user_id, action, entity_type, entity_id, "
                  "changes_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                  new_uuid_v4(), ctx.tenant_id, ctx.user_id, e.action, e.entity_type, e.entity_id, e.changes_json)));
  return {};
}

// The open read of the log: it takes the lock and hands the filters on to read_audit_log. Omitted
// ones stay null and do not narrow the list.
Result<std::vector<AuditLogRecord>> get_audit_log(Database db, std::string tenant_id,
                                                  std::optional<std::string> entity_type,
                                                  std::optional<std::string> entity_id,
                                                  std::optional<std::string> user_id,
                                                  std::optional<std::int64_t> limit) {
  auto guard = TRY(db.lock());
  // The initialisers must keep the order in which AuditLogQuery declares its members.
  return read_audit_log(*guard, tenant_id,
                        {.entity_type = std::move(entity_type),
                         .entity_id = std::move(entity_id),
                         .user_id = std::move(user_id),
                         .limit = limit});
}

}  // namespace

void register_settings_commands(Registry& r) {
  // Commands registered without auth_session() are the open reads; each one that writes on a
  // user's behalf asks for it last, as its handler's final parameter.
  r.add("get_tenant_settings", get_tenant_settings, db(), arg<std::string>("tenantId"));
  r.add("update_tenant_settings", update_tenant_settings, db(), arg<std::string>("tenantId"),
        arg<TenantSettingsUpdate>("data"), auth_session());
  r.add("get_branches_full", get_branches_full, db(), arg<std::string>("tenantId"));
  r.add("create_branch", create_branch, db(), arg<std::string>("tenantId"), arg<BranchData>("data"), auth_session());
  r.add("update_branch", update_branch, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        arg<BranchData>("data"), auth_session());
  r.add("toggle_branch_active", toggle_branch_active, db(), arg<std::string>("tenantId"), arg<std::string>("branchId"),
        auth_session());
  // app_handle() stands first because the handler needs the data folder before anything else in
  // its parameter list.
  r.add("save_vavarazi_logo", save_vavarazi_logo, app_handle(), db(), arg<std::string>("tenantId"),
        arg<std::string>("base64Data"), auth_session());
  r.add("get_vavarazi_logo", get_vavarazi_logo, app_handle(), arg<std::string>("tenantId"));
  r.add("get_notification_settings", get_notification_settings, db(), arg<std::string>("tenantId"));
  r.add("update_notification_setting", update_notification_setting, db(), arg<std::string>("tenantId"),
        arg<NotificationSettingUpdate>("data"), auth_session());
  r.add("write_audit_log", write_audit_log, db(), arg<std::string>("tenantId"), arg<std::string>("userId"),
        arg<AuditLogEntry>("entry"), auth_session());
  // The four filters use opt, so a client may leave out any of them; only the tenant is required.
  r.add("get_audit_log", get_audit_log, db(), arg<std::string>("tenantId"), opt<std::string>("entityType"),
        opt<std::string>("entityId"), opt<std::string>("userId"), opt<std::int64_t>("limit"));
}

}  // namespace vz::cmd
