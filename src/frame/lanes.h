// The lanes a command runs in, behind both transports (the loopback bridge and the window):
//   - the write lane: one thread, in arrival order, on the shared writer connection; its commits
//     skip the log's sync and each answer waits for one sync of the log after its command
//     (db/log_sync.h), so the sales queued at the writer share a sync and nothing is answered
//     before it is on the disk;
//   - the read lane: a few threads, each with a read-only connection of its own; every command
//     there runs inside one read transaction, so its whole answer is one snapshot of the file and
//     a long report never holds up a sale;
//   - the quick lane: the same for the reads that touch a few rows (the till's search, the
//     session, the settings), on threads and connections of their own, so reports that fill the
//     read lane never keep a till waiting;
//   - the remote lane: a few threads for the commands that call a server or copy the whole file;
//     they take the Database lock only around their own reads and writes, and run behind the
//     other lanes (core/thread_priority.h).
// A confirmed restore replaces the file under every connection, so it waits until no read or write
// runs and no command starts until it ends; a command sent meanwhile is refused at once with
// kRestoreInProgress instead of waiting without a word. A remote call already in flight goes on: it
// touches the file only under the writer's lock, which the restore holds while it replaces it. The
// lane of a command is declared with its name in the command table (command_lane). A memory
// database (no file for a second connection) runs its reads in the write lane.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/log_sync.h"
#include "frame/dispatcher.h"

namespace vz::cmd {

// A write whose log the system would not sync: it may be lost if the machine stops now.
inline constexpr std::string_view kLogNotSynced = "تعذر تأكيد حفظ التغيير على القرص، تحقق من القرص ثم أعد فتح البيانات";

inline constexpr std::string_view kRestoreInProgress =
    "جارٍ استعادة قاعدة البيانات من نسخة احتياطية، أعد المحاولة بعد انتهائها";

// The answer of one job; found is false when no command has the name (the answer then holds the
// not-found text), so a transport can give that case its own status.
using JobReply = std::function<void(Answer answer, bool found)>;

struct CommandJob {
  std::string name;
  std::string args;  // JSON text; empty is {}
  JobReply reply;    // called exactly once: on a lane thread, the log sync's thread or the task runtime
};

// Runs one job on the calling thread with the given database (the writer, or a read connection):
// the dispatcher's answer, or "Command X not found"; a throwing handler answers the fixed text.
void run_command(const Dispatcher& dispatcher, CommandJob job, const Database* db = nullptr);

struct LaneSizes {
  std::size_t readers = 4;
  std::size_t quick = 4;
  std::size_t remote = 3;
};

class CommandLanes {
 public:
  // Opens the read connections on the writer's file and starts every lane's threads.
  CommandLanes(std::shared_ptr<const Dispatcher> dispatcher, LaneSizes sizes = {});
  // Finishes the jobs already queued, then joins (the program itself ends with _exit and never
  // gets here; tests and benchmarks do).
  ~CommandLanes();
  CommandLanes(const CommandLanes&) = delete;
  CommandLanes& operator=(const CommandLanes&) = delete;

  // Any thread. The reply comes on a lane thread, or at once for a refusal during a restore.
  void push(CommandJob job);
  // The number of read connections open, the quick lane's included (0: reads go to the write lane).
  std::size_t readers() const { return read_dbs_.size() + quick_dbs_.size(); }

 private:
  struct Lane {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<CommandJob> jobs;
    bool stopping = false;
    bool gated = true;  // its jobs run only while no restore does
  };
  void drain(Lane& lane, const Database* db);
  void run(CommandJob job, const Database* db, bool gated = true);
  void run_read(CommandJob job, const Database& db);
  void run_excluding(CommandJob job);
  void post(Lane& lane, CommandJob job);

  std::shared_ptr<const Dispatcher> dispatcher_;
  Lane write_, read_, quick_, remote_;
  std::vector<Database> read_dbs_, quick_dbs_;
  std::unique_ptr<db::LogSync> log_sync_;  // null for a memory database: the writer syncs its own
  // Held shared by every running job, whole by a confirmed restore.
  std::shared_mutex running_;
  std::mutex restore_mu_;
  bool restoring_ = false;             // under restore_mu_
  std::vector<std::thread> restores_;  // under restore_mu_
  std::vector<std::thread> threads_;
};

}  // namespace vz::cmd
