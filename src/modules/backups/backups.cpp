// Local backups, their log and the restore from a backup file. The copy runs on its own read-only
// connection, so the shared lock covers only the log rows and selling goes on during a backup. A
// restore checks the file on its own connection first, then, under the lock, compares the columns,
// writes a safety copy and replaces the common tables in one transaction.
#include "modules/backups/backups.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "core/time.h"
#include "db/query.h"
#include "frame/modules.h"
#include "frame/rows.h"
#include "kit/guard.h"
#include "kit/inputs.h"
#include "net/settings.h"
#include "net/sync_store.h"

namespace vz::cmd {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupNotFound = "النسخة الاحتياطية غير موجودة أو غير مكتملة";
constexpr std::string_view kBadRestorePath = "مسار ملف الاستعادة غير صالح";
constexpr std::string_view kCheckFailed = "فشل فحص النسخة الاحتياطية المؤقتة: ";

std::string errno_text(int err) { return std::strerror(err); }

std::string utc_format(const char* pattern, std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, pattern, &tm);
  return buf;
}

Result<void> fsync_path(const fs::path& p, int flags) {
  const int fd = ::open(p.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return fail(errno_text(err));
  return {};
}

// Moves from to to unless to exists. renameat2 where the file system has it; else link + unlink,
// which refuses an existing name just the same.
Result<void> rename_no_replace(const fs::path& from, const fs::path& to) {
#ifdef SYS_renameat2
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(errno_text(errno));
#endif
  if (::link(from.c_str(), to.c_str()) != 0) return fail(errno_text(errno));
  ::unlink(from.c_str());
  return {};
}

std::int64_t file_size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::int64_t>(n);
}

Result<void> mark_failed(db::Connection& conn, const std::string& id, const std::string& cause) {
  TRY(db::execute(conn,
                  "UPDATE backup_log SET status = 'failed', error_message = ?2, completed_at = "
                  "strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1",
                  id, cause));
  return {};
}

// ---- the local backup ---------------------------------------------------------------------------

// One local backup: the 'started' row and a passive checkpoint under the lock, the copy without
// it, then the row completed (or failed with the bare cause) under the lock again.
Result<BackupLogEntry> make_local_backup(const Database& db, const fs::path& data_dir, const SessionContext& who) {
  TRY(check_file_id(who.tenant_id));
  BackupLogEntry e;
  e.id = new_uuid_v4();
  e.backup_type = "local";
  e.status = "completed";
  e.sync_status = "pending";
  e.started_at = now_iso_timestamp();
  e.created_by = who.user_id;
  const fs::path folder = TRY(backups_dir(data_dir));
  const fs::path path = folder / (who.tenant_id + "_backup_" + backup_file_stamp() + ".db");
  e.file_path = path.string();
  std::string live;
  {
    auto guard = TRY(db.lock());
    db::Connection& conn = *guard;
    TRY(db::execute(conn,
                    "INSERT INTO backup_log (id, tenant_id, backup_type, file_path, status, sync_status, started_at, "
                    "created_by) VALUES (?1, ?2, 'local', ?3, 'started', 'pending', ?4, ?5)",
                    e.id, who.tenant_id, *e.file_path, e.started_at, who.user_id));
    if (auto cp = conn.exec("PRAGMA wal_checkpoint(PASSIVE);"); !cp) {
      (void)mark_failed(conn, e.id, cp.error());
      return fail("فشل نقطة تفتيش WAL: " + cp.error());
    }
    live = live_database_path(conn);
  }
  auto copied = snapshot_copy(live, path);
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  if (!copied) {
    (void)mark_failed(conn, e.id, copied.error());
    return fail("فشل النسخ الاحتياطي: " + copied.error());
  }
  e.file_size = *copied;
  TRY(db::execute(conn,
                  "UPDATE backup_log SET status = 'completed', file_size = ?2, completed_at = "
                  "strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1",
                  e.id, *copied));
  e.completed_at = now_iso_timestamp();
  return e;
}

Result<BackupLogEntry> create_backup(Database db, AppHandle app, std::string tenant_id, std::string user_id,
                                     AuthSessionState auth) {
  const SessionContext who = TRY(require_session(auth, tenant_id, user_id, ""));
  return make_local_backup(db, app.data_dir, who);
}

Result<std::vector<BackupLogEntry>> get_backup_history(Database db, std::string tenant_id,
                                                       std::optional<std::int64_t> limit) {
  auto guard = TRY(db.lock());
  return query_all<BackupLogEntry>(*guard,
                                   "SELECT " + std::string(kBackupLogColumns) +
                                       " FROM backup_log WHERE tenant_id = ?1 ORDER BY created_at DESC LIMIT ?2",
                                   tenant_id, clamp_limit(limit, 20));
}

// ---- restore from a local backup ----------------------------------------------------------------

Result<RestorePreview> restore_from_local(Database db, AppHandle app, std::string tenant_id, std::string backup_id,
                                          bool confirm, AuthSessionState auth) {
  SessionContext who;
  std::optional<std::string> stored;
  {
    auto guard = TRY(db.lock());
    who = TRY(require_writer(*guard, auth, tenant_id, "", "", {"settings"}));
    auto path = db::query_one<std::optional<std::string>>(
        *guard, "SELECT file_path FROM backup_log WHERE id = ?1 AND tenant_id = ?2 AND status = 'completed'", backup_id,
        who.tenant_id);
    if (!path || !*path) return fail(std::string(kBackupNotFound));
    stored = **path;
  }
  std::error_code ec;
  if (!fs::exists(*stored, ec)) return fail("لم يتم العثور على ملف النسخ الاحتياطي: " + *stored);
  const fs::path folder = TRY(backups_dir(app.data_dir));
  const fs::path file = TRY(resolve_inside(*stored, folder, std::nullopt));
  RestorePreview preview = TRY(preview_backup_file(backup_id, file));
  if (!confirm) return preview;
  const fs::path safety = folder / ("safety_before_restore_" + utc_format("%Y%m%d_%H%M%S", std::time(nullptr)) + ".db");
  auto guard = TRY(db.lock());
  TRY(confirm_restore(*guard, who, file, safety));
  return preview;
}

}  // namespace

// ---- shared pieces ------------------------------------------------------------------------------

std::optional<OwnerSyncTarget> owner_sync_target() {
  // One read of the pair, so a save that replaces both is never seen half done.
  auto [endpoint, token] = net::sync_store().get();
  if (endpoint.empty() || token.empty() || !is_valid_utf8(endpoint) || !is_valid_utf8(token)) return std::nullopt;
  return OwnerSyncTarget{std::move(endpoint), std::move(token)};
}

Result<void> check_file_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return fail(std::string(kInvalidFileId));
  for (unsigned char c : id)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return fail(std::string(kInvalidFileId));
  return {};
}

Result<fs::path> backups_dir(const fs::path& data_dir) {
  if (data_dir.empty()) return fail("فشل الحصول على مجلد بيانات التطبيق: no data folder");
  const fs::path folder = data_dir / "backups";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("فشل إنشاء مجلد النسخ الاحتياطي: " + ec.message());
  return folder;
}

std::string live_database_path(db::Connection& conn) {
  const char* name = sqlite3_db_filename(conn.raw(), "main");
  return name ? name : "";
}

Result<std::int64_t> snapshot_copy(const std::string& live_path, const fs::path& target) {
  fs::path part = target;
  part += ".part";
  {
    auto reader = TRY(db::Connection::open(live_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
    sqlite3_busy_timeout(reader.raw(), 5000);
    auto stmt = TRY(reader.prepare("VACUUM INTO ?1"));
    TRY(stmt.bind(1, part.string()));
    TRY(stmt.run());
  }
  auto cleanup = [&](std::string cause) -> Result<std::int64_t> {
    ::unlink(part.c_str());
    return fail(std::move(cause));
  };
  if (auto s = fsync_path(part, O_RDONLY); !s) return cleanup(s.error());
  if (auto r = rename_no_replace(part, target); !r) return cleanup(r.error());
  (void)fsync_path(target.parent_path(), O_RDONLY | O_DIRECTORY);
  return file_size_or_zero(target);
}

std::string backup_file_stamp() { return utc_format("%Y-%m-%d_%H%M%S", std::time(nullptr)); }

// ---- restore machinery --------------------------------------------------------------------------

Result<fs::path> resolve_inside(const std::string& given, const fs::path& folder,
                                std::optional<std::string> exact_name) {
  std::error_code ec;
  const fs::path real = fs::canonical(given, ec);
  if (ec) return fail(std::string(kBadRestorePath));
  const fs::path home = fs::canonical(folder, ec);
  if (ec || real.parent_path() != home || !fs::is_regular_file(real, ec)) return fail(std::string(kBadRestorePath));
  if (exact_name && real.filename() != *exact_name) return fail(std::string(kBadRestorePath));
  return real;
}

namespace {

Result<std::vector<std::string>> table_names(db::Connection& conn, std::string_view schema) {
  // The schema name comes from a fixed pair in this file.
  std::vector<std::string> out;
  auto stmt = TRY(conn.prepare("SELECT name FROM " + std::string(schema) +
                               ".sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name ASC"));
  while (TRY(stmt.step()))
    if (auto name = stmt.text(0)) out.push_back(std::move(*name));
  return out;
}

Result<std::vector<std::string>> column_names(db::Connection& conn, std::string_view schema, const std::string& table) {
  std::vector<std::string> out;
  auto stmt = TRY(db::prepare_bound(conn, "SELECT name FROM pragma_table_info(?1, ?2)", table, schema));
  while (TRY(stmt.step())) out.push_back(TRY(stmt.text(0)));
  return out;
}

std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::int64_t count_rows(db::Connection& conn, std::string_view table) {
  auto n = db::query_one<std::int64_t>(conn, "SELECT COUNT(*) FROM " + std::string(table));
  return n ? *n : 0;
}

// Opens a backup file for reading only and proves it is a whole database of ours: the header,
// a defensive open without trusted schema, integrity "ok" and a tenants table.
Result<db::Connection> open_checked(const fs::path& file) {
  auto cause = [](std::string c) { return fail(std::string(kCheckFailed) + c); };
  {
    std::ifstream in(file, std::ios::binary);
    char head[16] = {};
    if (!in.read(head, sizeof head) || std::memcmp(head, "SQLite format 3\0", 16) != 0)
      return cause("not an SQLite database file");
  }
  auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!conn) return cause(conn.error());
  sqlite3_db_config(conn->raw(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(conn->raw(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  auto ok = db::query_one<std::string>(*conn, "PRAGMA integrity_check");
  if (!ok) return cause(ok.error());
  if (*ok != "ok") return cause(*ok);
  auto tenants = db::has_row(*conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'tenants'");
  if (!tenants) return cause(tenants.error());
  if (!*tenants) return cause("no tenants table");
  return std::move(*conn);
}

// Every table both files have must carry the live column names (in any order): rows are copied
// by name, and a missing or extra column would lose or invent data.
Result<void> check_columns(db::Connection& live, const fs::path& file) {
  auto backup = TRY(open_checked(file));
  const auto ours = TRY(table_names(live, "main"));
  for (const std::string& table : TRY(table_names(backup, "main"))) {
    if (!std::binary_search(ours.begin(), ours.end(), table)) continue;
    auto a = TRY(column_names(live, "main", table));
    auto b = TRY(column_names(backup, "main", table));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) return fail("فشل نسخ " + table + " أثناء الاستعادة: الأعمدة غير متطابقة");
  }
  return {};
}

void log_after_commit(const std::string& what, const Result<void>& r) {
  if (!r) log::get(std::string(kBackupLogTarget))->warn("restore: {} failed after commit: {}", what, r.error());
}

}  // namespace

Result<RestorePreview> preview_backup_file(const std::string& remote_id, const fs::path& file) {
  auto conn = TRY(open_checked(file));
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return fail(std::string(kCheckFailed) + errno_text(errno));
  RestorePreview p;
  p.remote_id = remote_id;
  p.file_size = static_cast<std::int64_t>(st.st_size);
  const auto ms = static_cast<std::int64_t>(st.st_mtim.tv_nsec / 1'000'000);
  p.modified_at = utc_format("%Y-%m-%dT%H:%M:%S", st.st_mtim.tv_sec) + fmt::format(".{:03}Z", ms);
  p.staged_file_path = file.string();
  p.products_count = count_rows(conn, "products");
  p.customers_count = count_rows(conn, "customers");
  p.suppliers_count = count_rows(conn, "suppliers");
  p.sales_count = count_rows(conn, "sales");
  p.purchases_count = count_rows(conn, "supplier_invoices");
  return p;
}

namespace {

Result<void> write_safety_copy(db::Connection& conn, const SessionContext& who, const fs::path& target) {
  if (auto cp = conn.exec("PRAGMA wal_checkpoint(PASSIVE);"); !cp)
    return fail("فشل تحضير قاعدة البيانات للاستعادة: " + cp.error());
  // The lock is held, so nothing writes: the live connection itself may take the copy.
  fs::path part = target;
  part += ".part";
  auto copy = [&]() -> Result<void> {
    auto stmt = TRY(conn.prepare("VACUUM INTO ?1"));
    TRY(stmt.bind(1, part.string()));
    TRY(stmt.run());
    if (auto s = fsync_path(part, O_RDONLY); !s) {
      ::unlink(part.c_str());
      return s;
    }
    if (auto r = rename_no_replace(part, target); !r) {
      ::unlink(part.c_str());
      return r;
    }
    return {};
  };
  if (auto c = copy(); !c) return fail("فشل إنشاء نسخة احتياطية آمنة: " + c.error());
  // Listed like any local backup, so the way back shows in the history.
  const std::string now = now_iso_timestamp();
  auto row = db::execute(conn,
                         "INSERT INTO backup_log (id, tenant_id, backup_type, file_path, file_size, status, "
                         "sync_status, started_at, completed_at, created_by) VALUES (?1, ?2, 'local', ?3, ?4, "
                         "'completed', 'pending', ?5, ?5, ?6)",
                         new_uuid_v4(), who.tenant_id, target.string(), file_size_or_zero(target), now, who.user_id);
  if (!row) log::get(std::string(kBackupLogTarget))->warn("restore: safety copy row failed: {}", row.error());
  return {};
}

Result<void> apply_restore(db::Connection& conn, const fs::path& file) {
  {
    auto stmt = TRY(conn.prepare("ATTACH DATABASE ?1 AS restore_db"));
    TRY(stmt.bind(1, file.string()));
    if (auto r = stmt.run(); !r) return fail("فشل إرفاق قاعدة بيانات الاستعادة: " + r.error());
  }
  bool in_tx = false;
  auto clean_up = [&] {
    if (in_tx || conn.in_transaction()) (void)conn.exec("ROLLBACK");
    (void)conn.exec("DETACH DATABASE restore_db");
    (void)conn.exec("PRAGMA foreign_keys=ON");
  };
  auto live = table_names(conn, "main");
  auto backup = live ? table_names(conn, "restore_db") : live;
  if (!live || !backup) {
    clean_up();
    return fail(!live ? live.error() : backup.error());
  }
  std::vector<std::string> tables;
  for (const auto& t : *backup)
    if (t != "backup_log" && std::binary_search(live->begin(), live->end(), t)) tables.push_back(t);
  if (auto b = conn.exec("PRAGMA foreign_keys=OFF; BEGIN IMMEDIATE;"); !b) {
    clean_up();
    return fail("فشل بدء معاملة الاستعادة: " + b.error());
  }
  in_tx = true;
  for (const auto& t : tables) {
    // "WHERE true": a bare DELETE empties the table in one step that the update hook never hears
    // of, and the product search index would keep listing products the backup does not have.
    if (auto d = conn.exec("DELETE FROM main." + sql_name(t) + " WHERE true"); !d) {
      clean_up();
      return fail("فشل مسح " + t + " أثناء الاستعادة: " + d.error());
    }
  }
  for (const auto& t : tables) {
    auto cols = column_names(conn, "main", t);
    if (!cols) {
      clean_up();
      return fail("فشل نسخ " + t + " أثناء الاستعادة: " + cols.error());
    }
    std::string list;
    for (const auto& c : *cols) list += (list.empty() ? "" : ", ") + sql_name(c);
    if (auto i = conn.exec("INSERT INTO main." + sql_name(t) + " (" + list + ") SELECT " + list + " FROM restore_db." +
                           sql_name(t));
        !i) {
      clean_up();
      return fail("فشل نسخ " + t + " أثناء الاستعادة: " + i.error());
    }
  }
  if (auto c = conn.exec("COMMIT"); !c) {
    clean_up();
    return fail("فشل إنهاء الاستعادة: " + c.error());
  }
  // Committed: the data is replaced. What follows only tidies up, and its failures are logged.
  log_after_commit("detach", conn.exec("DETACH DATABASE restore_db"));
  log_after_commit("foreign keys", conn.exec("PRAGMA foreign_keys=ON"));
  log_after_commit("checkpoint", conn.exec("PRAGMA wal_checkpoint(PASSIVE)"));
  return {};
}

}  // namespace

Result<void> confirm_restore(db::Connection& conn, const SessionContext& who, const fs::path& file,
                             const fs::path& safety) {
  TRY(check_columns(conn, file));
  TRY(write_safety_copy(conn, who, safety));
  return apply_restore(conn, file);
}

Result<BackupLogEntry> create_local_backup(const Database& db, const fs::path& data_dir, const SessionContext& who) {
  return make_local_backup(db, data_dir, who);
}

void register_backup_commands(Registry& r) {
  r.add("create_backup", create_backup, db(), app_handle(), arg<std::string>("tenantId"), arg<std::string>("userId"),
        auth_session());
  r.add("get_backup_history", get_backup_history, db(), arg<std::string>("tenantId"), opt<std::int64_t>("limit"));
  r.add("restore_from_local", restore_from_local, db(), app_handle(), arg<std::string>("tenantId"),
        arg<std::string>("backupId"), arg<bool>("confirm"), auth_session());
}

}  // namespace vz::cmd
