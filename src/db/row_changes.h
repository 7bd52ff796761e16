// Which rows of the products table the file's writer connections change, commit by commit, for a
// copy of those rows kept beside every connection of the file (the product search index).
//
// A read transaction on another connection sees the file as of some commit, and a copy made or
// refreshed on one snapshot may be older or newer than another's. What lets a reader trust the copy:
//
//   const auto before = changes->commits();  // every commit counted here is in any later snapshot
//   ... the reader's first read: its snapshot starts ...
//   std::vector<std::int64_t> maybe;
//   if (!changes->changed_since(before, maybe)) { /* cannot be named: read the table itself */ }
//   // a row outside `maybe` is the same in this snapshot as in every commit after `before`
//
// Rows changed by a commit still under way are named too: its rows may be visible to a snapshot
// that starts before the count moves on. A writer's rows count from its commit, never before, so an
// uncommitted change is never taken for a committed one; the writer itself names its own
// transaction's rows with `own`.
//
// The changes come from the writer's update, commit and rollback hooks (watch); a change the hooks
// never hear of (pages replaced as a whole by a restore) is reported with forget_all, after which
// every row counts as changed. Another program's writes to products are told apart in the file
// itself: its triggers count every product row written in product_writes.total, the watched
// writer's temporary ones (count_own_writes) in product_writes.own as well, so foreign_writes, read
// in a snapshot, moves only with another program's writes.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "db/sqlite.h"

struct sqlite3;

namespace vz::db {

class RowChanges {
 public:
  // Starts watching a writer connection until it closes. The changes are shared by every connection
  // of the same file (one object per file; a memory database has its own).
  static Result<void> watch(Connection& writer);
  // The changes of the file `conn` has open, and whether `conn` is one of its watched writers; null
  // when no writer of that file is watched.
  static std::shared_ptr<RowChanges> of(sqlite3* conn, bool* is_writer = nullptr);
  // Counts the writer's own product writes in product_writes.own, once the file's tables exist.
  static Result<void> count_own_writes(Connection& writer);
  // The product rows other programs wrote, as the connection's snapshot holds them.
  static Result<std::int64_t> foreign_writes(Connection& conn);

  // The number of finished commits that changed a watched row (forget_all counts as one).
  std::uint64_t commits() const;
  // Appends the rows changed by the commits counted after `after`, by commits under way, and, given a
  // watched writer `own` inside its transaction, by that transaction so far. False when they cannot
  // all be named: the record no longer reaches back to `after`, or a commit under way changed more
  // rows than are recorded one by one.
  bool changed_since(std::uint64_t after, std::vector<std::int64_t>& out, sqlite3* own = nullptr) const;
  // Appends the rows of the commits counted after `after`, and answers the count they reach. False
  // (nothing appended) when the record no longer reaches back to `after`.
  bool logged_since(std::uint64_t after, std::vector<std::int64_t>& out, std::uint64_t& upto) const;
  // Every row counts as changed from the next commit count on.
  void forget_all();
  // For a watched writer outside a transaction: its last commit is over, and counted from now on.
  void settle(sqlite3* writer);

  // Rows of changes kept one by one; past this a writer's transaction, or the whole record, is
  // forgotten instead.
  static constexpr std::size_t kMaxRows = 50000;

  struct Writer;  // a watched connection's own rows (row_changes.cpp)
  ~RowChanges();

 private:
  friend struct RowChangesHooks;
  RowChanges() = default;
  void count_commit(Writer& w);  // under mu_
  void forget_locked();          // under mu_

  mutable std::mutex mu_;
  std::uint64_t commits_ = 0;
  std::uint64_t floor_ = 0;  // every counted commit after this one is in log_
  std::deque<std::pair<std::uint64_t, std::vector<std::int64_t>>> log_;
  std::size_t logged_ = 0;        // rows in log_
  std::vector<Writer*> writers_;  // the watched connections of the file
  std::string path_;              // the registry's key; empty for a memory database
};

}  // namespace vz::db
