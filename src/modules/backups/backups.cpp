// Local backups, their log and the restore from a local backup. The copy runs on its own read-only
// connection, so the shared lock covers only the log rows and selling goes on during a backup.
// Every backup file is the owner's alone (0600 in a 0700 folder) and its SHA-256 is logged with it,
// so that a restore can prove the file is the one that was written.
#include "modules/backups/backups.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "core/thread_priority.h"
#include "core/time.h"
#include "crypto/file_digest.h"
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

std::string errno_text(int err) { return std::strerror(err); }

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

fs::path part_of(const fs::path& target) {
  fs::path part = target;
  part += ".part";
  return part;
}

// A folder of the data folder that only the owner may enter, made so from the start and tightened
// when an older version left it open.
Result<fs::path> private_dir(const fs::path& data_dir, std::string_view name, std::string_view fail_prefix) {
  if (data_dir.empty()) return fail("فشل الحصول على مجلد بيانات التطبيق: no data folder");
  const fs::path folder = data_dir / name;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(std::string(fail_prefix) + ec.message());
  }
  if (::chmod(folder.c_str(), 0700) != 0) return fail(std::string(fail_prefix) + errno_text(errno));
  return folder;
}

Result<void> mark_failed(db::Connection& conn, const std::string& id, const std::string& cause) {
  TRY(db::execute(conn,
                  "UPDATE backup_log SET status = 'failed', error_message = ?2, completed_at = "
                  "strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1",
                  id, cause));
  return {};
}

// ---- the local backup ---------------------------------------------------------------------------

// One local backup: the name and the 'started' row under the lock, the copy without it, then the row
// completed with the file's sum (or failed with the bare cause) under the lock again. The log is
// checkpointed in the background (db/checkpoints.h), never here: under the lock a checkpoint of a
// long log would hold up every sale.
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
  fs::path path;
  std::string live;
  {
    auto guard = TRY(db.lock());
    db::Connection& conn = *guard;
    auto chosen = unique_backup_path(conn, folder, who.tenant_id + "_backup_" + backup_file_stamp());
    if (!chosen) return fail("فشل النسخ الاحتياطي: " + chosen.error());
    path = std::move(*chosen);
    e.file_path = path.string();
    TRY(db::execute(conn,
                    "INSERT INTO backup_log (id, tenant_id, backup_type, file_path, status, sync_status, started_at, "
                    "created_by) VALUES (?1, ?2, 'local', ?3, 'started', 'pending', ?4, ?5)",
                    e.id, who.tenant_id, *e.file_path, e.started_at, who.user_id));
    live = live_database_path(conn);
  }
  auto copied = snapshot_copy(live, path);
  auto guard = TRY(db.lock());
  db::Connection& conn = *guard;
  if (!copied) {
    (void)mark_failed(conn, e.id, copied.error());
    return fail("فشل النسخ الاحتياطي: " + copied.error());
  }
  e.file_size = copied->size;
  TRY(db::execute(conn,
                  "UPDATE backup_log SET status = 'completed', file_size = ?2, sha256 = ?3, completed_at = "
                  "strftime('%Y-%m-%dT%H:%M:%fZ','now') WHERE id = ?1",
                  e.id, copied->size, copied->sha256));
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

struct LoggedBackup {
  std::optional<std::string> file_path;
  std::optional<std::string> sha256;
};
VZ_RECORD(LoggedBackup, file_path, sha256)

Result<RestorePreview> restore_from_local(Database db, AppHandle app, std::string tenant_id, std::string backup_id,
                                          bool confirm, AuthSessionState auth) {
  SessionContext who;
  LoggedBackup logged;
  {
    auto guard = TRY(db.lock());
    who = TRY(require_writer(*guard, auth, tenant_id, "", "", {"settings"}));
    auto row = query_one<LoggedBackup>(
        *guard, "SELECT file_path, sha256 FROM backup_log WHERE id = ?1 AND tenant_id = ?2 AND status = 'completed'",
        backup_id, who.tenant_id);
    if (!row || !row->file_path) return fail(std::string(kBackupNotFound));
    logged = std::move(*row);
  }
  const std::string& stored = *logged.file_path;
  std::error_code ec;
  if (!fs::exists(stored, ec)) return fail("لم يتم العثور على ملف النسخ الاحتياطي: " + stored);
  const fs::path folder = TRY(backups_dir(app.data_dir));
  const fs::path file = TRY(resolve_inside(stored, folder, std::nullopt));
  RestorePreview preview = TRY(preview_backup_file(backup_id, file, logged.sha256));
  if (!confirm) return preview;
  auto guard = TRY(db.lock());
  const fs::path safety =
      TRY(unique_backup_path(*guard, folder, "safety_before_restore_" + utc_text("%Y%m%d_%H%M%S", std::time(nullptr))));
  TRY(confirm_restore(*guard, who, app.data_dir, {.file = file, .sha256 = logged.sha256}, safety));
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
  return private_dir(data_dir, "backups", "فشل إنشاء مجلد النسخ الاحتياطي: ");
}

Result<fs::path> staging_dir(const fs::path& data_dir) {
  return private_dir(data_dir, "restore-staging", "فشل إنشاء مجلد استعادة النسخ الاحتياطي: ");
}

void keep_backups_private(const fs::path& data_dir) {
  if (data_dir.empty()) return;
  for (const char* name : {"backups", "restore-staging"}) {
    const fs::path folder = data_dir / name;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    (void)::chmod(folder.c_str(), 0700);
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.is_regular_file(ec)) (void)::chmod(entry.path().c_str(), 0600);
  }
}

std::string live_database_path(db::Connection& conn) {
  const char* name = sqlite3_db_filename(conn.raw(), "main");
  return name ? name : "";
}

// Sends what VACUUM INTO has written so far to the disk every few megabytes and waits for the step
// before, so a copy of the whole file never leaves a gigabyte of dirty pages behind for its final
// sync: the writer's commits, which sync their log, would queue behind all of it.
class SteadyWriteback {
 public:
  SteadyWriteback(db::Connection& conn, const fs::path& file)
      : conn_(conn), fd_(::open(file.c_str(), O_WRONLY | O_CLOEXEC)) {
    if (fd_ >= 0) sqlite3_progress_handler(conn_.raw(), 10000, on_progress, this);
  }
  ~SteadyWriteback() {
    if (fd_ < 0) return;
    sqlite3_progress_handler(conn_.raw(), 0, nullptr, nullptr);
    ::close(fd_);
  }
  SteadyWriteback(const SteadyWriteback&) = delete;
  SteadyWriteback& operator=(const SteadyWriteback&) = delete;

 private:
  static constexpr off_t kStep = off_t{8} << 20;
  static int on_progress(void* arg) {
    static_cast<SteadyWriteback*>(arg)->step();
    return 0;
  }
  void step() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size - started_ < kStep) return;
    // What the last step started is written by now; what came since starts on its way.
    if (started_ > 0)
      (void)::sync_file_range(fd_, 0, started_,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    (void)::sync_file_range(fd_, started_, st.st_size - started_, SYNC_FILE_RANGE_WRITE);
    started_ = st.st_size;
  }
  db::Connection& conn_;
  int fd_;
  off_t started_ = 0;
};

Result<CopiedFile> vacuum_into_new(db::Connection& source, const fs::path& target) {
  const fs::path part = part_of(target);
  {
    // VACUUM INTO fills an empty file it finds, so the file is the owner's before a byte is in it.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno_text(errno));
    ::close(fd);
  }
  auto cleanup = [&](std::string cause) -> Result<CopiedFile> {
    ::unlink(part.c_str());
    return fail(std::move(cause));
  };
  {
    const SteadyWriteback steady(source, part);
    auto stmt = source.prepare("VACUUM INTO ?1");
    if (!stmt) return cleanup(stmt.error());
    if (auto b = stmt->bind(1, part.string()); !b) return cleanup(b.error());
    if (auto r = stmt->run(); !r) return cleanup(r.error());
  }
  if (auto s = fsync_path(part, O_RDONLY); !s) return cleanup(s.error());
  auto sum = crypto::file_sha256_hex(part);
  if (!sum) return cleanup(sum.error());
  if (auto r = rename_no_replace(part, target); !r) return cleanup(r.error());
  (void)fsync_path(target.parent_path(), O_RDONLY | O_DIRECTORY);
  return CopiedFile{file_size_or_zero(target), std::move(*sum)};
}

Result<CopiedFile> snapshot_copy(const std::string& live_path, const fs::path& target) {
  // A backup, the automatic one and a cloud upload's copy may be asked for at one moment: three
  // copies of the same file at once took three times the disk from the tills' commits.
  static std::mutex one_copy;
  const std::lock_guard one{one_copy};
  // Nobody waits on the copy, while a sale waits on its commit's sync.
  const IdleDiskPriority idle;
  // Opened for writing though it only reads: on a read-only connection the engine's VACUUM INTO
  // wrote each page of the copy some fourteen times over (45 s instead of 5 for a 1.7 GB file).
  auto reader = TRY(db::Connection::open(live_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  sqlite3_busy_timeout(reader.raw(), 5000);
  return vacuum_into_new(reader, target);
}

std::string utc_text(const char* pattern, std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, pattern, &tm);
  return buf;
}

std::string backup_file_stamp() { return utc_text("%Y-%m-%d_%H%M%S", std::time(nullptr)); }

Result<fs::path> unique_backup_path(db::Connection& conn, const fs::path& folder, const std::string& stem) {
  for (int n = 1; n <= 99; ++n) {
    const fs::path path = folder / (n == 1 ? stem + ".db" : fmt::format("{}_{:02}.db", stem, n));
    std::error_code ec;
    if (fs::exists(path, ec) || fs::exists(part_of(path), ec)) continue;
    if (TRY(db::has_row(conn, "SELECT 1 FROM backup_log WHERE file_path = ?1", path.string()))) continue;
    return path;
  }
  return fail(errno_text(EEXIST));
}

Result<fs::path> resolve_inside(const std::string& given, const fs::path& folder,
                                std::optional<std::string> exact_name) {
  std::error_code ec;
  const fs::path real = fs::canonical(given, ec);
  if (ec) return fail("مسار ملف الاستعادة غير صالح");
  const fs::path home = fs::canonical(folder, ec);
  if (ec || real.parent_path() != home || !fs::is_regular_file(real, ec)) return fail("مسار ملف الاستعادة غير صالح");
  if (exact_name && real.filename() != *exact_name) return fail("مسار ملف الاستعادة غير صالح");
  return real;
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
