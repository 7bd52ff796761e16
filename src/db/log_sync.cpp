#include "db/log_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"

namespace vz::db {

LogSync::LogSync(const std::string& database_file) : log_path_(database_file + "-wal") {
  thread_ = std::thread([this] { loop(); });
}

LogSync::~LogSync() {
  {
    std::lock_guard lock{mu_};
    stopping_ = true;
  }
  cv_.notify_one();
  thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void LogSync::after_sync(std::function<void(bool)> then) {
  {
    std::lock_guard lock{mu_};
    waiting_.push_back(std::move(then));
  }
  cv_.notify_one();
}

void LogSync::loop() {
  for (;;) {
    std::vector<std::function<void(bool)>> batch;
    {
      std::unique_lock lock{mu_};
      cv_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      batch.swap(waiting_);
    }
    // Every commit of the batch was written to the log before it was asked for, so this one sync
    // covers them all; those asked for meanwhile wait for the next.
    const bool synced = sync_log();
    for (auto& then : batch) then(synced);
  }
}

bool LogSync::sync_log() {
  // The log of the file now: the engine may have removed and made it again since it was opened.
  struct stat now {};
  if (::stat(log_path_.c_str(), &now) != 0) {
    if (errno == ENOENT) return true;  // no log: a checkpoint moved every commit into the file
    log::get("db")->error("the log {} could not be looked at: {}", log_path_, std::strerror(errno));
    return false;
  }
  struct stat open_one {};
  if (fd_ >= 0 && (::fstat(fd_, &open_one) != 0 || open_one.st_ino != now.st_ino || open_one.st_dev != now.st_dev)) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) fd_ = ::open(log_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0 || ::fdatasync(fd_) != 0) {
    log::get("db")->error("the log {} could not be synced: {}", log_path_, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace vz::db
