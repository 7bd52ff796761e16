// Answers written while they are read: a list streamed from its statement (RowStream), and an
// answer written by a function of its own (Streamed), with no list of records in between.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "db/database.h"
#include "db/sqlite.h"
#include "frame/codec.h"
#include "frame/json_writer.h"
#include "frame/rows.h"

namespace vz::cmd {

// A list answer read from its statement while it is written, with no list of records in between:
// a long list (a whole catalogue, an unbounded ledger) would otherwise sit in memory twice, as
// records and as text. It holds the Database lock until the answer is written, as a handler that
// built the list would have held it while reading. Rows read as collect_rows reads them: a row that
// cannot be read is left out and a failing step ends the list. `expected_rows`, when known, lets
// the writer reserve the text once.
//
// A Fold (a running balance, totals) sees every listed row in order: `Result<void> operator()(const
// db::Statement&)` reads the current row's columns (tolerating a row that turns out unreadable: it
// is left out and the fold's state put back), and `computed(field)` may give an integer field's value.
// A failing fold fails the whole answer with its text.
template <Record R, class Fold = NoFold>
class RowStream {
 public:
  RowStream(Database::Guard guard, db::Statement stmt, std::size_t expected_rows = 0, Fold fold = {})
      : guard_(std::move(guard)), stmt_(std::move(stmt)), expected_rows_(expected_rows), fold_(std::move(fold)) {}

  // Steps the statement from its first row (keeping its bindings) and calls fn with each record;
  // answers the fold's final state.
  template <class Fn>
  Result<Fold> each(Fn&& fn) const {
    stmt_.rewind();
    Fold fold = fold_;
    for (;;) {
      auto more = stmt_.step();
      if (!more || !*more) break;
      auto row = read_row<R>(stmt_);
      if (!row) continue;
      TRY(fold(stmt_));
      for_each_field(describe_record<R>(), [&](const auto& f, std::size_t i) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype((*row).*(f.member))>, std::int64_t>)
          if (const auto v = fold.computed(i)) (*row).*(f.member) = *v;
      });
      fn(*row);
    }
    return fold;
  }

  // Writes the list as a JSON array from its first row; answers the fold's final state.
  Result<Fold> write(JsonWriter& w) const {
    stmt_.rewind();
    Fold fold = fold_;
    std::string& out = w.out();
    out.push_back('[');
    const std::size_t start = out.size();
    std::size_t n = 0;
    for (;;) {
      auto more = stmt_.step();
      if (!more || !*more) break;
      const std::size_t mark = out.size();
      const Fold before = fold;
      Result<void> folded = fold(stmt_);
      if (n > 0) out.push_back(',');
      if (!write_row<R>(w, stmt_, fold)) {
        out.resize(mark);
        fold = before;
        continue;
      }
      TRY(std::move(folded));
      // Reserve the likely size once, from the first rows, instead of doubling the text over and
      // over (each step a copy of all that was written, twice the memory meanwhile).
      if (++n == kSizeSample && expected_rows_ > 2 * kSizeSample) reserve_from_sample(out, start, expected_rows_);
    }
    out.push_back(']');
    return fold;
  }

 private:
  Database::Guard guard_;  // declared first: the statement is finalized while the lock is held
  mutable db::Statement stmt_;
  std::size_t expected_rows_;
  Fold fold_;
};

template <class R, class Fold>
struct Codec<RowStream<R, Fold>> {
  static Json encode(const RowStream<R, Fold>& v) {
    Json a = Json::array();
    auto done = v.each([&](const R& r) { a.push_back(Codec<R>::encode(r)); });
    return done ? a : Json(done.error());
  }
  static Result<void> write(JsonWriter& w, const RowStream<R, Fold>& v) {
    TRY(v.write(w));
    return {};
  }
  static std::string ts(TsTypes& t) { return ts_operand(ts_type<R>(t)) + "[]"; }
};

// Writes `record` as its description gives it, with its one list of Row written from `rows` in its
// place: the fields before the list as they are, then the list, then `after(record, fold)` fills in
// what the list's fold gives, then the fields after the list. A failing stream fails the text.
template <Record R, Record Row, class Fold, class After>
Result<void> write_with_rows(JsonWriter& w, R record, const RowStream<Row, Fold>& rows, After&& after) {
  const auto& keys = key_texts<R>();
  Result<void> written;
  w.punct('{');
  for_each_field(describe_record<R>(), [&](const auto& f, std::size_t i) {
    if (!written) return;
    w.raw(keys[i]);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(record.*(f.member))>, std::vector<Row>>) {
      auto fold = rows.write(w);
      if (!fold) {
        written = fail(std::move(fold.error()));
        return;
      }
      after(record, *fold);
    } else {
      write_value(w, record.*(f.member));
    }
  });
  w.punct('}');
  return written;
}

// An answer written by a function of its own (a long list with a head and totals around it),
// declared as the Shape its text has. The function may run more than once (debug builds compare its
// text with a tree) and must write the same each time; its failure fails the answer with its text.
template <class Shape>
struct Streamed {
  mutable std::move_only_function<Result<void>(JsonWriter&)> write;
};

template <class Shape>
struct Codec<Streamed<Shape>> {
  static Json encode(const Streamed<Shape>& v) {
    std::string text;
    JsonWriter w{text};
    auto done = v.write(w);
    return done ? Json::parse(text) : Json(done.error());
  }
  static Result<void> write(JsonWriter& w, const Streamed<Shape>& v) { return v.write(w); }
  static std::string ts(TsTypes& t) { return ts_type<Shape>(t); }
};

}  // namespace vz::cmd
