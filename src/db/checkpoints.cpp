#include "db/checkpoints.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/thread_priority.h"

namespace vz::db {
namespace {

using Clock = std::chrono::steady_clock;

// While readers keep frames from being copied, the next try waits this long.
constexpr auto kRetry = std::chrono::milliseconds{200};

// Held around every checkpoint of the process, so one asked for in the open waits for the background
// one instead of being answered "busy" by it.
std::mutex g_checkpointing;

class Checkpointer {
 public:
  explicit Checkpointer(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
  ~Checkpointer() {
    {
      std::lock_guard lock{mu_};
      stopping_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

  // The writer's wal hook: after each commit, with the frames now in the log.
  static int on_commit(void* arg, sqlite3*, const char*, int frames) {
    if (frames < kCheckpointFrames) return SQLITE_OK;
    auto* self = static_cast<Checkpointer*>(arg);
    {
      std::lock_guard lock{self->mu_};
      self->wanted_ = true;
    }
    self->cv_.notify_one();
    return SQLITE_OK;
  }
  // The writer closes.
  static void on_close(void* arg) { delete static_cast<Checkpointer*>(arg); }

 private:
  void run() {
    run_behind_the_tills();
    const IdleDiskPriority idle;
    auto conn = Connection::open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!conn) {
      log::get("db")->warn("background checkpoint: {}", conn.error());
      return;
    }
    std::unique_lock lock{mu_};
    Clock::time_point next = Clock::now();
    for (;;) {
      cv_.wait(lock, [&] { return stopping_ || wanted_; });
      if (stopping_) return;
      // Not sooner than the retry after a checkpoint that readers held back.
      if (cv_.wait_until(lock, next, [&] { return stopping_; })) return;
      wanted_ = false;
      lock.unlock();
      int in_log = 0, copied = 0;
      int rc;
      {
        std::lock_guard one{g_checkpointing};
        // A connection opens the log at its first read; before that the engine answers a checkpoint
        // with nothing done and -1 for both counts, and the log would grow for as long as the
        // program ran.
        rc = conn->exec("SELECT 1 FROM sqlite_schema LIMIT 1") ? SQLITE_OK : SQLITE_ERROR;
        if (rc == SQLITE_OK)
          rc = sqlite3_wal_checkpoint_v2(conn->raw(), "main", SQLITE_CHECKPOINT_PASSIVE, &in_log, &copied);
      }
      lock.lock();
      next = Clock::now() + kRetry;
      // Frames left behind (a reader's snapshot, another checkpoint): try again until none are.
      if (rc != SQLITE_OK || copied < in_log) wanted_ = true;
    }
  }

  std::string path_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool wanted_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is set
};

void no_function(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

}  // namespace

Result<void> checkpoint_in_background(Connection& writer) {
  sqlite3* raw = writer.raw();
  const char* mode = nullptr;
  {
    auto stmt = TRY(writer.prepare("PRAGMA journal_mode"));
    if (TRY(stmt.step())) mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt.raw(), 0));
    if (!mode || std::string_view{mode} != "wal") return {};
  }
  const char* file = sqlite3_db_filename(raw, "main");
  if (!file || !*file) return {};
  TRY(writer.exec("PRAGMA journal_size_limit=" + std::to_string(kLogKeptBytes)));
  auto* cp = new Checkpointer(file);
  // Its destructor runs when the writer closes, and stops the thread before the writer is gone.
  const int rc = sqlite3_create_function_v2(raw, "vz_checkpoints", 0, SQLITE_UTF8, cp, no_function, nullptr, nullptr,
                                            Checkpointer::on_close);
  if (rc != SQLITE_OK) return fail(db_error_text(raw, rc));
  // Replaces the automatic checkpoint, which is itself a wal hook.
  sqlite3_wal_hook(raw, Checkpointer::on_commit, cp);
  return {};
}

Result<void> checkpoint(Connection& conn, std::string_view mode) {
  std::lock_guard one{g_checkpointing};
  return conn.exec("PRAGMA wal_checkpoint(" + std::string{mode} + ")");
}

}  // namespace vz::db
