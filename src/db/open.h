#pragma once
#include <filesystem>
#include <string>

#include "core/result.h"
#include "db/database.h"

namespace vz::db {

// What the database layer takes from the process settings (it never reads the environment itself).
struct DbSettings {
  std::string initial_admin_password;  // QEV_INITIAL_ADMIN_PASSWORD; empty: generate one at first seed
  std::filesystem::path data_dir;      // where the generated initial password file is written
};

// The writer's page cache, in KiB. The writer is the file's one writer, so what it has read stays
// valid from one transaction to the next; with SQLite's 2 MB it read most pages of a sale again
// from the system, and beside a backup (a long read that keeps every commit in the log) each of
// those reads searched the whole log first.
inline constexpr int kWriterCacheKiB = 64 * 1024;

// Opens (creating when missing) the database file, sets WAL, foreign keys, the wait for a busy file and
// the writer's cache, records its product changes for the other connections (db/row_changes.h), moves
// its log's checkpoints to a thread of their own (db/checkpoints.h), brings the schema up to date
// and seeds a new database. Errors:
//   "فشل فتح قاعدة البيانات: " + engine text, "فشل تعيين إعدادات قاعدة البيانات: " + engine text,
//   kPoisonedLock, or the migration or seed text unchanged.
Result<Database> open_database(const std::filesystem::path& path, const DbSettings& settings);

}  // namespace vz::db
