// Core helpers and the SQLite wrapper: time stamps, ids, trimming, money, logging, the shared state
// objects and the database error texts.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>
#include <sqlite3.h>

#include "core/log.h"
#include "core/money.h"
#include "core/random.h"
#include "core/text.h"
#include "core/time.h"
#include "db/database.h"
#include "shape.h"
#include "test_app.h"

namespace vz {
namespace {

using test::has_shape;

// Each call opens a separate, empty in-memory database that disappears when its connection closes,
// so tables made by one test cannot show up in another.
db::Connection memory_db() {
  auto c = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(c) << c.error();
  return std::move(*c);
}

// Both sides use fixed-width, zero-padded text with the largest unit first, so comparing the
// strings compares the times.
TEST(Timestamp, ShapeAndSortMatchTheDatabaseDefault) {
  const char* shape = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3}Z";
  auto conn = memory_db();
  auto s = conn.prepare("SELECT strftime('%Y-%m-%dT%H:%M:%fZ','now')");
  ASSERT_TRUE(s);
  // The order of these steps matters: SQLite reads 'now' while step() runs, so the database time
  // falls between the two clock reads that must enclose it.
  const std::string before = now_iso_timestamp();
  ASSERT_TRUE(*s->step());
  const std::string db_time = *s->text(0);
  const std::string after = now_iso_timestamp();
  EXPECT_TRUE(has_shape(before, shape)) << before;
  EXPECT_TRUE(has_shape(db_time, shape)) << db_time;
  // The database rounds milliseconds where we truncate, so allow it one millisecond ahead.
  EXPECT_LE(before.substr(0, 19), db_time.substr(0, 19));
  // Nineteen characters reach to the end of the seconds, so the .mmmZ tail is cut off and whole
  // seconds are compared.
  EXPECT_LE(db_time.substr(0, 19), after.substr(0, 19));
  EXPECT_LE(before, after);
}

TEST(Timestamp, TodayFollowsTheClockUnlessPinned) {
  EXPECT_EQ(utc_today(), now_iso_timestamp().substr(0, 10));
  set_utc_today_for_tests("2026-02-15");
  EXPECT_EQ(utc_today(), "2026-02-15");
  // This call has to end the pin. The pinned day outlives the setter, so one left behind would
  // reach later callers of utc_today() in the same run.
  set_utc_today_for_tests("");
  EXPECT_EQ(utc_today(), now_iso_timestamp().substr(0, 10));
}

// In the pattern the literal 4 is the version digit, and [89ab] covers the four digits whose top
// two bits are 10, the variant.
TEST(Uuid, TenThousandDistinctVersion4Ids) {
  const char* shape = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) {
    std::string id = new_uuid_v4();
    // The pattern is checked on the first 100 ids, uniqueness on all 10,000. The check must come
    // before the move below, which empties the id of any dependable content.
    if (i < 100) {
      ASSERT_TRUE(has_shape(id, shape)) << id;
    }
    seen.insert(std::move(id));
  }
  // A set drops duplicates, so a single repeated id would leave 9,999 entries.
  EXPECT_EQ(seen.size(), 10000u);
}

TEST(CalendarDate, OnlyRealDaysInTheStoredForm) {
  // The leap-year rule is pinned from both sides: 2000 is divisible by 400 and has a February 29,
  // while 1900 is divisible by 100 but not by 400 and has none. Form counts as much as value, so
  // 2026-2-01 and a trailing blank are refused.
  const std::pair<const char*, bool> dates[] = {
      {"2026-02-15", true},  {"2024-02-29", true},  {"2000-02-29", true},   {"0001-01-01", true},
      {"9999-12-31", true},  {"2026-02-30", false}, {"2026-02-29", false},  {"1900-02-29", false},
      {"9999-99-99", false}, {"2026-04-31", false}, {"2026-13-01", false},  {"2026-00-10", false},
      {"0000-01-01", false}, {"2026-2-01", false},  {"2026-02-1", false},   {"x", false},
      {"", false},           {"2026/02/15", false}, {"2026-02-15 ", false}, {"2026-02-15T10:00", false},
  };
  for (const auto& [text, ok] : dates) EXPECT_EQ(is_calendar_date(text), ok) << text;
  // A time part needs at least hours and minutes after a T. Seconds may follow, and the fraction
  // is accepted as .999Z but not as a bare .9.
  const std::pair<const char*, bool> bounds[] = {
      {"2026-02-15", true},           {"2026-02-15T23:59", true},
      {"2026-02-15T23:59:59", true},  {"2026-02-15T23:59:59.999Z", true},
      {"2026-02-15T23:59:59Z", true}, {"2026-02-15T24:00", false},
      {"2026-02-15T10:60", false},    {"2026-02-15T", false},
      {"2026-02-30T10:00", false},    {"2026-02-15T10:00:00.9", false},
      {"2026-02-15 10:00", false},
  };
  for (const auto& [text, ok] : bounds) EXPECT_EQ(is_date_or_timestamp(text), ok) << text;
}

TEST(TextRules, CharactersAndControlCharacters) {
  EXPECT_EQ(code_point_count(""), 0u);
  EXPECT_EQ(code_point_count("abc"), 3u);
  // Three Arabic letters take six bytes in UTF-8, so a byte count would give 6 here.
  EXPECT_EQ(code_point_count("اسم"), 3u);
  EXPECT_EQ(code_point_count("\xF0\x9F\x98\x80x"), 2u);  // one emoji of four bytes, then x
  // The literal is split because a hex escape takes in every hex digit that follows it; written as
  // one piece, the a would become part of the escape.
  EXPECT_EQ(code_point_count("\xFF"
                             "a"),
            2u);  // a stray byte counts as one
  // Names and notes differ over line feed, carriage return and tab, which a note may hold. The
  // explicit length 3 keeps the bytes from the NUL onwards, which a plain literal would lose.
  const std::tuple<std::string, bool, bool> cases[] = {
      // text, refused in a name, refused in a note
      {"plain", false, false},
      {std::string{"a\0b", 3}, true, true},
      {"a\nb", true, false},
      {"a\r\nb\tc", true, false},
      {"a\x07", true, true},
      {"a\x7F", true, true},
      {"a\xC2\x85", true, true},  // U+0085, a C1 control
      {"a\xC2\xA0"
       "b",
       false, false},                     // no-break space is text
      {"اسم\xE2\x80\x8F", false, false},  // a right-to-left mark is text
  };
  // The second argument picks the rule: true lets the line breaks and tabs of a note pass.
  for (const auto& [text, in_name, in_note] : cases) {
    EXPECT_EQ(has_control_character(text, false), in_name) << text;
    EXPECT_EQ(has_control_character(text, true), in_note) << text;
  }
}

TEST(Trim, UnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  };
  // White space is recognised by code point, not by byte, and the blank inside "a b" has to
  // survive. Text made of blanks alone becomes empty.
  const std::vector<Case> cases = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\xC2\xA0"
       "name"
       "\xC2\xA0",
       "name"},  // NBSP
      {"\xE3\x80\x80"
       "اسم"
       "\xE3\x80\x80",
       "اسم"},  // U+3000
      {"\xE2\x80\xAF"
       "x"
       "\xE2\x80\xA8\xE2\x80\xA9",
       "x"},  // U+202F, U+2028, U+2029
      {"\xC2\x85"
       "x"
       "\xE1\x9A\x80",
       "x"},  // U+0085, U+1680
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},  // U+200B is not white space
      {"\xEF\xBB\xBF"
       "x",
       "\xEF\xBB\xBF"
       "x"},  // U+FEFF neither
      {"\xE1\xA0\x8E"
       "x",
       "\xE1\xA0\x8E"
       "x"},  // U+180E neither
      {"   ", ""},
      {"", ""},
      {" \xFF ", "\xFF"},  // invalid UTF-8 stays as is
      {"\xFF"
       " ",
       "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string{trim(c.in)}, c.out) << c.in;
}

TEST(Money, CheckedArithmeticAndFormat) {
  EXPECT_EQ(*money::add(5, 7), 12);
  EXPECT_EQ(money::add(INT64_MAX, 1).error(), money::kAmountTooLarge);
  EXPECT_EQ(money::sub(INT64_MIN, 1).error(), money::kAmountTooLarge);
  // INT64_MAX / 2 + 1 is 2^62, and doubling it gives 2^63, exactly one more than int64 can hold.
  EXPECT_EQ(money::mul(INT64_MAX / 2 + 1, 2).error(), money::kAmountTooLarge);
  EXPECT_EQ(*money::mul(-3, 4), -12);
  // Amounts are in hundredths. For -5 the whole part is 0 and carries no sign, so the minus has to
  // be written separately. INT64_MIN is the edge case, because its positive counterpart does not
  // fit in int64.
  const std::vector<std::pair<std::int64_t, std::string>> formats = {{105, "1.05"},
                                                                     {0, "0.00"},
                                                                     {5, "0.05"},
                                                                     {-5, "-0.05"},
                                                                     {-105, "-1.05"},
                                                                     {123456789, "1234567.89"},
                                                                     {INT64_MIN, "-92233720368547758.08"}};
  for (const auto& [minor, text] : formats) EXPECT_EQ(money::format(minor), text);
}

TEST(Logging, SilentByDefaultAndCapturedThroughASink) {
  std::ostringstream out;
  // The sink keeps a reference to the stream, so the stream is declared first and the sink is
  // removed again before the test ends.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  // The pattern prints logger name, level and message without a time, which makes an exact
  // comparison possible.
  sink->set_pattern("%n|%l|%v");
  log::get("products")->info("before");  // no sink: goes nowhere
  log::add_sink(sink);
  log::after_change_warning("products", "audit log failed", "create_product", "boom");
  log::remove_sink(sink);
  log::get("products")->warn("after");
  // The single line also proves that the messages logged before add_sink() and after remove_sink()
  // did not arrive.
  EXPECT_EQ(out.str(), "products|warning|audit log failed after create_product: boom\n");
}

TEST(SharedState, OneOfTwoRacingSyncCyclesWins) {
  for (int round = 0; round < 50; ++round) {
    CloudSyncRuntime rt;
    std::atomic<int> winners{0};
    // try_begin() adds 1 on success and 0 on refusal. The sum is atomic because both threads write
    // it.
    std::thread a([&] { winners += rt.try_begin(); });
    std::thread b([&] { winners += rt.try_begin(); });
    a.join();
    b.join();
    // A total of 0 would mean that both calls were refused, 2 that both cycles ran together.
    EXPECT_EQ(winners, 1);
    rt.end();
    // After end() a new cycle must be able to start; otherwise one sync would block all later
    // ones.
    EXPECT_TRUE(rt.try_begin());
  }
}

TEST(DbErrorText, TheFourForms) {
  auto conn = memory_db();
  // Foreign keys are switched on explicitly, as SQLite enforces them per connection; without that
  // the orphan row below could be accepted. The second row of v holds the byte ff stored as text,
  // which is not valid UTF-8.
  ASSERT_TRUE(
      conn.exec("PRAGMA foreign_keys=ON;"
                "CREATE TABLE p(id TEXT PRIMARY KEY);"
                "CREATE TABLE c(id TEXT PRIMARY KEY, p_id TEXT, FOREIGN KEY (p_id) REFERENCES p(id));"
                "CREATE TABLE v(n, i INTEGER, r REAL, t TEXT, b BLOB);"
                "INSERT INTO v VALUES (NULL, 1, 1.5, 'x', x'00');"
                "INSERT INTO v VALUES (NULL, 2, 2.5, CAST(x'ff' AS TEXT), x'00');"));
  EXPECT_EQ(conn.exec("INSERT INTO c VALUES ('a', 'missing')").error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(conn.exec("SELEC 1").error(), "near \"SELEC\": syntax error");

  // The column order fixes the indexes 0 to 4 named in the messages, and sorting by i puts the row
  // with readable text first.
  auto s = *conn.prepare("SELECT n, i, r, t, b FROM v ORDER BY i");
  ASSERT_TRUE(*s.step());
  EXPECT_EQ(s.text(0).error(), "Invalid column type Null at index: 0, name: n");
  // SQLite itself would convert the integer 1 to text on request; the wrapper checks the stored
  // type and refuses.
  EXPECT_EQ(s.text(1).error(), "Invalid column type Integer at index: 1, name: i");
  EXPECT_EQ(s.i64(2).error(), "Invalid column type Real at index: 2, name: r");
  EXPECT_EQ(s.i64(3).error(), "Invalid column type Text at index: 3, name: t");
  EXPECT_EQ(s.text(4).error(), "Invalid column type Blob at index: 4, name: b");
  EXPECT_EQ(*s.f64(1), 1.0);  // f64 also reads integers
  EXPECT_EQ(*s.boolean(1), true);
  // For NULL, opt_text succeeds with no value, where text() on the same column reports an error.
  EXPECT_FALSE(s.opt_text(0)->has_value());
  ASSERT_TRUE(*s.step());
  EXPECT_EQ(s.text(3).error(),
            "Conversion error from type Text at index: 3, invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(db::kNoRows, "Query returned no rows");
}

TEST(Transaction, RollsBackOnEarlyReturnAndKeepsCommits) {
  auto conn = memory_db();
  ASSERT_TRUE(conn.exec("CREATE TABLE t(x INTEGER)"));
  auto insert_then = [&](bool commit) -> Result<void> {
    auto tx = TRY(db::Transaction::begin(conn));
    TRY(conn.exec("INSERT INTO t VALUES (1)"));
    // Returning here destroys tx without a commit, and that has to undo the insert above.
    if (!commit) return fail("stop");
    return tx.commit();
  };
  EXPECT_FALSE(insert_then(false));
  // SQLite refuses a BEGIN inside an open transaction, so the second call below depends on this
  // one being closed.
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_TRUE(insert_then(true));
  auto s = *conn.prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(*s.step());
  // The insert ran twice, but the first was rolled back; a count of 2 would mean that it had
  // leaked through.
  EXPECT_EQ(*s.i64(0), 1);
}

}  // namespace
}  // namespace vz
