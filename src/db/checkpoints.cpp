#include "db/checkpoints.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/thread_priority.h"

namespace vz::db {
namespace {

using Clock = std::chrono::steady_clock;

// While readers keep frames from being copied, or the log file is still longer than kept, the next
// try waits this long.
constexpr auto kRetry = std::chrono::milliseconds{200};

// The longest the thread keeps the writer waiting for one step that needs it to stand still, when
// readers or the writer are slow to let go: the step is given up and tried again later.
constexpr auto kHoldAtMost = std::chrono::milliseconds{20};

// The log file is cut back by at most this much at a time: freeing a file's blocks takes the system
// about 0.2 ms a megabyte, and the writer waits meanwhile.
constexpr std::int64_t kCutStep = std::int64_t{32} << 20;

// Less than this past the last frame is not worth holding the writer for.
constexpr std::int64_t kCutAtLeast = std::int64_t{4} << 20;

// The log's own header, before its first frame; each frame is a page and a 24-byte header.
constexpr std::int64_t kLogHeaderBytes = 32;
constexpr std::int64_t kFrameHeaderBytes = 24;

// Held around every checkpoint of the process, so one asked for in the open waits for the background
// one instead of being answered "busy" by it.
std::mutex g_checkpointing;

// A log past this length is started over even while the tills sell without a pause. It is a bound on
// the disk the log takes, not a length to keep: each time, the writer waits for the copy of the
// frames written during the last checkpoint, 100 to 350 ms with four tills selling flat out.
constexpr std::int64_t kLogRestartBytes = std::int64_t{4} << 30;
std::atomic<std::int64_t> g_log_restart_bytes{kLogRestartBytes};

// Passive checkpoints run back to back before that restart while each still finds many frames new:
// every pass leaves fewer for the copy that holds the writer.
constexpr int kPassesBeforeRestart = 3;

// While it lives, the thread's disk priority is the ordinary one: the writer waits on what it does,
// which must not queue behind the tills' own reads and writes.
struct OrdinaryDisk {
  explicit OrdinaryDisk(std::optional<IdleDiskPriority>& idle) : idle_(idle) { idle_.reset(); }
  ~OrdinaryDisk() { idle_.emplace(); }
  OrdinaryDisk(const OrdinaryDisk&) = delete;
  OrdinaryDisk& operator=(const OrdinaryDisk&) = delete;

 private:
  std::optional<IdleDiskPriority>& idle_;
};

std::int64_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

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
    auto* self = static_cast<Checkpointer*>(arg);
    if (frames < kCheckpointFrames && !self->cut_pending_.load(std::memory_order_relaxed)) return SQLITE_OK;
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
  struct Counts {
    int rc = SQLITE_ERROR;
    int in_log = 0;  // frames in the log
    int copied = 0;  // of them in the file
  };

  Result<Connection> open_own() {
    auto conn = TRY(Connection::open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
    // Waits only as long as this thread may keep the writer waiting.
    sqlite3_busy_handler(conn.raw(), on_busy, this);
    return conn;
  }

  static int on_busy(void* arg, int) {
    if (Clock::now() >= static_cast<Checkpointer*>(arg)->give_up_at_) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds{500});
    return 1;
  }

  Counts checkpoint(Connection& conn, int mode) {
    Counts c;
    std::lock_guard one{g_checkpointing};
    // A connection opens the log at its first read; before that the engine answers a checkpoint with
    // nothing done and -1 for both counts, and the log would grow for as long as the program ran.
    if (!conn.exec("SELECT 1 FROM sqlite_schema LIMIT 1")) return c;
    c.rc = sqlite3_wal_checkpoint_v2(conn.raw(), "main", mode, &c.in_log, &c.copied);
    return c;
  }

  // The log's frame count and frame size from the wal-index header at the start of the -shm file
  // (SQLite's documented format: two copies of a 48-byte header in the machine's byte order, the
  // page size at byte 14, 1 for 65536, the frame count at byte 16). Read while holding the write
  // lock, when nobody changes it; nullopt when the two copies differ or the file is not one.
  struct LogHeader {
    std::int64_t frames = 0;
    std::int64_t frame_bytes = 0;
  };
  std::optional<LogHeader> log_header() const {
    constexpr std::uint32_t kWalIndexVersion = 3007000;
    unsigned char h[96];
    const int fd = ::open((path_ + "-shm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const bool read = ::pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
    ::close(fd);
    std::uint32_t version = 0, frames = 0;
    std::uint16_t page = 0;
    if (!read || std::memcmp(h, h + 48, 48) != 0) return std::nullopt;
    std::memcpy(&version, h, 4);
    std::memcpy(&page, h + 14, 2);
    std::memcpy(&frames, h + 16, 4);
    if (version != kWalIndexVersion || page == 0) return std::nullopt;
    return LogHeader{frames, (page == 1 ? 65536 : page) + kFrameHeaderBytes};
  }

  // Under continuous writing the log is never copied whole at the moment the writer begins, which is
  // when it would start the log again from its beginning: it grows by every commit for as long as the
  // tills sell. Once it is past kLogRestartBytes and passive checkpoints have copied all they saw, a
  // restarting one holds the writer for the frames written since and for the readers still on the
  // log to end, so that the next commit starts the log over. It gives up when the waits take longer
  // than kHoldAtMost; the copy under the hold is what passes short of that could not take.
  void restart_long_log(Connection& conn, Counts seen, std::optional<IdleDiskPriority>& idle) {
    const auto header = log_header();
    if (!header || kLogHeaderBytes + seen.in_log * header->frame_bytes <= g_log_restart_bytes.load()) return;
    for (int pass = 0; pass < kPassesBeforeRestart; ++pass) {
      if (seen.rc != SQLITE_OK || seen.copied < seen.in_log) return;
      const Counts again = checkpoint(conn, SQLITE_CHECKPOINT_PASSIVE);
      const bool few = again.in_log - seen.in_log < kCheckpointFrames;
      seen = again;
      if (few) break;
    }
    if (seen.rc != SQLITE_OK || seen.copied < seen.in_log) return;
    const OrdinaryDisk held{idle};
    give_up_at_ = Clock::now() + kHoldAtMost;
    (void)checkpoint(conn, SQLITE_CHECKPOINT_RESTART);
  }

  // SQLite cuts the log file back (journal_size_limit) in the first commit after the log starts over,
  // on the writer's path: after a backup's long read that was gigabytes, a second and more during
  // which no sale could commit. Here the file's end past its last frame goes a step at a time, each
  // while a second connection keeps the write lock, so no frame is written meanwhile and every frame the log counts
  // stays. True while the file is longer than kept.
  bool cut_back(std::optional<Connection>& hold_conn, std::optional<IdleDiskPriority>& idle) {
    const std::string log_path = path_ + "-wal";
    const std::int64_t size = file_size(log_path);
    if (size <= kLogKeptBytes) return false;
    // Without the lock, a hint only: while frames fill the file there is nothing to cut, and a commit
    // writes its frames before the header counts them.
    if (const auto seen = log_header();
        !seen || kLogHeaderBytes + seen->frames * seen->frame_bytes + kCutAtLeast > size)
      return true;
    if (!hold_conn) {
      auto opened = open_own();
      if (!opened) {
        log::get("db")->warn("the log cannot be cut back: {}", opened.error());
        return false;
      }
      hold_conn = std::move(*opened);
    }
    Connection& hold = *hold_conn;
    const OrdinaryDisk held{idle};
    give_up_at_ = Clock::now() + kHoldAtMost;
    if (!hold.exec("BEGIN IMMEDIATE")) return true;
    std::int64_t to = size;
    if (const auto now = log_header())
      to = std::max({kLogKeptBytes, kLogHeaderBytes + now->frames * now->frame_bytes, size - kCutStep});
    if (to < size) {
      const int fd = ::open(log_path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0 || ::ftruncate(fd, to) != 0) {
        log::get("db")->warn("the log could not be cut back: {}", std::strerror(errno));
        to = size;
      }
      if (fd >= 0) ::close(fd);
    }
    (void)hold.exec("ROLLBACK");
    return to > kLogKeptBytes;
  }

  void run() {
    run_behind_the_tills();
    std::optional<IdleDiskPriority> idle{std::in_place};
    auto conn = open_own();
    if (!conn) {
      log::get("db")->warn("background checkpoint: {}", conn.error());
      return;
    }
    std::optional<Connection> hold;  // the second connection a cut holds the write lock on, from the first
    std::unique_lock lock{mu_};
    Clock::time_point next = Clock::now();
    for (;;) {
      cv_.wait(lock, [&] { return stopping_ || wanted_; });
      if (stopping_) return;
      // Not sooner than the retry after a checkpoint that readers held back.
      if (cv_.wait_until(lock, next, [&] { return stopping_; })) return;
      wanted_ = false;
      lock.unlock();
      const Counts passive = checkpoint(*conn, SQLITE_CHECKPOINT_PASSIVE);
      restart_long_log(*conn, passive, idle);
      const bool longer = cut_back(hold, idle);
      // Until the file is cut back, every commit asks for the next step.
      cut_pending_.store(longer, std::memory_order_relaxed);
      lock.lock();
      next = Clock::now() + kRetry;
      // Frames left behind (a reader's snapshot, another checkpoint): try again until none are.
      if (passive.rc != SQLITE_OK || passive.copied < passive.in_log) wanted_ = true;
    }
  }

  std::string path_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool wanted_ = false;
  bool stopping_ = false;
  std::atomic<bool> cut_pending_{false};
  Clock::time_point give_up_at_{};  // this thread's alone
  std::thread thread_;              // last: it starts once the rest is set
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
  auto* cp = new Checkpointer(file);
  // Its destructor runs when the writer closes, and stops the thread before the writer is gone.
  const int rc = sqlite3_create_function_v2(raw, "vz_checkpoints", 0, SQLITE_UTF8, cp, no_function, nullptr, nullptr,
                                            Checkpointer::on_close);
  if (rc != SQLITE_OK) return fail(db_error_text(raw, rc));
  // Replaces the automatic checkpoint, which is itself a wal hook.
  sqlite3_wal_hook(raw, Checkpointer::on_commit, cp);
  return {};
}

void set_log_restart_bytes_for_tests(std::optional<std::int64_t> bytes) {
  g_log_restart_bytes = bytes.value_or(kLogRestartBytes);
}

Result<void> checkpoint(Connection& conn, std::string_view mode) {
  std::lock_guard one{g_checkpointing};
  return conn.exec("PRAGMA wal_checkpoint(" + std::string{mode} + ")");
}

}  // namespace vz::db
