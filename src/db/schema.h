// The fixed parts of the schema that code outside the upgrade also needs: the list of columns that
// the upgrade adds to tables of older databases, and the routine that adds one of them.
#pragma once
#include <span>
#include <string_view>

#include "core/result.h"
#include "db/sqlite.h"

namespace vz::db {

struct ColumnAddition {
  std::string_view table;
  std::string_view column;
  std::string_view definition;  // type and constraints as ALTER TABLE ... ADD COLUMN takes them
};

// Every column the upgrade may add, in the order it adds them: the column steps of the upgrade's one
// list (migrations.cpp), taken from it when compiling. Some already belong to the creating statement
// (they only complete databases made before the column existed); the rest exist only through this
// list, so on every database they come last in the table, in this order. No pair appears twice.
extern const std::span<const ColumnAddition> kColumnAdditions;

// Adds `column` to `table` unless the table already has a column of exactly that name (bytes
// compared, so case counts). Only the pairs of kColumnAdditions are accepted, with their definition
// from that list; any other pair is refused before the database is touched. Errors: the engine's
// own text (for example "no such table: x" or "duplicate column name: x").
Result<void> add_column_if_missing(Connection& conn, std::string_view table, std::string_view column);

}  // namespace vz::db
