// Reading records from rows: one row as a record, the list readers (the lenient one that leaves an
// unreadable row out, the strict one that fails on it), and a row written straight from its columns
// into an answer's text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "db/query.h"
#include "db/sqlite.h"
#include "frame/codec.h"
#include "frame/json_writer.h"
#include "frame/record.h"

namespace vz::cmd {

using db::is_column_kind;
using db::read_column;

// Reads the record's scalar fields from columns 0, 1, ... in field order, starting at `first`.
// List and nested-record fields take no column and are left for the caller to fill.
template <Record R>
Result<R> read_row(const db::Statement& s, int first = 0) {
  R r{};
  int col = first;
  Result<void> status;
  for_each_field(describe_record<R>(), [&](const auto& f, std::size_t) {
    using M = std::remove_cvref_t<decltype(r.*(f.member))>;
    if constexpr (is_column_kind<M>) {
      if (status) status = read_column(s, col, r.*(f.member));
      ++col;
    }
  });
  if (!status) return fail(std::move(status.error()));
  return r;
}

// The lenient list reader: steps a prepared statement and collects every row that reads cleanly; a
// row that cannot be read is left out and a failing step ends the list with the rows read so far.
template <Record R>
std::vector<R> collect_rows(db::Statement& s) {
  std::vector<R> out;
  for (;;) {
    auto more = s.step();
    if (!more || !*more) break;
    if (auto row = read_row<R>(s)) out.push_back(std::move(*row));
  }
  return out;
}

// The first row read as a record; no row answers kNoRows.
template <Record R, class... A>
Result<R> query_one(db::Connection& conn, std::string_view sql, const A&... values) {
  auto stmt = TRY(db::prepare_bound(conn, sql, values...));
  if (!TRY(stmt.step())) return fail(std::string{db::kNoRows});
  return read_row<R>(stmt);
}
using db::query_one;

// Lenient: every row of a statement read as records (as collect_rows); a failing prepare or bind fails.
template <Record R, class... A>
Result<std::vector<R>> query_all(db::Connection& conn, std::string_view sql, const A&... values) {
  auto stmt = TRY(db::prepare_bound(conn, sql, values...));
  return collect_rows<R>(stmt);
}

// Lenient, for a statement with optional filters: `values` bind ?1, ?2, ... and then the filters
// bind their own numbers.
template <Record R, class... A>
Result<std::vector<R>> query_filtered(db::Connection& conn, std::string_view sql, const db::Filters& filters,
                                      const A&... values) {
  auto stmt = TRY(db::prepare_bound(conn, sql, values...));
  TRY(filters.bind(stmt));
  return collect_rows<R>(stmt);
}

// The strict list reader: every row of the statement read as records, or the first failure of a
// step or a column, so a view never answers with rows silently left out (the warehouse's views).
template <Record R>
Result<std::vector<R>> every_row(db::Statement& s) {
  std::vector<R> out;
  while (TRY(s.step())) out.push_back(TRY(read_row<R>(s)));
  return out;
}

// Strict: every row of `sql` with `values` bound as ?1, ?2, ..., read as every_row reads them.
template <Record R, class... A>
Result<std::vector<R>> query_every(db::Connection& conn, std::string_view sql, const A&... values) {
  auto stmt = TRY(db::prepare_bound(conn, sql, values...));
  return every_row<R>(stmt);
}

// The index of a record's field named `name` (the field count when none is).
template <Record R>
constexpr std::size_t field_index(std::string_view name) {
  std::size_t at = describe_record<R>().size;
  for_each_field(describe_record<R>(), [&](const auto& f, std::size_t i) {
    if (f.name == name) at = i;
  });
  return at;
}

// How write_column reads a column: the strict reads of db::Statement, by kind.
enum class ColumnKind { text, i64, f64, boolean };

// Writes column `col` of the statement's current row as the strict read of `kind` would read it and
// its codec write it (null for a NULL when `nullable`). False, with part of it maybe written, when that
// read would refuse the column (another type, a NULL where none is allowed, invalid UTF-8).
bool write_column(JsonWriter& w, const db::Statement& s, int col, ColumnKind kind, bool nullable);
// Whether the column holds an integer (the check the strict i64 read makes).
bool column_is_integer(const db::Statement& s, int col);

template <class M>
struct column_value {
  using type = M;
};
template <class M>
struct column_value<std::optional<M>> {
  using type = M;
};

template <class M>
constexpr ColumnKind column_kind() {
  using V = typename column_value<M>::type;
  if constexpr (std::is_same_v<V, std::string>)
    return ColumnKind::text;
  else if constexpr (std::is_same_v<V, std::int64_t>)
    return ColumnKind::i64;
  else if constexpr (std::is_same_v<V, double>)
    return ColumnKind::f64;
  else
    return ColumnKind::boolean;
}

// No per-row step: the rows are written as they are read.
struct NoFold {
  Result<void> operator()(const db::Statement&) { return {}; }
  std::optional<std::int64_t> computed(std::size_t) const { return std::nullopt; }
};

// Writes the statement's current row as record R, straight from its columns: the same bytes as
// Codec<R>::write of what read_row<R>(s) reads, without the record in between. Where
// fold.computed(field) has a value, that integer is written instead of the field's column (whose
// type is still checked). False when read_row would refuse the row; the text is then partly written
// and the caller cuts it back.
template <Record R, class Fold = NoFold>
bool write_row(JsonWriter& w, const db::Statement& s, const Fold& fold = {}) {
  bool ok = true;
  int col = 0;
  const auto& keys = key_texts<R>();
  w.punct('{');
  for_each_field(describe_record<R>(), [&](const auto& f, std::size_t i) {
    using M = std::remove_cvref_t<decltype(std::declval<R&>().*(f.member))>;
    if (!ok) return;
    w.raw(keys[i]);
    if constexpr (is_column_kind<M>) {
      const int c = col++;
      if constexpr (std::is_same_v<M, std::int64_t>) {
        if (const auto v = fold.computed(i)) {
          ok = column_is_integer(s, c);
          w.integer(*v);
          return;
        }
      }
      ok = write_column(w, s, c, column_kind<M>(), is_optional<M>::value);
    } else {
      write_value(w, M{});  // read_row leaves it for the caller: its default
    }
  });
  w.punct('}');
  return ok;
}

}  // namespace vz::cmd
