// Backups: the pieces the backup commands share between their files and with the automatic backup
// thread. A local backup is a plain SQLite copy in <data>/backups; only what leaves the machine is
// sealed (crypto/sealed.h).
#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/database.h"
#include "db/sqlite.h"
#include "frame/record.h"
#include "kit/guard.h"

namespace vz::cmd {

inline constexpr std::string_view kBackupLogTarget = "backups";
inline constexpr std::string_view kInvalidFileId = "معرف غير صالح";
inline constexpr std::string_view kCloudNotConfigured = "النسخ الاحتياطي السحابي غير مكون";

struct BackupLogEntry {
  std::string id;
  std::string backup_type;
  std::optional<std::string> file_path;
  std::optional<std::int64_t> file_size;
  std::string status;
  std::optional<std::string> sync_status;
  std::optional<std::string> remote_id;
  std::optional<std::string> error_message;
  std::string started_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> created_by;
};
VZ_RECORD(BackupLogEntry, id, backup_type, file_path, file_size, status, sync_status, remote_id, error_message,
          started_at, completed_at, created_by)

// The columns of BackupLogEntry, in field order.
inline constexpr std::string_view kBackupLogColumns =
    "id, backup_type, file_path, file_size, status, sync_status, remote_id, error_message, started_at, "
    "completed_at, created_by";

// The owner's sync server as the sync store holds it (start-up's launch values and stored settings,
// then every committed save): endpoint and token untrimmed, both non-empty; nullopt otherwise. The
// one place backups read that pair.
struct OwnerSyncTarget {
  std::string endpoint;
  std::string token;
};
std::optional<OwnerSyncTarget> owner_sync_target();

// Refuses ids that cannot stand inside a file name: empty, ".", "..", or holding "/", "\", NUL or a
// control character ("معرف غير صالح").
Result<void> check_file_id(std::string_view id);

// <data>/backups, created when missing, private to the owner (0700). Errors carry the fixed texts
// of the backup log.
Result<std::filesystem::path> backups_dir(const std::filesystem::path& data_dir);
// <data>/restore-staging, where a restore stages its copies: created when missing, 0700.
Result<std::filesystem::path> staging_dir(const std::filesystem::path& data_dir);
// At start: the backups and staging folders 0700 and every file in them 0600, whatever an older
// version left. Best effort; nothing is created.
void keep_backups_private(const std::filesystem::path& data_dir);

// A backup file as written: its size and the SHA-256 (hex) of its bytes read back from disk.
struct CopiedFile {
  std::int64_t size = 0;
  std::string sha256;
};

// A consistent copy of the live database at `target`, taken on a second connection that only reads,
// so that writers keep committing meanwhile (WAL gives the copy one snapshot). It is written as
// "<target>.part" (created 0600 before the copy), synced, then renamed without replacing: an
// existing `target` fails the copy and stays untouched, and no half file ever carries the final
// name. Needs no lock; one copy runs at a time in the process, a second waits for the first.
// Error: the cause.
Result<CopiedFile> snapshot_copy(const std::string& live_path, const std::filesystem::path& target);
// A copy of `source`'s main database at `target`, written as snapshot_copy writes it but on the
// caller's connection (the live one, under the held lock, for the safety copy before a restore).
Result<CopiedFile> vacuum_into_new(db::Connection& source, const std::filesystem::path& target);
// The live database's file, as the connection opened it.
std::string live_database_path(db::Connection& conn);

// The second `t` in UTC, formatted by strftime's `pattern`.
std::string utc_text(const char* pattern, std::time_t t);
// "%Y-%m-%d_%H%M%S" of now, UTC: the stamp of backup file names.
std::string backup_file_stamp();
// folder / (stem + ".db"), or, when that name is taken (by a file, a ".part" or a log row),
// stem + "_02" ... "_99" + ".db": two backups in one second both get a file, and the names still
// sort by time. Taken under the Database lock, with the log row inserted in the same hold, so two
// backups of this process never pick one name.
Result<std::filesystem::path> unique_backup_path(db::Connection& conn, const std::filesystem::path& folder,
                                                 const std::string& stem);

// Collection URL without trailing "/", plus "/" + sanitised id when one is given.
std::string backup_url(std::string_view collection, std::optional<std::string_view> id = std::nullopt);
// Unicode scalars A-Z a-z 0-9 "-" stay; every other one becomes one "_".
std::string sanitize_backup_id(std::string_view id);

// One local backup for the session's tenant and user: the 'started' row, the copy without the
// lock, then 'completed' (or 'failed' with the bare cause). The caller holds no lock.
Result<BackupLogEntry> create_local_backup(const Database& db, const std::filesystem::path& data_dir,
                                           const SessionContext& who);

struct RestorePreview {
  std::string remote_id;
  std::int64_t file_size = 0;
  std::optional<std::string> modified_at;
  std::optional<std::string> staged_file_path;
  std::int64_t products_count = 0;
  std::int64_t customers_count = 0;
  std::int64_t suppliers_count = 0;
  std::int64_t sales_count = 0;
  std::int64_t purchases_count = 0;
};
VZ_RECORD(RestorePreview, remote_id, file_size, modified_at, staged_file_path, products_count, customers_count,
          suppliers_count, sales_count, purchases_count)

// The real path of `given` when it names a regular file directly in `folder` (and is called
// exact_name when one is given); else "مسار ملف الاستعادة غير صالح".
Result<std::filesystem::path> resolve_inside(const std::string& given, const std::filesystem::path& folder,
                                             std::optional<std::string> exact_name);
// Checks the file on its own read-only connection (the recorded SHA-256 when one is given, header,
// integrity, a tenants table; failure "فشل فحص النسخة الاحتياطية المؤقتة: " + cause) and counts
// five whole tables (0 when one fails).
Result<RestorePreview> preview_backup_file(const std::string& remote_id, const std::filesystem::path& file,
                                           const std::optional<std::string>& sha256 = std::nullopt);

// What a confirmed restore replaces the live database with.
struct RestoreSource {
  std::filesystem::path file;
  std::optional<std::string> sha256;  // recorded when the backup was made; none for older backups
  bool staged = false;                // the file already lies in restore-staging and is removed after
};
// Under the held lock. A private copy of the backup is staged (or the staged file itself is used),
// proved (the recorded sum, then integrity), brought to the current schema by the upgrade every
// database gets at start, and its columns compared with the live ones; then the safety copy at
// `safety` with its own 'completed' log row, and the live file's pages are replaced as a whole in
// one transaction, keeping only the live backup log. Nothing changes before that transaction
// commits, and the staged copy is removed whatever the outcome.
Result<void> confirm_restore(db::Connection& conn, const SessionContext& who, const std::filesystem::path& data_dir,
                             const RestoreSource& source, const std::filesystem::path& safety);

// Removes a staged copy and any engine files beside it; nothing when `file` is empty.
void remove_staged_backup(const std::filesystem::path& file);

// The automatic backup: the interval in hours from QEV_BACKUP_INTERVAL_HOURS (an optional "+" and
// digits only, else 24), clamped to 1..8760.
std::int64_t backup_interval_hours(const std::optional<std::string>& text);
// One cycle of the automatic backup thread (without its sleep). A poisoned lock and a missing
// target do nothing, silently; any other failure is one warning in the log. The lock is never
// held across the copy or the upload.
void run_auto_backup_cycle(const Database& db, const std::filesystem::path& data_dir);

// When the automatic backup is due: one interval after the newest completed automatic backup in
// the log (rows stamped after `now`, from a clock set back, are not counted), or kFirstAutoBackupDelay
// after the program started when there is none.
inline constexpr std::chrono::seconds kFirstAutoBackupDelay{300};
// The thread looks at least this often, so a program that runs a few hours a day still backs up.
inline constexpr std::chrono::seconds kAutoBackupLook{3600};
struct AutoBackupSchedule {
  std::chrono::system_clock::time_point started;
  std::int64_t interval_hours = 24;
};
// One look of the thread at `now`: runs a cycle when one is due, then answers how long to wait
// before the next look (at most kAutoBackupLook, at least a second).
std::chrono::seconds auto_backup_look(const Database& db, const std::filesystem::path& data_dir,
                                      const AutoBackupSchedule& schedule, std::chrono::system_clock::time_point now);

}  // namespace vz::cmd
