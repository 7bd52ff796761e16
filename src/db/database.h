// The shared state objects that the shell registers and the commands receive as state arguments.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/poison.h"
#include "core/throttle.h"
#include "db/sqlite.h"

namespace vz {

namespace db {
// Set on the one thread whose commits are answered only once a sync of the log covers them
// (db/log_sync.h, the write lane): there the writer commits without syncing the log itself
// (synchronous NORMAL), so the sales queued behind one another share one sync. Every other thread
// commits as ever, its commit synced before the statement returns (synchronous FULL).
inline thread_local bool t_commits_synced_later = false;
}  // namespace db

// The one connection of the process behind a poisonable lock. Copies share one object.
class Database {
 public:
  using Guard = Poisonable<db::Connection>::Guard;
  Database() = default;
  explicit Database(db::Connection conn)
      : shared_(std::make_shared<Poisonable<db::Connection>>(std::move(conn))),
        synced_later_(std::make_shared<bool>()) {}
  // Exclusive access to the connection, or kPoisonedLock; its commits synced as the taking thread's
  // are (t_commits_synced_later).
  Result<Guard> lock() const {
    auto guard = TRY(shared_->lock());
    if (*synced_later_ != db::t_commits_synced_later && !guard->in_transaction()) {
      TRY(guard->exec(db::t_commits_synced_later ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL"));
      *synced_later_ = db::t_commits_synced_later;
    }
    return guard;
  }
  explicit operator bool() const { return static_cast<bool>(shared_); }

 private:
  std::shared_ptr<Poisonable<db::Connection>> shared_;
  std::shared_ptr<bool> synced_later_;  // the connection's setting, under the lock
};

// The sync-busy flag: only one sync cycle runs at a time.
class CloudSyncRuntime {
 public:
  CloudSyncRuntime() : busy_(std::make_shared<std::atomic<bool>>(false)) {}
  // True when this caller set the flag and may run a cycle.
  bool try_begin() const {
    bool expected = false;
    return busy_->compare_exchange_strong(expected, true);
  }
  void end() const { busy_->store(false); }
  bool busy() const { return busy_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> busy_;
};

struct AuthSession {
  std::string user_id;
  std::string tenant_id;
  std::string branch_id;  // "" when the user has no branch
  std::string role;
  std::string username;
  std::string token;  // the token that opened the session, signed out with it; "" when none
};

// Tokens signed out before their expiry: SHA-256 digest (hex) → expiry second. Read from the data
// folder's revoked-token file on first use, so a new process state still refuses them.
struct RevokedTokens {
  bool loaded = false;
  std::map<std::string, std::int64_t> expiry_by_digest;
};

// The signed-in session, with the sign-in guards that live as long as it: the revoked tokens and
// the failed-sign-in throttle. The session lock is held only to copy, replace or clear the session,
// and is always taken after the Database lock, never before; the revoked-token lock likewise.
class AuthSessionState {
 public:
  using Guard = Poisonable<std::optional<AuthSession>>::Guard;
  AuthSessionState()
      : shared_(std::make_shared<Poisonable<std::optional<AuthSession>>>()),
        revoked_(std::make_shared<Poisonable<RevokedTokens>>()),
        throttle_(std::make_shared<SignInThrottle>()) {}
  Result<Guard> lock() const { return shared_->lock(); }
  Result<std::optional<AuthSession>> current() const {
    auto g = TRY(lock());
    return *g;
  }
  Result<void> replace(std::optional<AuthSession> s) const {
    auto g = TRY(lock());
    *g = std::move(s);
    return {};
  }
  Result<Poisonable<RevokedTokens>::Guard> revoked_tokens() const { return revoked_->lock(); }
  SignInThrottle& throttle() const { return *throttle_; }

 private:
  std::shared_ptr<Poisonable<std::optional<AuthSession>>> shared_;
  std::shared_ptr<Poisonable<RevokedTokens>> revoked_;
  std::shared_ptr<SignInThrottle> throttle_;
};

// What the file commands need of the application: its data folder.
struct AppHandle {
  std::filesystem::path data_dir;
};

}  // namespace vz
