// The record of watched row changes: each watched writer notes its transaction's rows in its update
// hook, hands them over at its commit hook, and drops them at its rollback hook. A commit is counted
// only once it is surely over (the writer's next change, next commit, or a settle outside a
// transaction): until then its rows are "under way" and named to every reader, since the commit hook
// runs before the commit becomes visible.
#include "db/row_changes.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "db/query.h"

namespace vz::db {

namespace {
constexpr const char* kWatchedTable = "products";
}  // namespace

struct RowChanges::Writer {
  std::shared_ptr<RowChanges> owner;
  sqlite3* conn = nullptr;
  // Under owner->mu_.
  std::vector<std::int64_t> pending;  // this transaction's rows
  bool pending_overflow = false;
  std::vector<std::int64_t> committing;  // the last commit's rows, not counted yet
  bool committing_overflow = false;
  bool has_committing = false;
};

namespace {

std::mutex g_mu;
std::unordered_map<std::string, std::weak_ptr<RowChanges>> g_files;
std::unordered_map<sqlite3*, RowChanges::Writer*> g_writers;

std::string main_file(sqlite3* conn) {
  const char* name = sqlite3_db_filename(conn, "main");
  return name ? name : "";
}

}  // namespace

struct RowChangesHooks {
  static void on_update(void* arg, int, const char* db_name, const char* table, sqlite3_int64 rowid) {
    if (std::strcmp(table, kWatchedTable) != 0 || std::strcmp(db_name, "main") != 0) return;
    auto* w = static_cast<RowChanges::Writer*>(arg);
    std::lock_guard lock{w->owner->mu_};
    // A change in a later transaction: the last commit is over.
    if (w->has_committing) w->owner->count_commit(*w);
    if (w->pending_overflow) return;
    if (w->pending.size() >= RowChanges::kMaxRows) {
      w->pending_overflow = true;
      w->pending.clear();
      return;
    }
    w->pending.push_back(rowid);
  }
  static int on_commit(void* arg) {
    auto* w = static_cast<RowChanges::Writer*>(arg);
    std::lock_guard lock{w->owner->mu_};
    if (w->has_committing) w->owner->count_commit(*w);
    if (w->pending.empty() && !w->pending_overflow) return 0;
    std::sort(w->pending.begin(), w->pending.end());
    w->pending.erase(std::unique(w->pending.begin(), w->pending.end()), w->pending.end());
    w->committing = std::move(w->pending);
    w->committing_overflow = w->pending_overflow;
    w->has_committing = true;
    w->pending.clear();
    w->pending_overflow = false;
    return 0;
  }
  static void on_rollback(void* arg) {
    auto* w = static_cast<RowChanges::Writer*>(arg);
    std::lock_guard lock{w->owner->mu_};
    w->pending.clear();
    w->pending_overflow = false;
  }
  // The connection closes: its last commit is over, and it is watched no more.
  static void on_close(void* arg) {
    auto* w = static_cast<RowChanges::Writer*>(arg);
    {
      std::lock_guard lock{g_mu};
      g_writers.erase(w->conn);
    }
    {
      RowChanges& owner = *w->owner;
      std::lock_guard lock{owner.mu_};
      if (w->has_committing) owner.count_commit(*w);
      std::erase(owner.writers_, w);
    }
    delete w;
  }
};

namespace {
void no_function(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }
}  // namespace

Result<void> RowChanges::watch(Connection& writer) {
  sqlite3* raw = writer.raw();
  const std::string path = main_file(raw);
  auto* w = new Writer{};
  w->conn = raw;
  {
    std::lock_guard lock{g_mu};
    if (g_writers.contains(raw)) {
      delete w;
      return {};
    }
    std::shared_ptr<RowChanges> owner = path.empty() ? nullptr : g_files[path].lock();
    if (!owner) {
      owner.reset(new RowChanges{});
      owner->path_ = path;
      if (!path.empty()) g_files[path] = owner;
    }
    w->owner = std::move(owner);
    g_writers[raw] = w;
  }
  {
    std::lock_guard lock{w->owner->mu_};
    w->owner->writers_.push_back(w);
  }
  // The function's destructor runs when the connection closes, which ends the watch with it.
  const int rc = sqlite3_create_function_v2(raw, "vz_row_changes", 0, SQLITE_UTF8, w, no_function, nullptr, nullptr,
                                            RowChangesHooks::on_close);
  if (rc != SQLITE_OK) return fail(db_error_text(raw, rc));  // the destructor has run
  sqlite3_update_hook(raw, RowChangesHooks::on_update, w);
  sqlite3_commit_hook(raw, RowChangesHooks::on_commit, w);
  sqlite3_rollback_hook(raw, RowChangesHooks::on_rollback, w);
  return {};
}

Result<void> RowChanges::count_own_writes(Connection& writer) {
  // Temporary triggers live on this connection alone; their bodies name the file's table unqualified,
  // as a trigger must.
  return writer.exec(
      "CREATE TEMP TRIGGER IF NOT EXISTS own_product_insert AFTER INSERT ON main.products"
      " BEGIN UPDATE product_writes SET own = own + 1; END;"
      "CREATE TEMP TRIGGER IF NOT EXISTS own_product_update AFTER UPDATE ON main.products"
      " BEGIN UPDATE product_writes SET own = own + 1; END;"
      "CREATE TEMP TRIGGER IF NOT EXISTS own_product_delete AFTER DELETE ON main.products"
      " BEGIN UPDATE product_writes SET own = own + 1; END;");
}

Result<std::int64_t> RowChanges::foreign_writes(Connection& conn) {
  return query_one<std::int64_t>(conn, "SELECT total - own FROM main.product_writes WHERE id = 1");
}

std::shared_ptr<RowChanges> RowChanges::of(sqlite3* conn, bool* is_writer) {
  if (is_writer) *is_writer = false;
  std::lock_guard lock{g_mu};
  if (const auto it = g_writers.find(conn); it != g_writers.end()) {
    if (is_writer) *is_writer = true;
    return it->second->owner;
  }
  const std::string path = main_file(conn);
  if (path.empty()) return nullptr;
  const auto it = g_files.find(path);
  return it == g_files.end() ? nullptr : it->second.lock();
}

RowChanges::~RowChanges() {
  if (path_.empty()) return;
  std::lock_guard lock{g_mu};
  if (const auto it = g_files.find(path_); it != g_files.end() && it->second.expired()) g_files.erase(it);
}

void RowChanges::count_commit(Writer& w) {
  ++commits_;
  if (w.committing_overflow) {
    forget_locked();
  } else if (!w.committing.empty()) {
    logged_ += w.committing.size();
    log_.emplace_back(commits_, std::move(w.committing));
    while (logged_ > kMaxRows && !log_.empty()) {
      logged_ -= log_.front().second.size();
      floor_ = log_.front().first;
      log_.pop_front();
    }
  }
  w.committing.clear();
  w.committing_overflow = false;
  w.has_committing = false;
}

void RowChanges::forget_locked() {
  floor_ = commits_;
  log_.clear();
  logged_ = 0;
}

std::uint64_t RowChanges::commits() const {
  std::lock_guard lock{mu_};
  return commits_;
}

bool RowChanges::changed_since(std::uint64_t after, std::vector<std::int64_t>& out, sqlite3* own) const {
  std::lock_guard lock{mu_};
  if (after < floor_) return false;
  for (auto it = log_.rbegin(); it != log_.rend() && it->first > after; ++it)
    out.insert(out.end(), it->second.begin(), it->second.end());
  for (const Writer* w : writers_) {
    if (w->has_committing) {
      if (w->committing_overflow) return false;
      out.insert(out.end(), w->committing.begin(), w->committing.end());
    }
    if (own && w->conn == own) {
      if (w->pending_overflow) return false;
      out.insert(out.end(), w->pending.begin(), w->pending.end());
    }
  }
  return true;
}

bool RowChanges::logged_since(std::uint64_t after, std::vector<std::int64_t>& out, std::uint64_t& upto) const {
  std::lock_guard lock{mu_};
  upto = commits_;
  if (after < floor_) return false;
  for (auto it = log_.rbegin(); it != log_.rend() && it->first > after; ++it)
    out.insert(out.end(), it->second.begin(), it->second.end());
  return true;
}

void RowChanges::forget_all() {
  std::lock_guard lock{mu_};
  ++commits_;
  forget_locked();
}

void RowChanges::settle(sqlite3* writer) {
  std::lock_guard lock{mu_};
  for (Writer* w : writers_)
    if (w->conn == writer && w->has_committing) count_commit(*w);
}

}  // namespace vz::db
