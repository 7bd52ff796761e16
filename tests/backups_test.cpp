// Backups through invoke(): the tenant's cloud target, local backup and restore with their
// refusals, the copy taken while a writer commits, the cloud transfer against a scripted peer and
// one cycle of the automatic backup.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>

#include "auth_support.h"
#include "core/log.h"
#include "crypto/base64.h"
#include "crypto/sealed.h"
#include "db/migrations.h"
#include "kept_totals_check.h"
#include "modules/backups/backups.h"
#include "net/http.h"
#include "net/settings.h"
#include "net/sync_store.h"
#include "peer_script.h"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

// ---- process settings and keys --------------------------------------------------------------------

std::mutex settings_mu;
// The transparent comparator std::less<> lets find() take the lookup's string_view without
// building a string. Code under test may read settings from a thread of its own, so both the
// lookup and set_setting hold settings_mu.
std::map<std::string, std::string, std::less<>> settings;
// nullopt means unset. For a map setting the entry is erased, so the lookup answers nullopt. For
// either half of the sync pair it becomes an empty string, because the store holds plain strings.
void set_setting(const std::string& k, std::optional<std::string> v) {
  // The owner's sync pair lives in the sync store, not among the launch settings.
  if (k == "QEV_OWNER_SYNC_ENDPOINT" || k == "QEV_OWNER_SYNC_TOKEN") {
    // The pair is changed as a copy and then stored whole, so setting one half keeps the other:
    // endpoint first and token second leaves both in place. The get and the replace are separate
    // steps, so two threads must not set halves at once.
    auto pair = net::sync_store().get();
    (k == "QEV_OWNER_SYNC_ENDPOINT" ? pair.endpoint : pair.token) = v.value_or("");
    net::sync_store().replace(std::move(pair));
    return;
  }
  std::lock_guard l(settings_mu);
  if (v)
    settings[k] = *v;
  else
    settings.erase(k);
}

// Runs once, before the first test. The setting lookup and the two secrets are process-wide, so
// the fixtures share them and do not set them again.
struct Keys : ::testing::Environment {
  void SetUp() override {
    // The value is returned as a copy made under the lock, so a caller keeps a valid string even
    // if a test changes the map right after.
    net::set_setting_lookup([](std::string_view name) -> std::optional<std::string> {
      std::lock_guard l(settings_mu);
      auto it = settings.find(name);
      if (it == settings.end()) return std::nullopt;
      return it->second;
    });
    // The blanks around the backup secret are deliberate. Cloud::sealed_for and the upload test
    // derive their key from the hash of the text without them, so both fail if the blanks ever
    // start to count.
    TempDir dir;
    (void)crypto::set_backup_secret(*crypto::load_secret_key(dir.path(), "  s3cret  ", "b.key"));
    (void)crypto::set_cloud_config_secret(*crypto::load_secret_key(dir.path(), "config", "c.key"));
  }
};
// The pointer exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may do so.
const auto* const keys_env = ::testing::AddGlobalTestEnvironment(new Keys);

// Gives the 32 raw digest bytes, not hex; sha_hex_of turns them into text. The raw form goes into
// key derivation.
std::string sha(std::string_view s) {
  unsigned char d[32];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  // The length is given because a digest may hold zero bytes, and a string built from the pointer
  // alone would stop at the first one.
  return {reinterpret_cast<const char*>(d), 32};
}

// Binary mode keeps the bytes exact for sums and comparisons. A file that cannot be opened reads
// as an empty string, not as an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ---- dumps ----------------------------------------------------------------------------------------

// Every table of a connection (backup_log apart, when asked) as sorted rows of quoted values.
using Dump = std::map<std::string, std::vector<std::string>>;
// The table names are collected first, so the one statement handle can be finalized and used again
// for the columns and then the rows of each table. SQLite's own sqlite_ tables are left out, since
// their content may differ between equal databases. backup_log is skipped by default because a
// backup or restore adds rows to the live log; tests of refusals pass false to include it.
Dump dump(sqlite3* conn, bool skip_log = true) {
  Dump out;
  std::vector<std::string> tables;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(conn, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'", -1, &s,
                     nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  for (const auto& t : tables) {
    if (skip_log && t == "backup_log") continue;
    // Columns by name, sorted: the same data in another column order dumps alike.
    std::vector<std::string> cols;
    sqlite3_prepare_v2(conn, ("SELECT name FROM pragma_table_info('" + t + "') ORDER BY name").c_str(), -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) cols.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    std::string expr;
    // Builds one text expression per row: columns id and name give
    // quote("id")||','||quote("name"). quote() turns NULL into the word NULL and puts text in
    // quotes, so the two stay distinct. Without it a single NULL column would make the whole
    // concatenation NULL, and the row could not be read as a string.
    for (const auto& c : cols) expr += (expr.empty() ? "" : "||','||") + ("quote(\"" + c + "\")");
    sqlite3_prepare_v2(conn, ("SELECT " + expr + " FROM \"" + t + "\"").c_str(), -1, &s, nullptr);
    // The entry is made before the first row is read, so an empty table appears with no rows while
    // an absent table has no entry. The older-release test relies on this difference for
    // pos_parked_carts.
    auto& rows = out[t];
    while (sqlite3_step(s) == SQLITE_ROW) rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    // The SELECT has no ORDER BY, and restored rows may be stored in another order than the
    // originals. Sorting makes equal contents compare equal.
    std::sort(rows.begin(), rows.end());
  }
  return out;
}
// The lock is held for the whole dump, so no other user of the database can commit between two
// tables and mix two states in one result.
Dump dump(Database& db, bool skip_log = true) {
  auto g = db.lock();
  return dump((*g)->raw(), skip_log);
}
// Opened read-only, so looking at a backup cannot change the bytes that its recorded sum covers.
Dump dump(const fs::path& file, bool skip_log = true) {
  sqlite3* c = nullptr;
  sqlite3_open_v2(file.c_str(), &c, SQLITE_OPEN_READONLY, nullptr);
  Dump d = dump(c, skip_log);
  sqlite3_close(c);
  return d;
}

// A folder that does not exist gives an empty list, because the error code takes the place of an
// exception. So "empty" in these tests also covers a staging folder that was never made. The order
// of a directory listing is unspecified, hence the sort before lists are compared.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The shared fixture: a fresh application per test, signed in, with helpers that go through
// invoke() as a client would. Cloud and AutoBackup build on it and must call its SetUp first.
class Backups : public ::testing::Test {
 protected:
  // The sync store outlives a test, so a pair left by an earlier one would serve as a cloud target
  // here. Both halves are cleared before the test begins.
  void SetUp() override {
    ensure_token_secret();
    set_setting("QEV_OWNER_SYNC_ENDPOINT", std::nullopt);
    set_setting("QEV_OWNER_SYNC_TOKEN", std::nullopt);
    app.sign_in();
  }
  // Takes the arguments by value and adds the signed-in tenant's id, replacing any tenantId
  // already there. A test about another tenant must therefore pass its arguments to invoke()
  // directly.
  Json tenant(Json args = Json::object()) {
    args["tenantId"] = app.tenant_id();
    return args;
  }
  Reply backup() { return app.invoke("create_backup", tenant({{"userId", "user-admin"}})); }
  // A completed backup, named uniquely so that several in one second do not meet.
  Json fresh_backup() {
    auto r = backup();
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value;
  }
  fs::path backups() const { return app.data_dir() / "backups"; }
  // With confirm false the command answers a preview and leaves the live data alone; with true it
  // replaces the data. Most tests want the second, so it is the default.
  Reply restore(const std::string& id, bool confirm = true) {
    return app.invoke("restore_from_local", tenant({{"backupId", id}, {"confirm", confirm}}));
  }

  TestApp app;
};

// Sleeps to just past the next whole second: from 12.300 it wakes at 13.005. File names and the
// order by created_at follow the clock, so tests that need distinct stamps wait here.
void wait_next_second() {
  const auto now = std::chrono::system_clock::now();
  std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + std::chrono::milliseconds(5));
}

// ---- the target ---------------------------------------------------------------------------------

TEST_F(Backups, TargetIsSealedMaskedAndFallsBackToTheSyncServer) {
  // Answers the whole reply, not just its value, so the same helper serves both the saves that
  // must succeed and the one that must be refused.
  auto save = [&](std::string endpoint, std::string token, bool enabled) {
    return app.invoke(
        "save_cloud_config",
        tenant({{"data", {{"cloud_endpoint", endpoint}, {"cloud_token", token}, {"cloud_enabled", enabled}}}}));
  };
  // The blanks around both values check that the command trims them before storing: the endpoint
  // comes back without them, and the sealed size below shows the same for the token.
  auto r = save("  https://b.example/c  ", " tok ", true);
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["cloud_endpoint"], "https://b.example/c");
  EXPECT_EQ(r.value["cloud_token"], std::string(crypto::kTokenMask));
  EXPECT_EQ(r.value["cloud_enabled"], true);
  const std::string id = r.value["id"];
  const auto raw = crypto::base64_decode(query_text(app.db(), "SELECT cloud_token FROM cloud_config"));
  ASSERT_TRUE(raw);
  // The prefix takes 7 bytes and the trimmed token 3, which leaves 28 bytes added by the sealing.
  // Had the blanks been sealed too, the size would be 40.
  EXPECT_EQ(raw->size(), 38u);
  EXPECT_TRUE(raw->starts_with("QEVCFG1"));
  EXPECT_EQ(*crypto::open_stored_token(app.tenant_id(), query_text(app.db(), "SELECT cloud_token FROM cloud_config")),
            "tok");

  // Planted by SQL so that the next save shows whether it updates the row in place. A save that
  // deleted and inserted again would lose this time and change the id.
  exec_sql(app.db(), "UPDATE cloud_config SET last_sync_at = '2026-01-01T00:00:00.000Z'");
  r = save("https://b.example/d", "tok2", false);
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value["id"], id);
  EXPECT_EQ(r.value["last_sync_at"], "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(r.value["cloud_enabled"], false);  // set, but still the target

  // The token is blank once trimmed, so enabling is refused although an endpoint is given. The
  // same blanks are accepted below when the target is disabled.
  EXPECT_EQ(save("https://b.example/d", "   ", true).error_text(),
            "نقطة النهاية السحابية والرمز مطلوبان عند تفعيل النسخ الاحتياطي السحابي");

  // Blank and disabled: the sync server, when both of its settings are given.
  ASSERT_TRUE(save("", "", false).ok);
  // nullopt leaves that half of the pair unset. One flag covers two expectations, because a target
  // taken from the sync server is reported as enabled exactly when its token is present and
  // masked.
  struct Case {
    std::optional<std::string> endpoint, token;
    std::string expect_endpoint;
    bool masked;
  };
  const Case cases[] = {
      {"http://owner.example//", "sync-tok", "http://owner.example/v1/backups", true},
      {"http://owner.example", std::nullopt, "", false},
      {std::nullopt, "sync-tok", "", false},
  };
  for (const auto& c : cases) {
    set_setting("QEV_OWNER_SYNC_ENDPOINT", c.endpoint);
    set_setting("QEV_OWNER_SYNC_TOKEN", c.token);
    auto g = app.invoke("get_cloud_config", tenant());
    ASSERT_TRUE(g.ok) << g.error_text();
    // A null id tells the client that the answer does not come from its saved row, even though the
    // blank save above succeeded.
    EXPECT_EQ(g.value["id"], nullptr);
    EXPECT_EQ(g.value["cloud_endpoint"], c.expect_endpoint);
    EXPECT_EQ(g.value["cloud_token"], c.masked ? std::string(crypto::kTokenMask) : "");
    EXPECT_EQ(g.value["cloud_enabled"], c.masked);
  }
}

// ---- local backup and restore -------------------------------------------------------------------

TEST_F(Backups, RestoreBringsBackEveryTableAndKeepsTheLog) {
  const Json b = fresh_backup();
  EXPECT_EQ(b["status"], "completed");
  EXPECT_EQ(b["created_by"], "user-admin");
  const fs::path file = b["file_path"].get<std::string>();
  EXPECT_EQ(b["file_size"], static_cast<std::int64_t>(fs::file_size(file)));
  // The file must match the live data before anything is changed; otherwise the comparisons after
  // the restore would prove nothing about the restore itself.
  const Dump before = dump(app.db());
  ASSERT_EQ(before, dump(file));

  // Add, change and delete rows, in a table with foreign keys too.
  exec_sql(app.db(), "INSERT INTO branches (id, tenant_id, name) SELECT 'b-new', id, 'New' FROM tenants");
  exec_sql(app.db(), "UPDATE tenants SET name = 'Changed'");
  exec_sql(app.db(), "DELETE FROM notification_settings");
  // Guards the test: if the three changes had no effect, a restore that did nothing would pass.
  ASSERT_NE(dump(app.db()), before);
  const auto log_rows = query_i64(app.db(), "SELECT COUNT(*) FROM backup_log");

  // The second round restores over data that is already restored, with the same backup row. Each
  // round logs one safety copy, so with one row at the start the log holds 2 and then 3.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    wait_next_second();  // the safety copies of two rounds get different names
    auto r = restore(b["id"]);
    ASSERT_TRUE(r.ok) << r.error_text();
    EXPECT_EQ(r.value["remote_id"], b["id"]);
    EXPECT_EQ(dump(app.db()), before);
    // The log is ours: its rows stay, the safety copy is listed, and the same backup restores again.
    EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM backup_log"), log_rows + round + 1);
    const std::string safety =
        query_text(app.db(),
                   "SELECT file_path FROM backup_log WHERE file_path LIKE '%safety_before_restore_%' ORDER BY "
                   "created_at DESC LIMIT 1");
    EXPECT_TRUE(fs::exists(safety));
    EXPECT_EQ(query_text(app.db(), "SELECT status FROM backup_log WHERE id = '" + b["id"].get<std::string>() + "'"),
              "completed");
  }
  // The foreign_keys switch belongs to a connection and is not stored in the file, so this asks
  // whether the live connection still enforces references once the restores are done.
  EXPECT_EQ(query_text(app.db(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query_i64(app.db(), "PRAGMA foreign_keys"), 1);
}

TEST_F(Backups, HistoryIsNewestFirstAndClamped) {
  // Makes h0, h1 and h2, dated the first to the third of January, so newest first is the reverse
  // of the order of insertion and cannot come out right by accident.
  for (int i = 0; i < 3; ++i)
    exec_sql(app.db(), "INSERT INTO backup_log (id, tenant_id, backup_type, started_at, created_at) SELECT 'h" +
                           std::to_string(i) + "', id, 'local', 's', '2026-01-0" + std::to_string(i + 1) +
                           "' FROM tenants");
  struct Case {
    Json limit;
    std::vector<std::string> ids;
  };
  // Null and -1 both answer all three rows, while 0 is a real limit and answers none. A change
  // that treats 0 as "not given" breaks the third case.
  const Case cases[] = {{nullptr, {"h2", "h1", "h0"}}, {2, {"h2", "h1"}}, {0, {}}, {-1, {"h2", "h1", "h0"}}};
  for (const auto& c : cases) {
    auto r = app.invoke("get_backup_history", tenant({{"limit", c.limit}}));
    ASSERT_TRUE(r.ok) << r.error_text();
    std::vector<std::string> ids;
    for (const auto& e : r.value) ids.push_back(e["id"]);
    EXPECT_EQ(ids, c.ids) << c.limit;
  }
  // Asking for another tenant gives an empty list here, and none of the three rows above.
  EXPECT_EQ(app.invoke("get_backup_history", {{"tenantId", "other"}}).value, Json::array());
}

// A product added after the backup is gone from searches once the backup is restored: the restore
// empties each table row by row, so the search index hears of every row it drops.
TEST_F(Backups, RestoredCatalogueIsWhatSearchesFind) {
  // Gives the number of hits. A failed command is recorded with EXPECT, since the lambda returns a
  // value and ASSERT cannot be used in it.
  auto search = [&](const std::string& text) {
    auto r = app.invoke("get_products", tenant({{"search", text}}));
    EXPECT_TRUE(r.ok) << r.error_text();
    return r.value.size();
  };
  ASSERT_EQ(search("Amoxicillin"), 1u);  // builds the index
  const Json b = fresh_backup();
  // Written straight to the table, not through a command. The search right after must find it,
  // which shows that the index follows changes to the table itself; the restore depends on the
  // same path when it drops the row.
  exec_sql(app.db(),
           "INSERT INTO products (id, tenant_id, trade_name, unit_id, sale_price, min_sale_price) "
           "SELECT 'prod-late', id, 'Zetamol 5mg', 'unit-box', 100, 100 FROM tenants");
  ASSERT_EQ(search("Zetamol"), 1u);
  ASSERT_TRUE(restore(b["id"]).ok);
  EXPECT_EQ(search("Zetamol"), 0u);
  EXPECT_EQ(search("Amoxicillin"), 1u);
}

// Each case differs from a restorable backup in one respect, so the refusal can be tied to that
// respect. After every attempt the data, the log and the backups folder must be as they were.
TEST_F(Backups, RefusedRestoresChangeNothing) {
  const Json good = fresh_backup();
  const fs::path good_file = good["file_path"].get<std::string>();
  exec_sql(app.db(), "UPDATE tenants SET name = 'Live'");
  const std::string tenant_id = app.tenant_id();
  // A completed row pointing at a file the test plants.
  auto planted = [&](const std::string& id, const fs::path& file) {
    // No sha256 is given, so these rows carry no recorded sum. The damaged files thus get past the
    // sum comparison and must be caught by the checks on the database itself;
    // AChangedFileIsRefusedByItsSum covers the other path.
    exec_sql(app.db(), "INSERT INTO backup_log (id, tenant_id, backup_type, file_path, status, started_at) VALUES ('" +
                           id + "', '" + tenant_id + "', 'local', '" + file.string() + "', 'completed', 's')");
    return id;
  };
  // Copies the good backup under a new name and then changes the copy, so the original stays
  // usable for the other cases.
  auto variant = [&](const std::string& name, const std::function<void(const fs::path&)>& change) {
    const fs::path f = backups() / name;
    fs::copy_file(good_file, f);
    change(f);
    return f;
  };
  // The inner function keeps its own copy of the SQL, because it runs later, inside variant, when
  // the outer parameter is gone.
  auto with_sql = [](const std::string& sql) {
    return [sql](const fs::path& f) {
      sqlite3* c = nullptr;
      sqlite3_open(f.c_str(), &c);
      sqlite3_exec(c, sql.c_str(), nullptr, nullptr, nullptr);
      sqlite3_close(c);
    };
  };
  TempDir outside;
  fs::copy_file(good_file, outside.path() / "x.db");
  // The file behind this row is good, so the status alone is the reason for the refusal. The row
  // of the other tenant further down uses the same file for the same purpose.
  exec_sql(app.db(),
           "INSERT INTO backup_log (id, tenant_id, backup_type, file_path, status, started_at) VALUES "
           "('failed-row', '" +
               tenant_id + "', 'local', '" + good_file.string() + "', 'failed', 's')");
  exec_sql(app.db(),
           "INSERT INTO tenants (id, tenant_id, name, currency_code, timezone) VALUES ('t-other', 't-other', 'O', "
           "'SDG', 'UTC')");
  exec_sql(app.db(),
           "INSERT INTO backup_log (id, tenant_id, backup_type, file_path, status, started_at) VALUES "
           "('foreign-row', 't-other', 'local', '" +
               good_file.string() + "', 'completed', 's')");
  // The file is made, logged and then removed, so the row is complete and just its file is
  // missing. The expected message names this path.
  const fs::path gone = variant("gone.db", [](const fs::path&) {});
  const std::string gone_id = planted("gone", gone);
  fs::remove(gone);

  const std::string check = "فشل فحص النسخة الاحتياطية المؤقتة: ";
  struct Case {
    const char* name;
    std::string id;
    std::string expect_prefix;
  };
  // The array's initialisers do the planting, so all files, rows and the link exist once it is
  // built. The comparison state must be taken after it, or the test's own preparations would look
  // like changes made by a restore.
  const Case cases[] = {
      {"unknown id", "nope", "النسخة الاحتياطية غير موجودة أو غير مكتملة"},
      {"failed row", "failed-row", "النسخة الاحتياطية غير موجودة أو غير مكتملة"},
      {"another tenant's row", "foreign-row", "النسخة الاحتياطية غير موجودة أو غير مكتملة"},
      {"deleted file", gone_id, "لم يتم العثور على ملف النسخ الاحتياطي: " + gone.string()},
      {"outside the backups folder", planted("outside", outside.path() / "x.db"), "مسار ملف الاستعادة غير صالح"},
      {"through a link out of it",
       planted("link",
               [&] {
                 // By its text the path backups/sub/x.db lies inside the folder, but sub is a link
                 // to a directory elsewhere. Comparing path prefixes without resolving links would
                 // let it through.
                 fs::create_directory_symlink(outside.path(), backups() / "sub");
                 return backups() / "sub" / "x.db";
               }()),
       "مسار ملف الاستعادة غير صالح"},
      {"truncated",
       planted("trunc", variant("trunc.db", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); })),
       check},
      {"broken header",
       planted("head", variant("head.db",
                               [](const fs::path& f) {
                                 // Opening for both input and output keeps the rest of the file;
                                 // output alone would empty it. The 15 bytes replace the start of
                                 // SQLite's header, where just the digit 3 becomes 4, so the pages
                                 // behind it are intact.
                                 std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
                                 io.write("SQLite format 4", 15);
                               })),
       check},
      {"no tenants table",
       planted("notenants", variant("notenants.db", with_sql("PRAGMA foreign_keys=OFF; DROP TABLE tenants;"))), check},
      {"a changed column", planted("cols", variant("cols.db", with_sql("ALTER TABLE branches ADD COLUMN extra TEXT"))),
       "فشل نسخ branches أثناء الاستعادة: الأعمدة غير متطابقة"},
  };
  // The log is included here, unlike in most dumps, so a refused restore may not leave a log row
  // either.
  const Dump before = dump(app.db(), false);
  const auto files_before = files_in(backups());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = restore(c.id);
    ASSERT_FALSE(r.ok);
    EXPECT_TRUE(r.error_text().starts_with(c.expect_prefix)) << r.error_text();
    EXPECT_EQ(dump(app.db(), false), before);
    EXPECT_EQ(files_in(backups()), files_before);  // no safety copy
  }
  // The preview refuses the damaged file too; the changed column passes it (the data is whole).
  EXPECT_TRUE(restore("trunc", false).error_text().starts_with(check));
  EXPECT_TRUE(restore("cols", false).ok);
}

TEST_F(Backups, RestoreNeedsTheSettingsRight) {
  // The backup is made while the administrator is still signed in, so the cashier's refusal
  // concerns the restore and not a missing backup. Even the preview is refused, and without a
  // session the message is a different one.
  const Json b = fresh_backup();
  add_user(app, "cashier-1", "cashier1", "role-cashier");
  app.sign_in("cashier-1");
  EXPECT_EQ(restore(b["id"], false).error_text(), "ليس لديك صلاحية: settings");
  app.sign_out();
  EXPECT_EQ(backup().error_text(), "يجب تسجيل الدخول أولاً");
}

// ---- files that prove themselves ------------------------------------------------------------------

std::string sha_hex_of(const fs::path& p) {
  const std::string d = sha(slurp(p));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned, since a byte above 127 held in a signed char would give a
  // negative index. The byte 0xA7 adds 'a' from its high half and then '7' from its low half.
  for (unsigned char c : d) (out += kHex[c >> 4]) += kHex[c & 0xF];
  return out;
}

// The structure starts zeroed, so a path that cannot be examined gives 0 and fails the comparison
// with an expected mode.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // st_mode also holds the file type, which the mask removes so that folders and files compare
  // with plain permission numbers.
  return st.st_mode & 0777;
}

TEST_F(Backups, EveryBackupRecordsTheSumOfItsFile) {
  const Json b = fresh_backup();
  const fs::path file = b["file_path"].get<std::string>();
  EXPECT_EQ(query_text(app.db(), "SELECT sha256 FROM backup_log WHERE id = '" + b["id"].get<std::string>() + "'"),
            sha_hex_of(file));
  // The safety copy a restore writes is logged with its sum too, and restores like any backup.
  ASSERT_TRUE(restore(b["id"]).ok);
  // One restore has run so far, so a single row matches the pattern. The restore at the end writes
  // a further safety copy, which is why the id is read before it.
  const std::string safety_id =
      query_text(app.db(), "SELECT id FROM backup_log WHERE file_path LIKE '%safety_before_restore_%'");
  const std::string safety = query_text(app.db(), "SELECT file_path FROM backup_log WHERE id = '" + safety_id + "'");
  EXPECT_EQ(query_text(app.db(), "SELECT sha256 FROM backup_log WHERE id = '" + safety_id + "'"), sha_hex_of(safety));
  EXPECT_TRUE(restore(safety_id).ok);
}

// A file that is not the one written is refused, before the preview and again at the restore, and
// nothing changes: no data, no safety copy, nothing left in staging.
TEST_F(Backups, AChangedFileIsRefusedByItsSum) {
  const Json b = fresh_backup();
  const fs::path file = b["file_path"].get<std::string>();
  const std::string bytes = slurp(file);
  // Read before the name is changed, so the last check can tell the restored name from the live
  // one.
  const std::string backed_name = query_text(app.db(), "SELECT name FROM tenants");
  exec_sql(app.db(), "UPDATE tenants SET name = 'Live'");
  const std::string refused =
      "فشل فحص النسخة الاحتياطية المؤقتة: the file's SHA-256 differs from the one recorded "
      "when it was made";
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
  };
  // The flipped bit keeps the size the same, so a comparison of sizes would miss it. The other two
  // change the length, by 4096 bytes less and by one byte more.
  const Case cases[] = {
      {"one flipped bit", [](std::string& s) { s[s.size() / 2 + 17] ^= 0x10; }},
      {"truncated", [](std::string& s) { s.resize(s.size() - 4096); }},
      {"one byte more", [](std::string& s) { s += '\0'; }},
  };
  const Dump before = dump(app.db(), false);
  const auto files_before = files_in(backups());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string changed = bytes;
    c.change(changed);
    {
      // The stream is closed at the end of this block, so the bytes are written out before the
      // restore reads the file.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << changed;
    }
    // Both steps are tried because each must check the sum for itself: the file could change
    // between the preview and the confirmation.
    EXPECT_EQ(restore(b["id"], false).error_text(), refused);
    EXPECT_EQ(restore(b["id"]).error_text(), refused);
    EXPECT_EQ(dump(app.db(), false), before);
    EXPECT_EQ(files_in(backups()), files_before);
    EXPECT_TRUE(files_in(app.data_dir() / "restore-staging").empty());
  }
  // Put back as written, it restores.
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ASSERT_TRUE(restore(b["id"]).ok);
  EXPECT_EQ(query_text(app.db(), "SELECT name FROM tenants"), backed_name);
}

// A backup made before sums were recorded has none: it restores after the integrity check alone.
TEST_F(Backups, ABackupWithoutASumStillRestores) {
  const Json b = fresh_backup();
  // Clears the sum in every log row. The data is then changed, so the final check can show that
  // the restore really took place and was not merely accepted.
  exec_sql(app.db(), "UPDATE backup_log SET sha256 = NULL");
  exec_sql(app.db(), "UPDATE tenants SET name = 'Live'");
  auto r = restore(b["id"]);
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_NE(query_text(app.db(), "SELECT name FROM tenants"), "Live");
}

// ---- a restore gives back exactly the backup ------------------------------------------------------

// A backup of an older release: the previous release's schema without the tables added since
// (the upgrade creates them), holding one small pharmacy whose stock matches its movements.
fs::path older_release_backup(const fs::path& file, const std::string& tenant_id) {
  // Builds the file with plain SQLite calls, not through the application, so no current migration
  // touches it. EXPECT is used because the function returns a path, which ASSERT does not allow.
  fs::create_directories(file.parent_path());
  sqlite3* c = nullptr;
  sqlite3_open(file.c_str(), &c);
  std::ifstream in(fs::path(VZ_SOURCE_DIR) / "tests" / "fixtures" / "release_schema.sql");
  const std::string schema{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(sqlite3_exec(c, schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string t = "'" + tenant_id + "'";
  // The figures are chosen to agree with each other: the batch holds 10 and its one movement adds
  // 10, while the sale line is 2 at 250, making 500. The caller checks the rebuilt totals against
  // these numbers, so change them together.
  const std::string sql =
      "DROP TABLE pos_parked_carts; DROP TABLE system_alert_dismissals; DROP TABLE cloud_sync_deletions;"
      "INSERT INTO tenants (id, tenant_id, name, onboarding_completed) VALUES (" +
      t + ", " + t + ", 'Old pharmacy', 1);" +
      "INSERT INTO branches (id, tenant_id, name, is_main) VALUES ('br-old', " + t + ", 'Old main', 1);" +
      "INSERT INTO roles (id, tenant_id, name, is_system) VALUES ('role-admin', " + t + ", 'admin', 1);" +
      "INSERT INTO users (id, tenant_id, role_id, username, password_hash, full_name) VALUES ('user-admin', " + t +
      ", 'role-admin', 'admin', 'x', 'Old admin');" +
      "INSERT INTO storage_locations (id, tenant_id, branch_id, name) VALUES ('loc-old', " + t + ", 'br-old', 'S');" +
      "INSERT INTO products (id, tenant_id, trade_name) VALUES ('prod-old', " + t + ", 'Oldamol');" +
      "INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, quantity_current, unit_cost) "
      "VALUES ('batch-old', " +
      t + ", 'prod-old', 'loc-old', 10, 10, 100);" +
      "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, quantity_change, "
      "quantity_before, quantity_after, created_by) VALUES ('mv-old', " +
      t + ", 'br-old', 'prod-old', 'batch-old', 'receive', 10, 0, 10, 'user-admin');" +
      "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, total) VALUES ('sale-old', " + t +
      ", 'br-old', 'S-1', 'user-admin', 500);"
      "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, unit_cost, "
      "subtotal) VALUES ('item-old', " +
      t + ", 'sale-old', 'prod-old', 'batch-old', 2, 250, 100, 500);";
  char* err = nullptr;
  // SQLite allocates the message when a statement fails and the caller must free it. It stays null
  // on success, and sqlite3_free accepts null.
  EXPECT_EQ(sqlite3_exec(c, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(c);
  return file;
}

TEST_F(Backups, AnOlderBackupComesBackWholeWithNothingOfTheLiveLeft) {
  const fs::path file = older_release_backup(backups() / "older.db", app.tenant_id());
  // What the backup is once upgraded, as any database of that release is at start.
  TempDir ref_dir;
  // A second copy is migrated apart from the application and serves as the expected result. The
  // backup itself must stay in its old form, both for the restore and for the last check.
  fs::copy_file(file, ref_dir.path() / "ref.db");
  {
    // The block closes this connection before the file is dumped, so the dump reads a database
    // that nobody else is changing.
    auto ref = db::Connection::open((ref_dir.path() / "ref.db").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(ref);
    ASSERT_TRUE(db::run_migrations(*ref));
  }
  const Dump expected = dump(ref_dir.path() / "ref.db");
  // at() throws when the table is missing, so this shows that the migration created the table and
  // that it is empty.
  ASSERT_EQ(expected.at("pos_parked_carts").size(), 0u);
  // The live pharmacy has rows in the tables the backup lacks, and a sale of the same number.
  const std::string branch = "'" + app.branch_id() + "'";
  // These rows would survive a restore that copied just the tables found in the backup. The sale
  // has the number S-1, the same as the old one, so a restore that merged rows instead of
  // replacing them would leave a duplicate or fail.
  exec_sql(app.db(),
           "INSERT INTO system_alert_dismissals (tenant_id, alert_type) SELECT id, 'low_stock' FROM tenants;"
           "INSERT INTO cloud_sync_deletions (id, tenant_id, branch_id, table_name, record_id) SELECT 'del-1', id, " +
               branch +
               ", 'products', 'p' FROM tenants;"
               "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, total) SELECT 'sale-live', id, " +
               branch + ", 'S-1', 'user-admin', 700 FROM tenants");
  exec_sql(app.db(),
           "INSERT INTO backup_log (id, tenant_id, backup_type, file_path, status, started_at) VALUES "
           "('older', '" +
               app.tenant_id() + "', 'local', '" + file.string() + "', 'completed', 's')");
  const auto log_before = query_i64(app.db(), "SELECT COUNT(*) FROM backup_log");

  auto preview = restore("older", false);
  ASSERT_TRUE(preview.ok) << preview.error_text();
  EXPECT_EQ(preview.value["sales_count"], 1);
  auto r = restore("older");
  ASSERT_TRUE(r.ok) << r.error_text();
  // Compared with the separately migrated copy, so the restore must give the same result as
  // opening the old database and upgrading it, with nothing added from the live data.
  EXPECT_EQ(dump(app.db()), expected);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM system_alert_dismissals"), 0);
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM cloud_sync_deletions"), 0);
  // The invariants hold: stock is its movements, and every document number is used once.
  EXPECT_EQ(query_i64(app.db(),
                      "SELECT COUNT(*) FROM batches b WHERE b.quantity_current <> (SELECT IFNULL(SUM(quantity_change), "
                      "0) FROM stock_movements m WHERE m.batch_id = b.id)"),
            0);
  // The two counts are equal when no tenant uses a sale number twice, so any difference is the
  // number of duplicates.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) - COUNT(DISTINCT tenant_id || sale_number) FROM sales"), 0);
  EXPECT_EQ(query_text(app.db(), "SELECT group_concat(id) FROM sales"), "sale-old");
  // The kept stock totals, which the older file never had, are counted from its batches.
  EXPECT_EQ(query_i64(app.db(), kStockTotalsDrift), 0);
  EXPECT_EQ(query_i64(app.db(), kSalesTotalsDrift), 0);
  for (const auto& k : kStockFigureChecks) EXPECT_EQ(query_i64(app.db(), k.drift), 0) << k.name;
  EXPECT_EQ(query_i64(app.db(), kProductSalesTotalsDrift), 0);
  // One sale line with a subtotal of 500 gives "prod-old 1 500". The older file brought no such
  // totals, so the figures must come from its sale rows.
  EXPECT_EQ(query_text(app.db(),
                       "SELECT group_concat(product_id || ' ' || line_count || ' ' || revenue) FROM "
                       "product_sales_totals"),
            "prod-old 1 500");
  EXPECT_EQ(query_i64(app.db(), "SELECT SUM(sales_count) FROM sales_totals"), 1);
  EXPECT_GT(query_i64(app.db(), "SELECT COUNT(*) FROM stock_totals WHERE active_qty > 0"), 0);
  // The live log stays, with the safety copy; the schema is the current one.
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM backup_log"), log_before + 1);
  // integrity_check examines the structure of the file but not references between tables, so
  // foreign_key_check is asked as well.
  EXPECT_EQ(query_text(app.db(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query_text(app.db(), "PRAGMA foreign_key_check"), "");
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM pragma_table_info('backup_log') WHERE name = 'sha256'"), 1);
  EXPECT_TRUE(files_in(app.data_dir() / "restore-staging").empty());
  // The older file itself is left as it was: only the staged copy was upgraded.
  EXPECT_EQ(dump(file).count("pos_parked_carts"), 0u);
}

// ---- private files, unique names ------------------------------------------------------------------

TEST_F(Backups, BackupFilesAndFoldersAreTheOwnersAlone) {
  // The backup creates the folder and the first file; the restore further down adds a safety copy
  // and the staging folder, so the files of both commands are examined.
  const Json b = fresh_backup();
  EXPECT_EQ(mode_of(backups()), 0700u);
  EXPECT_EQ(mode_of(b["file_path"].get<std::string>()), 0600u);
  ASSERT_TRUE(restore(b["id"]).ok);
  for (const auto& f : files_in(backups())) EXPECT_EQ(mode_of(f), 0600u) << f;
  EXPECT_EQ(mode_of(app.data_dir() / "restore-staging"), 0700u);
  // What an older version left open is tightened at start.
  ::chmod(backups().c_str(), 0755);
  // The mode is set with chmod after the file is made, so the test starts from 0644 whatever umask
  // the process runs with.
  const fs::path old_file = backups() / "old.db";
  { std::ofstream(old_file) << "x"; }
  ::chmod(old_file.c_str(), 0644);
  cmd::keep_backups_private(app.data_dir());
  EXPECT_EQ(mode_of(backups()), 0700u);
  EXPECT_EQ(mode_of(old_file), 0600u);
}

TEST_F(Backups, BackupsWithinOneSecondEachGetTheirOwnFileInTimeOrder) {
  // The names of this second and the next two are taken already: the backup still gets a file.
  fs::create_directories(backups());
  // The stamps must follow the same UTC pattern as the command's own names, or the planted files
  // would not be in its way. Three seconds are covered because the clock may tick before the
  // backup picks its name.
  const auto now = std::chrono::system_clock::now();
  std::vector<fs::path> planted;
  for (int s = 0; s < 3; ++s) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &tm);
    planted.push_back(backups() / (app.tenant_id() + "_backup_" + stamp + ".db"));
    std::ofstream(planted.back()) << "planted";
  }
  const Json first = fresh_backup();
  const std::string name = fs::path(first["file_path"].get<std::string>()).filename().string();
  // With the plain name of a second taken, the backup gets the suffix _02: for the stamp
  // 2026-03-02_080500 the name ends in 080500_02.db. The planted files must keep their content, so
  // a taken name is never written over.
  EXPECT_TRUE(name.ends_with("_02.db")) << name;
  for (const auto& p : planted) EXPECT_TRUE(slurp(p) == "planted") << p;
  // Several in a row: every one succeeds, and their names sort as they were made.
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i)
    names.push_back(fs::path(fresh_backup()["file_path"].get<std::string>()).filename().string());
  std::vector<std::string> sorted = names;
  // Sorting by name gives the order of making because '.' sorts before '_', which puts a plain
  // name ahead of its _02, and because the suffix has two digits, which puts _02 ahead of _10. A
  // later second differs earlier in the name.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, names);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM backup_log WHERE status <> 'completed'"), 0);
}

// ---- the copy while selling ---------------------------------------------------------------------

TEST_F(Backups, CopyIsOneSnapshotWhileAWriterCommits) {
  // Each sale is written with exactly three items in one transaction. A copy that mixes two
  // moments would show a sale with fewer, which is what the query on the backup looks for.
  exec_sql(app.db(),
           "CREATE TABLE snap_sale (id INTEGER PRIMARY KEY); CREATE TABLE snap_item (sale INTEGER, n INTEGER)");
  // Enough rows that the copy takes a while.
  exec_sql(app.db(),
           "CREATE TABLE filler (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
           "WHERE i < 3000) INSERT INTO filler SELECT randomblob(2000) FROM n");
  std::atomic<bool> stop{false};
  std::atomic<int> sales{0};
  std::thread writer([&] {
    while (!stop) {
      // The lock is taken anew for each transaction, so the backup can get its turn in between.
      // The second and third item use max(id), because after the first item last_insert_rowid()
      // refers to the row in snap_item and no longer to the sale.
      auto g = app.db().lock();
      (void)(*g)->exec(
          "BEGIN; INSERT INTO snap_sale DEFAULT VALUES; INSERT INTO snap_item SELECT last_insert_rowid(), "
          "1; INSERT INTO snap_item SELECT max(id), 2 FROM snap_sale; INSERT INTO snap_item SELECT "
          "max(id), 3 FROM snap_sale; COMMIT;");
      ++sales;
    }
  });
  wait_next_second();
  auto first = backup();
  auto second = backup();  // most likely the same second: same name
  // The writer is stopped and joined before the first ASSERT. A failing ASSERT returns from the
  // test at once, and destroying a thread that is still joinable ends the process.
  stop = true;
  writer.join();
  ASSERT_TRUE(first.ok) << first.error_text();
  EXPECT_GT(sales.load(), 0);
  const fs::path file = first.value["file_path"].get<std::string>();
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &c, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // The text belongs to the statement and is lost when it is finalized, so it is copied into a
  // string first. The queries used here always give one row.
  auto one = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(c, sql, -1, &s, nullptr);
    sqlite3_step(s);
    std::string v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return v;
  };
  EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(one("SELECT COUNT(*) FROM snap_sale s WHERE (SELECT COUNT(*) FROM snap_item i WHERE i.sale = s.id) <> 3"),
            "0");
  sqlite3_close(c);
  const std::string first_bytes = slurp(file);
  // Within the same second the second backup meets the first one's name: it fails and the first
  // file stays as it was. (A second that ticked over in between makes a second file instead.)
  if (!second.ok) {
    EXPECT_TRUE(second.error_text().starts_with("فشل النسخ الاحتياطي: ")) << second.error_text();
    EXPECT_EQ(slurp(file), first_bytes);
    EXPECT_EQ(query_text(app.db(), "SELECT status FROM backup_log ORDER BY created_at DESC LIMIT 1"), "failed");
  } else {
    EXPECT_NE(second.value["file_path"], first.value["file_path"]);
  }
  // A name ending in .part would be a copy left half done, and neither outcome of the second
  // backup may leave one behind.
  for (const auto& f : files_in(backups())) EXPECT_FALSE(f.string().ends_with(".part")) << f;
}

// ---- the cloud ------------------------------------------------------------------------------------

class Cloud : public Backups {
 protected:
  // The base SetUp runs first, because saving the target needs the signed-in session. The endpoint
  // ends in "//" on purpose: the peer's routes answer on /c, so the requests arrive only if the
  // slashes are trimmed.
  void SetUp() override {
    Backups::SetUp();
    net::set_default_timeout_for_tests(std::chrono::milliseconds(400));  // 1.2 s per backup request
    auto r = app.invoke(
        "save_cloud_config",
        tenant({{"data",
                 {{"cloud_endpoint", peer.base_url() + "/c//"}, {"cloud_token", "tok"}, {"cloud_enabled", true}}}}));
    ASSERT_TRUE(r.ok) << r.error_text();
  }
  // The timeout is process-wide. Left at 400 ms it would cut off the four-second upload in
  // CommandsAnswerDuringAnUpload.
  void TearDown() override { net::set_default_timeout_for_tests(std::nullopt); }
  // Replaces the whole script, so the peer knows a single route at a time and the one of the
  // previous case is gone.
  void route(Json r) { peer.set_script({{"routes", Json::array({r})}}); }
  // Seals bytes the way an upload does. The key is derived from the secret's hash, the tenant and
  // the token together, so a test can make an envelope that this tenant cannot open by changing a
  // single argument.
  std::string sealed_for(const std::string& tenant_id, const std::string& token, const std::string& bytes) {
    return *crypto::seal_payload(crypto::derive_key({sha("s3cret"), tenant_id, token}), crypto::kBackupMagic, bytes);
  }

  PeerServer peer;
};

TEST_F(Cloud, UploadSealsTheFileAndRecordsTheReply) {
  struct Case {
    const char* name;
    Json route;
    std::string expect_error;  // "" = ok
    std::string sync_status;
    std::string remote_id;  // "$row" = the row's own id
  };
  // The status tells what is known of the upload. A reply of 500 is a refusal and gives "failed";
  // a time-out or a reply cut short leaves the outcome unknown and gives "pending". For the remote
  // id, remote_id wins over id, and a number or an empty body falls back to the row's own id.
  const Case cases[] = {
      {"201 empty", {{"method", "POST"}, {"path", "/c"}, {"status", 201}, {"body", ""}}, "", "synced", "$row"},
      {"numeric id", {{"method", "POST"}, {"path", "/c"}, {"body", R"({"id":42})"}}, "", "synced", "$row"},
      {"remote_id",
       {{"method", "POST"}, {"path", "/c"}, {"body", R"({"remote_id":"r1","id":"x"})"}},
       "",
       "synced",
       "r1"},
      {"500",
       {{"method", "POST"}, {"path", "/c"}, {"status", 500}, {"body", "boom"}},
       "فشل رفع السحابة بالحالة 500 Internal Server Error",
       "failed",
       ""},
      {"time-out", {{"method", "POST"}, {"path", "/c"}, {"delay_ms", 3000}}, "فشل رفع السحابة: ", "pending", ""},
      {"truncated 2xx",
       {{"method", "POST"}, {"path", "/c"}, {"body", R"({"remote_id":"r1"})"}, {"truncate_after", 4}},
       "فشل قراءة استجابة الرفع: ",
       "pending",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row is found by the newest created_at, so each case starts in a new second and cannot be
    // confused with the one before.
    wait_next_second();
    route(c.route);
    auto r = app.invoke("upload_backup_to_cloud", tenant({{"userId", "user-admin"}}));
    // Read whether or not the upload succeeded: the local backup is logged in both cases, and its
    // row must show how the upload ended.
    const std::string row = query_text(app.db(), "SELECT id FROM backup_log ORDER BY created_at DESC LIMIT 1");
    if (c.expect_error.empty()) {
      ASSERT_TRUE(r.ok) << r.error_text();
      EXPECT_EQ(r.value["remote_id"], c.remote_id == "$row" ? row : c.remote_id);
    } else {
      EXPECT_TRUE(r.error_text().starts_with(c.expect_error)) << r.error_text();
    }
    EXPECT_EQ(query_text(app.db(), "SELECT sync_status FROM backup_log WHERE id = '" + row + "'"), c.sync_status);
    if (c.sync_status == "failed") {
      EXPECT_EQ(query_text(app.db(), "SELECT error_message FROM backup_log WHERE id = '" + row + "'"), "boom");
    }
  }
  const auto reqs = peer.requests();
  ASSERT_FALSE(reqs.empty());
  // The last request belongs to the last case, and the newest row names the file it sent. Both
  // must come from the same upload for the comparison of the bodies to hold.
  const auto& req = reqs.back();
  const std::string file = query_text(app.db(), "SELECT file_path FROM backup_log ORDER BY created_at DESC LIMIT 1");
  EXPECT_EQ(req.path, "/c");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok");
  EXPECT_EQ(req.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(req.header("X-Tenant-Id"), app.tenant_id());
  EXPECT_EQ(req.header("X-Backup-Name"), fs::path(file).filename().string());
  const std::string plain = slurp(file);
  // The envelope adds 34 bytes to the file. A change to its layout shows up here before the
  // decryption below fails.
  ASSERT_EQ(req.body.size(), plain.size() + 34);
  EXPECT_EQ(*crypto::open_payload(crypto::derive_key({sha("s3cret"), app.tenant_id(), "tok"}), crypto::kBackupMagic,
                                  req.body),
            plain);
}

TEST_F(Cloud, ListReadsTheFirstAliasPresent) {
  struct Case {
    const char* name;
    Json route;
    std::string expect;  // the answer dumped, or the error's start
  };
  // The answers are compared as text, so the order of the keys matters as well as their values.
  // Missing fields must be present as null.
  const std::string two = R"([{"remote_id":"a","file_name":null,"file_size":-3,"created_at":null,"uploaded_by":null},)"
                          R"({"remote_id":"b","file_name":"n","file_size":null,"created_at":"t","uploaded_by":"u"}])";
  // Four entries become two. The second is dropped because its remote_id is present but a number,
  // and the usable id beside it is not tried; the third is not an object. The size 1.5 is no whole
  // number and becomes null, while -3 passes unchanged.
  const std::string entries = R"([{"file_id":"a","size":-3},{"remote_id":5,"id":"x"},"s",)"
                              R"({"id":"b","name":"n","size":1.5,"uploaded_at":"t","user":"u"}])";
  // backups is preferred over items, but a null there counts as absent and items is read instead.
  // An object with neither is an empty list, not an error, unlike a body that is not JSON or was
  // cut short.
  const Case cases[] = {
      {"bare array", {{"body", entries}}, two},
      {"backups", {{"body", R"({"backups":)" + entries + R"(,"items":[]})"}}, two},
      {"items after a null backups", {{"body", R"({"backups":null,"items":)" + entries + "}"}}, two},
      {"empty object", {{"body", "{}"}}, "[]"},
      {"503", {{"status", 503}, {"body", "[]"}}, "فشل جلب النسخ الاحتياطية السحابية: HTTP 503 Service Unavailable"},
      {"not JSON", {{"body", "<html>"}}, "قائمة النسخ الاحتياطي السحابي ليست JSON صالحة: "},
      {"truncated", {{"body", entries}, {"truncate_after", 5}}, "فشل قراءة استجابة النسخ الاحتياطية السحابية: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json r = c.route;
    r["path"] = "/c";
    route(r);
    auto reply = app.invoke("get_cloud_backups", tenant());
    if (reply.ok)
      EXPECT_EQ(reply.value.dump(), c.expect);
    else
      EXPECT_TRUE(reply.error_text().starts_with(c.expect)) << reply.error_text();
  }
}

TEST_F(Cloud, DeleteSanitisesTheIdAndResetsRows) {
  // The join with the two-row subquery makes r1 and r2, both with the remote id 'a/b c', so the
  // test sees that every row of that id is reset and not just the first.
  exec_sql(app.db(),
           "INSERT INTO backup_log (id, tenant_id, backup_type, status, sync_status, remote_id, started_at) "
           "SELECT 'r' || x, id, 'local', 'completed', 'synced', 'a/b c', 's' FROM tenants, "
           "(SELECT 1 AS x UNION SELECT 2)");
  // The slash and the blank each become an underscore in the address, and the peer answers on that
  // path alone. The log rows are still matched by the id as it was given, since that is what they
  // store.
  route({{"method", "DELETE"}, {"path", "/c/a_b_c"}, {"status", 204}});
  auto r = app.invoke("delete_cloud_backup", tenant({{"remoteId", "a/b c"}}));
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(query_i64(app.db(), "SELECT COUNT(*) FROM backup_log WHERE sync_status = 'pending' AND remote_id IS NULL"),
            2);
  // The peer has no route for this id and answers 404, which must reach the caller as an error.
  EXPECT_EQ(app.invoke("delete_cloud_backup", tenant({{"remoteId", "other"}})).error_text(),
            "فشل حذف النسخة الاحتياطية السحابية: HTTP 404 Not Found");
}

TEST_F(Cloud, DownloadStagesOnlyAnOpenedEnvelopeAndRestores) {
  const Json b = fresh_backup();
  const std::string plain = slurp(b["file_path"].get<std::string>());
  const std::string sealed = sealed_for(app.tenant_id(), "tok", plain);
  std::string flipped = sealed;
  // The envelope adds 34 bytes in all, so byte 40 lies within the encrypted file and not in the
  // prefix. One changed bit must make the whole envelope fail to open.
  flipped[40] ^= 1;
  const fs::path staging = app.data_dir() / "restore-staging";
  struct Case {
    const char* name;
    Json route;
    std::string expect;
  };
  // The tenant is part of the key, so another tenant's envelope fails in the same way as a damaged
  // one. In each case nothing may be written to staging, because the file is stored there after it
  // has been opened, never before.
  const Case cases[] = {
      {"truncated",
       {{"body_base64", crypto::base64_encode(sealed)}, {"truncate_after", 100}},
       "فشل قراءة استجابة السحابة: "},
      {"a flipped bit", {{"body_base64", crypto::base64_encode(flipped)}}, "فشل فك التشفير"},
      {"another tenant's",
       {{"body_base64", crypto::base64_encode(sealed_for("t-other", "tok", plain))}},
       "فشل فك التشفير"},
      {"500", {{"status", 500}}, "فشل تنزيل السحابة بالحالة 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json r = c.route;
    r["path"] = "/c/id-1";
    route(r);
    auto reply = app.invoke("restore_from_cloud", tenant({{"remoteId", "id-1"}, {"confirm", false}}));
    EXPECT_TRUE(reply.error_text().starts_with(c.expect)) << reply.error_text();
    EXPECT_TRUE(files_in(staging).empty());
  }
  route({{"path", "/c/id-1"}, {"body_base64", crypto::base64_encode(sealed)}});
  auto preview = app.invoke("restore_from_cloud", tenant({{"remoteId", "id-1"}, {"confirm", false}}));
  ASSERT_TRUE(preview.ok) << preview.error_text();
  const std::string staged = preview.value["staged_file_path"];
  EXPECT_EQ(fs::path(staged).filename(), app.tenant_id() + "_id-1.db");
  // A foreign path is refused; the staged one restores without a second download.
  EXPECT_EQ(app.invoke("restore_from_cloud",
                       tenant({{"remoteId", "id-1"}, {"confirm", true}, {"stagedFilePath", b["file_path"]}}))
                .error_text(),
            "مسار ملف الاستعادة غير صالح");
  // Taken now because the confirmed restore removes the staged file. The name is changed next, so
  // that the equality at the end depends on the restore.
  const Dump backed = dump(fs::path(staged));
  exec_sql(app.db(), "UPDATE tenants SET name = 'Changed'");
  // The number of requests must stay the same over the confirmed restore, which shows that it used
  // the staged file and did not ask the peer again.
  const auto gets = peer.requests().size();
  auto done =
      app.invoke("restore_from_cloud", tenant({{"remoteId", "id-1"}, {"confirm", true}, {"stagedFilePath", staged}}));
  ASSERT_TRUE(done.ok) << done.error_text();
  EXPECT_EQ(peer.requests().size(), gets);
  EXPECT_EQ(dump(app.db()), backed);
  EXPECT_TRUE(files_in(staging).empty()) << "the decrypted copy is removed after the restore";
}

// The decrypted copy is the owner's alone while it waits for the confirmation, and a confirmed
// restore removes it also when it fails.
TEST_F(Cloud, TheStagedCopyIsPrivateAndGoneAfterAFailedRestore) {
  const Json b = fresh_backup();
  TempDir work;
  const fs::path changed = work.path() / "changed.db";
  fs::copy_file(b["file_path"].get<std::string>(), changed);
  {
    // An extra column leaves the database whole, so the preview accepts it and stages a file. The
    // confirmed restore then fails on the mismatch, which is the path where the removal of the
    // staged file is easy to miss.
    sqlite3* c = nullptr;
    sqlite3_open(changed.c_str(), &c);
    sqlite3_exec(c, "ALTER TABLE branches ADD COLUMN extra TEXT", nullptr, nullptr, nullptr);
    sqlite3_close(c);
  }
  route({{"path", "/c/id-2"},
         {"body_base64", crypto::base64_encode(sealed_for(app.tenant_id(), "tok", slurp(changed)))}});
  const fs::path staging = app.data_dir() / "restore-staging";
  auto preview = app.invoke("restore_from_cloud", tenant({{"remoteId", "id-2"}, {"confirm", false}}));
  ASSERT_TRUE(preview.ok) << preview.error_text();
  const fs::path staged = preview.value["staged_file_path"].get<std::string>();
  EXPECT_EQ(mode_of(staging), 0700u);
  EXPECT_EQ(mode_of(staged), 0600u);
  const Dump before = dump(app.db(), false);
  auto r = app.invoke("restore_from_cloud",
                      tenant({{"remoteId", "id-2"}, {"confirm", true}, {"stagedFilePath", staged.string()}}));
  EXPECT_EQ(r.error_text(), "فشل نسخ branches أثناء الاستعادة: الأعمدة غير متطابقة");
  EXPECT_EQ(dump(app.db(), false), before);
  EXPECT_TRUE(files_in(staging).empty());
}

// ---- the automatic backup -------------------------------------------------------------------------

TEST(BackupInterval, OnlyPlainDigitsCount) {
  struct Case {
    std::optional<std::string> text;
    std::int64_t hours;
  };
  // A leading plus is accepted, a leading blank or minus is not, and unusable text means 24.
  // Values are held between 1 and 8760, the hours of 365 days. Twenty nines do not fit in 64
  // unsigned bits and count as unusable, while 18446744073709551615 is the largest that fits and
  // is cut to 8760.
  const Case cases[] = {{std::nullopt, 24},
                        {"", 24},
                        {"abc", 24},
                        {"-1", 24},
                        {"+", 24},
                        {" 6", 24},
                        {"+6", 6},
                        {"6", 6},
                        {"0", 1},
                        {"99999", 8760},
                        {std::string(20, '9'), 24},
                        {"18446744073709551615", 8760}};
  for (const auto& c : cases) EXPECT_EQ(cmd::backup_interval_hours(c.text), c.hours) << c.text.value_or("(unset)");
}

class AutoBackup : public Backups {
 protected:
  // The scheduler's log lines are captured in a string stream. The level is lowered to info so
  // that informational lines would be captured too, which gives weight to the check that a cycle
  // without a target writes none.
  void SetUp() override {
    Backups::SetUp();
    sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    log::add_sink(sink);
    log::get("app_lib::commands::settings_backup_scheduler")->set_level(spdlog::level::info);
  }
  // Removed before the fixture is destroyed, because the sink writes into lines and the logger
  // would otherwise keep using a stream that no longer exists.
  void TearDown() override { log::remove_sink(sink); }
  // Runs one cycle on the calling thread, with no waiting and no schedule, so its results can be
  // checked as soon as it returns.
  void cycle() { cmd::run_auto_backup_cycle(app.db(), app.data_dir()); }
  std::int64_t auto_rows() { return query_i64(app.db(), "SELECT COUNT(*) FROM backup_log WHERE backup_type = 'auto'"); }

  std::ostringstream lines;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
  PeerServer peer;
};

TEST_F(AutoBackup, NoTargetDoesNothing) {
  set_setting("QEV_OWNER_SYNC_ENDPOINT", peer.base_url());  // a token is missing everywhere
  cycle();
  EXPECT_EQ(auto_rows(), 0);
  EXPECT_TRUE(files_in(backups()).empty());
  EXPECT_EQ(lines.str(), "");
  // With no automatic backup logged yet the status is null, not an error.
  EXPECT_EQ(app.invoke("get_auto_backup_status", tenant()).value, nullptr);
}

TEST_F(AutoBackup, RefusedUploadIsFailedAndWarned) {
  set_setting("QEV_OWNER_SYNC_ENDPOINT", peer.base_url() + "/");
  set_setting("QEV_OWNER_SYNC_TOKEN", "sync-tok");
  peer.set_script(
      {{"routes", Json::array({{{"method", "POST"}, {"path", "/v1/backups"}, {"status", 403}, {"body", "no"}}})}});
  cycle();
  auto s = app.invoke("get_auto_backup_status", tenant());
  ASSERT_TRUE(s.ok) << s.error_text();
  EXPECT_EQ(s.value["backup_type"], "auto");
  // The two statuses are separate: the local file was written, so status is completed, while
  // sync_status and the message describe the upload that was refused.
  EXPECT_EQ(s.value["status"], "completed");
  EXPECT_EQ(s.value["sync_status"], "failed");
  EXPECT_EQ(s.value["error_message"], "no");
  EXPECT_NE(lines.str().find("backup scheduler: upload failed: HTTP 403 Forbidden"), std::string::npos) << lines.str();
  const auto reqs = peer.requests();
  // A refused upload is sent once within a cycle and not tried again at once.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer sync-tok");
  EXPECT_EQ(reqs[0].header("X-Backup-Id"), s.value["id"]);
}

TEST_F(AutoBackup, CommandsAnswerDuringAnUpload) {
  set_setting("QEV_OWNER_SYNC_ENDPOINT", peer.base_url());
  set_setting("QEV_OWNER_SYNC_TOKEN", "sync-tok");
  // The long delay keeps the upload open while another command runs. This fixture leaves the
  // default timeout in place, so the upload can still finish.
  peer.set_script({{"routes", Json::array({{{"method", "POST"}, {"path", "/v1/backups"}, {"delay_ms", 4000}}})}});
  std::atomic<bool> uploaded{false};
  std::thread t([&] {
    cycle();
    uploaded = true;
  });
  while (peer.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Sent once the peer has seen the request, so the cycle is known to be inside its upload. If the
  // cycle held the database lock meanwhile, this call would wait until the upload ended.
  auto h = app.invoke("get_backup_history", tenant());
  // Answered while the peer still holds the upload: the lock is not held across it.
  const bool answered_during_upload = !uploaded;
  // The flag is read before this join, since afterwards it is true in any case, and the assertions
  // come after it so that none can leave the thread running.
  t.join();
  ASSERT_TRUE(h.ok);
  EXPECT_TRUE(answered_during_upload);
  EXPECT_EQ(app.invoke("get_auto_backup_status", tenant()).value["sync_status"], "synced");
  // The scripted reply names no id, so the row's own id is recorded as the remote one.
  EXPECT_EQ(app.invoke("get_auto_backup_status", tenant()).value["remote_id"],
            app.invoke("get_auto_backup_status", tenant()).value["id"]);
}

}  // namespace
}  // namespace vz::test
