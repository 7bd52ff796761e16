/*
 * Opens databases in fresh temporary folders and checks which rows, password file and log lines
 * the first open leaves behind. Each test builds an Install, opens it through open() or open_ok(),
 * and reads the result back with SQL or from the folder. Seeding is a side effect of opening, so
 * order matters: the triggers and rows that raw() plants on a connection of its own must be in
 * place before the open under test. The log tests register a CaptureSink before the open and take
 * it off again before they look at the lines.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <spdlog/sinks/base_sink.h>

#include "core/log.h"
#include "crypto/password.h"
#include "db/migrations.h"
#include "shape.h"
#include "test_app.h"

namespace vz::db {
namespace {

namespace fs = std::filesystem;
using test::has_shape;
using test::query_i64;
using test::query_text;

// Has to match the name the seeding code writes. The checks that no file exists would pass for a
// wrong name too; the tests that read a generated password are what pin it.
constexpr const char* kPasswordFile = "initial-admin-password.txt";

// Keeps each log record in memory as "logger|payload", without a sink's usual pattern, so tests
// compare the bare message. The readers take the same mutex_ that base_sink holds around sink_it_,
// so records may arrive from other threads while a test looks.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Matches a whole stored line: target "seed" with message "Seeding database..." looks for
  // "seed|Seeding database...", and extra text at either end is a miss.
  bool saw(const std::string& target, const std::string& message) {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
      if (l == target + "|" + message) return true;
    return false;
  }
  // Searches inside the joined line, so text in the logger name counts as well. An empty text is
  // found in the first stored line.
  bool any_contains(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 protected:
  // Runs with mutex_ already held by base_sink, so it must not lock again. Both fields are views
  // without a terminating zero, valid for this call, hence the copies built from pointer and
  // length.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back(std::string(msg.logger_name.data(), msg.logger_name.size()) + "|" +
                     std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

// A fresh data folder with a database opened on it (none is opened until open() is called).
struct Install {
  test::TempDir dir;
  fs::path file() const { return dir.path() / "vavarazi.db"; }
  fs::path password_file() const { return dir.path() / kPasswordFile; }
  // An empty password stands for "none configured", which makes the seed generate one and leave it
  // in the folder given here.
  Result<Database> open(const std::string& password) { return open_database(file(), DbSettings{password, dir.path()}); }
  // For tests in which opening is only set-up: a failure becomes an exception that gtest reports
  // with the error text.
  Database open_ok(const std::string& password) {
    auto db = open(password);
    if (!db) throw std::runtime_error(db.error());
    return *db;
  }
  // Runs SQL on the file through a connection of its own (the schema made first when asked).
  void raw(const std::string& sql, bool migrate = false) {
    // CREATE lets raw() run on a folder that has no database file yet, ahead of the first open().
    auto c = Connection::open(file().string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!c) throw std::runtime_error(c.error());
    // Builds the tables without seeding them, which is what lets a trigger or a row be waiting
    // when the first seed runs.
    if (migrate) {
      if (auto r = run_migrations(*c); !r) throw std::runtime_error(r.error());
    }
    if (auto r = c->exec(sql); !r) throw std::runtime_error(r.error());
  }
};

// Reads the bytes unchanged, trailing newline included, since the shape checks cover it. A missing
// file gives an empty string, not an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A failed stat gives 0, which cannot pass for the 0600 a test expects.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(Seed, WritesTheStarterRowsForOneFreshTenant) {
  Install in;
  Database db = in.open_ok("pw-one");
  const std::string tenant = query_text(db, "SELECT id FROM tenants");
  // A version 4 UUID in lower case: the third group opens with 4 and the fourth with 8, 9, a or b.
  EXPECT_TRUE(has_shape(tenant, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));

  struct Case {
    const char* table;
    std::int64_t rows;
  };
  const Case cases[] = {
      {"tenants", 1},           {"branches", 1},  {"roles", 4},         {"users", 1},
      {"storage_locations", 3}, {"accounts", 2},  {"unit_measures", 5}, {"payment_methods", 4},
      {"sequence_counters", 3}, {"suppliers", 1}, {"products", 5},      {"expense_categories", 6},
  };
  // The rows of the table add up as 7 + 14 + 15 = 36. A new starter row needs its count, this
  // total and the golden text changed together.
  std::int64_t total = 0;
  for (const auto& c : cases) {
    const std::string t = c.table;
    EXPECT_EQ(query_i64(db, "SELECT COUNT(*) FROM " + t), c.rows) << t;
    // With the plain count above, this shows that no row belongs to another tenant. The tenants
    // table fits the same loop because it has a tenant_id column too.
    EXPECT_EQ(query_i64(db, "SELECT COUNT(*) FROM " + t + " WHERE tenant_id = '" + tenant + "'"), c.rows) << t;
    total += c.rows;
  }
  EXPECT_EQ(total, 36);
  // A sum of two counts is zero only when both are, so seeding leaves no audit entry and nothing
  // queued for the cloud.
  EXPECT_EQ(query_i64(db, "SELECT COUNT(*) FROM audit_log") + query_i64(db, "SELECT COUNT(*) FROM cloud_sync_outbox"),
            0);

  // The rows screens and later commands rely on, as stored.
  struct Golden {
    // Each query folds its columns and rows into one text. A NULL operand turns a whole ||
    // expression into NULL, hence COALESCE around columns that may hold one.
    const char* sql;
    const char* expect;
  };
  // The lists have no ORDER BY, so they also depend on the order in which SQLite visits the rows.
  // Flags stand side by side: "01" for an account means not the default, but active.
  const Golden golden[] = {
      {"SELECT name || '|' || name_ar || '|' || currency_code || '|' || timezone || '|' || onboarding_completed "
       "FROM tenants",
       "QEV Vavarazi|صيدلية QEV|SDG|Africa/Khartoum|0"},
      {"SELECT name || '|' || name_ar || '|' || is_main || is_active FROM branches", "Main Branch|الفرع الرئيسي|11"},
      {"SELECT group_concat(id || ':' || name || ':' || name_ar || ':' || is_system, ',') FROM roles",
       "role-owner:owner:مالك:1,role-manager:manager:مدير:1,role-pharmacist:pharmacist:صيدلاني:1,"
       "role-cashier:cashier:كاشير:1"},
      {"SELECT u.username || '|' || u.full_name || '|' || u.full_name_ar || '|' || u.is_active || '|' || "
       "(u.branch_id = b.id) || '|' || u.role_id FROM users u, branches b WHERE u.id = 'user-admin'",
       "admin|System Administrator|مدير النظام|1|1|role-owner"},
      {"SELECT group_concat(id || ':' || location_type || ':' || location_code || ':' || name_ar, ',') "
       "FROM storage_locations",
       "loc-shelf:shelf:SHELF-A:رف المنتجات,loc-fridge:fridge:FRIDGE-1:الثلاجة,"
       "loc-store:warehouse:STORE-1:المخزن"},
      {"SELECT group_concat(id || ':' || account_type || ':' || is_default || is_active || ':' || current_balance || "
       "':' || COALESCE(bank_provider, '-') || ':' || internal_fee || external_fee || ':' || "
       "COALESCE(phone_label, '-'), ',') FROM accounts",
       "acct-main-cash:cash:11:0:-:00:-,acct-main-bank:bank:01:0:bok:00:Bnkak"},
      {"SELECT group_concat(id || ':' || name_ar, ',') FROM unit_measures WHERE is_active = 1",
       "unit-box:علبة,unit-strip:شريط,unit-ampoule:امبول,unit-bottle:زجاجة,unit-piece:حبة"},
      {"SELECT group_concat(id || ':' || method_type || ':' || COALESCE(account_id, 'NULL') || ':' || is_default || "
       "is_active || ':' || sort_order, ',') FROM payment_methods",
       "pm-cash:cash:acct-main-cash:11:0,pm-bankak:bank_transfer:acct-main-bank:01:10,"
       "pm-fawry:bank_transfer:acct-main-bank:01:20,pm-credit:credit:NULL:01:30"},
      {"SELECT group_concat(id || ':' || counter_name || ':' || prefix || last_value, ',') FROM sequence_counters",
       "seq-sale:sale_number:SAL-0,seq-purchase:purchase_number:PUR-0,seq-return:return_number:RET-0"},
      {"SELECT id || ':' || name_ar || ':' || phone || ':' || is_active FROM suppliers",
       "sup-test-1:مورد تجريبي:0900000000:1"},
      {"SELECT group_concat(id || ':' || barcode || ':' || trade_name_ar || ':' || generic_name || ':' || category || "
       "':' || unit || ':' || unit_id || ':' || sale_price || ':' || min_sale_price || ':' || last_purchase_price || "
       "':' || min_stock_level, ',') FROM products",
       "prod-1:6281001210013:باراسيتامول إكسترا:paracetamol:painkillers:box:unit-box:15000:12000:0:10,"
       "prod-2:6281001210020:أموكسيسيلين 500 مج:amoxicillin:antibiotics:box:unit-box:25000:20000:0:5,"
       "prod-3:6281001210037:أوميبرازول 20 مج:omeprazole:stomach:box:unit-box:18000:15000:0:8,"
       "prod-4:6281001210044:فيتامين سي 1000 مج:vitamin c:vitamins:bottle:unit-bottle:12000:10000:0:15,"
       "prod-5:6281001210051:إيبوبروفين 400 مج:ibuprofen:painkillers:strip:unit-strip:8000:6000:0:10"},
      {"SELECT group_concat(id || ':' || name_ar || ':' || color, ',') FROM expense_categories",
       "cat-rent:إيجار:#1A5D3E,cat-salaries:رواتب:#237A52,cat-utilities:كهرباء ومياه:#D97706,"
       "cat-supplies:مستلزمات:#5E6C64,cat-maintenance:صيانة:#DC2626,cat-other:أخرى:#9CA3AF"},
  };
  for (const auto& g : golden) EXPECT_EQ(query_text(db, g.sql), g.expect) << g.sql;
  EXPECT_EQ(query_text(db, "SELECT tenant_id FROM tenants"), tenant);
}

TEST(Seed, EachInstallGetsItsOwnIdsAndSaltedHashOfTheConfiguredPassword) {
  Install a, b;
  // Both installs get the same password, so differing hashes can only come from differing salts.
  Database da = a.open_ok("pw-one"), db = b.open_ok("pw-one");
  for (const char* sql :
       {"SELECT id FROM tenants", "SELECT id FROM branches", "SELECT password_hash FROM users WHERE id = 'user-admin'"})
    EXPECT_NE(query_text(da, sql), query_text(db, sql)) << sql;
  const std::string hash = query_text(da, "SELECT password_hash FROM users WHERE id = 'user-admin'");
  // The prefix fixes the algorithm, version and cost: 19456 KiB of memory, two passes, one lane.
  // Salt and hash follow it and change from run to run.
  EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << hash;
  EXPECT_TRUE(crypto::verify_password(hash, "pw-one"));
  EXPECT_FALSE(crypto::verify_password(hash, "pw-two"));
  // A configured password is never written down.
  EXPECT_FALSE(fs::exists(a.password_file()));
}

TEST(Seed, WithoutAConfiguredPasswordHandsOverAGeneratedOneInAPrivateFile) {
  Install in;
  // A file left by an earlier attempt must not survive as it was.
  { std::ofstream(in.password_file()) << "stale\n"; }
  // Mode 0744 on the old file: the check for 0600 below would fail if the new text were simply
  // written into it.
  fs::permissions(in.password_file(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  Database db = in.open_ok("");
  const std::string content = read_file(in.password_file());
  // The class holds 11 + 2 + 11 + 8 = 32 characters. This is an ASSERT because the substr below
  // needs the sixteen characters to be there.
  ASSERT_TRUE(has_shape(content, "[a-km-np-z2-9]{16}\n")) << content;
  EXPECT_EQ(mode_of(in.password_file()), 0600u);
  // No half-way copy holding the password may stay beside the final file.
  EXPECT_FALSE(fs::exists(in.dir.path() / (std::string(kPasswordFile) + ".tmp")));
  const std::string password = content.substr(0, 16);
  EXPECT_TRUE(crypto::verify_password(query_text(db, "SELECT password_hash FROM users"), password));

  // Later starts leave the file alone: it is written once, at the first seed.
  fs::remove(in.password_file());
  // Lets go of the first database before the same file is opened again; the second open then finds
  // the tenant already there.
  db = Database{};
  Database again = in.open_ok("");
  EXPECT_FALSE(fs::exists(in.password_file()));
}

TEST(Seed, GeneratedPasswordsFollowTheShape) {
  // 16 characters of a 32-letter alphabet (no l, o, 0 or 1); across installs they vary.
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    Install in;
    in.open_ok("");
    const std::string content = read_file(in.password_file());
    EXPECT_TRUE(has_shape(content, "[a-km-np-z2-9]{16}\n")) << content;
    seen.insert(content);
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Seed, AFailedSeedLeavesNothingAndTheNextStartSeeds) {
  // The empty string takes the path with a generated password, the other the path with a
  // configured one; both must roll back alike.
  for (const std::string password : {"", "pw-one"}) {
    SCOPED_TRACE("password '" + password + "'");
    Install in;
    // Aborts on one named product, so the seed fails after it has begun inserting. The products
    // table must exist before a trigger can be put on it, hence the migration.
    in.raw(
        "CREATE TRIGGER refuse_prod3 BEFORE INSERT ON products WHEN NEW.id = 'prod-3' "
        "BEGIN SELECT RAISE(ABORT, 'planted failure'); END;",
        /*migrate=*/true);
    auto failed = in.open(password);
    ASSERT_FALSE(failed);
    // The step's own label comes first, with the product's trade name, then the text that RAISE
    // passed to SQLite.
    EXPECT_EQ(failed.error(), "Seed product Omeprazole 20mg: planted failure");
    // A file left here would hand over the password of an account that was rolled back.
    EXPECT_FALSE(fs::exists(in.password_file()));

    // With the cause gone, the same file is opened again. A tenant surviving the failed attempt
    // would make this open skip the seed, and the product count would be 0 instead of 5.
    in.raw("DROP TRIGGER refuse_prod3;");
    Database db = in.open_ok(password);
    EXPECT_EQ(query_i64(db, "SELECT COUNT(*) FROM tenants"), 1);
    EXPECT_EQ(query_i64(db, "SELECT COUNT(*) FROM products"), 5);
    EXPECT_EQ(fs::exists(in.password_file()), password.empty());
  }
  // The rollback covers the earliest rows too: a tenant-level failure still leaves no tenant.
  Install in;
  in.raw(
      "CREATE TRIGGER refuse_cash BEFORE INSERT ON accounts WHEN NEW.id = 'acct-main-bank' "
      "BEGIN SELECT RAISE(ABORT, 'no bank'); END;",
      true);
  auto failed = in.open("pw-one");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Seed bank account: no bank");
  in.raw("DROP TRIGGER refuse_cash;");
  // Looks through a bare connection: open() would seed the database, now that the trigger is gone,
  // and hide what the failed attempt left.
  auto c = Connection::open(in.file().string(), SQLITE_OPEN_READWRITE);
  auto s = c->prepare(
      "SELECT (SELECT COUNT(*) FROM tenants) + (SELECT COUNT(*) FROM roles) + "
      "(SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM accounts)");
  ASSERT_TRUE(s && *s->step());
  EXPECT_EQ(*s->i64(0), 0);
}

TEST(Seed, AnyTenantRowCountsAsSeededEvenSoftDeleted) {
  auto sink = std::make_shared<CaptureSink>();
  log::add_sink(sink);
  Install in;
  // The smallest row that can mislead the seed: one tenant, marked as deleted, with no users or
  // other starter rows.
  in.raw("INSERT INTO tenants (id, tenant_id, name, deleted_at) VALUES ('t-old', 't-old', 'Old', '2024-01-01')", true);
  Database db = in.open_ok("");
  log::remove_sink(sink);
  EXPECT_EQ(query_i64(db, "SELECT COUNT(*) FROM tenants"), 1);
  // The seed is skipped as a whole; it does not fill in the missing parts around an existing
  // tenant.
  EXPECT_EQ(query_i64(db, "SELECT COUNT(*) FROM users"), 0);
  EXPECT_FALSE(fs::exists(in.password_file()));
  EXPECT_TRUE(sink->saw("seed", "Database already seeded, skipping"));
  EXPECT_FALSE(sink->saw("seed", "Seeding database..."));
}

TEST(Seed, LogsItsStepsButNeverThePassword) {
  auto sink = std::make_shared<CaptureSink>();
  log::add_sink(sink);
  Install in;
  in.open_ok("");
  log::remove_sink(sink);
  EXPECT_TRUE(sink->saw("seed", "Seeding database..."));
  EXPECT_TRUE(sink->saw("seed", "Database seeded successfully"));
  // Were the file missing, the password would be empty, and an empty text is found in any captured
  // line, so the check below would fail instead of passing by accident.
  const std::string password = read_file(in.password_file()).substr(0, 16);
  EXPECT_FALSE(sink->any_contains(password));
}

}  // namespace
}  // namespace vz::db
