#include "db/migrations.h"

namespace vz::db {
// Placeholder until the schema lands.
Result<void> run_migrations(Connection&) { return {}; }
}  // namespace vz::db
