// First-run onboarding: the check, the stored ids and the one-time completion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "auth_support.h"

namespace vz::test {
namespace {

// Most values carry spaces around them, so a test can tell which ones are trimmed before storing.
// Entries in extra replace a default but cannot remove one; a missing field has to be erased by
// the caller.
Json valid_data(Json extra = Json::object()) {
  Json d = {{"vavarazi_name", "  Nile Pharmacy "}, {"currency_code", "SDG"},
            {"timezone", "Africa/Khartoum"},       {"branch_name", " Main "},
            {"admin_username", " boss "},          {"owner_email", "  Owner@Example.COM "},
            {"admin_full_name", " Dr. Boss "},     {"admin_password", " secret9 "}};
  for (const auto& [k, v] : extra.items()) d[k] = v;
  return d;
}

// The app is built with the fixture, before SetUp runs. Each test gets its own, which matters
// because an installation can be completed only once.
class OnboardingTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_token_secret(); }
  Reply complete(const Json& d) { return app.invoke("complete_onboarding", Json{{"data", d}}); }
  bool completed() { return app.invoke("check_onboarding").value["completed"].get<bool>(); }
  TestApp app;
};

TEST_F(OnboardingTest, FreshDatabaseIsNotOnboardedAndNamesItsIds) {
  EXPECT_EQ(app.invoke("check_onboarding").value, (Json{{"completed", false}}));
  EXPECT_EQ(app.invoke("get_db_tenant_id").value,
            (Json{{"tenant_id", app.tenant_id()}, {"branch_id", app.branch_id()}}));
  exec_sql(app.db(), "UPDATE tenants SET onboarding_completed = 2");
  EXPECT_FALSE(completed()) << "only the integer 1 means completed";
  // With no branch flagged as main, the command still answers with a branch id instead of failing.
  exec_sql(app.db(), "UPDATE branches SET is_main = 0");
  EXPECT_EQ(app.invoke("get_db_tenant_id").value["branch_id"], "main-branch");
}

// All the refusals run against one app, which works only because a refused attempt leaves
// onboarding open. The last call proves it by succeeding.
TEST_F(OnboardingTest, ValidationRefusesInOrder) {
  // The two users differ in how they left: a deactivated one still holds the name, a deleted one
  // gives it up.
  add_user(app, "u-off", "sleeper", "role-cashier");
  add_user(app, "u-gone", "ghost", "role-cashier");
  exec_sql(app.db(),
           "UPDATE users SET is_active = 0 WHERE id = 'u-off'; "
           "UPDATE users SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = 'u-gone'");
  struct Case {
    const char* name;
    Json extra;
    const char* expect;
  };
  // The first case breaks several rules at once and must report the password, which fixes the
  // order of the checks. The length is counted in UTF-8 bytes: "بحث" is three letters but 6 bytes,
  // so it passes the length check and fails for lack of a digit. Arabic-Indic digits do not count
  // as digits, and the ideographic space U+3000 counts as blank.
  const Case cases[] = {
      {"short password before empty names",
       {{"admin_password", "abc12"}, {"vavarazi_name", ""}, {"branch_name", ""}, {"admin_username", ""}},
       "كلمة المرور يجب أن تكون 6 أحرف على الأقل"},
      {"blank pharmacy name", {{"vavarazi_name", " \u3000"}}, "اسم الصيدلية مطلوب"},
      {"blank branch name", {{"branch_name", ""}}, "اسم الفرع الرئيسي مطلوب"},
      {"blank user name", {{"admin_username", "  "}}, "اسم المستخدم مطلوب"},
      {"blank full name", {{"admin_full_name", ""}}, "الاسم الكامل للمدير مطلوب"},
      {"letters only", {{"admin_password", "abcdef"}}, "كلمة المرور يجب أن تحتوي على حرف واحد ورقم واحد على الأقل"},
      {"three Arabic letters",
       {{"admin_password", "بحث"}},
       "كلمة المرور يجب أن تحتوي على حرف واحد ورقم واحد على الأقل"},
      {"Arabic-Indic digits",
       {{"admin_password", "abc\u0661\u0662\u0663"}},
       "كلمة المرور يجب أن تحتوي على حرف واحد ورقم واحد على الأقل"},
      {"an inactive user's name", {{"admin_username", " sleeper"}}, "اسم المستخدم مستخدم بالفعل"},
      {"missing currency", Json::object(),
       "invalid args `data` for command `complete_onboarding`: missing field `currency_code`"},
  };
  for (const auto& c : cases) {
    Json d = valid_data(c.extra);
    // Erased rather than set to null, because the expected message is the one for an absent field.
    if (std::string{c.name} == "missing currency") d.erase("currency_code");
    EXPECT_EQ(complete(d).error_text(), c.expect) << c.name;
  }
  EXPECT_FALSE(completed());
  auto r = complete(valid_data({{"admin_username", "ghost"}}));
  EXPECT_TRUE(r.ok) << "a deleted user's name is free: " << r.error_text();
}

TEST_F(OnboardingTest, CompletionWritesTheProfileOnceAndReplacesTheInitialPassword) {
  auto r = complete(valid_data());
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_TRUE(completed());

  // Reads the seeded administrator by id, since the wizard renames that user instead of adding
  // another. NULL comes back as an empty string.
  const auto col = [&](const char* c) {
    return query_text(app.db(), std::string{"SELECT "} + c + " FROM users WHERE id = 'user-admin'");
  };
  EXPECT_EQ(col("username"), "boss");
  EXPECT_EQ(col("full_name"), "Dr. Boss");
  EXPECT_EQ(col("email"), "owner@example.com");
  EXPECT_EQ(col("full_name_ar"), "") << "absent optional fields store NULL over the seed";
  // A match at position 0 means the hash starts with these Argon2id settings: 19456 KiB of memory,
  // 2 passes, 1 lane. The salt and digest that follow vary.
  EXPECT_EQ(col("password_hash").rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u);
  EXPECT_EQ(query_text(app.db(), "SELECT name FROM tenants"), "Nile Pharmacy");
  EXPECT_EQ(query_text(app.db(), "SELECT name_ar FROM tenants"), "");
  EXPECT_EQ(query_text(app.db(), "SELECT name FROM branches WHERE is_main = 1"), "Main");

  EXPECT_TRUE(app.invoke("login", login_args(app, "boss", " secret9 ")).ok) << "the password is used untrimmed";
  // Neither the initial password under the new name nor the old name may still open the account.
  EXPECT_FALSE(app.invoke("login", login_args(app, "boss", kAdminPassword)).ok);
  EXPECT_FALSE(app.invoke("login", login_args(app, "admin", kAdminPassword)).ok);

  // Kept to show that the refused second run did not store its own password.
  const auto hash = col("password_hash");
  EXPECT_EQ(complete(valid_data({{"admin_password", "other99"}})).error_text(), "تم إكمال الإعداد الأولي مسبقاً");
  EXPECT_EQ(col("password_hash"), hash);
}

// Uses its own process state on an empty directory instead of the fixture's app. dir is declared
// first, so it is destroyed last and the files outlive the state that uses them.
TEST_F(OnboardingTest, TheGeneratedFirstPasswordsNoteGoesOnceTheWizardReplacedIt) {
  TempDir dir;
  ProcessState first(dir.path(), "");  // a first start with no configured password
  const auto note = dir.path() / "initial-admin-password.txt";
  ASSERT_TRUE(std::filesystem::exists(note));
  std::string password;
  // Reads up to the first whitespace, so the password must be the first word of the note.
  std::ifstream(note) >> password;
  auto login = first.invoke("login", Json{{"username", "admin"},
                                          {"password", password},
                                          {"tenantId", query_text(first.db(), "SELECT id FROM tenants")}});
  ASSERT_TRUE(login.ok) << "the note names the administrator's password: " << login.error_text();

  // "short" has five letters and fails the length check. The note must survive that, as it still
  // holds the only valid password.
  EXPECT_FALSE(first.invoke("complete_onboarding", Json{{"data", valid_data({{"admin_password", "short"}})}}).ok);
  EXPECT_TRUE(std::filesystem::exists(note)) << "a refused wizard leaves the password as it was";
  auto done = first.invoke("complete_onboarding", Json{{"data", valid_data()}});
  ASSERT_TRUE(done.ok) << done.error_text();
  EXPECT_FALSE(std::filesystem::exists(note));
}

// Every case needs a fresh app, since completion works once. The capital É shows that lower-casing
// goes beyond ASCII, and an address of blanks only is stored as NULL, like a missing one.
TEST_F(OnboardingTest, EmailIsTrimmedAndLowerCasedInUnicode) {
  struct Case {
    Json email;
    const char* stored;  // "" = NULL
  };
  const Case cases[] = {{"  ÉLODIE@CAFÉ.Example ", "élodie@café.example"}, {" \t ", ""}, {nullptr, ""}};
  for (const auto& c : cases) {
    TestApp fresh;
    auto r = fresh.invoke("complete_onboarding", Json{{"data", valid_data({{"owner_email", c.email}})}});
    ASSERT_TRUE(r.ok) << r.error_text();
    EXPECT_EQ(query_text(fresh.db(), "SELECT email FROM users WHERE id = 'user-admin'"), c.stored) << c.email.dump();
  }
}

TEST_F(OnboardingTest, WithoutTheAdministratorNothingIsWritten) {
  // Foreign keys are switched off only for the delete, because other rows may refer to the
  // administrator.
  exec_sql(app.db(), "PRAGMA foreign_keys = OFF; DELETE FROM users WHERE id = 'user-admin'; PRAGMA foreign_keys = ON");
  EXPECT_EQ(complete(valid_data()).error_text(), "فشل تحديث المستخدم المسؤول: المستخدم غير موجود");
  EXPECT_FALSE(completed());
  // The tenant's name must be unchanged too: a failure on the user may not leave a half-written
  // profile behind.
  EXPECT_NE(query_text(app.db(), "SELECT name FROM tenants"), "Nile Pharmacy");
}

}  // namespace
}  // namespace vz::test
