#include "frame/lanes.h"

#include <sqlite3.h>

#include <atomic>

#include "core/log.h"
#include "core/text.h"
#include "core/thread_priority.h"

namespace vz::cmd {
namespace {

// A read connection on the writer's file: the same engine settings, and query_only so a command
// wrongly taken for a read fails instead of writing beside the writer.
std::optional<Database> open_reader(const std::string& file) {
  auto conn = db::Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn) return std::nullopt;
  if (!conn->exec("PRAGMA query_only=ON;PRAGMA foreign_keys=ON;PRAGMA busy_timeout=5000;")) return std::nullopt;
  return Database(std::move(*conn));
}

std::string writer_file(const Database& db) {
  auto guard = db.lock();
  if (!guard) return "";
  const char* name = sqlite3_db_filename((*guard)->raw(), "main");
  return name ? name : "";
}

// The engine's refusal of a write on a query_only connection.
bool refused_write(const Answer& a) {
  return !a.ok && a.text.json().find("attempt to write a readonly database") != std::string_view::npos;
}

}  // namespace

void run_command(const Dispatcher& dispatcher, CommandJob job, const Database* db) {
  // Names only: arguments may hold passwords.
  log::get("bridge")->debug("command {}", sanitize_utf8(job.name));
  // Exactly one answer, even when a handler throws after answering.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto reply = [answered, inner = std::move(job.reply)](Answer a, bool found) {
    if (!answered->exchange(true)) inner(std::move(a), found);
  };
  Responder respond = [reply](Answer a) { reply(std::move(a), true); };
  try {
    const bool found =
        db ? dispatcher.dispatch(job.name, job.args, respond, *db) : dispatcher.dispatch(job.name, job.args, respond);
    if (!found) reply(error_answer(not_found_text(job.name)), false);
  } catch (const std::exception& e) {
    log::get("bridge")->warn("command {} threw: {}", sanitize_utf8(job.name), sanitize_utf8(e.what()));
    respond(error_answer(std::string{kInternalFailure}));
  }
}

CommandLanes::CommandLanes(std::shared_ptr<const Dispatcher> dispatcher, LaneSizes sizes)
    : dispatcher_(std::move(dispatcher)) {
  const std::string file = writer_file(dispatcher_->state().db);
  // Both read lanes or neither: without a second connection every read goes to the writer.
  auto open_all = [&](std::vector<Database>& dbs, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      auto reader = open_reader(file);
      if (!reader) return false;
      dbs.push_back(std::move(*reader));
    }
    return true;
  };
  if (!file.empty() && !(open_all(read_dbs_, sizes.readers) && open_all(quick_dbs_, sizes.quick))) {
    log::get("bridge")->warn("a read connection did not open: reads share the writer's lane");
    read_dbs_.clear();
    quick_dbs_.clear();
  }
  if (!file.empty()) log_sync_ = std::make_unique<db::LogSync>(file);
  threads_.emplace_back([this] {
    db::t_commits_synced_later = log_sync_ != nullptr;
    drain(write_, nullptr);
  });
  for (const Database& reader : read_dbs_) threads_.emplace_back([this, &reader] { drain(read_, &reader); });
  for (const Database& reader : quick_dbs_) threads_.emplace_back([this, &reader] { drain(quick_, &reader); });
  // The remote lane does not wait for a restore, nor a restore for it: a call that stalls on its
  // server for a minute must not keep a restore (and so every till) waiting. Its reads and writes
  // take the writer's lock, which the restore holds while it replaces the file. Nobody stands at a
  // till waiting for it, so its threads run behind the others.
  remote_.gated = false;
  for (std::size_t i = 0; i < std::max<std::size_t>(sizes.remote, 1); ++i)
    threads_.emplace_back([this] {
      run_behind_the_tills();
      drain(remote_, nullptr);
    });
}

CommandLanes::~CommandLanes() {
  for (Lane* lane : {&write_, &read_, &quick_, &remote_}) {
    std::lock_guard lock(lane->mu);
    lane->stopping = true;
    lane->cv.notify_all();
  }
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  std::vector<std::thread> restores;
  {
    std::lock_guard lock(restore_mu_);
    restores.swap(restores_);
  }
  for (auto& t : restores)
    if (t.joinable()) t.join();
}

void CommandLanes::post(Lane& lane, CommandJob job) {
  {
    std::lock_guard lock(lane.mu);
    lane.jobs.push_back(std::move(job));
  }
  lane.cv.notify_one();
}

void CommandLanes::push(CommandJob job) {
  if (restore_excludes(job.name, job.args)) {
    {
      std::lock_guard lock(restore_mu_);
      if (restoring_) {
        job.reply(error_answer(std::string{kRestoreInProgress}), true);
        return;
      }
      restoring_ = true;
      // Its own thread: it waits for the running commands to end, and no lane is held meanwhile.
      restores_.emplace_back([this, job = std::move(job)]() mutable { run_excluding(std::move(job)); });
    }
    return;
  }
  {
    std::lock_guard lock(restore_mu_);
    if (restoring_) {
      job.reply(error_answer(std::string{kRestoreInProgress}), true);
      return;
    }
  }
  switch (command_lane(job.name)) {
    case cmd::Lane::read: post(read_dbs_.empty() ? write_ : read_, std::move(job)); return;
    case cmd::Lane::quick:
      post(quick_dbs_.empty() ? (read_dbs_.empty() ? write_ : read_) : quick_, std::move(job));
      return;
    case cmd::Lane::remote: post(remote_, std::move(job)); return;
    case cmd::Lane::write: post(write_, std::move(job)); return;
  }
}

void CommandLanes::drain(Lane& lane, const Database* db) {
  for (;;) {
    CommandJob job;
    {
      std::unique_lock lock(lane.mu);
      lane.cv.wait(lock, [&] { return lane.stopping || !lane.jobs.empty(); });
      if (lane.jobs.empty()) return;
      job = std::move(lane.jobs.front());
      lane.jobs.pop_front();
    }
    if (db) {
      run_read(std::move(job), *db);
      continue;
    }
    if (&lane == &write_ && log_sync_) {
      // Answered once a sync of the log holds the command's commits.
      job.reply = [sync = log_sync_.get(), inner = std::move(job.reply)](Answer a, bool found) {
        auto held = std::make_shared<Answer>(std::move(a));  // an answer moves, a waiting call is copied
        sync->after_sync([inner, held, found](bool synced) {
          inner(synced ? std::move(*held) : error_answer(std::string{kLogNotSynced}), found);
        });
      };
    }
    run(std::move(job), nullptr, lane.gated);
  }
}

void CommandLanes::run(CommandJob job, const Database* db, bool gated) {
  {
    // A job queued before a restore began, started after: refused like one sent meanwhile.
    std::lock_guard lock(restore_mu_);
    if (restoring_) {
      job.reply(error_answer(std::string{kRestoreInProgress}), true);
      return;
    }
  }
  std::shared_lock running(running_, std::defer_lock);
  if (gated) running.lock();
  run_command(*dispatcher_, std::move(job), db);
}

void CommandLanes::run_read(CommandJob job, const Database& db) {
  {
    auto guard = db.lock();
    // One read transaction for the whole command: its first read fixes the snapshot it sees.
    if (!guard || !(*guard)->exec("BEGIN")) {
      post(write_, std::move(job));
      return;
    }
  }
  // A command that turns out to write is answered by the writer, as if it had been sent there.
  auto inner = std::make_shared<JobReply>(std::move(job.reply));
  auto refused = std::make_shared<bool>(false);
  CommandJob again{job.name, job.args, nullptr};
  job.reply = [inner, refused](Answer a, bool found) {
    if (refused_write(a)) {
      *refused = true;
      return;
    }
    (*inner)(std::move(a), found);
  };
  run(std::move(job), &db);
  if (auto guard = db.lock()) {
    db::Connection& conn = **guard;
    if (conn.in_transaction() && !conn.exec("COMMIT")) (void)conn.exec("ROLLBACK");
  }
  if (*refused) {
    log::get("bridge")->warn("command {} wrote on a read connection: answered by the writer", again.name);
    again.reply = [inner](Answer a, bool found) { (*inner)(std::move(a), found); };
    post(write_, std::move(again));
  }
}

void CommandLanes::run_excluding(CommandJob job) {
  // The refusals end before the answer leaves, so a caller that sends on at once is served; what
  // it sends waits for the lock below, not for a refusal.
  auto done = [this] {
    std::lock_guard lock(restore_mu_);
    restoring_ = false;
  };
  job.reply = [done, inner = std::move(job.reply)](Answer a, bool found) {
    done();
    inner(std::move(a), found);
  };
  std::unique_lock alone(running_);
  run_command(*dispatcher_, std::move(job), nullptr);
  done();  // also when no answer came (a throwing handler answers through the same reply)
}

}  // namespace vz::cmd
