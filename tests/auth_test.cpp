// Sign-in, tokens, the token secret, the sign-in permission list and the session guard.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "auth_support.h"
#include "commands/guard.h"
#include "core/tasks.h"

namespace vz::test {
namespace {

constexpr const char* kBadCredentials = "بيانات الدخول غير صحيحة";

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Json keys_of(const Json& o) {
  Json k = Json::array();
  for (const auto& [key, _] : o.items()) k.push_back(key);
  return k;
}

const Json kUserKeys = {"id",      "tenant_id", "branch_id", "role_id",       "username",   "full_name",
                        "full_name_ar", "phone", "is_active", "last_login_at", "created_at", "updated_at"};

class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_token_secret(); }
  TestApp app;
};

TEST_F(AuthTest, AdminLoginAnswersTheOwnerSignInListAndAToken) {
  const auto updated_before = query_text(app.db(), "SELECT updated_at FROM users WHERE id = 'user-admin'");
  auto r = app.invoke("login", login_args(app, "admin", kAdminPassword));
  ASSERT_TRUE(r.ok) << r.error_text();
  const Json& v = r.value;
  EXPECT_EQ(keys_of(v), (Json{"user", "role", "permissions", "token"}));
  EXPECT_EQ(keys_of(v["user"]), kUserKeys);
  EXPECT_EQ(keys_of(v["role"]), (Json{"id", "tenant_id", "name", "name_ar", "is_system"}));
  EXPECT_EQ(v["permissions"], (Json{"pos", "products", "products.create", "products.edit", "products.delete",
                                    "purchases", "warehouse", "sales", "expenses", "customers", "suppliers",
                                    "accounts", "reports", "settings", "settings.users"}));
  EXPECT_EQ(v["user"]["id"], "user-admin");
  EXPECT_EQ(v["role"]["name"], "owner");
  // The answer carries the row as read before the sign-in was recorded.
  EXPECT_TRUE(v["user"]["last_login_at"].is_null());
  EXPECT_NE(query_text(app.db(), "SELECT last_login_at FROM users WHERE id = 'user-admin'"), "");
  EXPECT_EQ(query_text(app.db(), "SELECT updated_at FROM users WHERE id = 'user-admin'"), updated_before);
  EXPECT_EQ(v.dump().find("argon2"), std::string::npos);
  EXPECT_EQ(v.dump().find("password_hash"), std::string::npos);

  const std::string token = v["token"];
  std::smatch m;
  ASSERT_TRUE(std::regex_match(token, m, std::regex{"^user-admin:([0-9]+)\\.[0-9a-f]{64}$"})) << token;
  EXPECT_NEAR(static_cast<double>(std::stoll(m[1]) - now_seconds()), 2'592'000.0, 5.0);

  // The session now acts as the administrator.
  auto session = *app.state().auth.current();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user_id, "user-admin");
  EXPECT_EQ(session->tenant_id, app.tenant_id());
  EXPECT_EQ(session->branch_id, app.branch_id());
  EXPECT_EQ(session->role, "owner");
}

TEST_F(AuthTest, EveryCredentialFailureGivesTheOneText) {
  struct Case {
    const char* name;
    std::string username, password, tenant;
    const char* setup_sql;
  };
  const std::string p0 = kAdminPassword;
  const std::string t = app.tenant_id();
  const Case cases[] = {
      {"wrong password", "admin", p0 + "x", t, nullptr},
      {"other letter case", "Admin", p0, t, nullptr},
      {"leading space", " admin", p0, t, nullptr},
      {"fallback tenant", "admin", p0, "default-tenant", nullptr},
      {"inactive user", "admin", p0, t, "UPDATE users SET is_active = 0 WHERE id = 'user-admin'"},
      {"deleted user", "admin", p0, t, "UPDATE users SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = 'user-admin'"},
      {"hash not a PHC string", "admin", p0, t, "UPDATE users SET password_hash = 'plain' WHERE id = 'user-admin'"},
  };
  for (const auto& c : cases) {
    TestApp fresh;
    if (c.setup_sql) exec_sql(fresh.db(), c.setup_sql);
    auto r = fresh.invoke("login", Json{{"username", c.username}, {"password", c.password}, {"tenantId", c.tenant}});
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error_text(), kBadCredentials) << c.name;
    EXPECT_FALSE(*fresh.state().auth.current()) << c.name << ": a failed sign-in stores no session";
    EXPECT_EQ(query_text(fresh.db(), "SELECT last_login_at FROM users WHERE id = 'user-admin'"), "") << c.name;
  }
}

TEST_F(AuthTest, TokensAreCheckedSignatureFirst) {
  const std::string secret = kSuiteTokenSecret;
  auto good = app.invoke("login", login_args(app, "admin", kAdminPassword));
  ASSERT_TRUE(good.ok) << good.error_text();
  const std::string token = good.value["token"];
  std::string upper = token;
  for (auto i = upper.rfind('.') + 1; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  std::string edited = token;
  edited[edited.find(':') + 1] = edited[edited.find(':') + 1] == '9' ? '8' : '9';
  const auto future = std::to_string(now_seconds() + 3600);

  struct Case {
    std::string token;
    const char* expect;
  };
  const Case cases[] = {
      {"abc", "تنسيق الرمز غير صالح"},
      {"", "تنسيق الرمز غير صالح"},
      {upper, "توقيع الرمز غير صالح"},
      {edited, "توقيع الرمز غير صالح"},
      {crypto::sign_token_payload("another secret", "user-admin:" + future), "توقيع الرمز غير صالح"},
      {crypto::sign_token_payload(secret, "user-admin:1:" + future), "حمولة الرمز غير صالحة"},
      {crypto::sign_token_payload(secret, "user-admin" + future), "حمولة الرمز غير صالحة"},
      {crypto::sign_token_payload(secret, "user-admin:abc"), "تاريخ انتهاء غير صالح"},
      {crypto::sign_token_payload(secret, "user-admin: " + future), "تاريخ انتهاء غير صالح"},
      {crypto::sign_token_payload(secret, "user-admin:99999999999999999999"), "تاريخ انتهاء غير صالح"},
      {crypto::sign_token_payload(secret, "user-admin:1"), "انتهت صلاحية الرمز"},
  };
  for (const auto& c : cases) {
    auto r = app.invoke("get_current_user", Json{{"token", c.token}});
    EXPECT_EQ(r.error_text(), c.expect) << c.token;
  }

  auto user = app.invoke("get_current_user", Json{{"token", token}});
  ASSERT_TRUE(user.ok) << user.error_text();
  EXPECT_EQ(keys_of(user.value), kUserKeys);
  EXPECT_EQ(user.value["id"], "user-admin");
  // A leading plus sign, several dots and the expiry second itself are all still valid.
  auto plus = app.invoke("get_current_user", Json{{"token", crypto::sign_token_payload(secret, "user-admin:+" + future)}});
  EXPECT_TRUE(plus.ok) << plus.error_text();
  EXPECT_EQ(*crypto::verify_token_with(secret, crypto::sign_token_payload(secret, "a.b:100"), 100), "a.b");
  EXPECT_EQ(crypto::verify_token_with(secret, crypto::sign_token_payload(secret, "a:100"), 101).error(),
            "انتهت صلاحية الرمز");
}

TEST(TokenSecret, SourcesAndKeyFile) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    std::optional<std::size_t> file_bytes;  // an existing key file of this many bytes
    bool expect_variable;                   // the secret is the trimmed variable
    bool expect_old_file;                   // the existing file is used whole
  };
  const Case cases[] = {
      {"a word", std::string{"  short word \n"}, 40, true, false},
      {"a blank variable", std::string{" \t "}, std::nullopt, false, false},
      {"a 31-byte file", std::nullopt, 31, false, false},
      {"a 100-byte file", std::nullopt, 100, false, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = dir.path() / "token_secret.key";
    std::string old;
    if (c.file_bytes) {
      old.assign(*c.file_bytes, 'k');
      std::ofstream(file, std::ios::binary) << old;
    }
    auto secret = crypto::load_token_secret(dir.path(), c.variable);
    ASSERT_TRUE(secret) << c.name << ": " << secret.error();
    if (c.expect_variable) {
      EXPECT_EQ(*secret, "short word") << c.name;
      EXPECT_EQ(*crypto::read_key_file(file), old) << c.name << ": the key file is left alone";
    } else if (c.expect_old_file) {
      EXPECT_EQ(*secret, old) << c.name << ": used whole, never cut to 32";
    } else {
      EXPECT_EQ(secret->size(), 32u) << c.name;
      EXPECT_NE(*secret, std::string(32, 'k')) << c.name;
      EXPECT_EQ(crypto::read_key_file(file), *secret) << c.name << ": the fresh secret is saved";
    }
  }
}

TEST_F(AuthTest, SignInListsLayTheAccountsRowsOverTheRole) {
  add_user(app, "u-pharm", "pharm", "role-pharmacist");
  add_user(app, "u-grant", "granted", "role-cashier");
  add_user(app, "u-deny", "denied", "role-cashier");
  exec_sql(app.db(),
           "INSERT INTO permissions (id, tenant_id, user_id, feature, allowed) SELECT 'p1', tenant_id, 'u-grant', "
           "'pos.returns', 1 FROM tenants; INSERT INTO permissions (id, tenant_id, user_id, feature, allowed) "
           "SELECT 'p2', tenant_id, 'u-grant', 'pos', 1 FROM tenants; INSERT INTO permissions (id, tenant_id, "
           "user_id, feature, allowed) SELECT 'p3', tenant_id, 'u-deny', 'pos', 0 FROM tenants");

  struct Case {
    std::string username;
    Json permissions;
  };
  for (const Case& c : {Case{"granted", Json{"pos", "pos.returns"}}, Case{"denied", Json::array()},
                        Case{"pharm", Json{"pos", "products", "warehouse", "purchases", "reports"}}}) {
    auto r = app.invoke("login", login_args(app, c.username, kAdminPassword));
    ASSERT_TRUE(r.ok) << c.username << ": " << r.error_text();
    EXPECT_EQ(r.value["permissions"], c.permissions) << c.username;
  }

  struct Check {
    std::string user, feature;
    bool expect;
  };
  for (const Check& c : {Check{"u-pharm", "pos.returns", false}, Check{"user-admin", "settings.users", true},
                         Check{"u-grant", "pos.returns", true}, Check{"u-deny", "pos", false}}) {
    auto r = app.invoke("check_permission", Json{{"token", *crypto::issue_token(c.user)}, {"feature", c.feature}});
    ASSERT_TRUE(r.ok) << c.user << ": " << r.error_text();
    EXPECT_EQ(r.value, c.expect) << c.user << " " << c.feature;
  }
  // The guard's own lists still let a pharmacist take returns.
  auto g = app.db().lock();
  EXPECT_TRUE(cmd::require_permission(**g, "u-pharm", "pos.returns"));
}

TEST_F(AuthTest, InactiveOrDeletedAccountsAreNotFoundByTokenQuestions) {
  add_user(app, "u-off", "off", "role-manager");
  add_user(app, "u-gone", "gone", "role-manager");
  exec_sql(app.db(), "UPDATE users SET is_active = 0 WHERE id = 'u-off'; "
                     "UPDATE users SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = 'u-gone'");
  for (const char* id : {"u-off", "u-gone", "nobody"}) {
    const std::string token = *crypto::issue_token(id);
    EXPECT_EQ(app.invoke("get_current_user", Json{{"token", token}}).error_text(), "المستخدم غير موجود") << id;
    EXPECT_EQ(app.invoke("check_permission", Json{{"token", token}, {"feature", "pos"}}).error_text(),
              "المستخدم غير موجود")
        << id;
    auto g = app.db().lock();
    EXPECT_EQ(cmd::require_permission(**g, id, "pos").error(), "المستخدم غير موجود") << id;
  }
  EXPECT_FALSE(*app.state().auth.current()) << "no session is restored for them";
}

TEST_F(AuthTest, ResetAdminPasswordAlwaysRefuses) {
  const auto before = query_text(app.db(), "SELECT password_hash FROM users WHERE id = 'user-admin'");
  app.sign_in();
  auto r = app.invoke("reset_admin_password", Json{{"newPassword", "abc123456"}});
  EXPECT_EQ(r.error_text(), "هذا الأمر متاح في بيئة التطوير فقط");
  EXPECT_EQ(query_text(app.db(), "SELECT password_hash FROM users WHERE id = 'user-admin'"), before);
}

// ---- session guard -------------------------------------------------------------------------------

Json create_args(const std::string& tenant, const std::string& actor, const std::string& username, TestApp& app) {
  return Json{{"tenantId", tenant},
              {"actorId", actor},
              {"data",
               {{"full_name", "Guard Test"},
                {"username", username},
                {"password", "pw123456"},
                {"role_id", "role-cashier"},
                {"branch_id", app.branch_id()},
                {"is_active", true}}}};
}

TEST_F(AuthTest, GuardRefusesStrangersAndFailsClosed) {
  const std::string t = app.tenant_id();
  EXPECT_EQ(app.invoke("create_user", create_args(t, "user-admin", "g0", app)).error_text(), "يجب تسجيل الدخول أولاً");

  app.sign_in();
  struct Case {
    std::string tenant, actor;
    const char* expect;
  };
  const Case cases[] = {
      {"other-tenant", "user-admin", "هوية المستأجر غير متطابقة"},
      {"default-tenant", "user-admin", "هوية المستأجر غير متطابقة"},
      {t + " ", "user-admin", "هوية المستأجر غير متطابقة"},
      {t, "someone-else", "هوية المستخدم غير متطابقة"},
      {"other-tenant", "someone-else", "هوية المستأجر غير متطابقة"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app.invoke("create_user", create_args(c.tenant, c.actor, "g1", app)).error_text(), c.expect)
        << c.tenant << "/" << c.actor;
  // Empty ids are not compared; the session's ids are used.
  auto ctx = cmd::require_session(app.state().auth, "", "", "some-branch");
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->tenant_id, t);
  EXPECT_EQ(ctx->user_id, "user-admin");
  EXPECT_EQ(ctx->branch_id, app.branch_id());

  // A poisoned session lock refuses too.
  AuthSessionState poisoned;
  try {
    auto g = poisoned.lock();
    throw std::runtime_error("fail while holding the session lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(cmd::require_session(poisoned, "", "", "").error(), "يجب تسجيل الدخول أولاً");
}

TEST_F(AuthTest, ARememberedTokenSignsInAgainAfterClearingAndRestart) {
  auto login = app.invoke("login", login_args(app, "admin", kAdminPassword));
  ASSERT_TRUE(login.ok) << login.error_text();
  const std::string token = login.value["token"];
  const std::string t = app.tenant_id();

  ASSERT_TRUE(app.invoke("clear_auth_session").ok);
  ASSERT_TRUE(app.invoke("clear_auth_session").ok) << "clearing twice is fine";
  EXPECT_EQ(app.invoke("create_user", create_args(t, "user-admin", "r1", app)).error_text(), "يجب تسجيل الدخول أولاً");
  ASSERT_TRUE(app.invoke("get_current_user", Json{{"token", token}}).ok);
  EXPECT_TRUE(app.invoke("create_user", create_args(t, "user-admin", "r1", app)).ok);

  // A new process state over the same data folder starts signed out, and the token restores it.
  auto database = db::open_database(app.data_dir() / "vavarazi.db", db::DbSettings{kAdminPassword, app.data_dir()});
  ASSERT_TRUE(database) << database.error();
  cmd::State state;
  state.db = *database;
  state.app.data_dir = app.data_dir();
  TaskRuntime tasks(1);
  cmd::Dispatcher restarted(*cmd::build_registry(), state, tasks);
  const auto call = [&](const char* name, const Json& args) { return *restarted.call(name, args.dump()); };
  EXPECT_EQ(call("create_user", create_args(t, "user-admin", "r2", app)).value, "يجب تسجيل الدخول أولاً");
  EXPECT_TRUE(call("get_current_user", Json{{"token", token}}).ok);
  EXPECT_TRUE(call("create_user", create_args(t, "user-admin", "r2", app)).ok);
}

}  // namespace
}  // namespace vz::test
