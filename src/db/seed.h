#pragma once
#include "core/result.h"
#include "db/open.h"
#include "db/sqlite.h"

namespace vz::db {
// Writes the first-run data when no tenant exists yet; otherwise does nothing.
Result<void> seed_database(Connection& conn, const DbSettings& settings);
}  // namespace vz::db
