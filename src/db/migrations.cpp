// The upgrade runs at every start, on every database: a new file, one made by an older version, or
// one already current. Every step is idempotent (create if missing, add column if missing), so the
// whole sequence is repeated each time and a run that stopped half-way completes on a later start.
// There is no enclosing transaction and no table is ever rebuilt: an old database keeps its tables'
// definitions and only gains what is missing. The one data fix runs once, marked by user_version.
#include "db/migrations.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "build_settings.h"
#include "core/log.h"
#include "db/schema.h"
#include "db/schema_sql.h"

namespace vz::db {
namespace {

// Runs one multi-statement text; a failure becomes prefix + the engine's text.
Result<void> run_batch(Connection& conn, std::string_view sql, std::string_view prefix) {
  if (auto r = conn.exec(sql); !r) return fail(std::string{prefix} + r.error());
  return {};
}

// Applies additions first..last of kColumnAdditions (1-based, inclusive), stopping at the first error.
Result<void> add_columns(Connection& conn, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i <= last; ++i) {
    const auto& a = kColumnAdditions[i - 1];
    TRY(add_column_if_missing(conn, a.table, a.column));
  }
  return {};
}

// The sync endpoint row: inserted when absent, and moved off an address the owner's server no
// longer answers on. Any other stored value is the user's choice and stays.
Result<void> configure_sync_endpoint(Connection& conn) {
  TRY(conn.exec(schema::kSyncConfig));
  {
    auto insert = TRY(conn.prepare(
        "INSERT INTO cloud_sync_config (key, value) VALUES ('endpoint', ?1) ON CONFLICT(key) DO NOTHING"));
    TRY(insert.bind(1, build::kDefaultSyncEndpoint));
    TRY(insert.run());
  }
  auto rewrite = TRY(conn.prepare(
      "UPDATE cloud_sync_config SET value = ?1 WHERE key = 'endpoint' AND value IN (?2, ?3, ?4)"));
  TRY(rewrite.bind(1, build::kDefaultSyncEndpoint));
  int index = 2;
  for (std::string_view retired : build::kRetiredSyncEndpoints) {
    // An unset retired address must not turn a deliberately empty endpoint into the default.
    if (retired.empty()) TRY(rewrite.bind(index++, std::nullopt));
    else TRY(rewrite.bind(index++, retired));
  }
  return rewrite.run();
}

// Old versions stored "no limit" as 0 for customers who already owed money. Converting those rows
// must happen once: afterwards 0 means cash only, a limit the user may choose deliberately, and
// repeating the fix at every start would hand such a customer unlimited credit.
Result<void> fix_credit_limits_once(Connection& conn) {
  std::int64_t version = 0;
  {
    auto stmt = TRY(conn.prepare("PRAGMA user_version"));
    if (TRY(stmt.step())) version = TRY(stmt.i64(0));
  }
  if (version != 0) return {};
  auto tx = TRY(Transaction::begin(conn));
  TRY(conn.exec("UPDATE customers SET credit_limit = -1 WHERE credit_limit = 0 AND current_balance > 0"));
  TRY(conn.exec("PRAGMA user_version = 1"));
  return tx.commit();
}

}  // namespace

Result<void> add_column_if_missing(Connection& conn, std::string_view table, std::string_view column) {
  const auto* entry = std::find_if(kColumnAdditions.begin(), kColumnAdditions.end(),
                                   [&](const ColumnAddition& a) { return a.table == table && a.column == column; });
  if (entry == kColumnAdditions.end())
    return fail("column addition not in the schema list: " + std::string{table} + "." + std::string{column});
  {
    // The table name is a bound argument of the table-valued pragma, never pasted into the SQL text.
    auto stmt = TRY(conn.prepare("SELECT name FROM pragma_table_info(?1)"));
    TRY(stmt.bind(1, entry->table));
    while (TRY(stmt.step())) {
      if (TRY(stmt.text(0)) == entry->column) return {};
    }
  }
  std::string alter = "ALTER TABLE ";
  alter.append(entry->table).append(" ADD COLUMN ").append(entry->column).append(" ").append(entry->definition);
  return conn.exec(alter);
}

Result<void> run_migrations(Connection& conn) {
  TRY(run_batch(conn, schema::kCore, "Migration failed: "));
  TRY(run_batch(conn, schema::kAssets, "Assets migration failed: "));
  TRY(run_batch(conn, schema::kSync, "Cloud sync migration failed: "));
  TRY(add_columns(conn, 1, 23));
  TRY(configure_sync_endpoint(conn));
  TRY(run_batch(conn, schema::kVavaraziConfigs, "Vavarazi configs migration failed: "));
  TRY(run_batch(conn, schema::kProductSubstitutes, "product_substitutes migration failed: "));
  TRY(add_columns(conn, 24, 24));
  TRY(run_batch(conn, schema::kPaymentSchedules, "payment_schedules migration failed: "));
  TRY(add_columns(conn, 25, 26));
  TRY(run_batch(conn, schema::kExpenseTemplates, "expense_templates migration failed: "));
  TRY(add_columns(conn, 27, 27));
  TRY(run_batch(conn, schema::kParkedCarts, "pos_parked_carts migration failed: "));
  TRY(add_columns(conn, 28, 36));
  TRY(run_batch(conn, schema::kAlertDismissals, ""));
  // Only a speed-up for the sender's query; a database that refuses it still works.
  (void)conn.exec(schema::kPendingOutboxIndex);
  TRY(add_columns(conn, 37, 40));
  TRY(run_batch(conn, schema::kSyncDeletions, ""));
  TRY(fix_credit_limits_once(conn));
  TRY(run_batch(conn, schema::kLateIndexes, ""));
  log::get("migrations")->info("Database migrations completed successfully");
  return {};
}

}  // namespace vz::db
