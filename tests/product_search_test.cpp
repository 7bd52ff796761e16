// The product search index against the statements it stands in for: SQLite's LIKE itself, and the
// product list and category list on a random catalogue, before and after every product writer, on
// the writer's connection and on the read lane's, and on read connections beside a write storm.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "frame/lanes.h"
#include "frame/rows.h"
#include "modules/catalogue/product_search.h"
#include "modules/catalogue/products.h"
#include "pos_search_bare.h"
#include "test_app.h"

namespace vz::test {
namespace {

bool engine_like(db::Connection& conn, std::string_view pattern, std::string_view value) {
  auto s = conn.prepare("SELECT ?2 LIKE ?1");
  EXPECT_TRUE(s);
  EXPECT_TRUE(s->bind(1, pattern));
  EXPECT_TRUE(s->bind(2, value));
  EXPECT_TRUE(*s->step());
  return *s->boolean(0);
}

std::uint64_t test_seed() {
  if (const char* s = std::getenv("VZ_SEED")) return std::strtoull(s, nullptr, 10);
  return std::random_device{}() * 0x9E3779B97F4A7C15ull ^ std::random_device{}();
}

TEST(SqliteLike, AgreesWithTheEngine) {
  TestApp app;
  auto guard = app.db().lock();
  db::Connection& conn = **guard;
  // Case folding, wildcards, and the bytes SQLite decodes its own way.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%abc%", "xxABCxx"},
      {"%a_c%", "abc"},
      {"%a_c%",
       "a\xD8\xB3"
       "c"},  // "_" takes one Arabic letter, two bytes
      {"%a__c%",
       "a\xD8\xB3"
       "c"},
      {"%%", ""},
      {"%_%", ""},
      {"%\xC3\xA9%", "\xC3\x89"},  // é and É: only ASCII letters fold
      {"%\xD8\xA3%", "\xD8\xA7"},  // two forms of alef stay apart
      {"%\xFF%", "x\xFFy"},
      {"%\xEF\xBF\xBE%", "\xEF\xBF\xBD"},  // U+FFFE and U+FFFD decode alike
      {"%\xC0\x80%", "\xEF\xBF\xBD"},      // an overlong NUL decodes to U+FFFD
      {"%\x80%", "\x80"},
      {"%a_%", "a\xC3"},
      {std::string("%a\0z%", 5), "xa"},  // the pattern ends at its NUL
      {"%z%", std::string("a\0z", 3)},   // and so does the text
      {"%_%_%", "\xD9\x85"},
      {"%ab%%cd%", "AbxxCD"},
      {"%[a]%", "[A]"},
  };
  for (const auto& [pattern, value] : cases)
    EXPECT_EQ(cmd::sqlite_like(pattern, value), engine_like(conn, pattern, value)) << pattern << " ~ " << value;

  // Short random texts over an alphabet that mixes all of the above.
  const std::uint64_t seed = test_seed();
  std::printf("SqliteLike seed %llu (VZ_SEED repeats it)\n", static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  std::mt19937_64 rng{seed};
  const std::vector<std::string> alphabet = {"a", "A", "b", "%", "_", "\xC3\xA9", "\xD8\xB3", "\xFF", "\x80", " "};
  auto text = [&](std::size_t max) {
    std::string s;
    for (std::size_t n = rng() % (max + 1); n > 0; --n) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int i = 0; i < 5000; ++i) {
    const std::string pattern = text(4), value = text(6);
    ASSERT_EQ(cmd::sqlite_like(pattern, value), engine_like(conn, pattern, value))
        << "seed " << seed << ": " << pattern << " ~ " << value;
  }
}

// ---- the product list on a random catalogue ----------------------------------------------------------

class SearchIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    app.sign_in();
    tenant = app.tenant_id();
    lanes.emplace(std::shared_ptr<const cmd::Dispatcher>(&app.dispatcher(), [](const cmd::Dispatcher*) {}));
    seed = test_seed();
    rng.seed(seed);
    std::printf("SearchIndex seed %llu (VZ_SEED repeats it)\n", static_cast<unsigned long long>(seed));
    std::fflush(stdout);
  }

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
  bool chance(int percent) { return static_cast<int>(rng() % 100) < percent; }

  // Latin and Arabic words, wildcard characters and spaces, in mixed case.
  std::string words(int most) {
    static const std::vector<std::string> kWords = {
        "Amoxil",
        "amoxicillin",
        "XILO",
        "xil",
        "Paracetamol",
        "Ibu_profen",
        "100%",
        "Vita C",
        "zinc",
        "Omeprazole",
        "\xD8\xB3\xD9\x8A\xD9\x81\xD8\xA7\xD9\x84\xD9\x83\xD8\xB3\xD9\x8A\xD9\x86",  // سيفالكسين
        "\xD8\xA3\xD9\x85\xD9\x88\xD9\x83\xD8\xB3\xD9\x8A\xD9\x84",                  // أموكسيل
        "\xD8\xA7\xD9\x85\xD9\x88\xD9\x83\xD8\xB3\xD9\x8A\xD9\x84",                  // اموكسيل
        "\xD9\x81\xD9\x8A\xD8\xAA\xD8\xA7\xD9\x85\xD9\x8A\xD9\x86",                  // فيتامين
        "500mg",
        "Syrup",
        "a_b",
        "%",
        "_",
        " ",
        "Tab."};
    std::string s;
    for (int n = 1 + static_cast<int>(pick(most)); n > 0; --n) {
      if (!s.empty() && chance(70)) s += ' ';
      std::string w = kWords[pick(kWords.size())];
      for (auto& c : w)
        if (std::isalpha(static_cast<unsigned char>(c)) && chance(20))
          c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
      s += w;
      if (chance(60)) s += std::to_string(pick(100));  // keeps most searches to a few dozen hits
    }
    return s;
  }
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(10));
    return s;
  }
  std::optional<std::string> maybe(std::string s, int null_percent = 25) {
    if (chance(null_percent)) return std::nullopt;
    return s;
  }
  std::optional<std::string> category() {
    static const std::vector<std::optional<std::string>> kCategories = {
        "Antibiotic", "antibiotic", "Pain", " Pain", "", std::nullopt, "\xD9\x81\xD9\x8A\xD8\xAA\xD8\xA7"};
    return kCategories[pick(kCategories.size())];
  }

  // A random product row written straight into the table, with batches for its stock.
  void insert_product(db::Connection& conn, const std::string& id, const std::string& owner) {
    std::string name = !names.empty() && chance(10) ? names[pick(names.size())] : words(3);
    names.push_back(name);
    auto s = db::prepare_bound(
        conn,
        "INSERT INTO products (id, tenant_id, barcode, trade_name, trade_name_ar, generic_name, generic_name_ar, "
        "category, unit, unit_id, sale_price, min_sale_price, is_active, manufacturer, active_ingredient, notes, "
        "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'Box', 'unit-box', 1000, 900, ?9, ?10, ?11, ?12, ?13)",
        id, owner, maybe(digits(8 + static_cast<int>(pick(6))), 20), name, maybe(words(2)), maybe(words(2)),
        maybe(words(1)), category(), chance(80), maybe(words(1)), maybe(words(1)), maybe(words(1)),
        chance(10) ? std::optional<std::string>{"2024-01-01T00:00:00.000Z"} : std::nullopt);
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s->run());
    if (owner == tenant) ids.push_back(id);
    for (int b = static_cast<int>(pick(3)); b > 0; --b) {
      static const char* kStatus[] = {"active", "active", "depleted", "expired"};
      const auto q = static_cast<std::int64_t>(pick(50));
      ASSERT_TRUE(db::execute(conn,
                              "INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, "
                              "quantity_current, unit_cost, status, deleted_at) VALUES (?1, ?2, ?3, 'loc-shelf', "
                              "?4, ?4, 100, ?5, ?6)",
                              id + "-b" + std::to_string(b), owner, id, q, kStatus[pick(4)],
                              chance(10) ? std::optional<std::string>{"2024-01-01"} : std::nullopt));
    }
  }

  void seed_catalogue(int products) {
    auto guard = app.db().lock();
    db::Connection& conn = **guard;
    ASSERT_TRUE(conn.exec("BEGIN"));
    ASSERT_TRUE(db::execute(conn, "INSERT INTO tenants (id, tenant_id, name) VALUES ('other', 'other', 'Other')"));
    for (int i = 0; i < products; ++i) insert_product(conn, "p" + std::to_string(i), i % 10 == 9 ? "other" : tenant);
    ASSERT_TRUE(conn.exec("COMMIT"));
  }

  // A typed text: a piece of a stored name, a barcode, a wildcard, a short or empty text, or noise.
  std::string search_text() {
    // Empty and one-letter texts list nearly everything: a few of them go a long way.
    const auto kind = pick(100);
    if (kind < 2) return chance(50) ? "" : std::string(1, "aX%_ 1"[pick(6)]);
    if (kind < 10) return digits(3 + static_cast<int>(pick(10)));
    if (kind < 15) return words(1) + "q";
    std::string s = names[pick(names.size())];
    // A whole-character slice of it (UTF-8 continuation bytes never start or end one).
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    const auto a = pick(starts.size()), b = std::min(starts.size() - 1, a + 2 + pick(7));
    s = s.substr(starts[a], starts[b] - starts[a]);
    for (auto& c : s)
      if (std::isalpha(static_cast<unsigned char>(c)) && chance(30)) c = static_cast<char>(std::toupper(c));
    if (chance(15) && !s.empty() && static_cast<unsigned char>(s[0]) < 0x80) s[0] = '_';
    if (chance(10)) s.insert(starts[a + (b - a) / 2] - starts[a], "%");
    return s;
  }

  // The product list as its defining statement answers it.
  std::string bare_products(const std::optional<std::string>& search, const std::optional<std::string>& cat,
                            const std::optional<bool>& active) {
    std::string sql =
        "SELECT p.id, p.tenant_id, p.barcode, p.trade_name, p.trade_name_ar, p.generic_name, p.generic_name_ar, "
        "p.category, p.unit, p.unit_id, p.enable_sub_units, p.sub_unit_id, p.sub_unit_ratio, p.sale_price, "
        "p.min_sale_price, p.last_purchase_price, p.min_stock_level, p.is_active, p.notes, p.manufacturer, "
        "p.active_ingredient, p.dosage_form, p.storage_conditions, p.is_prescription, "
        "COALESCE((SELECT SUM(b.quantity_current) FROM batches b WHERE b.product_id = p.id "
        "AND b.status = 'active' AND b.deleted_at IS NULL), 0) AS total_stock, "
        "p.created_at, p.updated_at FROM products p WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL";
    db::Filters f{2};
    if (search)
      f.add(
          " AND (p.trade_name LIKE ? OR p.trade_name_ar LIKE ? OR p.barcode LIKE ? OR p.generic_name LIKE ? "
          "OR p.manufacturer LIKE ? OR p.active_ingredient LIKE ?)",
          "%" + *search + "%");
    f.add_given(" AND category = ?", cat);
    f.add_given(" AND is_active = ?", active);
    auto guard = app.db().lock();
    auto stmt = (**guard).prepare(sql + f.sql() + " ORDER BY trade_name ASC");
    EXPECT_TRUE(stmt) << stmt.error();
    EXPECT_TRUE(stmt->bind(1, tenant));
    EXPECT_TRUE(f.bind(*stmt));
    return cmd::dump(cmd::to_json(cmd::collect_rows<cmd::Product>(*stmt)));
  }
  std::string bare_categories() {
    auto guard = app.db().lock();
    auto stmt = db::prepare_bound(**guard,
                                  "SELECT DISTINCT category FROM products WHERE tenant_id = ?1 AND deleted_at IS NULL "
                                  "AND category IS NOT NULL AND category != '' ORDER BY category",
                                  tenant);
    Json out = Json::array();
    while (*stmt->step())
      if (auto t = stmt->text(0)) out.push_back(*t);
    return out.dump();
  }

  // A command through the lanes: the product list and categories on a read connection, the till's
  // search on the quick lane's.
  Reply on_read_lane(const std::string& name, const Json& args) {
    std::promise<Reply> promise;
    auto answer = promise.get_future();
    lanes->push({name, args.dump(), [&promise](cmd::Answer a, bool) {
                   Json v = Json::parse(a.text.json(), nullptr, false);
                   promise.set_value(a.ok ? Reply{true, std::move(v), nullptr} : Reply{false, nullptr, std::move(v)});
                 }});
    return answer.get();
  }
  // The command on the writer's connection and on a read connection: both answers, in that order.
  std::array<Reply, 2> both_ways(const std::string& name, const Json& args) {
    return {app.invoke(name, args), on_read_lane(name, args)};
  }

  // `rounds` random searches and filters, each answered as the statement answers it.
  void check(int rounds, const std::string& after) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", after " + after);
    for (const auto& cats : both_ways("get_product_categories", Json{{"tenantId", tenant}})) {
      ASSERT_TRUE(cats.ok) << cats.error_text();
      ASSERT_EQ(cats.value.dump(), bare_categories());
    }
    for (int i = 0; i < rounds; ++i) {
      Json args{{"tenantId", tenant}};
      std::optional<std::string> search, cat;
      std::optional<bool> active;
      if (chance(90)) args["search"] = *(search = search_text());
      if (chance(25)) {
        cat = category();
        args["category"] = cat ? Json(*cat) : Json(nullptr);
      }
      if (chance(25)) args["isActive"] = *(active = chance(50));
      const std::string bare = bare_products(search, cat, active);
      for (const auto& r : both_ways("get_products", args)) {
        ASSERT_TRUE(r.ok) << r.error_text();
        ASSERT_EQ(r.value.dump(), bare) << args.dump();
      }
    }
  }

  // A trade name the writer accepts: the word list holds " ", and a name of blanks alone is refused.
  std::string trade_name() {
    for (;;)
      if (auto n = words(3); n.find_first_not_of(' ') != std::string::npos) return n;
  }
  Json product_data() {
    Json d{{"trade_name", trade_name()}, {"unit_id", chance(50) ? "unit-box" : "unit-strip"},
           {"sale_price", 500},          {"min_sale_price", 400},
           {"min_stock_level", 0},       {"category", Json(category().value_or(""))}};
    if (chance(70)) d["trade_name_ar"] = words(2);
    if (chance(70)) d["barcode"] = digits(12);
    if (chance(50)) d["manufacturer"] = words(1);
    if (chance(50)) d["active_ingredient"] = words(1);
    return d;
  }
  std::string some_product() { return ids[pick(ids.size())]; }

  TestApp app;
  std::string tenant;
  std::uint64_t seed = 0;
  std::mt19937_64 rng;
  std::vector<std::string> names;          // every trade name written, for searches that hit
  std::vector<std::string> ids;            // the tenant's products
  std::optional<cmd::CommandLanes> lanes;  // last: its threads end before the application does
};

TEST_F(SearchIndex, AnswersAsTheStatementBeforeAndAfterEveryWriter) {
  // Under the sanitizers on a busy machine a round costs up to half a second (three answers of a
  // 2,000-product catalogue), so the default is what the test run can afford beside the other
  // suites; VZ_SEARCH_ROUNDS=2000 runs the long check.
  const int rounds = std::getenv("VZ_SEARCH_ROUNDS") ? std::atoi(std::getenv("VZ_SEARCH_ROUNDS")) : 120;
  seed_catalogue(2000);
  check(rounds, "seeding");
  const int kRounds = std::max(20, rounds / 6);

  for (int i = 0; i < 5; ++i) {
    const auto r = app.invoke("create_product", Json{{"tenantId", tenant}, {"data", product_data()}});
    ASSERT_TRUE(r.ok) << r.error_text();
    ids.push_back(r.value["id"].get<std::string>());
    names.push_back(r.value["trade_name"].get<std::string>());
  }
  check(kRounds, "create");

  for (int i = 0; i < 20; ++i) {
    Json d = product_data();
    d.erase("barcode");  // a random barcode may belong to another product
    const auto r = app.invoke("update_product", Json{{"tenantId", tenant}, {"productId", some_product()}, {"data", d}});
    if (r.ok) names.push_back(r.value["trade_name"].get<std::string>());
  }
  check(kRounds, "update");

  for (int i = 0; i < 20; ++i)
    (void)app.invoke("toggle_product_active", Json{{"tenantId", tenant}, {"productId", some_product()}});
  check(kRounds, "toggle");

  for (int i = 0; i < 20; ++i)
    exec_sql(app.db(),
             "UPDATE products SET deleted_at = '2025-01-01T00:00:00.000Z' WHERE id = '" + some_product() + "'");
  check(kRounds, "delete");

  Json rows = Json::array();
  for (int i = 0; i < 30; ++i) {
    std::string barcode = digits(12);
    if (i % 3 == 0)
      barcode = query_text(app.db(), "SELECT barcode FROM products WHERE tenant_id = '" + tenant +
                                         "' AND barcode IS NOT NULL AND deleted_at IS NULL LIMIT 1 OFFSET " +
                                         std::to_string(i * 7));
    rows.push_back(
        Json{{"trade_name", "Imported " + words(2)}, {"barcode", barcode}, {"sale_price", 700}, {"category", "Pain"}});
    names.push_back(rows.back()["trade_name"].get<std::string>());
  }
  auto imported =
      app.invoke("import_products", Json{{"tenantId", tenant}, {"data", {{"rows", rows}, {"update_existing", true}}}});
  ASSERT_TRUE(imported.ok) << imported.error_text();
  check(kRounds, "import");

  // A failing row undoes the whole import, the rows before it included.
  rows = Json::array({Json{{"trade_name", "Rolled back xil"}, {"sale_price", 1}}, Json{{"trade_name", "  "}}});
  ASSERT_FALSE(app.invoke("import_products", Json{{"tenantId", tenant}, {"data", {{"rows", rows}}}}).ok);
  check(kRounds, "failed import");

  // A picture needs a live product: the delete step above took some away.
  for (int i = 0; i < 5; ++i) {
    const std::string live = query_text(app.db(), "SELECT id FROM products WHERE tenant_id = '" + tenant +
                                                      "' AND deleted_at IS NULL LIMIT 1 OFFSET " + std::to_string(i));
    const auto saved =
        app.invoke("save_product_image", Json{{"tenantId", tenant}, {"productId", live}, {"base64Data", "aGVsbG8="}});
    ASSERT_TRUE(saved.ok) << saved.error_text();
  }
  check(kRounds, "image");

  ASSERT_TRUE(app.invoke("update_unit_measure",
                         Json{{"tenantId", tenant}, {"unitId", "unit-box"}, {"data", {{"name", "Carton"}}}})
                  .ok);
  for (int i = 0; i < 10; ++i) {
    Json d = product_data();
    d.erase("barcode");
    d["unit_id"] = "unit-ampoule";
    (void)app.invoke("update_product", Json{{"tenantId", tenant}, {"productId", some_product()}, {"data", d}});
  }
  check(kRounds, "unit change");
}

// A hit's row is kept encoded in the index, its stock is not: every change to the batches shows in
// the next answer, read one product at a time (a named search) or in one pass over the batches (a
// search listing most of the catalogue), odd stored values and an overflowing sum included.
TEST_F(SearchIndex, ReadsEachAnswersStockFromTheBatches) {
  seed_catalogue(400);
  exec_sql(app.db(),
           "INSERT INTO products (id, tenant_id, trade_name, unit, unit_id, sale_price, min_sale_price) VALUES "
           "('stock-p', '" +
               tenant +
               "', 'Zqstock one', 'Box', 'unit-box', 10, 1), "
               "('stock-q', '" +
               tenant + "', 'Zqstock two', 'Box', 'unit-box', 10, 1)");
  const std::string add =
      "INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, "
      "quantity_current, unit_cost) VALUES ";
  exec_sql(app.db(), add + "('sp-1', '" + tenant + "', 'stock-p', 'loc-shelf', 5, 5, 1), ('sp-2', '" + tenant +
                         "', 'stock-p', 'loc-shelf', 5, 3, 1)");
  auto same = [&](const std::string& after) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", after " + after);
    for (const std::string search : {"zqstock", "", "o"}) {
      const std::string bare = bare_products(search, std::nullopt, std::nullopt);
      for (const auto& r : both_ways("get_products", Json{{"tenantId", tenant}, {"search", search}})) {
        ASSERT_TRUE(r.ok) << r.error_text();
        ASSERT_EQ(r.value.dump(), bare) << "search \"" << search << '"';
      }
    }
  };
  same("seeding");  // and the rows are kept from here on
  const std::vector<std::pair<const char*, std::string>> changes = {
      {"a quantity", "UPDATE batches SET quantity_current = 7 WHERE id = 'sp-1'"},
      {"a status", "UPDATE batches SET status = 'depleted' WHERE id = 'sp-2'"},
      {"a status back", "UPDATE batches SET status = 'active' WHERE id = 'sp-2'"},
      {"a soft delete", "UPDATE batches SET deleted_at = '2025-01-01' WHERE id = 'sp-1'"},
      {"a move", "UPDATE batches SET product_id = 'stock-q' WHERE id = 'sp-2'"},
      {"a new batch", add + "('sp-3', '" + tenant + "', 'stock-p', 'loc-shelf', 9, 9, 1)"},
      {"a removed batch", "DELETE FROM batches WHERE id = 'sp-3'"},
      {"another tenant's batch", add + "('sp-4', 'other', 'stock-q', 'loc-shelf', 4, 4, 1)"},
      {"a real quantity", "UPDATE batches SET quantity_current = 2.5 WHERE id = 'sp-2'"},
      {"a text quantity", "UPDATE batches SET quantity_current = 'many' WHERE id = 'sp-2'"},
      {"a whole real", "UPDATE batches SET quantity_current = 4.0 WHERE id = 'sp-2'"},
      {"a sum past the integers",
       "UPDATE batches SET quantity_current = 9223372036854775807, product_id = "
       "'stock-p', deleted_at = NULL WHERE id IN ('sp-1', 'sp-2')"},
      {"the sum back in range", "UPDATE batches SET quantity_current = -5 WHERE id = 'sp-2'"},
  };
  for (const auto& [what, sql] : changes) {
    exec_sql(app.db(), sql);
    same(what);
  }
}

// Changes the index never hears of through the commands: a transaction rolled back after a search
// inside it, and another connection's commit.
TEST_F(SearchIndex, FollowsRollbacksAndOtherConnections) {
  seed_catalogue(200);
  check(50, "seeding");
  {
    auto guard = app.db().lock();
    db::Connection& conn = **guard;
    ASSERT_TRUE(conn.exec("BEGIN"));
    ASSERT_TRUE(db::execute(conn, "UPDATE products SET trade_name = 'Zzxil inside' WHERE tenant_id = ?1", tenant));
    const auto inside = cmd::find_products(conn, {.tenant_id = tenant, .text = "zzxil"});
    ASSERT_TRUE(inside && *inside);
    EXPECT_EQ((*inside)->hits.size(),
              static_cast<std::size_t>(
                  db::query_one<std::int64_t>(
                      conn, "SELECT COUNT(*) FROM products WHERE tenant_id = ?1 AND deleted_at IS NULL", tenant)
                      .value()));
    ASSERT_TRUE(conn.exec("ROLLBACK"));
  }
  check(50, "rollback");

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((app.data_dir() / "vavarazi.db").string().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "UPDATE products SET trade_name = 'Other xil', category = 'Elsewhere'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  names.push_back("Other xil");
  check(50, "another connection");

  // Another program adds products and renames one, and a read connection searches before the writer
  // does: no hook heard of those writes, so the index read before them must not answer.
  {
    auto elsewhere = db::Connection::open((app.data_dir() / "vavarazi.db").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(elsewhere) << elsewhere.error();
    ASSERT_TRUE(elsewhere->exec("PRAGMA busy_timeout = 5000"));
    for (int i = 0; i < 3; ++i) insert_product(*elsewhere, "elsewhere-" + std::to_string(i), tenant);
    ASSERT_TRUE(db::execute(*elsewhere, "UPDATE products SET trade_name = 'Quxxo elsewhere' WHERE id = ?1", ids[0]));
  }
  for (const std::string& text : std::vector<std::string>{"quxxo", names.back(), "a"}) {
    const Reply listed = on_read_lane("get_products", Json{{"tenantId", tenant}, {"search", text}});
    ASSERT_TRUE(listed.ok) << listed.error_text();
    EXPECT_EQ(listed.value.dump(), bare_products(text, std::nullopt, std::nullopt)) << text;
    const Reply till =
        on_read_lane("search_products_pos", Json{{"tenantId", tenant}, {"branchId", "b"}, {"query", text}});
    ASSERT_TRUE(till.ok) << till.error_text();
    EXPECT_EQ(till.value.dump(), bare_search(app.db(), tenant, text).dump()) << text;
  }
  names.push_back("Quxxo elsewhere");
  check(30, "another program, read first");
}

// The first build runs beside the command thread (from sign-in): searches meanwhile answer as the
// statement does, and so do they once the finished build is taken over, rows changed after it read
// its snapshot included.
TEST_F(SearchIndex, AnswersExactlyWhileBuiltInTheBackground) {
  seed_catalogue(300);
  struct Release {
    ~Release() { cmd::hold_product_index_builds_for_tests(false); }
  } release;
  cmd::hold_product_index_builds_for_tests(true);
  {
    auto guard = app.db().lock();
    cmd::build_product_index_soon(**guard, tenant);
    ASSERT_TRUE(cmd::product_index_building(**guard));
    const auto hits = cmd::find_products(**guard, {.tenant_id = tenant, .text = "a"});
    ASSERT_TRUE(hits);
    EXPECT_FALSE(*hits) << "the statement answers while the index is built";
  }
  check(40, "searches during the build");

  cmd::hold_product_index_builds_for_tests(false);
  for (int waited = 0;; ++waited) {
    ASSERT_LT(waited, 60000) << "the build never finished";
    auto guard = app.db().lock();
    if (!cmd::product_index_building(**guard)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    auto guard = app.db().lock();
    db::Connection& conn = **guard;
    ASSERT_TRUE(db::execute(conn, "UPDATE products SET trade_name = 'Late xil ' || id WHERE rowid % 7 = 0"));
    ASSERT_TRUE(db::execute(conn, "UPDATE products SET deleted_at = '2024-01-01' WHERE rowid % 11 = 0"));
    ASSERT_TRUE(
        db::execute(conn, "UPDATE products SET tenant_id = ?1 WHERE tenant_id = 'other' AND rowid % 3 = 0", tenant));
    insert_product(conn, "late-1", tenant);
  }
  names.push_back("Late xil");
  check(60, "the take-over");
  auto guard = app.db().lock();
  const auto hits = cmd::find_products(**guard, {.tenant_id = tenant, .text = "a"});
  ASSERT_TRUE(hits);
  EXPECT_TRUE(*hits) << "the index answers once taken over";
}

// Readers search on read connections while one writer changes products commit after commit (names,
// states, categories, deletions, tenants, stock, new rows, and transactions rolled back). Each answer
// is the plain statement's on one snapshot: the state after some commit between the one before the
// read was sent and the one after it was answered.
TEST_F(SearchIndex, ReadsBesideAWriteStormAnswerAsTheirSnapshot) {
  seed_catalogue(400);
  check(10, "seeding");
  struct Query {
    const char* command;
    Json args;
  };
  std::vector<Query> queries;
  for (int i = 0; i < 4; ++i) {
    const std::string text = search_text();
    queries.push_back({"get_products", Json{{"tenantId", tenant}, {"search", text}}});
    queries.push_back({"search_products_pos", Json{{"tenantId", tenant}, {"branchId", "b"}, {"query", text}}});
  }
  queries.push_back({"get_products", Json{{"tenantId", tenant}, {"search", "a"}, {"isActive", true}}});
  queries.push_back({"get_product_categories", Json{{"tenantId", tenant}}});
  auto bare = [&](const Query& q) -> std::string {
    const std::string name = q.command;
    if (name == "search_products_pos") return bare_search(app.db(), tenant, q.args["query"].get<std::string>()).dump();
    if (name == "get_product_categories") return bare_categories();
    std::optional<bool> active;
    if (q.args.contains("isActive")) active = q.args["isActive"].get<bool>();
    return bare_products(q.args["search"].get<std::string>(), std::nullopt, active);
  };

  // expected[k][i]: query i as the statements answer it after commit k.
  std::mutex mu;
  std::condition_variable published;
  std::vector<std::vector<std::string>> expected(1);
  bool writing = true;
  for (const auto& q : queries) expected[0].push_back(bare(q));
  constexpr int kCommits = 60;
  auto write_all = [&] {
    for (int k = 1; k <= kCommits; ++k) {
      {
        auto guard = app.db().lock();
        db::Connection& conn = **guard;
        ASSERT_TRUE(conn.exec("BEGIN"));
        // A transaction undone first, now and then: no answer may show it.
        const bool undo = chance(20);
        for (int n = 1 + static_cast<int>(pick(3)); n > 0; --n) {
          const std::string id = some_product();
          switch (pick(7)) {
            case 0:
              ASSERT_TRUE(db::execute(conn, "UPDATE products SET trade_name = ?2, generic_name = ?3 WHERE id = ?1", id,
                                      names[pick(names.size())], words(1)));
              break;
            case 1:
              ASSERT_TRUE(db::execute(conn, "UPDATE products SET is_active = 1 - is_active WHERE id = ?1", id));
              break;
            case 2:
              ASSERT_TRUE(db::execute(conn,
                                      "UPDATE products SET deleted_at = CASE WHEN deleted_at IS NULL THEN "
                                      "'2025-01-01T00:00:00.000Z' END WHERE id = ?1",
                                      id));
              break;
            case 3:
              ASSERT_TRUE(db::execute(conn, "UPDATE products SET category = ?2 WHERE id = ?1", id, category()));
              break;
            case 4:
              ASSERT_TRUE(db::execute(conn,
                                      "UPDATE products SET tenant_id = CASE WHEN tenant_id = 'other' THEN ?2 ELSE "
                                      "'other' END WHERE id = ?1",
                                      id, tenant));
              break;
            case 5:
              ASSERT_TRUE(db::execute(conn, "UPDATE batches SET quantity_current = ?2 WHERE product_id = ?1", id,
                                      static_cast<std::int64_t>(pick(20))));
              break;
            default: insert_product(conn, "storm-" + std::to_string(k) + "-" + std::to_string(n), tenant); break;
          }
        }
        ASSERT_TRUE(conn.exec(undo ? "ROLLBACK" : "COMMIT"));
      }
      // Nothing else writes: the file stays as commit k left it until the next one.
      std::vector<std::string> answers;
      for (const auto& q : queries) answers.push_back(bare(q));
      std::lock_guard lock{mu};
      expected.push_back(std::move(answers));
      published.notify_all();
    }
  };
  std::thread writer([&] {
    write_all();  // a failed step ends the storm early, and the readers with it
    std::lock_guard lock{mu};
    writing = false;
    published.notify_all();
  });

  std::atomic<int> reads{0};
  auto reader = [&](int r) {
    std::mt19937_64 own{seed + static_cast<std::uint64_t>(r)};
    for (;;) {
      std::size_t before;
      {
        std::lock_guard lock{mu};
        if (!writing) return;
        before = expected.size() - 1;
      }
      const std::size_t i = own() % queries.size();
      const Reply got = on_read_lane(queries[i].command, queries[i].args);
      ASSERT_TRUE(got.ok) << got.error_text();
      const std::string text = got.value.dump();
      // The snapshot may hold the commit after the last one published: wait until it is.
      std::unique_lock lock{mu};
      const std::size_t after = expected.size() - 1;
      published.wait(lock, [&] { return !writing || expected.size() - 1 > after; });
      const std::size_t last = std::min(after + 1, expected.size() - 1);
      bool found = false;
      for (std::size_t k = before; k <= last && !found; ++k) found = expected[k][i] == text;
      ASSERT_TRUE(found) << "seed " << seed << ", " << queries[i].command << " " << queries[i].args.dump()
                         << " between commits " << before << " and " << last << ": " << text;
      ++reads;
    }
  };
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) readers.emplace_back(reader, r);
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_GT(reads.load(), kCommits);
  check(20, "the storm");
}

}  // namespace
}  // namespace vz::test
