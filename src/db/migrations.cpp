// The upgrade runs at every start, on every database: a new file, one made by an older version, or
// one already current. Every step is idempotent (create if missing, add column if missing), so the
// whole sequence is repeated each time and a run that stopped half-way completes on a later start.
// There is no enclosing transaction and no table is ever rebuilt: an old database keeps its tables'
// definitions and only gains what is missing. The one data fix runs once, marked by user_version.
//
// The steps are one ordered list, kSteps. A new table or column is one new step at its end. Earlier
// steps are never moved or edited: the order of the column steps is the order of the appended
// columns on every database, so a new file and an upgraded one end with the same tables.
#include "db/migrations.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "build_settings.h"
#include "core/log.h"
#include "db/schema.h"
#include "db/schema_sql.h"

namespace vz::db {
namespace {

// The sync endpoint row: inserted when absent, and moved off an address the owner's server no
// longer answers on. Any other stored value is the user's choice and stays.
Result<void> configure_sync_endpoint(Connection& conn) {
  TRY(conn.exec(schema::kSyncConfig));
  {
    auto insert = TRY(
        conn.prepare("INSERT INTO cloud_sync_config (key, value) VALUES ('endpoint', ?1) ON CONFLICT(key) DO NOTHING"));
    TRY(insert.bind(1, build::kDefaultSyncEndpoint));
    TRY(insert.run());
  }
  auto rewrite =
      TRY(conn.prepare("UPDATE cloud_sync_config SET value = ?1 WHERE key = 'endpoint' AND value IN (?2, ?3, ?4)"));
  TRY(rewrite.bind(1, build::kDefaultSyncEndpoint));
  int index = 2;
  for (std::string_view retired : build::kRetiredSyncEndpoints) {
    // An unset retired address must not turn a deliberately empty endpoint into the default.
    if (retired.empty())
      TRY(rewrite.bind(index++, std::nullopt));
    else
      TRY(rewrite.bind(index++, retired));
  }
  return rewrite.run();
}

// The file's data version (PRAGMA user_version): 1 once the credit limits are converted, 2 once the
// kept stock totals are filled, 3 once the kept sales totals are, 4 once the kept stock levels, their
// counts, the expiry counts and the last movements are, 6 once the kept sales by product are.
Result<std::int64_t> data_version(Connection& conn) {
  auto stmt = TRY(conn.prepare("PRAGMA user_version"));
  if (TRY(stmt.step())) return stmt.i64(0);
  return std::int64_t{0};
}

// Old versions stored "no limit" as 0 for customers who already owed money. Converting those rows
// must happen once: afterwards 0 means cash only, a limit the user may choose deliberately, and
// repeating the fix at every start would hand such a customer unlimited credit.
Result<void> fix_credit_limits_once(Connection& conn) {
  if (TRY(data_version(conn)) != 0) return {};
  auto tx = TRY(Transaction::begin(conn));
  TRY(conn.exec("UPDATE customers SET credit_limit = -1 WHERE credit_limit = 0 AND current_balance > 0"));
  TRY(conn.exec("PRAGMA user_version = 1"));
  return tx.commit();
}

// A file made before a table of kept totals holds rows its triggers never saw: the totals are
// counted once from them, in one transaction with the data version that marks it done, so a stop
// half-way counts again at the next start. Tables are filled in the order given, so a table counted
// from another comes after it. A secondary index of a table (`index`, its name and its creating
// text) is dropped for the count and built again after it: one sort of the counted rows instead of
// as many scattered index writes.
struct KeptIndex {
  std::string_view name;
  std::string_view create;
};

struct Fill {
  std::string_view table;
  std::string_view columns;
  std::string_view recount;
  std::optional<KeptIndex> index = std::nullopt;
};

Result<void> fill_once(Connection& conn, std::int64_t version, std::initializer_list<Fill> fills) {
  if (TRY(data_version(conn)) >= version) return {};
  auto tx = TRY(Transaction::begin(conn));
  for (const Fill& f : fills) {
    if (f.index) TRY(conn.exec("DROP INDEX IF EXISTS " + std::string{f.index->name}));
    TRY(conn.exec("DELETE FROM " + std::string{f.table}));
    TRY(conn.exec("INSERT INTO " + std::string{f.table} + " (" + std::string{f.columns} + ") " +
                  std::string{f.recount}));
    if (f.index) TRY(conn.exec(f.index->create));
  }
  TRY(conn.exec("PRAGMA user_version = " + std::to_string(version)));
  return tx.commit();
}

Result<void> fill_stock_totals_once(Connection& conn) {
  return fill_once(
      conn, 2,
      {{"stock_totals",
        "product_id, location_id, active_qty, active_value, stocked_qty, stocked_value, live_qty, live_value",
        schema::kStockRecount}});
}

Result<void> fill_sales_totals_once(Connection& conn) {
  return fill_once(conn, 3,
                   {{"sales_totals",
                     "tenant_id, branch_id, quarter, cashier_id, sales_count, total, cash_total, bank_total, "
                     "credit_total, cost, profit",
                     schema::kSalesRecount}});
}

// The levels fire their triggers into the counts as they are filled; the counts are recounted
// afterwards all the same. A file of an earlier version also keeps that version's batch triggers
// for the stock totals, whose INSERT ... SELECT now costs a temporary table per batch (the totals
// have triggers of their own): they are made again from this version's text first.
Result<void> fill_stock_levels_once(Connection& conn) {
  if (TRY(data_version(conn)) < 4) {
    auto tx = TRY(Transaction::begin(conn));
    TRY(conn.exec(
        "DROP TRIGGER IF EXISTS stock_totals_batch_insert; DROP TRIGGER IF EXISTS stock_totals_batch_delete;"));
    TRY(conn.exec(schema::kStockTotals));
    TRY(tx.commit());
  }
  return fill_once(
      conn, 4,
      {{"branch_stock", "product_id, branch, qty", schema::kBranchStockRecount},
       {"product_stock", "product_id, qty", schema::kProductStockRecount},
       {"tenant_stock_counts", "tenant, products, with_minimum, stocked, low", schema::kTenantCountsRecount},
       {"branch_stock_counts", "tenant, branch, stocked, at_minimum", schema::kBranchCountsRecount},
       {"expiry_counts", "tenant, expiry_date, location_id, day, batches", schema::kExpiryRecount},
       {"last_movements", "product_id, tenant, branch, created_at", schema::kLastMovementsRecount}});
}

Result<void> fill_product_sales_totals_once(Connection& conn) {
  return fill_once(
      conn, 6,
      {{"product_sales_totals",
        "tenant_id, branch_id, quarter, product_id, cashier_id, line_count, quantity, revenue, profit",
        schema::kProductSalesRecount, KeptIndex{"idx_product_sales_totals_product", schema::kProductSalesIndex}}});
}

// One step of the upgrade: a text of several statements, one column addition, or a routine. A
// failure ends the upgrade with the step's prefix before the engine's (or routine's) text, unless
// the step is optional.
struct Step {
  enum class Kind { statements, column, routine };
  Kind kind;
  std::string_view prefix;
  bool optional = false;
  const std::string_view* sql = nullptr;  // the texts are defined in schema_sql.cpp
  ColumnAddition column{};
  Result<void> (*routine)(Connection&) = nullptr;
};

constexpr Step statements(const std::string_view& sql, std::string_view prefix = "") {
  return {.kind = Step::Kind::statements, .prefix = prefix, .sql = &sql};
}
// Only a speed-up: a database that refuses it still works.
constexpr Step optional_statements(const std::string_view& sql) {
  return {.kind = Step::Kind::statements, .optional = true, .sql = &sql};
}
constexpr Step column(std::string_view table, std::string_view name, std::string_view definition,
                      std::string_view prefix = "") {
  return {.kind = Step::Kind::column, .prefix = prefix, .column = {table, name, definition}};
}
constexpr Step routine(Result<void> (*run)(Connection&)) { return {.kind = Step::Kind::routine, .routine = run}; }

constexpr Step kSteps[] = {
    statements(schema::kCore, "Migration failed: "),
    statements(schema::kAssets, "Assets migration failed: "),
    statements(schema::kSync, "Cloud sync migration failed: "),
    column("supplier_invoices", "tax_amount", "INTEGER NOT NULL DEFAULT 0"),
    column("sales", "tax_amount", "INTEGER NOT NULL DEFAULT 0"),
    column("tenants", "onboarding_completed", "INTEGER NOT NULL DEFAULT 0"),
    column("backup_log", "sync_status", "TEXT NOT NULL DEFAULT 'pending'"),
    column("backup_log", "remote_id", "TEXT"),
    column("products", "unit_id", "TEXT"),
    column("products", "enable_sub_units", "INTEGER NOT NULL DEFAULT 0"),
    column("products", "sub_unit_id", "TEXT"),
    column("products", "sub_unit_ratio", "INTEGER"),
    column("sales", "payment_method_id", "TEXT"),
    column("sales", "payment_method_name", "TEXT"),
    column("products", "manufacturer", "TEXT"),
    column("products", "active_ingredient", "TEXT"),
    column("products", "dosage_form", "TEXT"),
    column("products", "storage_conditions", "TEXT"),
    column("products", "is_prescription", "INTEGER NOT NULL DEFAULT 0"),
    column("users", "email", "TEXT"),
    column("cloud_sync_state", "last_auto_run_at", "TEXT"),
    column("cloud_sync_state", "last_run_mode", "TEXT"),
    column("cloud_sync_state", "last_run_processed", "INTEGER NOT NULL DEFAULT 0"),
    column("cloud_sync_state", "last_run_synced", "INTEGER NOT NULL DEFAULT 0"),
    column("cloud_sync_state", "last_run_failed", "INTEGER NOT NULL DEFAULT 0"),
    column("cloud_sync_state", "last_run_retried", "INTEGER NOT NULL DEFAULT 0"),
    routine(configure_sync_endpoint),
    statements(schema::kVavaraziConfigs, "Vavarazi configs migration failed: "),
    statements(schema::kProductSubstitutes, "product_substitutes migration failed: "),
    column("products", "image_path", "TEXT"),
    statements(schema::kPaymentSchedules, "payment_schedules migration failed: "),
    column("supplier_payment_schedules", "payment_id", "TEXT"),
    column("supplier_payment_schedules", "account_id", "TEXT"),
    statements(schema::kExpenseTemplates, "expense_templates migration failed: "),
    column("sales", "void_reason", "TEXT"),
    statements(schema::kParkedCarts, "pos_parked_carts migration failed: "),
    column("sale_items", "updated_at", "TEXT NOT NULL DEFAULT ''"),
    column("stock_movements", "updated_at", "TEXT NOT NULL DEFAULT ''"),
    column("supplier_payments", "updated_at", "TEXT NOT NULL DEFAULT ''"),
    column("customer_payments", "updated_at", "TEXT NOT NULL DEFAULT ''"),
    column("sale_payments", "updated_at", "TEXT NOT NULL DEFAULT ''"),
    column("cloud_sync_outbox", "branch_id", "TEXT NOT NULL DEFAULT 'main-branch'"),
    column("cloud_sync_outbox", "synced_at", "TEXT"),
    column("tenants", "pending_update_version", "TEXT"),
    column("tenants", "pending_update_checked_at", "TEXT"),
    statements(schema::kAlertDismissals),
    optional_statements(schema::kPendingOutboxIndex),  // needs the outbox columns above
    column("accounts", "bank_provider", "TEXT"),
    column("accounts", "internal_fee", "INTEGER NOT NULL DEFAULT 0"),
    column("accounts", "external_fee", "INTEGER NOT NULL DEFAULT 0"),
    column("accounts", "phone_label", "TEXT"),
    statements(schema::kSyncDeletions),
    routine(fix_credit_limits_once),
    statements(schema::kLateIndexes),
    column("backup_log", "sha256", "TEXT"),
    column("users", "session_epoch", "INTEGER NOT NULL DEFAULT 0"),
    statements(schema::kLookupIndexes),
    statements(schema::kStockTotals, "stock_totals migration failed: "),
    routine(fill_stock_totals_once),  // after the credit fix, which runs only on version 0
    statements(schema::kSalesTotals, "sales_totals migration failed: "),
    routine(fill_sales_totals_once),
    statements(schema::kStockLevels, "stock levels migration failed: "),
    statements(schema::kExpiryCounts, "expiry_counts migration failed: "),
    statements(schema::kLastMovements, "last_movements migration failed: "),
    routine(fill_stock_levels_once),
    statements(schema::kProductStockIndex),
    statements(schema::kReportIndexes),
    statements(schema::kProductSalesTotals, "product_sales_totals migration failed: "),
    statements(schema::kProductSalesIndex, "product_sales_totals migration failed: "),
    statements(schema::kProductWrites, "product_writes migration failed: "),
    routine(fill_product_sales_totals_once),
};

constexpr auto kColumnList = [] {
  std::array<ColumnAddition, std::ranges::count(kSteps, Step::Kind::column, &Step::kind)> out{};
  std::size_t n = 0;
  for (const auto& s : kSteps)
    if (s.kind == Step::Kind::column) out[n++] = s.column;
  return out;
}();

// add_column_if_missing finds a column by its pair of names, so a second step for one pair could
// never run with its own definition.
static_assert([] {
  for (std::size_t i = 0; i < kColumnList.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (kColumnList[i].table == kColumnList[j].table && kColumnList[i].column == kColumnList[j].column) return false;
  return true;
}());

Result<void> add_column(Connection& conn, const ColumnAddition& a) {
  {
    // The table name is a bound argument of the table-valued pragma, never pasted into the SQL text.
    auto stmt = TRY(conn.prepare("SELECT name FROM pragma_table_info(?1)"));
    TRY(stmt.bind(1, a.table));
    while (TRY(stmt.step())) {
      if (TRY(stmt.text(0)) == a.column) return {};
    }
  }
  std::string alter = "ALTER TABLE ";
  alter.append(a.table).append(" ADD COLUMN ").append(a.column).append(" ").append(a.definition);
  return conn.exec(alter);
}

Result<void> run_step(Connection& conn, const Step& step) {
  switch (step.kind) {
    case Step::Kind::statements: return conn.exec(*step.sql);
    case Step::Kind::column: return add_column(conn, step.column);
    case Step::Kind::routine: return step.routine(conn);
  }
  return fail("unknown upgrade step");
}

}  // namespace

constinit const std::span<const ColumnAddition> kColumnAdditions{kColumnList};

Result<void> add_column_if_missing(Connection& conn, std::string_view table, std::string_view column) {
  const auto entry = std::find_if(kColumnAdditions.begin(), kColumnAdditions.end(),
                                  [&](const ColumnAddition& a) { return a.table == table && a.column == column; });
  if (entry == kColumnAdditions.end())
    return fail("column addition not in the schema list: " + std::string{table} + "." + std::string{column});
  return add_column(conn, *entry);
}

Result<void> run_migrations(Connection& conn) {
  for (const Step& step : kSteps) {
    auto r = run_step(conn, step);
    if (!r && !step.optional) return fail(std::string{step.prefix} + r.error());
  }
  log::get("migrations")->info("Database migrations completed successfully");
  return {};
}

}  // namespace vz::db
