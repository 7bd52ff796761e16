// The query kit: numbered parameters of dynamic statements, one-row reads, error prefixes and the
// one-block transaction.
#include "db/query.h"
#include "frame/rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>

namespace vz::db {
namespace {

Connection memory() {
  auto c = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

TEST(Query, FiltersNumberEveryMarkOfOneValueAndSkipAbsentOnes) {
  Filters f{3};
  f.add_text(" AND a = ?", std::optional<std::string>{"x"});
  f.add_text(" AND b = ?", std::optional<std::string>{""});  // empty: left out
  f.add_text(" AND (c LIKE ? OR d LIKE ?)", std::optional<std::string>{"y"}, "%y%");
  f.add_given(" AND e = ?", std::optional<std::int64_t>{});  // absent: left out
  f.add_given(" AND f = ?", std::optional<bool>{true});
  EXPECT_EQ(f.sql(), " AND a = ?3 AND (c LIKE ?4 OR d LIKE ?4) AND f = ?5");
  EXPECT_EQ(f.next(), 6);

  auto conn = memory();
  auto stmt = conn.prepare("SELECT ?1, ?2, ?3, ?4, ?5");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bind_all(std::string{"one"}, std::string{"two"}));
  ASSERT_TRUE(f.bind(*stmt));
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(*stmt->text(2), "x");
  EXPECT_EQ(*stmt->text(3), "%y%");
  EXPECT_EQ(*stmt->i64(4), 1);
}

TEST(Query, OneRowReadsExistsAndPrefixes) {
  auto conn = memory();
  ASSERT_TRUE(conn.exec("CREATE TABLE t (id TEXT, n INTEGER); INSERT INTO t VALUES ('a', 7);"));
  EXPECT_EQ(*query_one<std::int64_t>(conn, "SELECT n FROM t WHERE id = ?1", std::string{"a"}), 7);
  EXPECT_EQ(query_one<std::int64_t>(conn, "SELECT n FROM t WHERE id = ?1", std::string{"b"}).error(), kNoRows);
  EXPECT_TRUE(*has_row(conn, "SELECT 1 FROM t WHERE n = ?1", std::int64_t{7}));
  EXPECT_FALSE(*has_row(conn, "SELECT 1 FROM t WHERE n = ?1", std::int64_t{8}));
  EXPECT_EQ(*execute(conn, "UPDATE t SET n = ?1", std::int64_t{9}), 1);

  auto failed =
      with_prefix("فشل الحفظ: ", [&]() -> Result<void> { return conn.exec("INSERT INTO missing VALUES (1)"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "فشل الحفظ: no such table: missing");
  EXPECT_TRUE(with_prefix("x: ", Result<int>{4}));

  EXPECT_EQ(trimmed_or_null(std::optional<std::string>{"  نص  "}), std::optional<std::string>{"نص"});
  EXPECT_EQ(trimmed_or_null(std::optional<std::string>{" \t "}), std::nullopt);
  EXPECT_EQ(trimmed_or_null(std::nullopt), std::nullopt);
}

TEST(Query, InTransactionKeepsAllOfABlockOrNone) {
  auto conn = memory();
  ASSERT_TRUE(conn.exec("CREATE TABLE t (id TEXT PRIMARY KEY)"));
  const auto count = [&] { return *query_one<std::int64_t>(conn, "SELECT COUNT(*) FROM t"); };

  auto kept = in_transaction(conn, [&]() -> Result<std::string> {
    TRY(execute(conn, "INSERT INTO t VALUES ('a')"));
    return std::string{"a"};
  });
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "a");
  EXPECT_EQ(count(), 1);

  // The second insert breaks the key: the first one of the block goes too, and its text is the answer.
  auto refused = in_transaction(conn, [&]() -> Result<void> {
    TRY(execute(conn, "INSERT INTO t VALUES ('b')"));
    TRY(execute(conn, "INSERT INTO t VALUES ('a')"));
    return {};
  });
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("UNIQUE constraint failed"), std::string::npos) << refused.error();
  EXPECT_EQ(count(), 1);
}

// A statement given back is handed out again for the same text: reset, its bindings gone, holding no
// snapshot (another connection's commit is seen), and compiled anew when the schema moves on.
TEST(Query, AKeptStatementComesBackCleanAndCurrent) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz-kept-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "kept.db").string();
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  {
    auto reader = *Connection::open(path, kFlags);
    auto writer = *Connection::open(path, kFlags);
    ASSERT_TRUE(writer.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1), (2)"));

    const auto runs = [](const Statement& s) { return sqlite3_stmt_status(s.raw(), SQLITE_STMTSTATUS_RUN, 0); };
    sqlite3_stmt* first = nullptr;
    {
      auto s = *reader.prepare("SELECT id, ?1 FROM t ORDER BY id");
      ASSERT_TRUE(s.bind(1, std::string{"bound"}));
      ASSERT_TRUE(*s.step());  // left half read: its snapshot must not outlive it
      first = s.raw();
    }
    ASSERT_TRUE(writer.exec("INSERT INTO t VALUES (3)"));
    {
      auto s = *reader.prepare("SELECT id, ?1 FROM t ORDER BY id");
      EXPECT_EQ(s.raw(), first);
      EXPECT_EQ(runs(s), 1);
      int rows = 0;
      while (*s.step()) {
        EXPECT_TRUE(s.is_null(1));
        ++rows;
      }
      EXPECT_EQ(rows, 3);
      // One text out twice at once: the second is its own statement.
      auto twin = *reader.prepare("SELECT id, ?1 FROM t ORDER BY id");
      EXPECT_EQ(runs(twin), 0);
    }

    ASSERT_TRUE(writer.exec("ALTER TABLE t ADD COLUMN name TEXT DEFAULT 'n'"));
    auto all = *reader.prepare("SELECT * FROM t");
    ASSERT_TRUE(*all.step());
    EXPECT_EQ(all.column_count(), 2);

    // Pragmas are compiled afresh each time: some read the schema while compiling.
    {
      auto p = *reader.prepare("PRAGMA table_info(t)");
      ASSERT_TRUE(*p.step());
    }
    auto again = *reader.prepare("PRAGMA table_info(t)");
    EXPECT_EQ(runs(again), 0);

    // A statement may outlive its connection, which closes once the statement goes.
    auto late = *reader.prepare("SELECT id FROM t");
    ASSERT_TRUE(*late.step());
    { Connection gone = std::move(reader); }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vz::db
