// The pharmacy profile, branches, logo, notification settings and audit log, through invoke() as
// the seeded owner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "crypto/base64.h"
#include "test_app.h"

namespace vz::test {
namespace {

// gtest builds a new fixture for each test, so each has its own TestApp, signed-in owner and
// tenant id. Commands go through call(), which adds the tenant; ok() is for those that must
// succeed, and call() itself for refusals whose error text is compared.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zone east of UTC: any local-date slip in the stored stamps would show here.
    setenv("TZ", "Asia/Riyadh", 1);
    // setenv only changes the environment; tzset makes the C library's local-time functions take
    // the new zone up.
    tzset();
    app.sign_in();
    t = app.tenant_id();
  }
  // Takes args by value in order to add to them. A tenantId the test put there is overwritten, so
  // a test that needs another id has to use app.invoke directly.
  Reply call(const char* name, Json args) {
    args["tenantId"] = t;
    return app.invoke(name, args);
  }
  Json ok(const char* name, Json args) {
    auto r = call(name, std::move(args));
    // EXPECT, because an ASSERT cannot be used in a function that returns a value. The test goes
    // on after a failure with whatever value came back.
    EXPECT_TRUE(r.ok) << name << ": " << r.error_text();
    return r.value;
  }
  // The condition is pasted into the statement, so it must be valid SQL; the default "1" holds for
  // each row.
  std::int64_t audits(const std::string& where = "1") {
    return query_i64(app.db(), "SELECT COUNT(*) FROM audit_log WHERE " + where);
  }
  TestApp app;
  std::string t;
};

// ---- profile ------------------------------------------------------------------------------------

TEST_F(SettingsTest, ProfileUpdateClearsOmittedTextsAndKeepsTheThree) {
  // Gives the fields values first, so that the second update has something to clear. USD also
  // differs from the currency a new tenant is seeded with, which tells a kept value from a reset
  // one.
  ok("update_tenant_settings", {{"data",
                                 {{"name", "Full"},
                                  {"name_ar", "كامل"},
                                  {"license_number", "L-1"},
                                  {"phone", "0911"},
                                  {"address", "Khartoum"},
                                  {"currency_code", "USD"},
                                  {"timezone", "Africa/Khartoum"},
                                  {"receipt_header", "Hi"},
                                  {"receipt_footer", "Bye"},
                                  {"print_logo", false}}}});
  // camelCase is not a key of the record, so nameAr is cleared like the rest.
  const Json got = ok("update_tenant_settings", {{"data", {{"name", "  Only  "}, {"nameAr", "ignored"}}}});
  // The omitted texts come back as null, while currency_code, timezone and print_logo keep what
  // the first update stored. The spaces around the name are kept as well.
  EXPECT_EQ(got, (Json{{"id", t},
                       {"name", "  Only  "},
                       {"name_ar", nullptr},
                       {"license_number", nullptr},
                       {"phone", nullptr},
                       {"address", nullptr},
                       {"currency_code", "USD"},
                       {"timezone", "Africa/Khartoum"},
                       {"receipt_header", nullptr},
                       {"receipt_footer", nullptr},
                       {"print_logo", false}}));
  // Reading again shows that the reply was the stored record and not an echo of the request.
  EXPECT_EQ(ok("get_tenant_settings", Json::object()), got);
  // One entry for each update, filed under "system" although the owner is signed in; the read adds
  // none.
  EXPECT_EQ(audits("entity_type = 'settings' AND user_id = 'system'"), 2);
}

TEST_F(SettingsTest, ProfileUpdateOfAMissingTenantRowAnswersNoRowsWithoutAudit) {
  // A soft delete is enough: the row is still in the table, yet the command no longer finds it.
  exec_sql(app.db(), "UPDATE tenants SET deleted_at = '2025-01-01T00:00:00.000Z'");
  const auto before = audits();
  // The text in front says that loading the settings failed, and the query's own error follows it.
  EXPECT_EQ(call("update_tenant_settings", {{"data", {{"name", "X"}}}}).error_text(),
            "فشل تحميل إعدادات المستأجر: Query returned no rows");
  EXPECT_EQ(audits(), before);
}

// ---- branches -----------------------------------------------------------------------------------

TEST_F(SettingsTest, BranchesListMainFirstThenByNameInactiveIncluded) {
  // The is_main sent along is not taken over: the new branch comes back as an ordinary one, so
  // this command cannot make a second main branch.
  const Json zeta = ok("create_branch", {{"data", {{"name", "Zeta"}, {"is_main", 1}}}});
  EXPECT_EQ(zeta["is_main"], false);
  EXPECT_EQ(zeta["is_active"], true);
  const Json alpha = ok("create_branch", {{"data", {{"name", " Alpha "}, {"phone", "1"}}}});
  EXPECT_EQ(alpha["name"], " Alpha ");  // stored untrimmed
  ok("toggle_branch_active", {{"branchId", alpha["id"]}});
  // By name alone this branch would come last, so its first place in the list can only come from
  // is_main.
  exec_sql(app.db(), "UPDATE branches SET name = 'zzz main' WHERE is_main = 1");
  const Json list = ok("get_branches_full", Json::object());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["is_main"], true);
  // Alpha was made after Zeta and is inactive by now, so second place shows sorting by name, with
  // activity playing no part.
  EXPECT_EQ(list[1]["id"], alpha["id"]);
  EXPECT_EQ(list[1]["is_active"], false);
  EXPECT_EQ(list[2]["id"], zeta["id"]);
  EXPECT_EQ(audits("entity_type = 'branch' AND action = 'create'"), 2);
}

TEST_F(SettingsTest, BranchWritesRefuse) {
  const std::string main = app.branch_id();
  // The branch that is not the main one; it stays active, and each refused write must leave it as
  // it is.
  const std::string other = ok("create_branch", {{"data", {{"name", "Other"}}}})["id"];
  const auto before = audits();
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // Blank is meant in the Unicode sense: U+3000 is the ideographic space, and together with a
  // space and a tab it still counts as no name. For an unknown branch, the update puts its own
  // prefix before the reason, while the toggle gives the bare reason.
  const Case cases[] = {
      {"create_branch", {{"data", {{"name", " \u3000\t"}}}}, "اسم الفرع مطلوب"},
      {"update_branch", {{"branchId", other}, {"data", {{"name", "   "}}}}, "اسم الفرع مطلوب"},
      {"update_branch", {{"branchId", "nope"}, {"data", {{"name", "N"}}}}, "فشل تحديث الفرع: الفرع غير موجود"},
      {"toggle_branch_active", {{"branchId", main}}, "لا يمكن تعطيل الفرع الرئيسي"},
      {"toggle_branch_active", {{"branchId", "nope"}}, "الفرع غير موجود"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args).error_text(), c.error) << c.args.dump();
  // The main branch refuses in the other direction too.
  exec_sql(app.db(), "UPDATE branches SET is_active = 0 WHERE id = '" + main + "'");
  // The toggle would now switch the main branch on, and the answer is the same as for switching it
  // off: what counts is being the main branch, not the direction.
  EXPECT_EQ(call("toggle_branch_active", {{"branchId", main}}).error_text(), "لا يمكن تعطيل الفرع الرئيسي");
  // A soft-deleted branch is not found either.
  exec_sql(app.db(), "UPDATE branches SET deleted_at = '2025-01-01T00:00:00.000Z' WHERE id = '" + other + "'");
  EXPECT_EQ(call("toggle_branch_active", {{"branchId", other}}).error_text(), "الفرع غير موجود");
  // A single count covers the refusals above: none of them may leave an audit entry.
  EXPECT_EQ(audits(), before);
}

// ---- logo ---------------------------------------------------------------------------------------

std::string png_of(std::size_t size) {
  // Only the eight-byte signature is real PNG; the rest is filler, which is enough because the
  // image kind is judged by the leading bytes. A size below 8 would cut the signature short.
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes.resize(size, 'x');
  return bytes;
}

TEST_F(SettingsTest, LogoOfTheLimitRoundTrips) {
  // The largest size accepted; the next test sends one byte more and is refused.
  const std::string bytes = png_of(500000);
  const Json path = ok("save_vavarazi_logo", {{"base64Data", crypto::base64_encode(bytes)}});
  // The file is named after the tenant id, so a later save for the same tenant goes to the same
  // place.
  EXPECT_EQ(path, (app.data_dir() / "logos" / (t + ".png")).string());
  // Saving takes bare base64, while reading gives a data URL that a page can use directly.
  EXPECT_EQ(ok("get_vavarazi_logo", Json::object()), "data:image/png;base64," + crypto::base64_encode(bytes));
}

TEST_F(SettingsTest, LogoRefusalsKeepTheOldLogo) {
  // Ten bytes encode to sixteen characters, the last two being "=". Cutting at the first "=" below
  // leaves fourteen, which is base64 without its padding.
  const std::string old = crypto::base64_encode(png_of(10));
  ok("save_vavarazi_logo", {{"base64Data", old}});
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>";
  struct Case {
    std::string data;
    std::string error_start;
  };
  // 500000 and 500001 bytes both encode to 166667 groups of four, 666668 characters, so the first
  // case can only be caught by the decoded size. The second is one character longer than that and
  // is no valid base64 either, yet it gets the size error: the length is judged before decoding.
  const Case cases[] = {
      {crypto::base64_encode(png_of(500001)), "حجم الشعار يجب أن لا يتجاوز 500KB"},
      {std::string(666669, 'A'), "حجم الشعار يجب أن لا يتجاوز 500KB"},
      {"data:image/png;base64," + old, "صورة base64 غير صالحة: "},
      {old.substr(0, old.find('=')), "صورة base64 غير صالحة: "},
      {crypto::base64_encode(svg), "نوع الشعار غير مدعوم"},
      {"", "نوع الشعار غير مدعوم"},
  };
  for (const auto& c : cases) {
    const auto r = call("save_vavarazi_logo", {{"base64Data", c.data}});
    // Compares the start only, because the base64 errors end with a detail about the text.
    EXPECT_TRUE(r.error_text().starts_with(c.error_start)) << c.data.substr(0, 30) << ": " << r.error_text();
  }
  EXPECT_EQ(ok("get_vavarazi_logo", Json::object()), "data:image/png;base64," + old);
}

TEST_F(SettingsTest, LogoReadOfABadOrUnknownIdIsNull) {
  // Ids with separators, dots or a colon, an empty id and an id without a logo give the same null,
  // so the caller cannot tell them apart.
  for (const char* id : {"../x", "a/b", "c:d", "..", "", "no-logo-yet"})
    EXPECT_EQ(app.invoke("get_vavarazi_logo", Json{{"tenantId", id}}).value, nullptr) << id;
}

// ---- notification settings ----------------------------------------------------------------------

TEST_F(SettingsTest, NotificationSettingsDefaultsOnceThenUpdatesPersist) {
  // Sorted by type, as the command lists them. The positions matter: the expectation further down
  // replaces entry 3.
  const Json defaults = {{"backup_overdue", true, 7},      {"credit_limit_exceeded", true, nullptr},
                         {"expired", true, nullptr},       {"expiring_soon", true, 30},
                         {"large_expense", false, 100000}, {"low_stock", true, nullptr},
                         {"out_of_stock", true, nullptr},  {"session_open_long", true, 12},
                         {"stock_take_overdue", true, 30}, {"supplier_overdue", true, 30}};
  // Cuts each row down to the three compared fields, so the others need no expected value.
  const auto shape = [](const Json& list) {
    Json out = Json::array();
    for (const auto& s : list) out.push_back({s["notification_type"], s["is_enabled"], s["threshold_value"]});
    return out;
  };
  const Json first = ok("get_notification_settings", Json::object());
  EXPECT_EQ(shape(first), defaults);
  EXPECT_EQ(ok("get_notification_settings", Json::object()), first);  // same rows, none added

  ok("update_notification_setting",
     {{"data", {{"notification_type", "expiring_soon"}, {"is_enabled", false}, {"threshold_value", 60}}}});
  // Leaves the threshold out; it was null before and has to be null afterwards.
  ok("update_notification_setting", {{"data", {{"notification_type", "low_stock"}, {"is_enabled", true}}}});
  // A type without a default row is not refused: the update adds a row for it.
  ok("update_notification_setting",
     {{"data", {{"notification_type", "zz_custom"}, {"is_enabled", true}, {"threshold_value", 5}}}});
  Json expect = defaults;
  // Index 3 is expiring_soon, and zz_custom sorts behind the ten defaults, which makes eleven
  // rows.
  expect[3] = {"expiring_soon", false, 60};
  expect.push_back({"zz_custom", true, 5});
  EXPECT_EQ(shape(ok("get_notification_settings", Json::object())), expect);
  // A row that cannot be read is left out; the others still list.
  exec_sql(app.db(), "UPDATE notification_settings SET is_enabled = 'on' WHERE notification_type = 'expired'");
  // Eleven rows less the one whose is_enabled now holds text.
  EXPECT_EQ(ok("get_notification_settings", Json::object()).size(), 10u);
}

// ---- audit log ----------------------------------------------------------------------------------

TEST_F(SettingsTest, AuditWriteIsTheSessionUsers) {
  const Json entry = {{"action", "print"}, {"entity_type", "receipt"}, {"entity_id", "r-1"}};
  // An empty userId stands for the user of the session, and so does that user's own id in the next
  // call.
  ok("write_audit_log", {{"userId", ""}, {"entry", entry}});
  ok("write_audit_log",
     {{"userId", "user-admin"},
      {"entry",
       {{"action", "print"}, {"entity_type", "receipt"}, {"entity_id", "r-2"}, {"changes_json", "not json"}}}});
  // A foreign id is refused rather than replaced by the session's user; the list below therefore
  // has two rows, not three.
  EXPECT_EQ(call("write_audit_log", {{"userId", "someone-else"}, {"entry", entry}}).error_text(),
            "هوية المستخدم غير متطابقة");
  const Json list = ok("get_audit_log", {{"entityType", "receipt"}});
  ASSERT_EQ(list.size(), 2u);
  for (const auto& row : list) {
    EXPECT_EQ(row["user_id"], "user-admin");
    EXPECT_FALSE(row["user_name"].is_null());
  }
  // The changes are kept as plain text, without a check that they are JSON.
  EXPECT_EQ(ok("get_audit_log", {{"entityId", "r-2"}})[0]["changes_json"], "not json");
  EXPECT_EQ(ok("get_audit_log", {{"entityId", "r-1"}})[0]["changes_json"], nullptr);
  app.sign_out();
  EXPECT_EQ(call("write_audit_log", {{"userId", ""}, {"entry", entry}}).error_text(), "يجب تسجيل الدخول أولاً");
}

TEST_F(SettingsTest, AuditListLimitsFiltersAndNames) {
  // Deletes the user only after sign-in, so the session goes on while the row behind its name is
  // marked as deleted.
  exec_sql(app.db(), "UPDATE users SET deleted_at = '2025-01-01T00:00:00.000Z' WHERE id = 'user-admin'");
  // Makes a0 to a6, one day apart. Odd numbers belong to "system", which gives it three rows and
  // the admin four; the dates in 2030 put them ahead of what was logged before.
  for (int i = 0; i < 7; ++i)
    exec_sql(app.db(),
             "INSERT INTO audit_log (id, tenant_id, user_id, action, entity_type, entity_id, created_at) "
             "SELECT 'a" +
                 std::to_string(i) + "', id, '" + (i % 2 ? "system" : "user-admin") +
                 "', 'update', 'thing', 'x', '2030-01-0" + std::to_string(i + 1) + "T00:00:00.000Z' FROM tenants");
  struct Case {
    Json args;
    std::size_t count;
  };
  // A limit of 0 gives nothing and a negative one means no limit. Filters given together must both
  // hold, and an empty entityType is a filter that matches no row, not a missing filter.
  const Case cases[] = {
      {{{"limit", 0}}, 0},
      {{{"limit", 5}}, 5},
      {{{"limit", -1}}, 7u + static_cast<std::size_t>(audits("entity_type <> 'thing'"))},
      {{{"userId", "system"}, {"entityType", "thing"}}, 3},
      {{{"entityType", ""}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ok("get_audit_log", c.args).size(), c.count) << c.args.dump();
  const Json newest = ok("get_audit_log", {{"limit", 2}});
  // a6 has the latest date and, being even, belongs to the deleted admin; a5 behind it belongs to
  // "system".
  EXPECT_EQ(newest[0]["id"], "a6");
  EXPECT_FALSE(newest[0]["user_name"].is_null());  // a deleted user's name still shows
  EXPECT_EQ(newest[1]["user_name"], nullptr);      // "system" has none
}

}  // namespace
}  // namespace vz::test
