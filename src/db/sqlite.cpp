#include "db/sqlite.h"

#include <sqlite3.h>

#include <mutex>
#include <unordered_map>

#include "core/text.h"

namespace vz::db {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

// The cause in the wording of a UTF-8 decoder: where the first bad sequence starts.
std::string utf8_cause(std::string_view s) {
  // Rare path: the longest valid prefix, found by brute force.
  std::size_t good = 0;
  for (std::size_t i = 1; i <= s.size(); ++i)
    if (is_valid_utf8(s.substr(0, i))) good = i;
  return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(good);
}

// Only plain reads and writes whose whole text is the one statement are kept: some pragmas work out
// their answer while compiling (a table's columns), and a statement with a tail would be filed under
// the shorter text the engine keeps.
bool worth_keeping(std::string_view sql, sqlite3_stmt* stmt) {
  const char* kept = sqlite3_sql(stmt);
  if (!kept || std::string_view{kept} != sql) return false;
  std::size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n' || sql[i] == '\t' || sql[i] == '(')) ++i;
  const std::string_view word = sql.substr(i, 7);
  const auto starts = [&](std::string_view verb) {
    if (word.size() < verb.size()) return false;
    for (std::size_t k = 0; k < verb.size(); ++k)
      if ((word[k] & ~0x20) != verb[k]) return false;  // ASCII letters, either case
    return true;
  };
  for (std::string_view verb : {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "REPLACE"})
    if (starts(verb)) return true;
  return false;
}

}  // namespace

// Idle statements by their text, the least recently used dropped past kKept. A statement comes back
// reset with its bindings cleared, so an idle one holds no snapshot and no bound value. Destroying a
// statement can happen on any thread (an answer's rows outlive their command), hence the mutex.
class StatementCache {
 public:
  static constexpr std::size_t kKept = 48;
  static constexpr std::size_t kLongest = 16 * 1024;  // longer texts are built once and not kept

  sqlite3_stmt* take(std::string_view sql) {
    std::lock_guard lock{mu_};
    const auto it = idle_.find(sql);
    if (it == idle_.end()) return nullptr;
    sqlite3_stmt* s = it->second.stmt;
    idle_.erase(it);
    return s;
  }

  void give_back(sqlite3_stmt* s) {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    std::unique_lock lock{mu_};
    const char* text = sqlite3_sql(s);
    if (closed_ || !text) {
      lock.unlock();
      sqlite3_finalize(s);
      return;
    }
    const auto [it, added] = idle_.try_emplace(std::string{text}, Idle{s, ++tick_});
    sqlite3_stmt* spare = added ? nullptr : s;  // a second copy of one text is not kept
    if (added && idle_.size() > kKept) spare = evict_oldest();
    lock.unlock();
    if (spare) sqlite3_finalize(spare);
  }

  // Before the connection closes: every idle statement is finalized, later ones as they come back.
  void close() {
    std::lock_guard lock{mu_};
    closed_ = true;
    for (auto& [text, idle] : idle_) sqlite3_finalize(idle.stmt);
    idle_.clear();
  }

 private:
  struct Idle {
    sqlite3_stmt* stmt;
    std::uint64_t used;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  sqlite3_stmt* evict_oldest() {
    auto oldest = idle_.begin();
    for (auto it = idle_.begin(); it != idle_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    sqlite3_stmt* s = oldest->second.stmt;
    idle_.erase(oldest);
    return s;
  }

  std::mutex mu_;
  bool closed_ = false;
  std::uint64_t tick_ = 0;
  std::unordered_map<std::string, Idle, Hash, std::equal_to<>> idle_;
};

std::string db_error_text(sqlite3* conn, int code) {
  if (conn) {
    const int ext = sqlite3_extended_errcode(conn);
    const char* msg = sqlite3_errmsg(conn);
    // For many codes the engine's message is the code's description ("file is not a database",
    // "database is locked"); that is still its message for the failure.
    if (msg && *msg) return msg;
    return "Error code " + std::to_string(ext) + ": " + sqlite3_errstr(ext);
  }
  return "Error code " + std::to_string(code) + ": " + sqlite3_errstr(code);
}

// ---- Statement ----------------------------------------------------------------------------------

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    release();
    conn_ = o.conn_;
    stmt_ = std::exchange(o.stmt_, nullptr);
    home_ = std::move(o.home_);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (!stmt_) return;
  if (home_)
    home_->give_back(stmt_);
  else
    sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  home_.reset();
}

std::string Statement::engine_error(int code) const { return db_error_text(conn_, code); }

Result<void> Statement::bind(int index, std::string_view value) {
  const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(engine_error(rc));
  return {};
}

Result<void> Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(engine_error(rc));
  return {};
}

Result<void> Statement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(engine_error(rc));
  return {};
}

Result<void> Statement::bind(int index, std::nullopt_t) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return fail(engine_error(rc));
  return {};
}

Result<void> Statement::bind_blob(int index, const void* data, std::size_t size) {
  const int rc = sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return fail(engine_error(rc));
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(engine_error(rc));
}

Result<void> Statement::run() {
  for (;;) {
    if (!TRY(step())) return {};
  }
}

Result<void> Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return {};
}

void Statement::rewind() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int col) const {
  const char* n = sqlite3_column_name(stmt_, col);
  return n ? n : "";
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::string Statement::type_error(int col) const {
  return std::string{"Invalid column type "} + type_name(sqlite3_column_type(stmt_, col)) +
         " at index: " + std::to_string(col) + ", name: " + column_name(col);
}

Result<std::string> Statement::text(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return fail(type_error(col));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  std::string s(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
  if (!is_valid_utf8(s))
    return fail("Conversion error from type Text at index: " + std::to_string(col) + ", " + utf8_cause(s));
  return s;
}

Result<std::int64_t> Statement::i64(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return fail(type_error(col));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<double> Statement::f64(int col) const {
  const int t = sqlite3_column_type(stmt_, col);
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return fail(type_error(col));
  return sqlite3_column_double(stmt_, col);
}

Result<bool> Statement::boolean(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return fail(type_error(col));
  return sqlite3_column_int64(stmt_, col) != 0;
}

Result<std::string> Statement::blob(int col) const {
  const int t = sqlite3_column_type(stmt_, col);
  if (t != SQLITE_BLOB && t != SQLITE_TEXT) return fail(type_error(col));
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
  return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<std::optional<std::string>> Statement::opt_text(int col) const {
  if (is_null(col)) return std::optional<std::string>{};
  return TRY(text(col));
}

Result<std::optional<std::int64_t>> Statement::opt_i64(int col) const {
  if (is_null(col)) return std::optional<std::int64_t>{};
  return TRY(i64(col));
}

Result<std::optional<double>> Statement::opt_f64(int col) const {
  if (is_null(col)) return std::optional<double>{};
  return TRY(f64(col));
}

Result<std::optional<bool>> Statement::opt_boolean(int col) const {
  if (is_null(col)) return std::optional<bool>{};
  return TRY(boolean(col));
}

// ---- Connection ---------------------------------------------------------------------------------

Connection::Connection(sqlite3* c) : conn_(c), cache_(std::make_shared<StatementCache>()) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    conn_ = std::exchange(o.conn_, nullptr);
    cache_ = std::move(o.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // A statement still out keeps the engine's connection open until it is destroyed (close_v2).
  if (cache_) cache_->close();
  cache_.reset();
  if (conn_) sqlite3_close_v2(conn_);
  conn_ = nullptr;
}

Result<Connection> Connection::open(const std::string& path, int flags) {
  // Before the engine's first use in the process: its memory statistics take one global mutex
  // around every allocation, which made four searches on four connections barely twice as fast as
  // one. Nothing here reads those statistics. Too late (another caller started the engine first),
  // the call is refused and nothing changes.
  static const bool engine_set = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)engine_set;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db_error_text(raw, rc);
    if (raw) sqlite3_close_v2(raw);
    return fail(std::move(text));
  }
  sqlite3_extended_result_codes(raw, 1);
  return Connection(raw);
}

Result<void> Connection::exec(std::string_view sql) {
  // Step every statement of the text in turn, so rows returned by pragmas are simply skipped.
  const char* tail = sql.data();
  const char* end = sql.data() + sql.size();
  while (tail < end) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(conn_, tail, static_cast<int>(end - tail), &stmt, &tail);
    if (rc != SQLITE_OK) return fail(db_error_text(conn_, rc));
    if (!stmt) continue;  // blank or comment-only remainder
    Statement s(conn_, stmt);
    TRY(s.run());
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  const bool keep = cache_ && sql.size() <= StatementCache::kLongest;
  if (keep)
    if (sqlite3_stmt* idle = cache_->take(sql)) return Statement(conn_, idle, cache_);
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(conn_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(db_error_text(conn_, rc));
  if (!stmt) return Statement(conn_, stmt);  // blank text: nothing to keep
  return Statement(conn_, stmt, keep && worth_keeping(sql, stmt) ? cache_ : nullptr);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(conn_); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(conn_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(conn_) == 0; }

// ---- Transaction --------------------------------------------------------------------------------

Result<Transaction> Transaction::begin(Connection& conn) {
  TRY(conn.exec("BEGIN IMMEDIATE"));
  return Transaction(&conn);
}

Transaction::~Transaction() {
  if (conn_ && conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
  Connection* c = std::exchange(conn_, nullptr);
  auto r = c->exec("COMMIT");
  if (!r) {
    if (c->in_transaction()) (void)c->exec("ROLLBACK");
    return r;
  }
  return {};
}

}  // namespace vz::db
