#pragma once
#include "core/result.h"
#include "db/open.h"
#include "db/sqlite.h"

namespace vz::db {
// Writes the first-run data when no tenant exists yet; otherwise does nothing.
Result<void> seed_database(Connection& conn, const DbSettings& settings);
// Deletes the generated first password's file ("initial-admin-password.txt") from the data folder,
// once that password is no longer the administrator's; missing file or empty folder: nothing.
void remove_initial_password_file(const std::filesystem::path& data_dir);
}  // namespace vz::db
