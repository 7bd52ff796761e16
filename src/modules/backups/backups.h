// Backups: the pieces the backup commands share between their files and with the automatic backup
// thread. A local backup is a plain SQLite copy in <data>/backups; only what leaves the machine is
// sealed (crypto/sealed.h).
#pragma once
#include <cstdint>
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

// <data>/backups, created when missing. Errors carry the fixed texts of the backup log.
Result<std::filesystem::path> backups_dir(const std::filesystem::path& data_dir);

// A consistent copy of the live database at `target`, taken on a second, read-only connection so
// that writers keep committing meanwhile (WAL gives the copy one snapshot). It is written as
// "<target>.part", synced, then renamed without replacing: an existing `target` fails the copy and
// stays untouched, and no half file ever carries the final name. Needs no lock. Error: the cause.
Result<std::int64_t> snapshot_copy(const std::string& live_path, const std::filesystem::path& target);
// The live database's file, as the connection opened it.
std::string live_database_path(db::Connection& conn);

// "%Y-%m-%d_%H%M%S" of now, UTC: the stamp of backup file names.
std::string backup_file_stamp();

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
// Checks the file on its own read-only connection (header, integrity, a tenants table; failure
// "فشل فحص النسخة الاحتياطية المؤقتة: " + cause) and counts five whole tables (0 when one fails).
Result<RestorePreview> preview_backup_file(const std::string& remote_id, const std::filesystem::path& file);
// Under the held lock: the column check of every common table, the safety copy at `safety` with
// its own 'completed' log row, then the replace of every common table but backup_log in one
// transaction. Nothing changes before the COMMIT succeeds.
Result<void> confirm_restore(db::Connection& conn, const SessionContext& who, const std::filesystem::path& file,
                             const std::filesystem::path& safety);

// The automatic backup: the interval in hours from QEV_BACKUP_INTERVAL_HOURS (an optional "+" and
// digits only, else 24), clamped to 1..8760.
std::int64_t backup_interval_hours(const std::optional<std::string>& text);
// One cycle of the automatic backup thread (without its sleep). A poisoned lock and a missing
// target do nothing, silently; any other failure is one warning in the log. The lock is never
// held across the copy or the upload.
void run_auto_backup_cycle(const Database& db, const std::filesystem::path& data_dir);

}  // namespace vz::cmd
