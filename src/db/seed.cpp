#include "db/seed.h"

namespace vz::db {
// Placeholder until the schema lands.
Result<void> seed_database(Connection&, const DbSettings&) { return {}; }
}  // namespace vz::db
