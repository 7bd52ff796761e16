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

// Opens (creating when missing) the database file, sets WAL, foreign keys and the busy time-out,
// records its product changes for the other connections (db/row_changes.h), moves its log's
// checkpoints to a thread of their own (db/checkpoints.h), brings the schema up to date and seeds a
// new database. Errors:
//   "فشل فتح قاعدة البيانات: " + engine text, "فشل تعيين إعدادات قاعدة البيانات: " + engine text,
//   kPoisonedLock, or the migration or seed text unchanged.
Result<Database> open_database(const std::filesystem::path& path, const DbSettings& settings);

}  // namespace vz::db
