// The query kit: numbered parameters of dynamic statements, one-row reads, error prefixes and the
// one-block transaction.
#include "db/query.h"
#include "frame/rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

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

}  // namespace
}  // namespace vz::db
