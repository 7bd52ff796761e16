// User administration and the user, role and branch lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "auth_support.h"

namespace vz::test {
namespace {

// Exercises account administration and the user, role and branch lists through the app's commands,
// then checks the stored rows with direct SQL. SetUp signs the administrator in, and data() builds
// a valid account that a test bends with a few overrides before create() or update() sends it.
// Logging in as another account changes the session, so tests that do so call app.sign_in() before
// they administer again. Broken or foreign rows are planted by SQL.
class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_token_secret();
    app.sign_in();
  }

  // Keys in `extra` replace the defaults or are added to them. An override of null is sent as
  // null, not left out, which is how tests send "no password".
  Json data(const std::string& username, Json extra = Json::object()) {
    Json d = {{"full_name", "Cash One"},   {"username", username},         {"password", "pw123456"},
              {"role_id", "role-cashier"}, {"branch_id", app.branch_id()}, {"is_active", true}};
    for (const auto& [k, v] : extra.items()) d[k] = v;
    return d;
  }
  Reply create(const Json& d) {
    return app.invoke("create_user", Json{{"tenantId", app.tenant_id()}, {"actorId", "user-admin"}, {"data", d}});
  }
  Reply update(const std::string& id, const Json& d) {
    return app.invoke("update_user",
                      Json{{"tenantId", app.tenant_id()}, {"actorId", "user-admin"}, {"userId", id}, {"data", d}});
  }
  // Counts rows whatever their `allowed` value, so a denied feature counts as well.
  std::int64_t grants(const std::string& user_id) {
    return query_i64(app.db(), "SELECT COUNT(*) FROM permissions WHERE user_id = '" + user_id + "'");
  }

  TestApp app;
};

TEST_F(UsersTest, CreatedAccountComesBackAsAListEntryAndSignsInWithItsGrants) {
  auto r = create(data("cash1", {{"permissions", {{"pos", false}}}}));
  ASSERT_TRUE(r.ok) << r.error_text();
  const Json& u = r.value;
  // The exact number of fields is pinned, so a column that slips into the reply fails the test.
  EXPECT_EQ(u.size(), 14u);
  EXPECT_EQ(u["username"], "cash1");
  EXPECT_TRUE(u["last_login_at"].is_null());
  EXPECT_TRUE(u["phone"].is_null());
  EXPECT_EQ(u["role"]["name"], "cashier");
  EXPECT_EQ(u["branch"]["id"], app.branch_id());
  EXPECT_EQ(u["branch"]["is_main"], true);
  // Searches the whole reply, nested role and branch included, for the marker that an Argon2
  // password hash starts with.
  EXPECT_EQ(u.dump().find("argon2"), std::string::npos);
  // A feature sent as false is stored as a row with 0, not skipped.
  EXPECT_EQ(
      query_text(app.db(), "SELECT allowed FROM permissions WHERE user_id = '" + u["id"].get<std::string>() + "'"),
      "0");
  EXPECT_EQ(query_i64(app.db(),
                      "SELECT COUNT(*) FROM audit_log WHERE action = 'create' AND entity_type = 'user' "
                      "AND entity_id = '" +
                          u["id"].get<std::string>() + "' AND user_id = 'user-admin'"),
            1);

  auto login = app.invoke("login", login_args(app, "cash1", "pw123456"));
  ASSERT_TRUE(login.ok) << login.error_text();
  // Login lists allowed features only; the one grant here is a denial, so the list is empty.
  EXPECT_EQ(login.value["permissions"], Json::array());
}

TEST_F(UsersTest, CreateRefusals) {
  // This role and branch exist, but under another tenant. Using them must read as "not found",
  // just like an id that does not exist at all.
  exec_sql(app.db(),
           "INSERT INTO tenants (id, tenant_id, name) VALUES ('t2', 't2', 'Other'); "
           "INSERT INTO roles (id, tenant_id, name) VALUES ('role-t2', 't2', 'owner'); "
           "INSERT INTO branches (id, tenant_id, name) VALUES ('branch-t2', 't2', 'Other main')");
  // The data may also come as a positional array; this one stops after is_active, one element
  // short of the eight.
  Json seven = Json::array({"Cash", nullptr, "c7", "pw123456", "role-cashier", app.branch_id(), true});
  struct Case {
    const char* name;
    Json data;
    std::string expect;
  };
  // The texts pin the order of the checks too. Names come before the password, and a no-break
  // space counts as blank. A null and an empty password are refused alike. A null branch or a
  // numeric grant fails while the arguments are read, whereas an unknown role or branch fails
  // later with the creation message.
  const Case cases[] = {
      {"taken user name", data("admin"), "اسم المستخدم موجود بالفعل"},
      {"blank full name", data("c1", {{"full_name", "   "}}), "الاسم الكامل واسم المستخدم مطلوبان"},
      {"blank names come before the password", data(" \u00a0", {{"password", nullptr}}),
       "الاسم الكامل واسم المستخدم مطلوبان"},
      {"no password", data("c2", {{"password", nullptr}}), "كلمة المرور مطلوبة للمستخدمين الجدد"},
      {"empty password", data("c3", {{"password", ""}}), "كلمة المرور مطلوبة للمستخدمين الجدد"},
      {"seven-element array", seven,
       "invalid args `data` for command `create_user`: invalid length 7, expected struct UserData with 8 elements"},
      {"null branch", data("c4", {{"branch_id", nullptr}}),
       "invalid args `data` for command `create_user`: invalid type: null, expected a string"},
      {"non-boolean grant", data("c5", {{"permissions", {{"pos", 1}}}}),
       "invalid args `data` for command `create_user`: invalid type: integer `1`, expected a boolean"},
      {"role of another tenant", data("c6", {{"role_id", "role-t2"}}), "فشل إنشاء المستخدم: الدور غير موجود"},
      {"branch of another tenant", data("c7", {{"branch_id", "branch-t2"}}), "فشل إنشاء المستخدم: الفرع غير موجود"},
      {"no such role", data("c8", {{"role_id", ""}}), "فشل إنشاء المستخدم: الدور غير موجود"},
  };
  const auto before = query_i64(app.db(), "SELECT COUNT(*) FROM users");
  for (const auto& c : cases) EXPECT_EQ(create(c.data).error_text(), c.expect) << c.name;
  // No refusal, early or late, may leave an account behind.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM users"), before);

  // A grant key sent twice is refused by the argument reader, not silently merged.
  const std::string twice = R"({"tenantId":")" + app.tenant_id() +
                            R"(","actorId":"user-admin","data":{"full_name":"D","username":"d1","password":"pw123456",)"
                            R"("role_id":"role-cashier","branch_id":")" +
                            app.branch_id() + R"(","is_active":true,"permissions":{"pos":true,"pos":false}}})";
  // Sent as raw text because a Json object keeps one value per key and could not hold "pos" twice.
  EXPECT_EQ(app.invoke("create_user", twice).error_text(),
            "invalid args `data` for command `create_user`: duplicate key `pos`");
}

TEST_F(UsersTest, TextsAreStoredAsSentAndPasswordsOfSpacesAccepted) {
  // Names are not trimmed, and a password of three spaces passes where an empty one is refused.
  auto r = create(data(" spaced ", {{"full_name", " Full "}, {"password", "   "}}));
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["username"], " spaced ");
  EXPECT_EQ(r.value["full_name"], " Full ");
  // The login needs the same spaces, which shows that neither the stored name nor the password was
  // trimmed.
  EXPECT_TRUE(app.invoke("login", login_args(app, " spaced ", "   ")).ok);
  app.sign_in();
  EXPECT_TRUE(create(data("Spaced")).ok) << "user names differ by letter case";
}

TEST_F(UsersTest, UpdateReplacesGrantsOnlyWhenAMapIsSent) {
  auto made = create(data("cash2", {{"permissions", {{"pos", false}, {"warehouse", true}}}}));
  ASSERT_TRUE(made.ok) << made.error_text();
  const std::string id = made.value["id"];
  // Both rows count, the denied "pos" and the allowed "warehouse".
  ASSERT_EQ(grants(id), 2);

  // Two ways of saying "leave it": the permissions key is absent and the password is null.
  auto kept = update(id, data("cash2", {{"full_name", "Renamed"}, {"password", nullptr}}));
  ASSERT_TRUE(kept.ok) << kept.error_text();
  EXPECT_EQ(kept.value["full_name"], "Renamed");
  EXPECT_EQ(grants(id), 2) << "no map keeps the rows";
  EXPECT_TRUE(app.invoke("login", login_args(app, "cash2", "pw123456")).ok) << "no password keeps the hash";
  app.sign_in();

  // An empty map is still a map, so it replaces the two grants with none; leaving the key out
  // would have kept them.
  auto dropped = update(id, data("cash2", {{"permissions", Json::object()}, {"password", "new-pass9"}}));
  ASSERT_TRUE(dropped.ok) << dropped.error_text();
  EXPECT_EQ(grants(id), 0) << "{} drops every row";
  // The old password must stop working, not merely the new one start.
  EXPECT_FALSE(app.invoke("login", login_args(app, "cash2", "pw123456")).ok);
  EXPECT_TRUE(app.invoke("login", login_args(app, "cash2", "new-pass9")).ok);
  app.sign_in();

  // The updates above resent the account's own name "cash2" and passed, so only a name held by a
  // different account is refused.
  EXPECT_EQ(update(id, data("admin")).error_text(), "اسم المستخدم موجود بالفعل");
  EXPECT_EQ(update(id, data("cash2", {{"branch_id", "nope"}})).error_text(), "فشل تحديث المستخدم: الفرع غير موجود");
}

TEST_F(UsersTest, UpdateOfAMissingAccountWritesNothing) {
  const auto audits = query_i64(app.db(), "SELECT COUNT(*) FROM audit_log");
  // Tried with no map, an empty map and a filled one, since each asks for a different grant
  // change; the filled one would leave an orphan row if grants were written for an unknown id.
  for (const Json& perms : {Json(nullptr), Json::object(), Json{{"pos", true}}})
    EXPECT_EQ(update("no-such-user", data("ghost", {{"permissions", perms}})).error_text(), "فشل جلب المستخدم المحدث");
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM audit_log"), audits);
  EXPECT_EQ(grants("no-such-user"), 0);
}

TEST_F(UsersTest, AFailingGrantLeavesNoHalfSavedAccount) {
  // The trigger makes one chosen feature fail inside the database, after the arguments have been
  // accepted, so the failure strikes while the grants are being saved.
  exec_sql(app.db(),
           "CREATE TRIGGER boom BEFORE INSERT ON permissions WHEN NEW.feature = 'boom' "
           "BEGIN SELECT RAISE(ABORT, 'boom refused'); END");
  auto r = create(data("half", {{"permissions", {{"pos", true}, {"boom", true}}}}));
  EXPECT_EQ(r.error_text(), "فشل حفظ الصلاحية: boom refused");
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM users WHERE username = 'half'"), 0);
  // The whole table must be empty: the valid "pos" grant sent along with "boom" may not survive
  // either.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM permissions"), 0);

  auto made = create(data("whole", {{"permissions", {{"pos", true}}}}));
  ASSERT_TRUE(made.ok) << made.error_text();
  const std::string id = made.value["id"];
  // The update renames the account and swaps its grants in one request; when the new grant fails,
  // the name and the old grant must both come back, so all of it has to be one unit of work.
  EXPECT_EQ(update(id, data("renamed", {{"permissions", {{"boom", true}}}})).error_text(),
            "فشل حفظ الصلاحية: boom refused");
  EXPECT_EQ(query_text(app.db(), "SELECT username FROM users WHERE id = '" + id + "'"), "whole");
  EXPECT_EQ(grants(id), 1) << "the old grant survives the failed replacement";
}

TEST_F(UsersTest, DeactivatingYourselfSignsYouOut) {
  // An update carries the full record, so the owner role is named here; the default from data()
  // would turn the administrator into a cashier.
  auto r = update("user-admin", data("admin", {{"role_id", "role-owner"}, {"is_active", false}}));
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["is_active"], false);
  EXPECT_FALSE(*app.state().auth.current());
  // The request still names "user-admin" as the actor, so it is the ended session that refuses it,
  // not the id in the arguments.
  EXPECT_EQ(create(data("after")).error_text(), "يجب تسجيل الدخول أولاً");
}

TEST_F(UsersTest, TheFirstPasswordsNoteGoesOnlyWithTheAdministratorsNewPassword) {
  const auto note = app.data_dir() / "initial-admin-password.txt";
  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // first update.
  std::ofstream(note) << "firstpassword\n";
  auto other = create(data("cash3"));
  ASSERT_TRUE(other.ok) << other.error_text();
  const Json admin = data("admin", {{"role_id", "role-owner"}, {"password", nullptr}});
  struct Case {
    const char* name;
    std::string user_id;
    Json data;
    bool note_stays;
  };
  // Order matters: the cases share one note file, and the case that removes it must come last, or
  // those expecting it to stay would fail.
  const Case cases[] = {
      {"the administrator edited without a password", "user-admin", admin, true},
      {"another account's new password", other.value["id"].get<std::string>(),
       data("cash3", {{"password", "other-pw9"}}), true},
      {"the administrator's new password", "user-admin",
       data("admin", {{"role_id", "role-owner"}, {"password", "new-pw9"}}), false},
  };
  for (const auto& c : cases) {
    auto r = update(c.user_id, c.data);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error_text();
    EXPECT_EQ(std::filesystem::exists(note), c.note_stays) << c.name;
  }
}

TEST_F(UsersTest, ListsReadJoinedColumnsLeniently) {
  auto roles = app.invoke("get_roles", Json{{"tenantId", app.tenant_id()}});
  ASSERT_TRUE(roles.ok);
  Json names = Json::array();
  for (const auto& r : roles.value) names.push_back(r["name"]);
  // The roles come sorted by name.
  EXPECT_EQ(names, (Json{"cashier", "manager", "owner", "pharmacist"}));

  exec_sql(app.db(),
           "INSERT INTO branches (id, tenant_id, name, is_active) SELECT 'b-off', id, 'Annex', 0 FROM tenants");
  auto branches = app.invoke("get_branches", Json{{"tenantId", app.tenant_id()}});
  ASSERT_TRUE(branches.ok);
  ASSERT_EQ(branches.value.size(), 2u) << "inactive branches are listed";
  EXPECT_EQ(branches.value[0]["name"], "Annex");
  EXPECT_EQ(branches.value[0]["is_active"], false);

  // An unreadable is_active drops the branch from its own list but reads as true inside a user entry.
  exec_sql(app.db(),
           "UPDATE branches SET is_active = 'x' WHERE is_main = 1; "
           "UPDATE roles SET is_system = 'y' WHERE id = 'role-owner'");
  add_user(app, "u-late", "late", "role-cashier");
  // The far-future creation time puts this account after the administrator in the list, and the
  // NULL branch tests an account without one.
  exec_sql(app.db(), "UPDATE users SET created_at = '2999-01-01T00:00:00.000Z', branch_id = NULL WHERE id = 'u-late'");
  add_user(app, "u-bad", "bad", "role-cashier");
  // An unreadable is_active on the account itself drops the account, as it does a branch in the
  // branch list.
  exec_sql(app.db(), "UPDATE users SET is_active = 'nope' WHERE id = 'u-bad'");
  // Of the two branches only "Annex" is left; the main one now has the unreadable flag.
  EXPECT_EQ(app.invoke("get_branches", Json{{"tenantId", app.tenant_id()}}).value.size(), 1u);
  auto users = app.invoke("get_users", Json{{"tenantId", app.tenant_id()}});
  ASSERT_TRUE(users.ok);
  // Three accounts exist, and the one with the unreadable flag is left out without failing the
  // list.
  ASSERT_EQ(users.value.size(), 2u) << users.value.dump();
  EXPECT_EQ(users.value[0]["id"], "user-admin");
  // Unreadable flags of joined rows fall back by column: the branch's is_active ('x') to true, the
  // role's is_system ('y') to false.
  EXPECT_EQ(users.value[0]["branch"]["is_active"], true);
  EXPECT_EQ(users.value[0]["role"]["is_system"], false);
  EXPECT_EQ(users.value[1]["id"], "u-late");
  EXPECT_TRUE(users.value[1]["branch"].is_null());
  // An unknown tenant gets an empty list, not an error.
  EXPECT_EQ(app.invoke("get_users", Json{{"tenantId", "nobody"}}).value, Json::array());
}

}  // namespace
}  // namespace vz::test
