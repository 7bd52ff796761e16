// The query kit every command module uses: the one time-stamp expression, one-row reads, existence
// checks, the numbered-parameter builder for dynamic WHERE and SET texts, and error prefixes.
#pragma once
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "db/sqlite.h"

namespace vz::db {

// UTC "YYYY-MM-DDTHH:MM:SS.mmmZ" at the moment the statement runs.
inline constexpr std::string_view kNowSql = "strftime('%Y-%m-%dT%H:%M:%fZ','now')";

// The kinds a column read fills.
template <class M>
inline constexpr bool is_column_kind =
    std::is_same_v<M, std::string> || std::is_same_v<M, std::int64_t> || std::is_same_v<M, double> ||
    std::is_same_v<M, bool> || std::is_same_v<M, std::optional<std::string>> ||
    std::is_same_v<M, std::optional<std::int64_t>> || std::is_same_v<M, std::optional<double>> ||
    std::is_same_v<M, std::optional<bool>>;

template <class M>
Result<void> read_column(const Statement& s, int col, M& out) {
  if constexpr (std::is_same_v<M, std::string>)
    out = TRY(s.text(col));
  else if constexpr (std::is_same_v<M, std::int64_t>)
    out = TRY(s.i64(col));
  else if constexpr (std::is_same_v<M, double>)
    out = TRY(s.f64(col));
  else if constexpr (std::is_same_v<M, bool>)
    out = TRY(s.boolean(col));
  else if constexpr (std::is_same_v<M, std::optional<std::string>>)
    out = TRY(s.opt_text(col));
  else if constexpr (std::is_same_v<M, std::optional<std::int64_t>>)
    out = TRY(s.opt_i64(col));
  else if constexpr (std::is_same_v<M, std::optional<double>>)
    out = TRY(s.opt_f64(col));
  else if constexpr (std::is_same_v<M, std::optional<bool>>)
    out = TRY(s.opt_boolean(col));
  else
    static_assert(sizeof(M) == 0, "not a column kind");
  return {};
}

// Prepares sql with values bound to ?1, ?2, ... in order, ready to step.
template <class... A>
Result<Statement> prepare_bound(Connection& conn, std::string_view sql, const A&... values) {
  auto stmt = TRY(conn.prepare(sql));
  TRY(stmt.bind_all(values...));
  return stmt;
}

// Column 0 of the first row; no row answers kNoRows. (Records have their own overload in the frame.)
template <class T, class... A>
requires is_column_kind<T> Result<T> query_one(Connection& conn, std::string_view sql, const A&... values) {
  auto stmt = TRY(prepare_bound(conn, sql, values...));
  if (!TRY(stmt.step())) return fail(std::string{kNoRows});
  T out{};
  TRY(read_column(stmt, 0, out));
  return out;
}

// Whether the statement yields at least one row (not the value of a SELECT EXISTS, which always is one).
template <class... A>
Result<bool> has_row(Connection& conn, std::string_view sql, const A&... values) {
  auto stmt = TRY(prepare_bound(conn, sql, values...));
  return stmt.step();
}

// Runs a changing statement with its values bound; answers the number of rows it changed.
template <class... A>
Result<std::int64_t> execute(Connection& conn, std::string_view sql, const A&... values) {
  auto stmt = TRY(prepare_bound(conn, sql, values...));
  TRY(stmt.run());
  return conn.changes();
}

// Runs the block in one transaction: committed when the block succeeds, rolled back when it (or the
// commit) fails. Answers the block's result; nothing else of the caller runs inside.
template <class F>
requires std::invocable<F&>
auto in_transaction(Connection& conn, F&& block) -> std::invoke_result_t<F&> {
  auto tx = TRY(Transaction::begin(conn));
  auto r = block();
  if (!r) return r;
  TRY(tx.commit());
  return r;
}

// Runs the reads of the block on one snapshot: inside a deferred read transaction of its own (no
// write lock of the file) when the connection is outside one, else inside the caller's. Answers the
// block's result, or the failure of the BEGIN or COMMIT around it.
template <class F>
requires std::invocable<F&>
auto in_one_snapshot(Connection& conn, F&& block) -> std::invoke_result_t<F&> {
  if (conn.in_transaction()) return block();
  TRY(conn.exec("BEGIN"));
  auto r = block();
  auto done = conn.exec(r ? "COMMIT" : "ROLLBACK");
  if (!done && conn.in_transaction()) (void)conn.exec("ROLLBACK");
  if (r && !done) return std::unexpected(std::move(done.error()));
  return r;
}

// One bound value of a dynamic statement.
using Value = std::variant<std::nullopt_t, std::string, std::int64_t, double, bool>;

// Builds the optional parts of a WHERE or SET text. Each add appends a fixed fragment whose "?"
// marks (all of them: one value may be compared with several columns) become the next parameter
// number, counting from `first`; only numbers ever enter the text, values are bound.
class Filters {
 public:
  explicit Filters(int first) : first_(first) {}

  void add(std::string_view fragment, Value value);
  // Adds only when the text is given and not empty; `bound` is the value bound (a LIKE pattern, say).
  void add_text(std::string_view fragment, const std::optional<std::string>& text);
  void add_text(std::string_view fragment, const std::optional<std::string>& text, std::string bound);
  // Adds only when the optional holds a value.
  template <class T>
  void add_given(std::string_view fragment, const std::optional<T>& value) {
    if (value) add(fragment, Value{*value});
  }

  const std::string& sql() const { return sql_; }
  bool empty() const { return values_.empty(); }
  // The number the next parameter would take.
  int next() const { return first_ + static_cast<int>(values_.size()); }
  Result<void> bind(Statement& s) const;

 private:
  int first_;
  std::string sql_;
  std::vector<Value> values_;
};

// The result with its failure text prefixed: "فشل إنشاء الفئة: " + cause.
template <class T>
Result<T> with_prefix(std::string_view prefix, Result<T> r) {
  if (!r) return fail(std::string{prefix} + r.error());
  return r;
}
// The same for a block of statements: with_prefix("فشل ...: ", [&]() -> Result<void> { ... }).
template <class F>
requires std::invocable<F&>
auto with_prefix(std::string_view prefix, F&& block) {
  return with_prefix(prefix, Result<typename std::invoke_result_t<F&>::value_type>{block()});
}

// The text trimmed of white space at both ends, or absent when nothing is left (or none was given).
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text);

}  // namespace vz::db
