#include "db/open.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "db/checkpoints.h"
#include "db/migrations.h"
#include "db/row_changes.h"
#include "db/seed.h"

namespace vz::db {
namespace {

// The file holds password hashes, so it is the owner's alone whatever the umask. SQLite gives
// the -wal and -shm files it creates the main file's mode, so creating that one 0600 covers all
// three; files left 0644 by an earlier version are tightened here. Best effort: when the file
// cannot be made here, opening it reports why.
void keep_to_owner(const std::filesystem::path& path) {
  const std::string name = path.string();
  if (name.empty() || name == ":memory:" || name.starts_with("file:")) return;
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)::fchmod(fd, 0600);
  ::close(fd);
  for (const char* suffix : {"-wal", "-shm"}) (void)::chmod((name + suffix).c_str(), 0600);
}

// The writer waits for another connection's write lock (another program's, or the checkpoint
// thread's for a step of a few milliseconds) in steps of half a millisecond, for five seconds in
// all. The engine's own busy time-out sleeps ever longer, up to 100 ms a try: a 20 ms hold cost a
// sale 33 ms.
constexpr int kWriterBusyTries = 10000;
int writer_busy(void*, int tries) {
  if (tries >= kWriterBusyTries) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds{500});
  return 1;
}

}  // namespace

Result<Database> open_database(const std::filesystem::path& path, const DbSettings& settings) {
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  static_assert(kFlags == 0x8046);
  keep_to_owner(path);
  auto conn = Connection::open(path.string(), kFlags);
  if (!conn) return fail("فشل فتح قاعدة البيانات: " + conn.error());
  sqlite3_busy_handler(conn->raw(), writer_busy, nullptr);
  // The engine reads the file only now, so a file that is not a database fails here.
  if (auto r = conn->exec("PRAGMA journal_mode=WAL;PRAGMA foreign_keys=ON;PRAGMA cache_size=-" +
                          std::to_string(kWriterCacheKiB));
      !r) {
    conn->close();
    return fail("فشل تعيين إعدادات قاعدة البيانات: " + r.error());
  }
  // The one writer of the file: readers on other connections follow its product changes, and its
  // log is checkpointed off the path of its commits.
  for (auto step : {RowChanges::watch, checkpoint_in_background})
    if (auto r = step(*conn); !r) return fail("فشل تعيين إعدادات قاعدة البيانات: " + r.error());
  Database db(std::move(*conn));
  {
    auto guard = TRY(db.lock());
    TRY(run_migrations(*guard));
    TRY(RowChanges::count_own_writes(*guard));
  }
  {
    auto guard = TRY(db.lock());
    TRY(seed_database(*guard, settings));
  }
  return db;
}

}  // namespace vz::db
