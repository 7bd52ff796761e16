#pragma once
#include "core/result.h"
#include "db/sqlite.h"

namespace vz::db {
// Creates and upgrades the whole schema by idempotent steps; runs at every start.
Result<void> run_migrations(Connection& conn);
}  // namespace vz::db
