// One sync of a file's write-ahead log for every commit made before it, off the writer's thread:
// commits made without syncing the log (synchronous NORMAL) are as durable as synced ones once a
// sync that started after them has ended, so a writer that answers its callers only then loses
// nothing it answered, while the commits queued behind one another share one sync.
//
//   db::LogSync sync(file);                  // the database file; its log is file + "-wal"
//   ... commit ...
//   sync.after_sync([](bool synced) { ... });  // on the sync's thread, in the order asked
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz::db {

class LogSync {
 public:
  explicit LogSync(const std::string& database_file);
  // Runs what waits after one more sync, then joins.
  ~LogSync();
  LogSync(const LogSync&) = delete;
  LogSync& operator=(const LogSync&) = delete;

  // Calls `then` after a sync of the log that started after this call: true when it is on the disk
  // (or there is no log: the commits are in the database file, which checkpoints sync), false when
  // the system refused the sync.
  void after_sync(std::function<void(bool synced)> then);

 private:
  void loop();
  bool sync_log();

  std::string log_path_;
  int fd_ = -1;  // the log as last opened: the sync's thread alone
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::function<void(bool)>> waiting_;  // under mu_
  bool stopping_ = false;                           // under mu_
  std::thread thread_;
};

}  // namespace vz::db
