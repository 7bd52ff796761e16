// A thin RAII wrapper over SQLite. Every value is bound as a ?N parameter. Errors come back as the
// texts of db_error_text:
//   the engine's message (or "Error code <n>: <description>" when it gives none);
//   "Query returned no rows";
//   "Invalid column type <Null|Integer|Real|Text|Blob> at index: <i>, name: <column>";
//   "Conversion error from type <type> at index: <i>, <cause>".
// Column reads are strict: text only from TEXT, i64 only from INTEGER, f64 from REAL or INTEGER,
// bool from INTEGER (non-zero is true); optional reads accept NULL or that kind.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vz::db {

inline constexpr std::string_view kNoRows = "Query returned no rows";

// Engine error text for a result code on a connection (the message, or the code's description).
std::string db_error_text(sqlite3* conn, int code);

class StatementCache;  // a connection's prepared statements kept for their next use (sqlite.cpp)

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept
      : conn_(o.conn_), stmt_(std::exchange(o.stmt_, nullptr)), home_(std::move(o.home_)) {}
  Statement& operator=(Statement&& o) noexcept;
  ~Statement();

  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view{value}); }
  Result<void> bind(int index, const std::string& value) { return bind(index, std::string_view{value}); }
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Result<void> bind(int index, std::nullopt_t);
  Result<void> bind_blob(int index, const void* data, std::size_t size);
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, std::nullopt);
    return bind(index, *value);
  }
  // Binds values to ?1, ?2, ... in order.
  template <class... A>
  Result<void> bind_all(const A&... values) {
    int i = 0;
    Result<void> r;
    ((r = r ? bind(++i, values) : r), ...);
    return r;
  }

  // Advances to the next row: true when a row is available, false when done.
  Result<bool> step();
  // Runs to completion, ignoring rows.
  Result<void> run();
  // Back to before the first row, bindings cleared.
  Result<void> reset();
  // Back to before the first row, bindings kept: the same rows once more.
  void rewind();

  int column_count() const;
  std::string column_name(int col) const;
  bool is_null(int col) const;
  // The engine's handle, for readers that need its own conversions (a column's bytes whatever its type).
  sqlite3_stmt* raw() const { return stmt_; }

  Result<std::string> text(int col) const;
  Result<std::int64_t> i64(int col) const;
  Result<double> f64(int col) const;
  Result<bool> boolean(int col) const;
  Result<std::string> blob(int col) const;
  Result<std::optional<std::string>> opt_text(int col) const;
  Result<std::optional<std::int64_t>> opt_i64(int col) const;
  Result<std::optional<double>> opt_f64(int col) const;
  Result<std::optional<bool>> opt_boolean(int col) const;

 private:
  friend class Connection;
  Statement(sqlite3* conn, sqlite3_stmt* stmt, std::shared_ptr<StatementCache> home = nullptr)
      : conn_(conn), stmt_(stmt), home_(std::move(home)) {}
  void release();  // back to its connection's cache, or finalized
  std::string type_error(int col) const;
  std::string engine_error(int code) const;
  sqlite3* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<StatementCache> home_;
};

class Connection {
 public:
  Connection() = default;
  Connection(Connection&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)), cache_(std::move(o.cache_)) {}
  Connection& operator=(Connection&& o) noexcept;
  ~Connection();

  // Opens with the given sqlite3_open_v2 flags. A failed open returns the engine text.
  static Result<Connection> open(const std::string& path, int flags);

  // Runs one or more statements given as one text (no parameters).
  Result<void> exec(std::string_view sql);
  // A statement of this text prepared earlier on this connection and since destroyed is reset and
  // handed out again: a command's statements are compiled once, not on every call (a long one takes
  // longer to compile than to read a supplier's rows).
  Result<Statement> prepare(std::string_view sql);

  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  sqlite3* raw() const { return conn_; }
  void close();

 private:
  explicit Connection(sqlite3* c);
  sqlite3* conn_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
};

// BEGIN IMMEDIATE ... COMMIT. Destroying an uncommitted transaction rolls it back, and so does a
// failed COMMIT, so no later statement silently joins a half-finished transaction.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(Connection* c) : conn_(c) {}
  Connection* conn_;
};

}  // namespace vz::db
