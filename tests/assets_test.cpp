// Fixed assets: the register, categories, disposal, the depreciation run and the summary, through
// invoke() on a fresh seeded database, signed in as the seeded owner.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/time.h"
#include "test_app.h"

namespace vz::test {
namespace {

// The exact texts the commands must answer, compared byte for byte. The first serves both a single
// amount above the ceiling and a run whose total no longer fits int64; the second is the answer to
// any tested amount below zero.
constexpr const char* kAmountTooLarge = "المبلغ كبير جداً";
constexpr const char* kNegative = "المبلغ لا يمكن أن يكون سالباً";

// GoogleTest builds a new fixture object for each test, so app and its database start afresh and
// no test sees another's rows. The helpers wrap one command each and fill in the signed-in tenant,
// so a test names only what it varies.
class AssetsTest : public ::testing::Test {
 protected:
  // Signing in comes first: the tenant and branch ids read here go into nearly every payload that
  // follows.
  void SetUp() override {
    app.sign_in();
    t = app.tenant_id();
    b = app.branch_id();
  }
  // The date is set through a free function and not through app, so it would outlive the fixture
  // object. TearDown runs after a failed ASSERT too, which keeps a pinned day from reaching the
  // next test.
  void TearDown() override { set_utc_today_for_tests(""); }

  // Builds the smallest payload create_asset accepts here. Category, notes and creator are left
  // out on purpose; tests add those keys themselves. The purchase date is fixed in mid-January
  // 2026, so a run for 2026-01 already covers every asset built this way.
  Json asset(const std::string& name, std::int64_t cost, std::int64_t salvage, std::int64_t life,
             const std::string& method = "straight_line") {
    return Json{{"name", name},
                {"branch_id", b},
                {"purchase_date", "2026-01-15"},
                {"purchase_cost", cost},
                {"salvage_value", salvage},
                {"useful_life_years", life},
                {"depreciation_method", method}};
  }
  Reply create(const Json& data) { return app.invoke("create_asset", Json{{"tenantId", t}, {"data", data}}); }
  // For set-up steps that must succeed. It uses EXPECT because ASSERT can't be used in a function
  // that returns a value; after a failure the test goes on with an empty id, so later failures may
  // only be echoes of this one.
  std::string created(const Json& data) {
    auto r = create(data);
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.ok ? r.value["id"].get<std::string>() : "";
  }
  Reply update(const std::string& id, const Json& data) {
    return app.invoke("update_asset", Json{{"tenantId", t}, {"assetId", id}, {"data", data}});
  }
  Reply dispose(const std::string& id, const Json& data) {
    return app.invoke("dispose_asset", Json{{"tenantId", t}, {"assetId", id}, {"data", data}});
  }
  Reply run(std::int64_t year, std::int64_t month) {
    return app.invoke("run_depreciation", Json{{"tenantId", t}, {"year", year}, {"month", month}});
  }
  // Unwraps a reply that has to succeed. A refusal is recorded with its text but doesn't stop the
  // caller, which then works on whatever value the reply holds.
  Json ok(Reply r) {
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value;
  }
  // The argument is pasted into the statement as it stands, so it may carry a WHERE clause after
  // the table name.
  std::int64_t count(const std::string& from) { return query_i64(app.db(), "SELECT COUNT(*) FROM " + from); }

  TestApp app;
  std::string t, b;
};

// Five years of monthly runs over assets that each show one rule of the run.
TEST_F(AssetsTest, SixtyMonthsWriteEachAssetDownToItsSalvageValue) {
  // Only the summary's count of this year's disposals is expected to follow this date. The runs
  // below go on to 2030-12, so a period later than today is accepted.
  set_utc_today_for_tests("2026-08-01");
  // These terms differ from asset F's in both life and method, so F's steady 100 a month can only
  // come from the asset's own terms.
  const Json category = ok(app.invoke("create_asset_category", Json{{"tenantId", t},
                                                                    {"data",
                                                                     {{"name", "Computers"},
                                                                      {"useful_life_years", 4},
                                                                      {"depreciation_method", "declining_balance"},
                                                                      {"salvage_rate", 0.1}}}}));
  // One asset and what sixty runs must make of it: entries is the number of rows written for it,
  // nbv the book value left at the end.
  struct Plan {
    const char* name;
    std::int64_t cost, salvage, life;
    const char* method;
    std::int64_t monthly;  // the straight-line amount; 0 for declining balance
    std::size_t entries;
    std::int64_t nbv;
  };
  // Straight line spreads cost less salvage over life x 12 months, rounded to a whole unit: A is
  // 90000 / 36 = 2500, B is 1000 / 36 = 27.8, so 28. Declining balance takes 2 / (life x 12) of
  // the opening value, so G starts with 600 x 2 / 60 = 20.
  const std::vector<Plan> plans = {
      {"A", 100000, 10000, 3, "straight_line", 2500, 36, 10000},  // mid-month purchase, no proration
      {"B", 1000, 0, 3, "straight_line", 28, 36, 0},              // 35 x 28, then 20
      {"C", 90, 0, 3, "straight_line", 3, 30, 0},                 // 2.5 rounds up
      {"D", 5000, 5000, 3, "straight_line", 0, 0, 5000},          // nothing to write down
      {"E", 12000, 0, 1, "straight_line", 1000, 6, 6000},         // disposed after the 2026-06 run
      {"F", 6000, 0, 5, "straight_line", 100, 60, 0},             // the category's terms are not applied
      {"G", 600, 0, 5, "declining_balance", 0, 60, 78},           // never reaches its salvage value
  };
  std::map<std::string, std::string> ids;       // name -> id
  // The pointers refer to elements of plans, which is const and declared earlier, so they stay
  // valid for the whole test.
  std::map<std::string, const Plan*> by_id;     // id -> plan
  // The test's own ledger. It starts at cost and drops with each entry, so every opening value is
  // checked against what the previous runs really wrote.
  std::map<std::string, std::int64_t> closing;  // id -> book value after the last entry
  std::map<std::string, std::vector<Json>> written;
  for (const auto& p : plans) {
    Json d = asset(p.name, p.cost, p.salvage, p.life, p.method);
    if (std::string{p.name} == "F") d["category_id"] = category["id"];
    auto r = create(d);
    ASSERT_TRUE(r.ok) << r.error_text();
    // Holds for F as well: the reply to a create leaves the category name null even when a
    // category was given. The list further down does resolve it.
    EXPECT_TRUE(r.value["category_name"].is_null()) << p.name;
    EXPECT_EQ(r.value["current_nbv"], p.cost);
    ids[p.name] = r.value["id"];
    by_id[ids[p.name]] = &p;
    closing[ids[p.name]] = p.cost;
  }

  // Period to number of entries and total. January 2026 is 2500 + 28 + 3 + 1000 + 100 + 20 = 3651,
  // D having no entry. By July E is gone and G is down to 16, giving 2647. In January 2029 only F
  // and G remain: 100 + 6.
  const std::map<std::pair<int, int>, std::pair<int, int>> checked_runs = {
      {{2026, 1}, {6, 3651}}, {{2026, 7}, {5, 2647}}, {{2029, 1}, {2, 106}}};
  // The months must go forward in order, since the checks on closing and on each asset's last
  // entry assume it.
  for (int year = 2026; year <= 2030; ++year)
    for (int month = 1; month <= 12; ++month) {
      const Json res = ok(run(year, month));
      ASSERT_TRUE(res.is_object());
      EXPECT_EQ(res["processed"], res["entries"].size());
      std::int64_t total = 0;
      for (const auto& e : res["entries"]) {
        const std::string id = e["asset_id"];
        // at() throws for an unknown id, so an entry for an asset outside the plans fails the test
        // instead of adding an empty slot.
        const Plan& p = *by_id.at(id);
        EXPECT_EQ(e["asset_name"], p.name);
        EXPECT_EQ(e["period_year"], year);
        EXPECT_EQ(e["period_month"], month);
        EXPECT_EQ(e["opening_nbv"], closing[id]) << p.name << " " << year << "-" << month;
        const std::int64_t dep = e["depreciation"];
        // Declining-balance amounts change every month, so G skips this check; its figures are
        // pinned after the loop.
        if (p.monthly > 0) {
          // The last entry is cut to what is left above salvage. After 35 entries of 28, B has
          // 1000 - 980 = 20 left, so 20 is written and not 28.
          EXPECT_EQ(dep, std::min(p.monthly, closing[id] - p.salvage)) << p.name;
        }
        EXPECT_EQ(e["closing_nbv"], closing[id] - dep);
        EXPECT_GE(e["closing_nbv"].get<std::int64_t>(), p.salvage);
        closing[id] -= dep;
        total += dep;
        written[p.name].push_back(e);
      }
      EXPECT_EQ(res["total_depreciation"], total);
      if (auto it = checked_runs.find({year, month}); it != checked_runs.end()) {
        EXPECT_EQ(res["processed"], it->second.first) << year << "-" << month;
        EXPECT_EQ(res["total_depreciation"], it->second.second) << year << "-" << month;
      }
      // E is disposed of after June's entry exists. It keeps those six entries, 6 x 1000, and has
      // none from July on, which leaves 12000 - 6000 = 6000 on its books.
      if (year == 2026 && month == 6) {
        ASSERT_TRUE(
            dispose(ids["E"], {{"disposal_date", "2026-06-30"}, {"disposal_value", 5000}, {"write_off", false}}).ok);
      }
    }

  // D never had an entry, so the lookup creates an empty vector here and its size of 0 matches the
  // plan.
  for (const auto& p : plans) EXPECT_EQ(written[p.name].size(), p.entries) << p.name;
  EXPECT_EQ(written["A"].front()["depreciation"], 2500);
  EXPECT_EQ(written["B"].back()["depreciation"], 20);
  // Thirty monthly entries of 3 use up the 90, and the thirtieth month counted from January 2026
  // is June 2028.
  EXPECT_EQ(written["C"].back()["period_year"], 2028);
  EXPECT_EQ(written["C"].back()["period_month"], 6);
  // G's first amounts show rounding to the nearest unit on a falling base: 600 / 30 = 20, 580 / 30
  // = 19.3, 561 / 30 = 18.7, 542 / 30 = 18.1, hence 20, 19, 19, 18.
  std::vector<std::int64_t> g_first;
  std::int64_t g_total = 0;
  for (const auto& e : written["G"]) g_total += e["depreciation"].get<std::int64_t>();
  for (std::size_t i = 0; i < 4; ++i) g_first.push_back(written["G"][i]["depreciation"]);
  EXPECT_EQ(g_first, (std::vector<std::int64_t>{20, 19, 19, 18}));
  // The sixtieth entry is 81 / 30 = 2.7, rounded to 3, so 78 remains although the useful life is
  // over. Declining balance gets no final entry that clears the rest, and 600 - 78 gives the 522
  // below.
  EXPECT_EQ(written["G"].back()["opening_nbv"], 81);
  EXPECT_EQ(written["G"].back()["closing_nbv"], 78);
  EXPECT_EQ(g_total, 522);

  const Json list = ok(app.invoke("get_assets", Json{{"tenantId", t}}));
  ASSERT_EQ(list.size(), plans.size());
  for (const auto& a : list) {
    const Plan& p = *by_id.at(a["id"]);
    EXPECT_EQ(a["current_nbv"], p.nbv) << p.name;
    EXPECT_EQ(a["total_depreciated"], p.cost - p.nbv) << p.name;
    // Only F was given a category, and here its name is looked up. For the others the key must
    // still be there, holding null.
    EXPECT_EQ(a["category_name"], std::string{p.name} == "F" ? Json("Computers") : Json(nullptr)) << p.name;
  }

  const Json entries = ok(app.invoke("get_depreciation_entries", Json{{"tenantId", t}}));
  // The sum of the planned entries: 36 + 36 + 30 + 0 + 6 + 60 + 60.
  ASSERT_EQ(entries.size(), 228u);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    // Year and month are negated so that one ascending comparison expresses the expected order:
    // newest period first, then asset name from A to Z within it.
    const auto key = [&](std::size_t k) {
      return std::tuple{-entries[k]["period_year"].get<int>(), -entries[k]["period_month"].get<int>(),
                        entries[k]["asset_name"].get<std::string>()};
    };
    EXPECT_LE(key(i - 1), key(i)) << "entry " << i;
  }

  // Running a period again must write nothing. G is what gives this meaning: it is still active
  // with 78 left, so only its existing entry for the month can keep it out.
  const Json nothing = Json::parse(R"({"processed":0,"total_depreciation":0,"entries":[]})");
  for (const auto& [y, m] : std::vector<std::pair<int, int>>{{2026, 1}, {2028, 6}, {2030, 12}})
    EXPECT_EQ(ok(run(y, m)), nothing) << y << "-" << m;
  EXPECT_EQ(count("depreciation_entries"), 228);

  // The two totals treat disposed E differently. Its 6000 book value is left out of total_nbv,
  // 10000 + 5000 + 78 = 15078, while its 6000 of depreciation still counts in the 103612. Its
  // disposal date lies in the pinned year, hence the final 1.
  EXPECT_EQ(ok(app.invoke("get_assets_summary", Json{{"tenantId", t}})),
            Json::parse(R"({"total_assets":7,"active_assets":6,"total_purchase_cost":124690,"total_nbv":15078,)"
                        R"("total_depreciated":103612,"disposed_this_year":1})"));
}

TEST_F(AssetsTest, RefusalsAnswerTheirTextAndStoreNothing) {
  // The one asset that must come through every refusal unchanged; it is also the target of the
  // update and disposal cases.
  const std::string id = created(asset("Kept", 1000, 0, 3));
  // A second tenant with its own branch and category. Naming them must get the same answer as ids
  // that don't exist, so the reply never reveals that another tenant has them.
  exec_sql(app.db(),
           "INSERT INTO tenants (id, tenant_id, name) VALUES ('tenant-b', 'tenant-b', 'B');"
           "INSERT INTO branches (id, tenant_id, name) VALUES ('branch-b', 'tenant-b', 'B');"
           "INSERT INTO asset_categories (id, tenant_id, name) VALUES ('cat-b', 'tenant-b', 'B')");
  // Takes the base payload by value, so valid stays as it is while each case overrides or adds
  // only the keys it is about.
  const auto with = [&](Json d, const Json& patch) {
    d.update(patch);
    return d;
  };
  const Json valid = asset("New", 1000, 0, 3);
  // The same data as a positional array of thirteen values, with null for those not given. One
  // case below drops the last value to show that the length must match; the full array is created
  // at the end.
  const Json as_array = Json::array(
      {"Array", nullptr, nullptr, nullptr, nullptr, b, "2026-01-01", 1000, 0, 3, "straight_line", nullptr, nullptr});
  const std::string no_category = "فئة الأصل غير موجودة";
  const std::string no_branch = "الفرع غير موجود";
  // expect is the whole error text unless prefix is set. Prefix is for arguments that can't be
  // decoded: only the part naming the argument and command is pinned, not the detail after it.
  struct Case {
    const char* what;
    const char* command;
    Json args;
    std::string expect;
    bool prefix = false;
  };
  // Several cases break two rules at once to fix the order of checks: month 13 with a foreign
  // tenant answers about the month, and cost 0 with life 0 answers about the cost. 12.0 and 1500.0
  // are refused although their values are whole, because a JSON number written as a float isn't
  // taken for an integer.
  const std::vector<Case> cases = {
      {"month 0", "run_depreciation", {{"tenantId", t}, {"year", 2026}, {"month", 0}}, "الشهر يجب أن يكون بين 1 و 12"},
      {"month 13, foreign tenant",
       "run_depreciation",
       {{"tenantId", "default-tenant"}, {"year", 2026}, {"month", 13}},
       "الشهر يجب أن يكون بين 1 و 12"},
      {"month 12.0",
       "run_depreciation",
       {{"tenantId", t}, {"year", 2026}, {"month", 12.0}},
       "invalid args `month` for command `run_depreciation`: ",
       true},
      {"foreign tenant",
       "create_asset",
       {{"tenantId", "default-tenant"}, {"data", valid}},
       "هوية المستأجر غير متطابقة"},
      {"another creator",
       "create_asset",
       {{"tenantId", t}, {"data", with(valid, {{"created_by", "user-x"}})}},
       "هوية المستخدم غير متطابقة"},
      {"cost and life 0",
       "create_asset",
       {{"tenantId", t}, {"data", asset("X", 0, 0, 0)}},
       "تكلفة الشراء يجب أن تكون أكبر من صفر"},
      {"life 0",
       "create_asset",
       {{"tenantId", t}, {"data", asset("X", 1, 0, 0)}},
       "العمر الإنتاجي يجب أن يكون سنة على الأقل"},
      {"cost 1500.0",
       "create_asset",
       {{"tenantId", t}, {"data", with(valid, {{"purchase_cost", 1500.0}})}},
       "invalid args `data` for command `create_asset`: ",
       true},
      {"12 array fields",
       "create_asset",
       {{"tenantId", t}, {"data", Json(std::vector<Json>(as_array.begin(), as_array.end() - 1))}},
       "invalid args `data` for command `create_asset`: ",
       true},
      {"method linear",
       "create_asset",
       {{"tenantId", t}, {"data", asset("X", 1000, 0, 3, "linear")}},
       "طريقة الإهلاك غير صالحة"},
      {"negative salvage", "create_asset", {{"tenantId", t}, {"data", asset("X", 1000, -1, 3)}}, kNegative},
      {"empty category", "create_asset", {{"tenantId", t}, {"data", with(valid, {{"category_id", ""}})}}, no_category},
      {"foreign category",
       "create_asset",
       {{"tenantId", t}, {"data", with(valid, {{"category_id", "cat-b"}})}},
       no_category},
      {"missing branch",
       "create_asset",
       {{"tenantId", t}, {"data", with(valid, {{"branch_id", "no-branch"}})}},
       no_branch},
      {"foreign branch",
       "create_asset",
       {{"tenantId", t}, {"data", with(valid, {{"branch_id", "branch-b"}})}},
       no_branch},
      {"update: negative cost",
       "update_asset",
       {{"tenantId", t}, {"assetId", id}, {"data", asset("K", -1, 0, 3)}},
       kNegative},
      {"update: foreign category",
       "update_asset",
       {{"tenantId", t}, {"assetId", id}, {"data", with(valid, {{"category_id", "cat-b"}})}},
       "فئة الأصل غير موجودة"},
      {"update: unknown id",
       "update_asset",
       {{"tenantId", t}, {"assetId", "no-asset"}, {"data", valid}},
       "الأصل غير موجود"},
      {"dispose: negative value",
       "dispose_asset",
       {{"tenantId", t},
        {"assetId", id},
        {"data", {{"disposal_date", "2026-01-01"}, {"disposal_value", -100}, {"write_off", false}}}},
       kNegative},
      {"dispose: write_off 1",
       "dispose_asset",
       {{"tenantId", t},
        {"assetId", id},
        {"data", {{"disposal_date", "2026-01-01"}, {"disposal_value", 0}, {"write_off", 1}}}},
       "invalid args `data` for command `dispose_asset`: ",
       true},
      {"dispose: unknown id",
       "dispose_asset",
       {{"tenantId", t},
        {"assetId", "no-asset"},
        {"data", {{"disposal_date", "2026-01-01"}, {"disposal_value", 0}, {"write_off", true}}}},
       "الأصل غير موجود"},
      {"category: method linear",
       "create_asset_category",
       {{"tenantId", t},
        {"data", {{"name", "X"}, {"useful_life_years", 1}, {"depreciation_method", "linear"}, {"salvage_rate", 0}}}},
       "طريقة الإهلاك غير صالحة"},
  };
  for (const auto& c : cases) {
    auto r = app.invoke(c.command, c.args);
    // An accepted command ends the test here, because its write would upset the counts made after
    // the loop.
    ASSERT_FALSE(r.ok) << c.what;
    if (c.prefix)
      EXPECT_TRUE(r.error_text().starts_with(c.expect)) << c.what << ": " << r.error_text();
    else
      EXPECT_EQ(r.error_text(), c.expect) << c.what;
  }
  EXPECT_EQ(count("assets"), 1);
  // Limited to this tenant, since the other tenant's planted category is in the same table.
  EXPECT_EQ(count("asset_categories WHERE tenant_id = '" + t + "'"), 0);
  EXPECT_EQ(query_text(app.db(), "SELECT status || purchase_cost FROM assets"), "active1000");

  // The array form of all thirteen fields is accepted; the creator is the session's user.
  const Json made = ok(create(as_array));
  // The array held null for every value that could name a creator, so the stored user can only
  // come from the session.
  EXPECT_EQ(query_text(app.db(), "SELECT created_by FROM assets WHERE id = '" + made["id"].get<std::string>() + "'"),
            "user-admin");
}

// Every amount an asset stores meets the ceiling of all stored amounts: 10^13 minor units is kept,
// one more is refused before anything is written.
TEST_F(AssetsTest, AmountsStopAtTheStoredCeiling) {
  constexpr std::int64_t kMax = 10'000'000'000'000;
  // Salvage equal to cost is accepted, so one row tests the ceiling on both columns.
  const std::string id = created(asset("Edge", kMax, kMax, 3));
  EXPECT_EQ(query_text(app.db(), "SELECT purchase_cost || '/' || salvage_value FROM assets"),
            "10000000000000/10000000000000");
  // Hides the fixture's dispose inside this test and varies only the value, always on the same
  // asset.
  const auto dispose = [&](std::int64_t value) {
    return app.invoke(
        "dispose_asset",
        Json{{"tenantId", t},
             {"assetId", id},
             {"data", {{"disposal_date", "2026-02-01"}, {"disposal_value", value}, {"write_off", false}}}});
  };
  // The calls are stored as functions so that each one runs inside the loop, after the snapshot of
  // the row is taken, and not while the table is being built.
  struct Case {
    const char* what;
    std::function<Reply()> call;
  };
  // The int64 edge case still fits the integer type, whose limit is about 9.22 x 10^18. It
  // therefore passes decoding and has to be stopped by the amount check.
  const std::vector<Case> cases = {
      {"create: cost", [&] { return create(asset("Over", kMax + 1, 0, 3)); }},
      {"create: salvage", [&] { return create(asset("Over", 1000, kMax + 1, 3)); }},
      {"create: int64 edge", [&] { return create(asset("Over", 9'000'000'000'000'000'000, 0, 1)); }},
      {"update: cost", [&] { return update(id, asset("Over", kMax + 1, 0, 3)); }},
      {"update: salvage", [&] { return update(id, asset("Over", 1000, kMax + 1, 3)); }},
      {"dispose: value", [&] { return dispose(kMax + 1); }},
  };
  // Joins the columns that the updates and the disposal would alter, so a single comparison shows
  // whether a refused call changed the row.
  const std::string before =
      query_text(app.db(), "SELECT name || status || purchase_cost || salvage_value FROM assets");
  for (const auto& c : cases) {
    EXPECT_EQ(c.call().error_text(), kAmountTooLarge) << c.what;
    EXPECT_EQ(count("assets"), 1) << c.what;
    EXPECT_EQ(query_text(app.db(), "SELECT name || status || purchase_cost || salvage_value FROM assets"), before)
        << c.what;
  }
  // The floor still comes first.
  EXPECT_EQ(update(id, asset("Over", -1, kMax + 1, 3)).error_text(), kNegative);
  // Exactly the ceiling passes on update and on disposal too, which shows that the limit itself is
  // included.
  ASSERT_TRUE(update(id, asset("Edge", kMax, 0, 3)).ok);
  ASSERT_TRUE(dispose(kMax).ok);
  EXPECT_EQ(query_text(app.db(), "SELECT disposal_value FROM assets"), "10000000000000");
}

TEST_F(AssetsTest, UpdateAndDisposalChangeOnlyTheirColumns) {
  const std::string id = created(asset("Van", 10000, 500, 5));
  exec_sql(app.db(), "INSERT INTO branches (id, tenant_id, name) VALUES ('branch-2', '" + t + "', 'Second')");
  // Update is looser than create: cost 0 and life 0, both refused for a new asset, are stored
  // here.
  Json d = asset("Van 2", 0, 0, 0, "declining_balance");
  // The branch exists and belongs to the tenant, yet the update succeeds without moving the asset:
  // the row read back still has the original branch.
  d["branch_id"] = "branch-2";
  d["notes"] = "";
  ASSERT_TRUE(ok(update(id, d)).is_null());
  // In SQL a NULL in any joined column would make the whole text NULL, so a match also shows that
  // notes was stored as empty text.
  const std::string row_sql =
      "SELECT name || '|' || branch_id || '|' || purchase_cost || '|' || useful_life_years || "
      "'|' || depreciation_method || '|' || notes || '|' || status || '|' || created_by "
      "FROM assets WHERE id = '" +
      id + "'";
  EXPECT_EQ(query_text(app.db(), row_sql), "Van 2|" + b + "|0|0|declining_balance||active|user-admin");

  // A second disposal replaces the first, and an update leaves the disposal alone.
  ASSERT_TRUE(
      ok(dispose(id, {{"disposal_date", "2026-03-01"}, {"disposal_value", 500}, {"write_off", true}})).is_null());
  ASSERT_TRUE(
      ok(dispose(id, {{"disposal_date", "2026-03-15"}, {"disposal_value", 0}, {"write_off", false}})).is_null());
  ASSERT_TRUE(ok(update(id, asset("Van 3", 10000, 500, 5))).is_null());
  const Json listed = ok(app.invoke("get_assets", Json{{"tenantId", t}}))[0];
  // The status follows the write_off flag of the latest disposal. The first call had true and the
  // second false, so it ends as disposed and not written_off.
  EXPECT_EQ(listed["status"], "disposed");
  EXPECT_EQ(listed["disposal_date"], "2026-03-15");
  EXPECT_EQ(listed["disposal_value"], 0);
  EXPECT_EQ(listed["name"], "Van 3");
}

TEST_F(AssetsTest, AFailedRunLeavesNoEntryOfThatRun) {
  // An entry that is not a whole number makes the to-date sum unreadable: never read as 0.
  {
    // The planted row holds a depreciation of 2.5, which makes SQLite's sum for the asset a Real.
    // Both the run and the summary read that sum and must report the error.
    const std::string id = created(asset("Odd", 1000, 0, 3));
    exec_sql(app.db(),
             "INSERT INTO depreciation_entries (id, tenant_id, asset_id, period_year, period_month, "
             "opening_nbv, depreciation, closing_nbv) VALUES ('odd', '" +
                 t + "', '" + id + "', 2025, 1, 1000, 2.5, 997)");
    const auto r = run(2026, 1);
    EXPECT_TRUE(r.error_text().starts_with("Invalid column type Real at index: 0")) << r.error_text();
    const auto s = app.invoke("get_assets_summary", Json{{"tenantId", t}});
    EXPECT_TRUE(s.error_text().starts_with("Invalid column type Real at index: 0")) << s.error_text();
    // The one row is the planted entry, so the failed run added nothing.
    EXPECT_EQ(count("depreciation_entries"), 1);
    // The blocks share one database, and the next one counts entries from zero.
    exec_sql(app.db(), "DELETE FROM depreciation_entries; DELETE FROM assets");
  }
  // An insert refused half-way through the run rolls the entries before it back.
  {
    // Four assets put the refused third insert in the middle of the run, with two entries already
    // written and one still to come.
    for (const char* n : {"P", "Q", "R", "S"}) created(asset(n, 1000, 0, 3));
    // RAISE(ABORT) undoes only the statement that fired it, so the first two entries vanish only
    // if the run rolls back its own transaction. A TEMP trigger exists only on the connection that
    // made it, so it must be created through the one the commands use.
    exec_sql(app.db(),
             "CREATE TEMP TRIGGER third_entry BEFORE INSERT ON depreciation_entries "
             "WHEN (SELECT COUNT(*) FROM depreciation_entries) >= 2 "
             "BEGIN SELECT RAISE(ABORT, 'third entry refused'); END");
    EXPECT_EQ(run(2026, 1).error_text(), "Insert entry: third entry refused");
    EXPECT_EQ(count("depreciation_entries"), 0);
    exec_sql(app.db(), "DROP TRIGGER third_entry");
    // The failed run must not leave the period marked as done: once the trigger is gone, the same
    // month writes all four entries.
    EXPECT_EQ(ok(run(2026, 1))["processed"], 4);
    exec_sql(app.db(), "DELETE FROM depreciation_entries; DELETE FROM assets");
  }
  // A run whose total leaves int64 writes nothing.
  {
    // No writer stores such an amount any more: the rows are planted as an older file may hold them.
    for (const char* n : {"Big 1", "Big 2"})
      exec_sql(app.db(),
               "INSERT INTO assets (id, tenant_id, branch_id, name, purchase_date, purchase_cost, salvage_value, "
               "useful_life_years) VALUES ('" +
                   std::string{n} + "', '" + t + "', '" + b + "', '" + n +
                   "', '2026-01-15', 9000000000000000000, 0, 0)");
    // With life 0 each asset is written down in full at once, 9 x 10^18 apiece. Either amount fits
    // int64, but the sum of 1.8 x 10^19 doesn't, so the run has to notice this while adding up.
    EXPECT_EQ(run(2026, 1).error_text(), kAmountTooLarge);
    EXPECT_EQ(count("depreciation_entries"), 0);
  }
}

TEST_F(AssetsTest, LaterRunsUseTheEditedTermsAndAllEntriesSoFar) {
  const std::string id = created(asset("Laptop", 1000, 0, 3));
  // Months out of order: each continues from every entry so far.
  for (int m : {5, 3, 4}) EXPECT_EQ(ok(run(2026, m))["entries"][0]["depreciation"], 28);
  // Three entries of 28 (1000 / 36 rounded) precede this run, so February opens at 1000 - 84 = 916
  // although all three belong to later months.
  EXPECT_EQ(ok(run(2026, 2))["entries"][0]["opening_nbv"], 916);
  // Takes February's entry away again, so June starts from the same 916.
  exec_sql(app.db(), "DELETE FROM depreciation_entries WHERE period_month = 2");
  // Life 0: the whole remaining value in one entry.
  ASSERT_TRUE(update(id, asset("Laptop", 1000, 0, 0)).ok);
  const Json res = ok(run(2026, 6));
  ASSERT_EQ(res["entries"].size(), 1u);
  EXPECT_EQ(res["entries"][0]["depreciation"], 916);
  EXPECT_EQ(res["entries"][0]["closing_nbv"], 0);
  // Nothing is left above salvage, so the asset is skipped and no entry of 0 is written.
  EXPECT_EQ(ok(run(2026, 7))["processed"], 0);
}

TEST_F(AssetsTest, ListsFilterSortAndName) {
  // Needed for the summary at the end, which must treat a disposal dated 2025 as last year's.
  set_utc_today_for_tests("2026-08-01");
  // The rates are kept as Json so that the 0 is sent as an integer, and the lower-case name is
  // there to test the sort order.
  for (const auto& [name, rate] :
       std::vector<std::pair<const char*, Json>>{{"Vehicles", 0.25}, {"furniture", 0}, {"Computers", 0.1}}) {
    const Json c = ok(app.invoke("create_asset_category", Json{{"tenantId", t},
                                                               {"data",
                                                                {{"name", name},
                                                                 {"useful_life_years", 4},
                                                                 {"depreciation_method", "straight_line"},
                                                                 {"salvage_rate", rate}}}}));
    EXPECT_TRUE(c["name_ar"].is_null());
  }
  const Json cats = ok(app.invoke("get_asset_categories", Json{{"tenantId", t}}));
  ASSERT_EQ(cats.size(), 3u);
  // The order is by byte value, so capitals come before small letters and furniture follows
  // Vehicles.
  EXPECT_EQ(cats[0]["name"], "Computers");
  EXPECT_EQ(cats[1]["name"], "Vehicles");
  EXPECT_EQ(cats[2]["name"], "furniture");
  // The rate sent as integer 0 comes back as a floating-point number.
  EXPECT_EQ(cats[2]["salvage_rate"].dump(), "0.0");

  // Two branches, one disposed asset, one in a soft-deleted category, one soft-deleted asset.
  exec_sql(app.db(), "INSERT INTO branches (id, tenant_id, name) VALUES ('branch-2', '" + t + "', 'Second')");
  const std::string cat = cats[0]["id"];
  Json in_cat = asset("Desk", 3000, 0, 3);
  in_cat["category_id"] = cat;
  const std::string desk = created(in_cat);
  Json other = asset("Truck", 12000, 0, 1);
  other["branch_id"] = "branch-2";
  const std::string truck = created(other);
  const std::string gone = created(asset("Gone", 1200, 0, 1));
  // The run comes before the disposal and the deletions so that all three assets get an entry:
  // 3000 / 36 = 83 for Desk, 1000 for Truck and 100 for Gone.
  ok(run(2026, 1));
  ASSERT_TRUE(dispose(truck, {{"disposal_date", "2025-12-31"}, {"disposal_value", 0}, {"write_off", true}}).ok);
  exec_sql(app.db(), "UPDATE asset_categories SET deleted_at = 'x' WHERE id = '" + cat +
                         "';"
                         "UPDATE assets SET deleted_at = 'x' WHERE id = '" +
                         gone + "'");

  const auto names = [&](Json args) {
    args["tenantId"] = t;
    std::vector<std::string> out;
    for (const auto& a : ok(app.invoke("get_assets", args))) out.push_back(a["name"]);
    return out;
  };
  using Names = std::vector<std::string>;
  struct Case {
    Json args;
    Names expect;
  };
  // An empty branch or status is a filter that matches no asset; it isn't the same as leaving the
  // key out. Gone is missing from every list because it is soft-deleted.
  for (const auto& c : std::vector<Case>{{Json::object(), Names{"Truck", "Desk"}},
                                         {{{"branchId", b}}, Names{"Desk"}},
                                         {{{"status", "written_off"}}, Names{"Truck"}},
                                         {{{"branchId", "branch-2"}, {"status", "active"}}, Names{}},
                                         {{{"branchId", ""}}, Names{}},
                                         {{{"status", ""}}, Names{}}})
    EXPECT_EQ(names(c.args), c.expect) << c.args.dump();
  const Json desk_row = ok(app.invoke("get_assets", Json{{"tenantId", t}, {"branchId", b}}))[0];
  // The category was soft-deleted above, yet its name still shows on the asset that uses it.
  EXPECT_EQ(desk_row["category_name"], "Computers");
  EXPECT_EQ(desk_row["total_depreciated"], 83);
  EXPECT_EQ(desk_row["current_nbv"], 2917);

  const auto entry_names = [&](Json args) {
    args["tenantId"] = t;
    std::vector<std::string> out;
    for (const auto& e : ok(app.invoke("get_depreciation_entries", args))) out.push_back(e["asset_name"]);
    return out;
  };
  // Unlike the asset list, the entry list keeps the soft-deleted asset's history, so Gone still
  // appears. All the entries share one period, which leaves the name to decide the order.
  for (const auto& c : std::vector<Case>{{Json::object(), Names{"Desk", "Gone", "Truck"}},
                                         {{{"assetId", gone}}, Names{"Gone"}},
                                         {{{"assetId", ""}}, Names{}},
                                         {{{"year", 2025}}, Names{}},
                                         {{{"year", 2026}, {"assetId", desk}}, Names{"Desk"}}})
    EXPECT_EQ(entry_names(c.args), c.expect) << c.args.dump();

  // The deleted asset counts nowhere; the write-off dated last year is not this year's.
  struct SummaryCase {
    Json args;
    const char* expect;
  };
  // Across all branches, depreciation is 83 + 1000 = 1083, and the 100 of the deleted asset is
  // left out. Book value is Desk's 2917 alone, since Truck's remaining 11000 went with its
  // write-off. An empty branch answers zeros and not an error.
  for (const auto& c : std::vector<SummaryCase>{
           {Json::object(), R"({"total_assets":2,"active_assets":1,"total_purchase_cost":15000,"total_nbv":2917,)"
                            R"("total_depreciated":1083,"disposed_this_year":0})"},
           {{{"branchId", "branch-2"}},
            R"({"total_assets":1,"active_assets":0,"total_purchase_cost":12000,"total_nbv":0,)"
            R"("total_depreciated":1000,"disposed_this_year":0})"},
           {{{"branchId", ""}},
            R"({"total_assets":0,"active_assets":0,"total_purchase_cost":0,"total_nbv":0,)"
            R"("total_depreciated":0,"disposed_this_year":0})"}}) {
    // The table entry is const, so the tenant is added to a copy.
    Json args = c.args;
    args["tenantId"] = t;
    EXPECT_EQ(ok(app.invoke("get_assets_summary", args)), Json::parse(c.expect)) << c.args.dump();
  }
}

}  // namespace
}  // namespace vz::test
