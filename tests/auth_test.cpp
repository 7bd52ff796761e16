// Sign-in, tokens, the token secret, the sign-in permission list and the session guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "auth_support.h"
#include "core/tasks.h"
#include "kit/guard.h"
#include "shape.h"

namespace vz::test {
namespace {

// The single refusal text for a failed sign-in. The credential test and the throttle test compare
// against it exactly, so a wrong password and a name with no account have to read the same.
constexpr const char* kBadCredentials = "بيانات الدخول غير صحيحة";

// Reads the wall clock, not a steady one, because a token's expiry is an absolute count of seconds
// since the epoch and has to be compared in that unit.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Opens in binary mode so the bytes arrive untranslated. A file that cannot be opened gives an
// empty string, so a caller checking that something is absent must first assert that the file
// exists.
std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Returns the keys as an array in iteration order, so comparing two results checks the order of
// the fields as well as their names.
Json keys_of(const Json& o) {
  Json k = Json::array();
  for (const auto& [key, _] : o.items()) k.push_back(key);
  return k;
}

// The exact user fields that both login and get_current_user answer with. Adding a column to
// either answer fails the comparison, which also keeps the password hash out.
const Json kUserKeys = {"id",           "tenant_id", "branch_id", "role_id",       "username",   "full_name",
                        "full_name_ar", "phone",     "is_active", "last_login_at", "created_at", "updated_at"};

// Each test gets its own TestApp. The member is built before SetUp runs, so this call puts the
// secret in place for the test body but not for the construction of the app.
class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_token_secret(); }
  TestApp app;
};

TEST_F(AuthTest, AdminLoginAnswersTheOwnerSignInListAndAToken) {
  // Taken before the sign-in so that the later comparison shows that recording last_login_at
  // leaves updated_at alone.
  const auto updated_before = query_text(app.db(), "SELECT updated_at FROM users WHERE id = 'user-admin'");
  auto r = app.invoke("login", login_args(app, "admin", kAdminPassword));
  ASSERT_TRUE(r.ok) << r.error_text();
  const Json& v = r.value;
  EXPECT_EQ(keys_of(v), (Json{"user", "role", "permissions", "token"}));
  EXPECT_EQ(keys_of(v["user"]), kUserKeys);
  EXPECT_EQ(keys_of(v["role"]), (Json{"id", "tenant_id", "name", "name_ar", "is_system"}));
  EXPECT_EQ(v["permissions"],
            (Json{"pos", "products", "products.create", "products.edit", "products.delete", "purchases", "warehouse",
                  "sales", "expenses", "customers", "suppliers", "accounts", "reports", "settings", "settings.users"}));
  EXPECT_EQ(v["user"]["id"], "user-admin");
  EXPECT_EQ(v["role"]["name"], "owner");
  // The answer carries the row as read before the sign-in was recorded.
  EXPECT_TRUE(v["user"]["last_login_at"].is_null());
  // The database row is already stamped although the answer still shows null. query_text gives ""
  // for a time that was never set, so any other text means the sign-in was recorded.
  EXPECT_NE(query_text(app.db(), "SELECT last_login_at FROM users WHERE id = 'user-admin'"), "");
  EXPECT_EQ(query_text(app.db(), "SELECT updated_at FROM users WHERE id = 'user-admin'"), updated_before);
  // Searches the whole serialized answer, so a hash nested at any depth is found, not just one
  // among the top-level keys.
  EXPECT_EQ(v.dump().find("argon2"), std::string::npos);
  EXPECT_EQ(v.dump().find("password_hash"), std::string::npos);

  const std::string token = v["token"];
  // The token is the user id, a colon, the expiry in seconds, a dot and 64 lowercase hex digits.
  // Group 1 captures the expiry for the next check.
  const auto m = whole_match(token, "user-admin:([0-9]+)[.][0-9a-f]{64}");
  ASSERT_TRUE(m) << token;
  // 2,592,000 seconds is 30 days of 86,400 seconds. The tolerance of 5 covers the time that passes
  // between issuing the token and reading the clock here.
  EXPECT_NEAR(static_cast<double>(std::stoll((*m)[1]) - now_seconds()), 2'592'000.0, 5.0);

  // The session now acts as the administrator.
  auto session = *app.state().auth.current();
  // current() has two layers: the dereference above takes the outer result, and this checks the
  // inner value, which is empty when nobody is signed in.
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user_id, "user-admin");
  EXPECT_EQ(session->tenant_id, app.tenant_id());
  EXPECT_EQ(session->branch_id, app.branch_id());
  EXPECT_EQ(session->role, "owner");
}

// Each case spoils one thing about an otherwise valid sign-in: the password, the spelling of the
// name, the tenant or the stored account. All of them must give the same text, store no session
// and record no sign-in time.
TEST_F(AuthTest, EveryCredentialFailureGivesTheOneText) {
  struct Case {
    const char* name;
    std::string username, password, tenant;
    // Runs against the case's own database before the sign-in; nullptr leaves the seeded account
    // as it is.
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
      {"deleted user", "admin", p0, t,
       "UPDATE users SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = 'user-admin'"},
      {"hash not a PHC string", "admin", p0, t, "UPDATE users SET password_hash = 'plain' WHERE id = 'user-admin'"},
  };
  for (const auto& c : cases) {
    // A new app for each case keeps the account changes, and the failures counted by the sign-in
    // throttle, from reaching the next one.
    TestApp fresh;
    if (c.setup_sql) exec_sql(fresh.db(), c.setup_sql);
    auto r = fresh.invoke("login", Json{{"username", c.username}, {"password", c.password}, {"tenantId", c.tenant}});
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error_text(), kBadCredentials) << c.name;
    EXPECT_FALSE(*fresh.state().auth.current()) << c.name << ": a failed sign-in stores no session";
    EXPECT_EQ(query_text(fresh.db(), "SELECT last_login_at FROM users WHERE id = 'user-admin'"), "") << c.name;
  }
}

// Pins the order of the checks: signature, then the shape of the payload, then the expiry. A badly
// signed token gets the signature text even when its payload is fine, and the later texts appear
// only for payloads signed with the account's real key.
TEST_F(AuthTest, TokensAreCheckedSignatureFirst) {
  const std::string secret = kSuiteTokenSecret;
  const std::string key = session_key_of(app, "user-admin");
  auto good = app.invoke("login", login_args(app, "admin", kAdminPassword));
  ASSERT_TRUE(good.ok) << good.error_text();
  const std::string token = good.value["token"];
  std::string upper = token;
  // Uppercases only what follows the last dot. The hex value stays the same but its spelling
  // differs, and that must still be refused.
  for (auto i = upper.rfind('.') + 1; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  std::string edited = token;
  // Changes the first digit of the expiry and keeps the old signature. A 9 becomes 8 and any other
  // digit becomes 9, so the text is certain to differ: an expiry starting with 17 would then start
  // with 97.
  edited[edited.find(':') + 1] = edited[edited.find(':') + 1] == '9' ? '8' : '9';
  // An hour ahead, so a case using it cannot be refused for being expired and must fail on the
  // check it is meant for.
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
      // The bare process secret is no longer a user's key.
      {crypto::sign_token_payload(secret, "user-admin:" + future), "توقيع الرمز غير صالح"},
      {crypto::sign_token_payload(key, "user-admin:1:" + future), "حمولة الرمز غير صالحة"},
      {crypto::sign_token_payload(key, "user-admin" + future), "حمولة الرمز غير صالحة"},
      {crypto::sign_token_payload(key, "user-admin:abc"), "تاريخ انتهاء غير صالح"},
      {crypto::sign_token_payload(key, "user-admin: " + future), "تاريخ انتهاء غير صالح"},
      {crypto::sign_token_payload(key, "user-admin:99999999999999999999"), "تاريخ انتهاء غير صالح"},
      {crypto::sign_token_payload(key, "user-admin:1"), "انتهت صلاحية الرمز"},
  };
  // Each payload signed with the right key breaks one rule: an extra colon, no colon, letters, a
  // space before the number, a number of twenty nines that overflows 64 bits, and finally second 1
  // of the epoch, which is well formed but long past.
  for (const auto& c : cases) {
    auto r = app.invoke("get_current_user", Json{{"token", c.token}});
    EXPECT_EQ(r.error_text(), c.expect) << c.token;
  }

  auto user = app.invoke("get_current_user", Json{{"token", token}});
  ASSERT_TRUE(user.ok) << user.error_text();
  EXPECT_EQ(keys_of(user.value), kUserKeys);
  EXPECT_EQ(user.value["id"], "user-admin");
  // A leading plus sign, several dots and the expiry second itself are all still valid.
  auto plus = app.invoke("get_current_user", Json{{"token", crypto::sign_token_payload(key, "user-admin:+" + future)}});
  EXPECT_TRUE(plus.ok) << plus.error_text();
  // The last argument is the current time, so the boundary needs no waiting: expiry 100 still
  // holds at 100 and is over at 101. The id "a.b" has a dot of its own, so the signature must be
  // split off at the last dot.
  EXPECT_EQ(*crypto::verify_token_with(secret, crypto::sign_token_payload(secret, "a.b:100"), 100), "a.b");
  EXPECT_EQ(crypto::verify_token_with(secret, crypto::sign_token_payload(secret, "a:100"), 101).error(),
            "انتهت صلاحية الرمز");
}

// Calls load_token_secret directly with a folder and a variable of its own, so it needs neither
// the fixture nor the suite's process secret.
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
  // The variable wins over an existing file and has no minimum length: "short word" is 10
  // characters and is accepted. A blank variable counts as not given. A file needs at least 32
  // bytes, so one of 31 is replaced.
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = dir.path() / "token_secret.key";
    std::string old;
    if (c.file_bytes) {
      // Filling the old file with one repeated letter makes it easy to tell whether a secret was
      // taken from it or freshly made.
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
      // The size check already rules out the 31-byte file used as it was; this one rules out the
      // same file padded to 32 with its own letter.
      EXPECT_NE(*secret, std::string(32, 'k')) << c.name;
      // Reading the file back proves that the next start would find the same secret, without which
      // tokens issued now would stop verifying after a restart.
      EXPECT_EQ(crypto::read_key_file(file), *secret) << c.name << ": the fresh secret is saved";
    }
  }
}

// Checks that an account's own permission rows override its role, in the list given at sign-in and
// in check_permission. An allowed row adds a feature, a row repeating one the role already gives
// does not list it twice, and a denied row removes it.
TEST_F(AuthTest, SignInListsLayTheAccountsRowsOverTheRole) {
  add_user(app, "u-pharm", "pharm", "role-pharmacist");
  add_user(app, "u-grant", "granted", "role-cashier");
  add_user(app, "u-deny", "denied", "role-cashier");
  // The tenant id is selected from the tenants table, so each insert writes one row per tenant.
  // The fixed ids p1 to p3 therefore rely on there being a single tenant.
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
    auto r = app.invoke("check_permission", Json{{"token", token_for(app, c.user)}, {"feature", c.feature}});
    // A refused feature is still a successful answer whose value is false; an error is kept for
    // tokens and accounts that cannot be used.
    ASSERT_TRUE(r.ok) << c.user << ": " << r.error_text();
    EXPECT_EQ(r.value, c.expect) << c.user << " " << c.feature;
  }
  // The guard's own lists still let a pharmacist take returns.
  auto g = app.db().lock();
  // check_permission answered false above for this same account and feature, so the two lists
  // differ and the test pins both results. The lock is held to the end of the test, so commands
  // that use the database belong before it.
  EXPECT_TRUE(cmd::require_permission(**g, "u-pharm", "pos.returns"));
}

TEST_F(AuthTest, InactiveOrDeletedAccountsAreNotFoundByTokenQuestions) {
  add_user(app, "u-off", "off", "role-manager");
  add_user(app, "u-gone", "gone", "role-manager");
  exec_sql(app.db(),
           "UPDATE users SET is_active = 0 WHERE id = 'u-off'; "
           "UPDATE users SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = 'u-gone'");
  for (const char* id : {"u-off", "u-gone", "nobody"}) {
    // Issued after the accounts were changed, so the signature matches their current key and the
    // refusal comes from the account's state. For "nobody" the key is built from an empty hash and
    // epoch 0, so a token can be signed even without a row.
    const std::string token = token_for(app, id);
    EXPECT_EQ(app.invoke("get_current_user", Json{{"token", token}}).error_text(), "المستخدم غير موجود") << id;
    EXPECT_EQ(app.invoke("check_permission", Json{{"token", token}, {"feature", "pos"}}).error_text(),
              "المستخدم غير موجود")
        << id;
    // The guard is released at the end of each pass, so the commands of the next pass can take the
    // database again.
    auto g = app.db().lock();
    EXPECT_EQ(cmd::require_permission(**g, id, "pos").error(), "المستخدم غير موجود") << id;
  }
  EXPECT_FALSE(*app.state().auth.current()) << "no session is restored for them";
}

TEST_F(AuthTest, ResetAdminPasswordAlwaysRefuses) {
  const auto before = query_text(app.db(), "SELECT password_hash FROM users WHERE id = 'user-admin'");
  // Signed in first, so the refusal cannot be put down to a missing session; the unchanged hash
  // then shows that nothing was written.
  app.sign_in();
  auto r = app.invoke("reset_admin_password", Json{{"newPassword", "abc123456"}});
  EXPECT_EQ(r.error_text(), "هذا الأمر متاح في بيئة التطوير فقط");
  EXPECT_EQ(query_text(app.db(), "SELECT password_hash FROM users WHERE id = 'user-admin'"), before);
}

// ---- session guard -------------------------------------------------------------------------------

Json create_args(const std::string& tenant, const std::string& actor, const std::string& username, TestApp& app) {
  // Everything except the tenant, the actor and the username is fixed and valid, so a refused call
  // points to the session guard and not to the form data.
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
  // The ids sent are the right ones, yet without a session they count for nothing.
  EXPECT_EQ(app.invoke("create_user", create_args(t, "user-admin", "g0", app)).error_text(), "يجب تسجيل الدخول أولاً");

  app.sign_in();
  struct Case {
    std::string tenant, actor;
    const char* expect;
  };
  // Ids are compared exactly: a trailing space is enough to fail. When both ids are wrong the
  // tenant text is given, so the tenant is compared first.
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
  // The branch passed in was "some-branch"; it is neither refused nor used, and the session's own
  // branch is what the context carries.
  EXPECT_EQ(ctx->branch_id, app.branch_id());

  // A poisoned session lock refuses too.
  AuthSessionState poisoned;
  // Throwing while the guard is alive destroys it during unwinding, which is what poisons the
  // lock. The empty catch lets the test go on with the state left that way.
  try {
    auto g = poisoned.lock();
    throw std::runtime_error("fail while holding the session lock");
  } catch (const std::runtime_error&) {}
  // The poisoned state gives the same text as being signed out, so the guard never falls back to
  // reading a session it cannot rely on.
  EXPECT_EQ(cmd::require_session(poisoned, "", "", "").error(), "يجب تسجيل الدخول أولاً");
}

TEST_F(AuthTest, ARememberedTokenSignsInAgainAfterARestartUntilSignedOut) {
  auto login = app.invoke("login", login_args(app, "admin", kAdminPassword));
  ASSERT_TRUE(login.ok) << login.error_text();
  const std::string token = login.value["token"];
  const std::string t = app.tenant_id();

  // A new process state over the same data folder starts signed out, and the token restores it.
  {
    // Lives only in this block, so it is gone before the sign-out below. Its session starts empty,
    // and the get_current_user call with a valid token is what fills it, as the two create_user
    // calls around it show.
    ProcessState restarted(app.data_dir());
    EXPECT_EQ(restarted.invoke("create_user", create_args(t, "user-admin", "r1", app)).error_text(),
              "يجب تسجيل الدخول أولاً");
    EXPECT_TRUE(restarted.invoke("get_current_user", Json{{"token", token}}).ok);
    EXPECT_TRUE(restarted.invoke("create_user", create_args(t, "user-admin", "r1", app)).ok);
  }

  // Signing out ends the token for good: here, and in every later process state.
  ASSERT_TRUE(app.invoke("clear_auth_session").ok);
  ASSERT_TRUE(app.invoke("clear_auth_session").ok) << "clearing twice is fine";
  EXPECT_EQ(app.invoke("create_user", create_args(t, "user-admin", "r2", app)).error_text(), "يجب تسجيل الدخول أولاً");
  // A revoked token is answered with the same text as an expired one, although its expiry is still
  // about 30 days away.
  EXPECT_EQ(app.invoke("get_current_user", Json{{"token", token}}).error_text(), "انتهت صلاحية الرمز");
  EXPECT_EQ(app.invoke("check_permission", Json{{"token", token}, {"feature", "pos"}}).error_text(),
            "انتهت صلاحية الرمز");
  // Asked again after the two token calls, because a valid token would have restored the session;
  // a revoked one must not.
  EXPECT_EQ(app.invoke("create_user", create_args(t, "user-admin", "r2", app)).error_text(), "يجب تسجيل الدخول أولاً");
  const auto file = app.data_dir() / "revoked_tokens";
  // Asserted before the file is read: slurp gives an empty string for a missing file, and the
  // search for the token below would then pass without proving anything.
  ASSERT_TRUE(std::filesystem::exists(file));
  // The mask keeps just the nine permission bits, and they must be exactly read and write for the
  // owner (0600).
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(slurp(file).find(token), std::string::npos) << "kept as a digest, not as the token";

  // A sign-in in the same second gets a token of its own, which the sign-out does not touch.
  auto again = app.invoke("login", login_args(app, "admin", kAdminPassword));
  ASSERT_TRUE(again.ok) << again.error_text();
  const std::string fresh = again.value["token"];
  // Both tokens share the account, the key and possibly the expiry second. Were they built from
  // those alone the texts could be equal, and revoking the first would end the second too.
  EXPECT_NE(fresh, token);
  EXPECT_TRUE(app.invoke("get_current_user", Json{{"token", fresh}}).ok);

  // Built after the sign-out, so it can know of the revocation only from the data folder.
  ProcessState restarted(app.data_dir());
  EXPECT_EQ(restarted.invoke("get_current_user", Json{{"token", token}}).error_text(), "انتهت صلاحية الرمز");
  EXPECT_EQ(restarted.invoke("create_user", create_args(t, "user-admin", "r2", app)).error_text(),
            "يجب تسجيل الدخول أولاً");
  EXPECT_TRUE(restarted.invoke("get_current_user", Json{{"token", fresh}}).ok);
}

// The full form for saving the administrator unchanged; entries in extra replace the defaults. A
// null password keeps the present one, which the "renamed only" case below depends on.
Json admin_data(TestApp& app, Json extra = Json::object()) {
  Json d = {{"full_name", "Admin"},    {"username", "admin"},          {"password", nullptr},
            {"role_id", "role-owner"}, {"branch_id", app.branch_id()}, {"is_active", true}};
  for (const auto& [k, v] : extra.items()) d[k] = v;
  return d;
}

// Signs in first so that the session matches the actorId sent; the administrator is both the actor
// and the account being changed.
Reply update_admin(TestApp& app, const Json& data) {
  app.sign_in();
  return app.invoke(
      "update_user",
      Json{{"tenantId", app.tenant_id()}, {"actorId", "user-admin"}, {"userId", "user-admin"}, {"data", data}});
}

// A token's key is derived from the account's stored password hash and session epoch, so changing
// either breaks the signature of older tokens. Each case signs in, applies one change, then asks
// about the old token in the running app and in a restarted one.
TEST_F(AuthTest, ATokenEndsWithItsPasswordAndWithItsAccount) {
  const char* kBadSignature = "توقيع الرمز غير صالح";
  const char* kNotFound = "المستخدم غير موجود";
  struct Case {
    const char* name;
    std::function<void(TestApp&)> end;
    // The error text the old token gets after the change, or nullptr when the token must go on
    // working.
    const char* expect;
    const char* new_password;  // signs in afterwards with a token that works; nullptr: cannot sign in
  };
  const Case cases[] = {
      {"password changed by update_user",
       [](TestApp& a) {
         // An ASSERT inside a lambda leaves only the lambda, not the test, so after a failure here
         // the checks below still run and may fail as well.
         ASSERT_TRUE(update_admin(a, admin_data(a, {{"password", "new-pass9"}})).ok);
       },
       kBadSignature, "new-pass9"},
      {"password replaced by the first-run wizard",
       [](TestApp& a) {
         const Json d = {{"vavarazi_name", "Nile"},    {"currency_code", "SDG"},    {"timezone", "Africa/Khartoum"},
                         {"branch_name", "Main"},      {"admin_username", "admin"}, {"admin_full_name", "Boss"},
                         {"admin_password", "wizard9"}};
         ASSERT_TRUE(a.invoke("complete_onboarding", Json{{"data", d}}).ok);
       },
       kBadSignature, "wizard9"},
      {"same password hashed again",
       [](TestApp& a) {
         // Hashing the same password again uses a new salt and gives a different stored hash, so
         // the old token ends although the password still signs in.
         ASSERT_TRUE(update_admin(a, admin_data(a, {{"password", kAdminPassword}})).ok);
       },
       kBadSignature, kAdminPassword},
      {"renamed only",
       [](TestApp& a) {
         ASSERT_TRUE(update_admin(a, admin_data(a, {{"full_name", "Renamed"}})).ok);
       },
       nullptr, kAdminPassword},
      {"switched off",
       [](TestApp& a) {
         ASSERT_TRUE(update_admin(a, admin_data(a, {{"is_active", false}})).ok);
       },
       kNotFound, nullptr},
      {"deleted", [](TestApp& a) { exec_sql(a.db(), "UPDATE users SET deleted_at = '2024-01-01T00:00:00.000Z'"); },
       kNotFound, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp fresh;
    auto login = fresh.invoke("login", login_args(fresh, "admin", kAdminPassword));
    ASSERT_TRUE(login.ok) << login.error_text();
    const std::string token = login.value["token"];
    c.end(fresh);
    // Opened after the change, so it reads the altered account from the folder and has no memory
    // of the earlier sign-in.
    ProcessState restarted(fresh.data_dir());
    // The two places have unrelated types, so a null pointer stands for the restarted process and
    // ask picks the right one; the same checks then run on both.
    for (auto* where : {&fresh, static_cast<TestApp*>(nullptr)}) {
      auto ask = [&](const char* name, const Json& args) {
        return where ? where->invoke(name, args) : restarted.invoke(name, args);
      };
      auto user = ask("get_current_user", Json{{"token", token}});
      auto perm = ask("check_permission", Json{{"token", token}, {"feature", "pos"}});
      if (c.expect) {
        EXPECT_EQ(user.error_text(), c.expect);
        EXPECT_EQ(perm.error_text(), c.expect);
      } else {
        EXPECT_TRUE(user.ok) << user.error_text();
        EXPECT_TRUE(perm.ok) << perm.error_text();
      }
    }
    if (c.new_password) {
      auto again = fresh.invoke("login", login_args(fresh, "admin", c.new_password));
      ASSERT_TRUE(again.ok) << again.error_text();
      EXPECT_TRUE(fresh.invoke("get_current_user", Json{{"token", again.value["token"]}}).ok);
      // The token was issued by the other process state. It is accepted here because both read the
      // same account row and sign with the same process secret.
      EXPECT_TRUE(restarted.invoke("get_current_user", Json{{"token", again.value["token"]}}).ok);
    }
  }
}

// Switching an account off ends its tokens for good: switched on again, the token issued before
// stays refused (here and after a restart), while a new sign-in works and stays valid.
TEST_F(AuthTest, ATokenEndedBySwitchingOffStaysEndedWhenSwitchedOnAgain) {
  add_user(app, "u-second", "second", "role-manager");
  auto login = app.invoke("login", login_args(app, "second", kAdminPassword));
  ASSERT_TRUE(login.ok) << login.error_text();
  const std::string old_token = login.value["token"];
  // The sign-in above left the session on u-second, so each call returns to the administrator
  // before sending that actorId. The null password leaves the hash alone, so only the switch
  // itself can affect the tokens.
  auto set_active = [&](bool on) {
    app.sign_in();
    const Json data = {{"full_name", "Second"},     {"username", "second"},         {"password", nullptr},
                       {"role_id", "role-manager"}, {"branch_id", app.branch_id()}, {"is_active", on}};
    return app.invoke(
        "update_user",
        Json{{"tenantId", app.tenant_id()}, {"actorId", "user-admin"}, {"userId", "u-second"}, {"data", data}});
  };
  ASSERT_TRUE(set_active(false).ok);
  EXPECT_EQ(app.invoke("get_current_user", Json{{"token", old_token}}).error_text(), "المستخدم غير موجود");
  ASSERT_TRUE(set_active(true).ok);
  // Saving an active account again changes nothing for its tokens.
  auto again = app.invoke("login", login_args(app, "second", kAdminPassword));
  ASSERT_TRUE(again.ok) << again.error_text();
  const std::string new_token = again.value["token"];
  // Saved while already active and after new_token was issued: if every save moved the session
  // epoch, the new token would fail below.
  ASSERT_TRUE(set_active(true).ok);
  ProcessState restarted(app.data_dir());
  for (auto* where : {&app, static_cast<TestApp*>(nullptr)}) {
    auto ask = [&](const char* name, const Json& args) {
      return where ? where->invoke(name, args) : restarted.invoke(name, args);
    };
    // The account is found again, so the text changes from "not found" to a bad signature. The
    // hash is the same as before, which leaves the session epoch as the part of the key that
    // moved.
    EXPECT_EQ(ask("get_current_user", Json{{"token", old_token}}).error_text(), "توقيع الرمز غير صالح");
    EXPECT_EQ(ask("check_permission", Json{{"token", old_token}, {"feature", "pos"}}).error_text(),
              "توقيع الرمز غير صالح");
    auto user = ask("get_current_user", Json{{"token", new_token}});
    ASSERT_TRUE(user.ok) << user.error_text();
    EXPECT_EQ(user.value["id"], "u-second");
  }
  // The token keeps its text form: the user id, the expiry, the signature.
  EXPECT_EQ(new_token.substr(0, new_token.find(':')), "u-second");
  // Counts the characters after the last dot: the size less the dot's position less one, so
  // "ab.cd" would give 5 - 2 - 1 = 2.
  EXPECT_EQ(new_token.size() - new_token.rfind('.') - 1, 64u);
}

// ---- sign-in throttle ----------------------------------------------------------------------------

std::string wait_text(int seconds) {
  // Carries the number of seconds, so comparing the whole text also checks the wait that is shown.
  return "محاولات دخول كثيرة، حاول مرة أخرى بعد " + std::to_string(seconds) + " ثانية";
}

TEST_F(AuthTest, RepeatedFailuresHoldTheNameBackWithADoublingWait) {
  // Time moves only when the test adds to this value, so no real waiting is needed. The clock
  // holds its own share of the counter, because app outlives the test body.
  auto ms = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
  app.state().auth.throttle().set_clock([ms] { return std::chrono::milliseconds{ms->load()}; });
  const auto attempt = [&](const std::string& user, const std::string& password) {
    auto r = app.invoke("login", login_args(app, user, password));
    return r.ok ? std::string{"ok"} : r.error_text();
  };
  const std::string wrong = std::string{kAdminPassword} + "x";
  // The first five failures are really checked and get the ordinary text; the fifth starts a wait
  // of 2 seconds, which the sixth attempt runs into.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("admin", wrong), kBadCredentials) << i;
  EXPECT_EQ(attempt("admin", wrong), wait_text(2));
  EXPECT_EQ(attempt("admin", kAdminPassword), wait_text(2)) << "even the right password waits";
  // Still empty, so the right password given during the wait did not sign in behind the refusal.
  EXPECT_EQ(query_text(app.db(), "SELECT last_login_at FROM users WHERE id = 'user-admin'"), "");
  EXPECT_EQ(attempt("other", wrong), kBadCredentials) << "other names are not held back";

  // Whole seconds left, rounded up.
  struct Tick {
    std::int64_t advance_ms;
    int shown;  // 0: the wait is over
  };
  // From 2000 ms the time left goes to 1999, 1001, 1000 and 1, shown as 2, 2, 1 and 1. The refused
  // attempts do not extend the wait, otherwise the last millisecond below would not end it.
  for (const Tick& t : {Tick{1, 2}, Tick{998, 2}, Tick{1, 1}, Tick{999, 1}}) {
    *ms += t.advance_ms;
    EXPECT_EQ(attempt("admin", kAdminPassword), wait_text(t.shown)) << ms->load();
  }
  *ms += 1;
  EXPECT_EQ(attempt("admin", kAdminPassword), "ok") << "accepted once the wait is over";

  // The success cleared the streak: five free failures again, then each failure after a wait
  // doubles it, up to five minutes.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("admin", wrong), kBadCredentials) << i;
  // Each round is refused with the present wait, moves the clock past it and fails one real check,
  // which sets the next. After 256 the double would be 512, so the limit of 300 applies and then
  // stays.
  int hold = 2;
  for (int next : {4, 8, 16, 32, 64, 128, 256, 300, 300}) {
    EXPECT_EQ(attempt("admin", wrong), wait_text(hold));
    *ms += hold * 1000;
    EXPECT_EQ(attempt("admin", wrong), kBadCredentials) << "the wait is over: one more real check";
    hold = next;
  }
  // The clock has not moved since the last failure, so the full 300 seconds are shown, again even
  // for the right password.
  EXPECT_EQ(attempt("admin", kAdminPassword), wait_text(300));

  // A name with no account is held back alike, so the answer tells nothing about which names exist.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("nobody", wrong), kBadCredentials) << i;
  EXPECT_EQ(attempt("nobody", wrong), wait_text(2));
}

TEST_F(AuthTest, CommandsStayQuickDuringAGuessingFlood) {
  const std::string guess = login_args(app, "admin", "wrong-guess").dump();
  const std::string cheap = Json{{"tenantId", app.tenant_id()}}.dump();
  // Times nine calls of a cheap command in a row and returns the fifth fastest. The success check
  // comes after the time is taken, so it is not part of the measurement.
  const auto median_ms = [&] {
    std::vector<double> took;
    for (int i = 0; i < 9; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      auto r = app.invoke("get_roles", cheap);
      took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      EXPECT_TRUE(r.ok) << r.error_text();
    }
    std::sort(took.begin(), took.end());
    return took[took.size() / 2];  // the median: one scheduling hiccup does not decide
  };
  // The same call without the flood: a test machine loaded by other suites may itself be slow.
  const double quiet = median_ms();
  // Shared with the callbacks, which run on the task runtime and could still fire after this body
  // has ended if the wait below gives up.
  auto pending = std::make_shared<std::atomic<int>>(8);
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(app.dispatcher().dispatch("login", guess, [pending](cmd::Answer a) {
      EXPECT_FALSE(a.ok);
      --*pending;
    }));
  const double flooded = median_ms();
  // The guesses run on the task runtime: every cheap call was answered while they were still being
  // checked, so none waited for the flood to end. (Their times are printed, not bounded: a loaded
  // machine makes any call slow; the speed itself is a benchmark's matter.)
  EXPECT_GT(pending->load(), 0) << "quiet " << quiet << " ms, flooded " << flooded << " ms";
  // Gives the guesses up to a minute to finish, so a lost callback shows as a count above zero and
  // not as a test that hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pending->load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(pending->load(), 0);
}

}  // namespace
}  // namespace vz::test
