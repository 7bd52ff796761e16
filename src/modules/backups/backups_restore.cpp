// The restore machinery both restores share: the preview of a backup file, and the confirmed
// restore. A confirmed restore never merges: it stages a private copy of the backup, proves it
// (the sum recorded when it was made, then the engine's integrity check), brings it to the current
// schema by the same upgrade every database gets at start, and then replaces the live file's pages
// with the copy's in one transaction. So a backup from an older release comes back with every
// current table (empty where it had none), and no live row survives that the backup lacks. Only
// the backup log stays the live one: it lists the files on disk, which the restore does not touch.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "core/log.h"
#include "core/random.h"
#include "core/time.h"
#include "crypto/file_digest.h"
#include "db/checkpoints.h"
#include "db/migrations.h"
#include "db/query.h"
#include "modules/backups/backups.h"
#include "modules/catalogue/product_search.h"

namespace vz::cmd {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCheckFailed = "فشل فحص النسخة الاحتياطية المؤقتة: ";
constexpr std::string_view kSumMismatch = "the file's SHA-256 differs from the one recorded when it was made";

std::string errno_text(int err) { return std::strerror(err); }

Result<std::vector<std::string>> table_names(db::Connection& conn) {
  std::vector<std::string> out;
  auto stmt = TRY(conn.prepare(
      "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name ASC"));
  while (TRY(stmt.step()))
    if (auto name = stmt.text(0)) out.push_back(std::move(*name));
  return out;
}

Result<std::vector<std::string>> column_names(db::Connection& conn, const std::string& table) {
  std::vector<std::string> out;
  auto stmt = TRY(db::prepare_bound(conn, "SELECT name FROM pragma_table_info(?1, 'main')", table));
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

Result<void> check_sum(const fs::path& file, const std::optional<std::string>& sha256) {
  if (!sha256) return {};  // a backup made before sums were recorded: the integrity check alone
  auto sum = crypto::file_sha256_hex(file);
  if (!sum) return fail(std::string(kCheckFailed) + sum.error());
  if (*sum != *sha256) return fail(std::string(kCheckFailed) + std::string(kSumMismatch));
  return {};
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

// After the upgrade every table both files have must carry the live column names (in any order):
// a column the live schema does not know would be data that this version cannot read.
Result<void> check_columns(db::Connection& live, db::Connection& staged) {
  const auto ours = TRY(table_names(live));
  for (const std::string& table : TRY(table_names(staged))) {
    if (!std::binary_search(ours.begin(), ours.end(), table)) continue;
    auto a = TRY(column_names(live, table));
    auto b = TRY(column_names(staged, table));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) return fail("فشل نسخ " + table + " أثناء الاستعادة: الأعمدة غير متطابقة");
  }
  return {};
}

// A new file at `to` with the bytes of `from`, the owner's alone from its creation.
Result<void> copy_private(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(errno_text(errno));
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return fail(errno_text(err));
  }
  std::vector<char> buf(std::size_t{1} << 20);
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    for (ssize_t done = 0; done < n && err == 0;) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) err = errno;
      done += w > 0 ? w : 0;
    }
    if (err != 0) break;
  }
  ::close(in);
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) return fail(errno_text(err));
  return {};
}

// The staged copy and the engine's files beside it, removed when the restore ends, whichever way.
class StagedCopy {
 public:
  explicit StagedCopy(fs::path path) : path_(std::move(path)) {}
  ~StagedCopy() { remove_staged_backup(path_); }
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Result<std::int64_t> page_size(db::Connection& conn) { return db::query_one<std::int64_t>(conn, "PRAGMA page_size"); }

// The staged copy opened for writing and brought to the current schema. Its page size becomes the
// live one's, which a page-for-page copy into a WAL database needs.
Result<db::Connection> upgraded_copy(const fs::path& file, std::int64_t live_page_size) {
  auto cause = [](std::string c) { return fail(std::string(kCheckFailed) + c); };
  auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return cause(conn.error());
  if (auto r = conn->exec("PRAGMA foreign_keys=OFF; PRAGMA journal_mode=DELETE;"); !r) return cause(r.error());
  if (auto m = db::run_migrations(*conn); !m) return cause(m.error());
  auto size = page_size(*conn);
  if (!size) return cause(size.error());
  if (*size != live_page_size) {
    if (auto r = conn->exec("PRAGMA page_size=" + std::to_string(live_page_size) + "; VACUUM;"); !r)
      return cause(r.error());
  }
  return std::move(*conn);
}

// The live backup log replaces the staged copy's own, column by column of the live table.
Result<void> keep_live_log(db::Connection& live, db::Connection& staged) {
  auto copy = [&]() -> Result<void> {
    std::string list;
    for (const auto& c : TRY(column_names(live, "backup_log"))) list += (list.empty() ? "" : ", ") + sql_name(c);
    auto attach = TRY(staged.prepare("ATTACH DATABASE ?1 AS live_db"));
    TRY(attach.bind(1, live_database_path(live)));
    TRY(attach.run());
    auto moved = [&]() -> Result<void> {
      TRY(staged.exec("DELETE FROM main.backup_log"));
      return staged.exec("INSERT INTO main.backup_log (" + list + ") SELECT " + list + " FROM live_db.backup_log");
    }();
    (void)staged.exec("DETACH DATABASE live_db");
    return moved;
  };
  if (auto r = copy(); !r) return fail("فشل نسخ backup_log أثناء الاستعادة: " + r.error());
  return {};
}

void log_after_commit(const std::string& what, const Result<void>& r) {
  if (!r) log::get(std::string(kBackupLogTarget))->warn("restore: {} failed after commit: {}", what, r.error());
}

// Every page of the live file replaced by the staged copy's, in one write transaction of the live
// connection: a crash before its commit leaves the old database, after it the restored one.
Result<void> replace_live(db::Connection& live, db::Connection& staged) {
  sqlite3_backup* copy = sqlite3_backup_init(live.raw(), "main", staged.raw(), "main");
  if (!copy) return fail("فشل إنهاء الاستعادة: " + std::string(sqlite3_errmsg(live.raw())));
  const int stepped = sqlite3_backup_step(copy, -1);
  const int finished = sqlite3_backup_finish(copy);
  if (stepped != SQLITE_DONE)
    return fail("فشل إنهاء الاستعادة: " + db::db_error_text(live.raw(), stepped == SQLITE_OK ? finished : stepped));
  if (finished != SQLITE_OK) return fail("فشل إنهاء الاستعادة: " + db::db_error_text(live.raw(), finished));
  // The pages changed under the connection without a row change its update hook heard of.
  forget_product_index(live);
  log_after_commit("checkpoint", db::checkpoint(live, "PASSIVE"));
  return {};
}

Result<void> write_safety_copy(db::Connection& conn, const SessionContext& who, const fs::path& target) {
  if (auto cp = db::checkpoint(conn, "PASSIVE"); !cp) return fail("فشل تحضير قاعدة البيانات للاستعادة: " + cp.error());
  // The lock is held, so nothing writes: the live connection itself may take the copy.
  auto copied = vacuum_into_new(conn, target);
  if (!copied) return fail("فشل إنشاء نسخة احتياطية آمنة: " + copied.error());
  // Listed like any local backup, so the way back shows in the history and restores.
  const std::string now = now_iso_timestamp();
  auto row = db::execute(conn,
                         "INSERT INTO backup_log (id, tenant_id, backup_type, file_path, file_size, status, "
                         "sync_status, started_at, completed_at, created_by, sha256) VALUES (?1, ?2, 'local', ?3, ?4, "
                         "'completed', 'pending', ?5, ?5, ?6, ?7)",
                         new_uuid_v4(), who.tenant_id, target.string(), copied->size, now, who.user_id, copied->sha256);
  if (!row) log::get(std::string(kBackupLogTarget))->warn("restore: safety copy row failed: {}", row.error());
  return {};
}

}  // namespace

void remove_staged_backup(const fs::path& file) {
  if (file.empty()) return;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path p = file;
    p += suffix;
    ::unlink(p.c_str());
  }
}

Result<RestorePreview> preview_backup_file(const std::string& remote_id, const fs::path& file,
                                           const std::optional<std::string>& sha256) {
  TRY(check_sum(file, sha256));
  auto conn = TRY(open_checked(file));
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return fail(std::string(kCheckFailed) + errno_text(errno));
  RestorePreview p;
  p.remote_id = remote_id;
  p.file_size = static_cast<std::int64_t>(st.st_size);
  const auto ms = static_cast<std::int64_t>(st.st_mtim.tv_nsec / 1'000'000);
  p.modified_at = utc_text("%Y-%m-%dT%H:%M:%S", st.st_mtim.tv_sec) + fmt::format(".{:03}Z", ms);
  p.staged_file_path = file.string();
  p.products_count = count_rows(conn, "products");
  p.customers_count = count_rows(conn, "customers");
  p.suppliers_count = count_rows(conn, "suppliers");
  p.sales_count = count_rows(conn, "sales");
  p.purchases_count = count_rows(conn, "supplier_invoices");
  return p;
}

Result<void> confirm_restore(db::Connection& conn, const SessionContext& who, const fs::path& data_dir,
                             const RestoreSource& source, const fs::path& safety) {
  const fs::path folder = TRY(staging_dir(data_dir));
  const StagedCopy staged(source.staged ? source.file : folder / ("restore_" + new_uuid_v4() + ".db"));
  if (!source.staged) {
    if (auto c = copy_private(source.file, staged.path()); !c) return fail(std::string(kCheckFailed) + c.error());
  }
  TRY(check_sum(staged.path(), source.sha256));
  (void)TRY(open_checked(staged.path()));
  const std::int64_t live_page = TRY(page_size(conn));
  auto copy = TRY(upgraded_copy(staged.path(), live_page));
  TRY(check_columns(conn, copy));
  TRY(write_safety_copy(conn, who, safety));
  TRY(keep_live_log(conn, copy));
  return replace_live(conn, copy);
}

}  // namespace vz::cmd
