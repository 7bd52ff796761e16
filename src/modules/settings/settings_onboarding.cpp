// First-run onboarding: turns the seeded tenant, main branch and administrator into the pharmacy's
// own. Open without a session, but only until it has completed once: a second run would reset the
// administrator's password.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>

#include "core/text.h"
#include "crypto/password.h"
#include "db/query.h"
#include "db/seed.h"
#include "frame/modules.h"

namespace vz::cmd {
namespace {

// The wizard's form, which complete_onboarding spreads over three rows: the pharmacy fields with
// currency and time zone go to the tenant, the branch names to the main branch, and the admin
// fields with owner_email to the user "user-admin". The optional fields may be absent; validate
// refuses a blank pharmacy, branch, user or full name.
struct OnboardingData {
  std::string vavarazi_name;
  std::optional<std::string> vavarazi_name_ar;
  std::optional<std::string> phone;
  std::optional<std::string> address;
  std::optional<std::string> license_number;
  std::string currency_code;
  std::string timezone;
  std::string branch_name;
  std::optional<std::string> branch_name_ar;
  std::string admin_username;
  std::optional<std::string> owner_email;
  std::string admin_full_name;
  std::optional<std::string> admin_full_name_ar;
  std::string admin_password;
};
VZ_RECORD(OnboardingData, vavarazi_name, vavarazi_name_ar, phone, address, license_number, currency_code, timezone,
          branch_name, branch_name_ar, admin_username, owner_email, admin_full_name, admin_full_name_ar, admin_password)

struct OnboardingStatus {
  bool completed = false;
};
VZ_RECORD(OnboardingStatus, completed)

struct DbTenantIds {
  std::string tenant_id;
  std::string branch_id;
};
VZ_RECORD(DbTenantIds, tenant_id, branch_id)

constexpr std::string_view kAlreadyCompleted = "تم إكمال الإعداد الأولي مسبقاً";

// There is no filter and no order, so this counts on a single tenant row. onboarding_completed
// reads its flag the same way, and both must mean the same tenant.
Result<std::string> first_tenant_id(db::Connection& conn) {
  return db::query_one<std::string>(conn, "SELECT id FROM tenants LIMIT 1");
}

Result<std::string> main_branch_id(db::Connection& conn, std::string_view tenant_id) {
  return db::query_one<std::string>(conn, "SELECT id FROM branches WHERE tenant_id = ?1 AND is_main = 1 LIMIT 1",
                                    tenant_id);
}

// The administrator's own row is left out, so keeping its present username is no clash, and the
// name of a deleted user is free again. Zero means the name can be taken.
Result<std::int64_t> count_username_taken(db::Connection& conn, std::string_view tenant_id, std::string_view username) {
  return db::query_one<std::int64_t>(conn,
                                     "SELECT COUNT(*) FROM users WHERE tenant_id = ?1 AND id <> 'user-admin' AND "
                                     "deleted_at IS NULL AND username = ?2",
                                     tenant_id, username);
}

// True only for a stored integer 1; anything else, errors included, is "not completed".
bool onboarding_completed(db::Connection& conn) {
  auto v = db::query_one<std::int64_t>(conn, "SELECT onboarding_completed FROM tenants LIMIT 1");
  return v && *v == 1;
}

// Only ASCII counts. The UTF-8 bytes of an Arabic letter lie outside these ranges, so a password
// needs a Latin letter and a digit from 0 to 9 to pass validate.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The first failing rule, in the order the wizard shows them: the password's length comes first.
Result<void> validate(const OnboardingData& d) {
  if (d.admin_password.size() < 6) return fail("كلمة المرور يجب أن تكون 6 أحرف على الأقل");  // bytes
  // Trimming first makes a name of blanks count as missing. complete_onboarding stores the same
  // trimmed form, so what passed here is not empty in the row.
  if (trim(d.vavarazi_name).empty()) return fail("اسم الصيدلية مطلوب");
  if (trim(d.branch_name).empty()) return fail("اسم الفرع الرئيسي مطلوب");
  if (trim(d.admin_username).empty()) return fail("اسم المستخدم مطلوب");
  if (trim(d.admin_full_name).empty()) return fail("الاسم الكامل للمدير مطلوب");
  const auto& pw = d.admin_password;
  // Both kinds are required: "abc123" passes, while "abcdef" and "123456" fail.
  if (std::none_of(pw.begin(), pw.end(), is_ascii_letter) || std::none_of(pw.begin(), pw.end(), is_ascii_digit))
    return fail("كلمة المرور يجب أن تحتوي على حرف واحد ورقم واحد على الأقل");
  return {};
}

// Full Unicode lower-casing in the root locale ("É" → "é", not only A-Z).
std::string lower_case(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  // The root locale keeps the result independent of the machine's language; under Turkish rules
  // "I" would become a dotless "ı".
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// An absent email and one of blanks both become nullopt, so no empty string reaches the users row.
// Anything else is trimmed and lower-cased.
std::optional<std::string> stored_email(const std::optional<std::string>& email) {
  if (!email) return std::nullopt;
  const auto t = trim(*email);
  if (t.empty()) return std::nullopt;
  return lower_case(t);
}

// Only a failed lock is an error here. A failed read answers completed = false, which leads the
// interface to the wizard.
Result<OnboardingStatus> check_onboarding(Database db) {
  auto guard = TRY(db.lock());
  return OnboardingStatus{onboarding_completed(*guard)};
}

Result<DbTenantIds> get_db_tenant_id(Database db) {
  auto guard = TRY(db.lock());
  DbTenantIds ids;
  // Each lookup falls back to a fixed id, so a failed query still gives an answer. The branch is
  // looked up under whichever tenant id the line before settled on.
  ids.tenant_id = first_tenant_id(*guard).value_or("default-tenant");
  ids.branch_id = main_branch_id(*guard, ids.tenant_id).value_or("main-branch");
  return ids;
}

Result<void> complete_onboarding(Database db, OnboardingData data, AuthSessionState, AppHandle app) {
  // Cheap refusal before the costly hash; the tenant UPDATE below re-checks inside the transaction.
  {
    // The inner block ends this guard before the hashing, so other commands can use the database
    // meanwhile and the second lock below is not taken while this one is held.
    auto guard = TRY(db.lock());
    if (onboarding_completed(*guard)) return fail(std::string{kAlreadyCompleted});
  }
  TRY(validate(data));
  const std::string username{trim(data.admin_username)};
  const std::string pharmacy{trim(data.vavarazi_name)};
  const std::string branch{trim(data.branch_name)};
  const std::string full_name{trim(data.admin_full_name)};
  // The password is hashed exactly as typed, unlike the trimmed names, so blanks at its ends are
  // part of it.
  const std::string password_hash =
      TRY(db::with_prefix("فشل تشفير كلمة المرور: ", crypto::hash_password(data.admin_password)));
  const auto email = stored_email(data.owner_email);

  // From here the lock is held through the commit, so the ids, the username count and the updates
  // all see the same state.
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  auto tenant_id = first_tenant_id(conn);
  if (!tenant_id) return fail("لا يوجد مستأجر مسجل");
  auto branch_id = main_branch_id(conn, *tenant_id);
  if (!branch_id) return fail("لا يوجد فرع رئيسي مسجل");
  auto taken = count_username_taken(conn, *tenant_id, username);
  // A failed count is reported apart from a taken name, so a database error is never read as
  // "free".
  if (!taken) return fail("فشل التحقق من اسم المستخدم: " + taken.error());
  if (*taken > 0) return fail("اسم المستخدم مستخدم بالفعل");

  // All three rows or none: a half-written profile with the old password would pass for completed.
  auto tx = TRY(db::Transaction::begin(conn));
  TRY(db::with_prefix(
      "فشل تحديث المستأجر: ",
      db::execute(conn,
                  std::string{"UPDATE tenants SET name = ?2, name_ar = ?3, phone = ?4, address = ?5, "
                              "license_number = ?6, currency_code = ?7, timezone = ?8, onboarding_completed = 1, "
                              "updated_at = "} +
                      std::string{db::kNowSql} + " WHERE id = ?1 AND onboarding_completed = 0",
                  *tenant_id, pharmacy, data.vavarazi_name_ar, data.phone, data.address, data.license_number,
                  data.currency_code, data.timezone)));
  // No row changed means that another run completed between the two locks. The count belongs to
  // the latest statement, so it must be read before the branch UPDATE.
  if (conn.changes() == 0) return fail(std::string{kAlreadyCompleted});
  TRY(db::with_prefix("فشل تحديث الفرع: ",
                      db::execute(conn,
                                  std::string{"UPDATE branches SET name = ?3, name_ar = ?4, updated_at = "} +
                                      std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2",
                                  *branch_id, *tenant_id, branch, data.branch_name_ar)));
  const std::string admin_prefix = "فشل تحديث المستخدم المسؤول: ";
  // The id is the one count_username_taken leaves out; changing it in one place only would make
  // the administrator clash with itself.
  TRY(db::with_prefix(
      admin_prefix,
      db::execute(conn,
                  std::string{"UPDATE users SET username = ?3, full_name = ?4, full_name_ar = ?5, password_hash = ?6, "
                              "email = ?7, updated_at = "} +
                      std::string{db::kNowSql} + " WHERE id = ?1 AND tenant_id = ?2 AND deleted_at IS NULL",
                  "user-admin", *tenant_id, username, full_name, data.admin_full_name_ar, password_hash, email)));
  // Without the administrator row nobody could sign in with the password just chosen.
  if (conn.changes() == 0) return fail(admin_prefix + "المستخدم غير موجود");
  // The commit comes before the note is removed: if it fails, the old password is still the valid
  // one and its note is still needed.
  TRY(tx.commit());
  // The generated first password no longer signs in: its note must not linger.
  db::remove_initial_password_file(app.data_dir);
  return {};
}

}  // namespace

// The binders after each handler stand in the order of that handler's parameters, and "data" is
// the argument name the interface must send.
void register_onboarding_commands(Registry& r) {
  r.add("check_onboarding", check_onboarding, db());
  r.add("get_db_tenant_id", get_db_tenant_id, db());
  r.add("complete_onboarding", complete_onboarding, db(), arg<OnboardingData>("data"), auth_session(), app_handle());
}

}  // namespace vz::cmd
