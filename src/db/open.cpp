#include "db/open.h"

#include <sqlite3.h>

#include "db/migrations.h"
#include "db/seed.h"

namespace vz::db {

Result<Database> open_database(const std::filesystem::path& path, const DbSettings& settings) {
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  static_assert(kFlags == 0x8046);
  auto conn = Connection::open(path.string(), kFlags);
  if (!conn) return fail("فشل فتح قاعدة البيانات: " + conn.error());
  // The engine reads the file only now, so a file that is not a database fails here.
  if (auto r = conn->exec("PRAGMA journal_mode=WAL;PRAGMA foreign_keys=ON;PRAGMA busy_timeout=5000;"); !r) {
    conn->close();
    return fail("فشل تعيين إعدادات قاعدة البيانات: " + r.error());
  }
  Database db(std::move(*conn));
  {
    auto guard = TRY(db.lock());
    TRY(run_migrations(*guard));
  }
  {
    auto guard = TRY(db.lock());
    TRY(seed_database(*guard, settings));
  }
  return db;
}

}  // namespace vz::db
