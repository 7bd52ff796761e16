// The schema of a new database, the upgrade of an old one, and opening the file.
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <sqlite3.h>

#include "build_settings.h"
#include "core/log.h"
#include "db/checkpoints.h"
#include "db/migrations.h"
#include "db/open.h"
#include "db/row_changes.h"
#include "db/schema.h"
#include "kept_totals_check.h"
#include "test_app.h"

namespace vz {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Tests reach the database in two ways: open_raw gives a plain connection, on which old files,
// foreign writers and long readers are staged, and db::open_database gives the program's own, with
// its settings, migrations and first-run data. The usual course is to prepare a file raw, close
// it, open it as the program does, then compare query results as text through column_of and one.
// The golden lists kTables and kIndexes stand for a new database; upgrade tests reuse the former
// or compare an upgraded file with a fresh one.
constexpr int kOpenFlags = 0x8046;

// Opens without migrations, seed data or the program's settings. A failure is thrown rather than
// asserted, because gtest's ASSERT macros work only in functions that return void; the exception
// ends the calling test with the engine's message.
db::Connection open_raw(const fs::path& path) {
  auto c = db::Connection::open(path.string(), kOpenFlags);
  if (!c) throw std::runtime_error(c.error());
  // The connection lives inside the result object, so it is moved out to the caller, who then owns
  // it and closes it at the end of its scope.
  return std::move(*c);
}

// A migrated database without seed data. A plain connection leaves foreign keys off, so the
// constraint cases can insert rows without their parents.
db::Connection migrated_memory_db() {
  // In SQLite each connection to :memory: has a database of its own that disappears on closing, so
  // tests built on this helper share no rows.
  auto c = open_raw(":memory:");
  if (auto r = db::run_migrations(c); !r) throw std::runtime_error(r.error());
  // Migrations alone have run at this point, so tables such as tenants are empty and a test can
  // read a whole table and find just its own row.
  return c;
}

// First column of every row, as text (integers in decimal).
std::vector<std::string> column_of(db::Connection& c, const std::string& sql, std::string_view arg = {}) {
  // The statement is prepared for this one call. The SQL goes into the exception's text, because
  // many calls in a loop would otherwise fail with the same engine message.
  auto s = c.prepare(sql);
  if (!s) throw std::runtime_error(sql + ": " + s.error());
  // An empty argument is not bound, and SQLite reads an unbound ?1 as NULL. Queries without a
  // parameter therefore need no second argument, while an empty string cannot be looked up through
  // this helper.
  if (!arg.empty()) (void)s->bind(1, arg);
  std::vector<std::string> out;
  while (true) {
    // A step has three outcomes: an error, which is thrown; a row; or the end, which is the false
    // value that leaves the loop. An error on a later row also throws, so a partial list is not
    // returned as if it were whole.
    auto row = s->step();
    if (!row) throw std::runtime_error(sql + ": " + row.error());
    if (!*row) break;
    // Null is tested before the typed reads, so it becomes the word NULL and keeps its place in
    // the list. A text value NULL would look the same. What is neither null nor text is then read
    // as an integer.
    if (s->is_null(0))
      out.emplace_back("NULL");
    else if (auto t = s->text(0))
      out.push_back(*t);
    else
      out.push_back(std::to_string(*s->i64(0)));
  }
  return out;
}

// Reads the whole result through column_of and keeps the first row. No row at all gives an empty
// string, just as an empty text does, so queries that must tell the two apart wrap the value in
// brackets, as the defaults test does.
std::string one(db::Connection& c, const std::string& sql) {
  auto v = column_of(c, sql);
  return v.empty() ? "" : v.front();
}

std::vector<std::string> columns(db::Connection& c, std::string_view table) {
  return column_of(c, "SELECT name FROM pragma_table_info(?1)", table);
}

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened reads as
// an empty string, so callers test for empty before they use a fixture.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // The empty braces stand for the end-of-stream iterator, so the string is built from the first
  // byte to the last.
  return {std::istreambuf_iterator<char>(in), {}};
}

// A file of the release's schema (tests/fixtures/release_schema.sql) whose upgrades up to `version`
// already ran, for a test's own rows before this version opens it.
db::Connection older_file(const fs::path& path, int version) {
  // The connection is plain, so rows can be added without their parents. It is handed back open,
  // and callers let it go out of scope before the program opens the same file.
  auto c = open_raw(path);
  const auto text = read_file(fs::path(VZ_SOURCE_DIR) / "tests" / "fixtures" / "release_schema.sql");
  // Without this check a missing fixture would give a file with a version number and no tables;
  // the upgrade would create them all and a test could pass without having upgraded anything.
  if (text.empty()) throw std::runtime_error("release fixture missing");
  // The version number is stored in the file itself and decides which one-time steps are still
  // due. With 1 the stock and sales totals are still to be counted; with 3 the sales by product
  // are.
  if (auto r = c.exec(text + "; PRAGMA user_version = " + std::to_string(version)); !r)
    throw std::runtime_error(r.error());
  return c;
}

// Records what the loggers write while it is installed.
class CapturedLog {
 public:
  // The sink is installed for the life of the object, so it must be declared before the call whose
  // messages are wanted; messages written earlier are not recorded.
  CapturedLog() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
  // Removal in the destructor also covers a test that leaves early through a failed ASSERT, so a
  // later test's messages do not land in this sink.
  ~CapturedLog() { log::remove_sink(sink_); }
  // Matches one whole line, logger name and message together, not a part of it. A message with a
  // number or path in it must be given in full.
  bool has(const std::string& target, const std::string& text) const {
    // Other threads may log while the test reads, and an append can move the vector's storage, so
    // the search holds the same mutex as the writer.
    std::lock_guard lock(sink_->mu);
    for (const auto& l : sink_->lines)
      if (l == target + "|" + text) return true;
    return false;
  }

 private:
  // The spdlog base class locks its own mutex around sink_it_, but that mutex is protected and has
  // cannot take it from outside. Hence the second one, mu. Writers take the base mutex first and
  // then mu, readers take mu alone, so the two cannot deadlock.
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex mu;
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& m) override {
      std::lock_guard lock(mu);
      // The name and the payload are views into the logger's buffers and hold only during this
      // call, so both are copied into one string. The bar between them is the form that has looks
      // for.
      lines.push_back(std::string(m.logger_name.begin(), m.logger_name.end()) + "|" +
                      std::string(m.payload.begin(), m.payload.end()));
    }
    // Lines go straight into the vector, so nothing is buffered that a flush would have to write.
    void flush_() override {}
  };
  // Shared, because the loggers hold the sink too while it is installed. The same pointer is
  // handed to remove_sink, which is how the right one is found again.
  std::shared_ptr<Sink> sink_;
};

// ---- The tables of a new database ---------------------------------------------------------------

struct TableShape {
  // The name as it stands in sqlite_schema, compared exactly.
  const char* table;
  // The columns in their stored order. Order counts, since the comparison is between lists and not
  // sets.
  std::vector<std::string> columns;
};

// The golden list of a new database. The order of the tables is free, as they are compared as a
// set, but each column list is compared in order. Three tests read it: this shape test, the key
// and reference test, and the upgrade test for tables whose old shape gains columns at the end
// only. A table added here also changes the count of 61 checked in two tests.
const std::vector<TableShape> kTables = {
    {"tenants",
     {"id", "tenant_id", "name", "name_ar", "license_number", "phone", "address", "currency_code", "timezone",
      "receipt_header", "receipt_footer", "print_logo", "onboarding_completed", "created_at", "updated_at",
      "deleted_at", "pending_update_version", "pending_update_checked_at"}},
    {"branches",
     {"id", "tenant_id", "name", "name_ar", "address", "phone", "is_main", "is_active", "created_at", "updated_at",
      "deleted_at"}},
    {"roles", {"id", "tenant_id", "name", "name_ar", "is_system", "created_at", "updated_at", "deleted_at"}},
    {"users",
     {"id", "tenant_id", "branch_id", "role_id", "username", "password_hash", "full_name", "full_name_ar", "phone",
      "is_active", "last_login_at", "created_at", "updated_at", "deleted_at", "email", "session_epoch"}},
    {"permissions", {"id", "tenant_id", "user_id", "feature", "allowed", "created_at", "updated_at", "deleted_at"}},
    {"notification_settings",
     {"id", "tenant_id", "notification_type", "is_enabled", "threshold_value", "created_at", "updated_at"}},
    {"system_alert_dismissals", {"tenant_id", "alert_type", "dismissed_at"}},
    {"vavarazi_configs",
     {"id", "tenant_id", "name", "name_ar", "cloud_endpoint", "cloud_token", "data_dir", "is_active", "is_default",
      "created_at", "updated_at"}},
    {"unit_measures", {"id", "tenant_id", "name", "name_ar", "is_active", "created_at", "updated_at", "deleted_at"}},
    {"products",
     {"id",
      "tenant_id",
      "barcode",
      "trade_name",
      "trade_name_ar",
      "generic_name",
      "generic_name_ar",
      "category",
      "unit",
      "unit_id",
      "enable_sub_units",
      "sub_unit_id",
      "sub_unit_ratio",
      "sale_price",
      "min_sale_price",
      "last_purchase_price",
      "min_stock_level",
      "is_active",
      "notes",
      "created_at",
      "updated_at",
      "deleted_at",
      "manufacturer",
      "active_ingredient",
      "dosage_form",
      "storage_conditions",
      "is_prescription",
      "image_path"}},
    {"product_substitutes", {"id", "tenant_id", "product_id", "substitute_id", "notes", "created_at"}},
    {"storage_locations",
     {"id", "tenant_id", "branch_id", "name", "name_ar", "location_type", "location_code", "is_active", "created_at",
      "updated_at", "deleted_at"}},
    {"batches",
     {"id", "tenant_id", "product_id", "supplier_invoice_id", "location_id", "batch_number", "expiry_date",
      "quantity_received", "quantity_current", "unit_cost", "status", "created_at", "updated_at", "deleted_at"}},
    {"stock_movements",
     {"id", "tenant_id", "branch_id", "product_id", "batch_id", "movement_type", "quantity_change", "quantity_before",
      "quantity_after", "reference_type", "reference_id", "notes", "created_by", "created_at", "updated_at"}},
    {"stock_takes",
     {"id", "tenant_id", "branch_id", "started_by", "confirmed_by", "status", "started_at", "completed_at", "notes",
      "created_at", "updated_at", "deleted_at"}},
    {"stock_take_items",
     {"id", "tenant_id", "stock_take_id", "product_id", "batch_id", "expected_quantity", "actual_quantity",
      "difference", "adjustment_applied", "created_at", "updated_at"}},
    {"suppliers",
     {"id", "tenant_id", "name", "name_ar", "phone", "email", "address", "contact_person", "opening_balance", "notes",
      "is_active", "created_at", "updated_at", "deleted_at"}},
    {"supplier_invoices", {"id",           "tenant_id",  "branch_id",      "supplier_id", "invoice_number",
                           "invoice_date", "status",     "payment_status", "subtotal",    "discount",
                           "tax_amount",   "total",      "amount_paid",    "notes",       "confirmed_at",
                           "confirmed_by", "created_by", "created_at",     "updated_at",  "deleted_at"}},
    {"supplier_invoice_items",
     {"id", "tenant_id", "invoice_id", "product_id", "batch_number", "expiry_date", "quantity", "unit_cost",
      "sale_price", "subtotal", "created_at", "updated_at"}},
    {"supplier_payment_schedules",
     {"id", "tenant_id", "invoice_id", "due_date", "amount", "note", "is_paid", "paid_at", "created_at", "updated_at",
      "deleted_at", "payment_id", "account_id"}},
    {"supplier_returns",
     {"id", "tenant_id", "supplier_id", "invoice_id", "branch_id", "return_number", "return_date", "total_amount",
      "status", "reason", "notes", "created_by", "confirmed_by", "confirmed_at", "created_at", "updated_at",
      "deleted_at"}},
    {"supplier_return_items",
     {"id", "tenant_id", "supplier_return_id", "product_id", "batch_id", "quantity", "unit_cost", "total_price",
      "reason", "created_at"}},
    {"payment_methods",
     {"id", "tenant_id", "name", "name_ar", "method_type", "account_id", "is_default", "is_active", "sort_order",
      "created_at", "updated_at", "deleted_at"}},
    {"accounts",
     {"id", "tenant_id", "branch_id", "name", "name_ar", "account_type", "current_balance", "is_default", "is_active",
      "created_at", "updated_at", "deleted_at", "bank_provider", "internal_fee", "external_fee", "phone_label"}},
    {"account_transactions",
     {"id", "tenant_id", "account_id", "transaction_type", "direction", "amount", "balance_before", "balance_after",
      "reference_type", "reference_id", "description", "created_by", "created_at"}},
    {"sequence_counters", {"id", "tenant_id", "counter_name", "last_value", "prefix"}},
    {"pos_sessions",
     {"id", "tenant_id", "branch_id", "cashier_id", "account_id", "status", "opening_cash", "expected_cash",
      "actual_cash", "cash_difference", "total_sales", "total_returns", "sales_count", "opened_at", "closed_at",
      "notes", "created_at", "updated_at"}},
    {"sales",
     {"id",          "tenant_id",     "branch_id",      "sale_number",       "sale_type",           "session_id",
      "cashier_id",  "customer_id",   "subtotal",       "discount",          "tax_amount",          "total",
      "amount_paid", "change_amount", "payment_method", "payment_method_id", "payment_method_name", "payment_status",
      "notes",       "created_at",    "updated_at",     "deleted_at",        "void_reason"}},
    {"sale_items",
     {"id", "tenant_id", "sale_id", "product_id", "batch_id", "quantity", "unit_price", "unit_cost", "subtotal",
      "created_at", "updated_at"}},
    {"sale_payments",
     {"id", "tenant_id", "sale_id", "payment_method", "payment_method_id", "payment_method_name", "amount",
      "created_at", "updated_at"}},
    {"returns",
     {"id", "tenant_id", "branch_id", "return_number", "sale_id", "session_id", "return_type", "status", "subtotal",
      "total", "refund_method", "reason", "created_by", "created_at"}},
    {"return_items",
     {"id", "tenant_id", "return_id", "sale_item_id", "product_id", "batch_id", "quantity", "unit_price", "subtotal",
      "created_at"}},
    {"pos_parked_carts", {"id", "session_id", "tenant_id", "state_json", "saved_at", "updated_at"}},
    {"customers",
     {"id", "tenant_id", "name", "name_ar", "phone", "email", "address", "credit_limit", "current_balance", "notes",
      "is_active", "created_at", "updated_at", "deleted_at"}},
    {"customer_payments",
     {"id", "tenant_id", "customer_id", "amount", "payment_method", "account_id", "notes", "created_by", "created_at",
      "updated_at"}},
    {"supplier_payments",
     {"id", "tenant_id", "supplier_id", "invoice_id", "amount", "payment_method", "account_id", "payment_date", "notes",
      "created_by", "created_at", "updated_at"}},
    {"expense_categories",
     {"id", "tenant_id", "name", "name_ar", "color", "icon", "is_active", "created_at", "updated_at", "deleted_at"}},
    {"expenses",
     {"id", "tenant_id", "branch_id", "category_id", "description", "amount", "payment_method", "account_id",
      "expense_date", "notes", "created_by", "created_at", "updated_at", "deleted_at"}},
    {"expense_templates",
     {"id", "tenant_id", "name", "name_ar", "category_id", "default_amount", "payment_method", "account_id",
      "is_active", "sort_order", "created_at", "deleted_at"}},
    {"asset_categories",
     {"id", "tenant_id", "name", "name_ar", "useful_life_years", "depreciation_method", "salvage_rate", "created_at",
      "updated_at", "deleted_at"}},
    {"assets",
     {"id",
      "tenant_id",
      "branch_id",
      "category_id",
      "name",
      "name_ar",
      "asset_code",
      "serial_number",
      "purchase_date",
      "purchase_cost",
      "salvage_value",
      "useful_life_years",
      "depreciation_method",
      "status",
      "disposal_date",
      "disposal_value",
      "notes",
      "created_by",
      "created_at",
      "updated_at",
      "deleted_at"}},
    {"depreciation_entries",
     {"id", "tenant_id", "asset_id", "period_year", "period_month", "opening_nbv", "depreciation", "closing_nbv",
      "created_at"}},
    {"audit_log", {"id", "tenant_id", "user_id", "action", "entity_type", "entity_id", "changes_json", "created_at"}},
    {"notifications",
     {"id", "tenant_id", "branch_id", "user_id", "notification_type", "severity", "title", "title_ar", "message",
      "message_ar", "reference_type", "reference_id", "is_read", "is_dismissed", "created_at", "updated_at",
      "deleted_at"}},
    {"backup_log",
     {"id", "tenant_id", "backup_type", "file_path", "file_size", "status", "sync_status", "remote_id", "error_message",
      "started_at", "completed_at", "created_by", "created_at", "sha256"}},
    {"cloud_config",
     {"id", "tenant_id", "cloud_endpoint", "cloud_token", "cloud_enabled", "last_sync_at", "created_at", "updated_at"}},
    {"cloud_sync_state",
     {"tenant_id", "last_synced_at", "last_attempt_at", "last_error", "updated_at", "last_auto_run_at", "last_run_mode",
      "last_run_processed", "last_run_synced", "last_run_failed", "last_run_retried"}},
    {"cloud_sync_table_state", {"tenant_id", "table_name", "last_sync_at", "row_count"}},
    {"cloud_sync_outbox",
     {"id", "tenant_id", "event_type", "entity_type", "entity_id", "payload_json", "status", "attempt_count",
      "last_attempt_at", "last_error", "created_at", "updated_at", "branch_id", "synced_at"}},
    {"cloud_sync_config", {"key", "value"}},
    {"cloud_sync_deletions", {"id", "tenant_id", "branch_id", "table_name", "record_id", "deleted_at"}},
    {"stock_totals",
     {"product_id", "location_id", "active_qty", "active_value", "stocked_qty", "stocked_value", "live_qty",
      "live_value"}},
    {"sales_totals",
     {"tenant_id", "branch_id", "quarter", "cashier_id", "sales_count", "total", "cash_total", "bank_total",
      "credit_total", "cost", "profit"}},
    {"branch_stock", {"product_id", "branch", "qty"}},
    {"product_stock", {"product_id", "qty"}},
    {"tenant_stock_counts", {"tenant", "products", "with_minimum", "stocked", "low"}},
    {"branch_stock_counts", {"tenant", "branch", "stocked", "at_minimum"}},
    {"expiry_counts", {"tenant", "expiry_date", "location_id", "day", "batches"}},
    {"last_movements", {"product_id", "tenant", "branch", "created_at"}},
    {"product_sales_totals",
     {"tenant_id", "branch_id", "quarter", "product_id", "cashier_id", "line_count", "quantity", "revenue", "profit"}},
    {"product_writes", {"id", "total", "own"}},
};

// Checks both directions. The loop finds a listed table that is absent or shaped differently, and
// the set comparison after it finds a table that exists but is not listed.
TEST(Schema, NewDatabaseHasEveryTableWithItsColumnsInOrder) {
  auto c = migrated_memory_db();
  // Fails first and plainly when the list was edited, before the loop reports tables one by one.
  // The upgrade test holds the same number against a legacy file.
  ASSERT_EQ(kTables.size(), 61u);
  std::set<std::string> expected;
  for (const auto& t : kTables) {
    expected.insert(t.table);
    EXPECT_EQ(columns(c, t.table), t.columns) << t.table;
  }
  // SQLite keeps internal tables under names that begin with sqlite_, and these are left out
  // because the schema does not create them itself.
  auto actual = column_of(c, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  EXPECT_EQ(std::set<std::string>(actual.begin(), actual.end()), expected);
  // The only triggers keep the stock and sales totals, the figures kept from them and the count of
  // product writes; there are no views.
  EXPECT_EQ(column_of(c, "SELECT name FROM sqlite_schema WHERE type IN ('view', 'trigger') ORDER BY name"),
            (std::vector<std::string>{"expiry_counts_batch_delete",
                                      "expiry_counts_batch_insert",
                                      "expiry_counts_batch_update",
                                      "last_movements_delete",
                                      "last_movements_insert",
                                      "last_movements_update",
                                      "product_sales_totals_item_delete",
                                      "product_sales_totals_item_insert",
                                      "product_sales_totals_item_update",
                                      "product_sales_totals_sale_delete",
                                      "product_sales_totals_sale_insert",
                                      "product_sales_totals_sale_update",
                                      "product_writes_delete",
                                      "product_writes_insert",
                                      "product_writes_update",
                                      "sales_totals_item_delete",
                                      "sales_totals_item_insert",
                                      "sales_totals_item_update",
                                      "sales_totals_sale_delete",
                                      "sales_totals_sale_insert",
                                      "sales_totals_sale_update",
                                      "stock_counts_branch_change",
                                      "stock_counts_branch_delete",
                                      "stock_counts_branch_insert",
                                      "stock_counts_branch_move",
                                      "stock_counts_product_delete",
                                      "stock_counts_product_insert",
                                      "stock_counts_product_stock_change",
                                      "stock_counts_product_stock_delete",
                                      "stock_counts_product_stock_insert",
                                      "stock_counts_product_stock_move",
                                      "stock_counts_product_update",
                                      "stock_levels_location_delete",
                                      "stock_levels_location_insert",
                                      "stock_levels_location_update",
                                      "stock_levels_total_change",
                                      "stock_levels_total_delete",
                                      "stock_levels_total_insert",
                                      "stock_levels_total_move",
                                      "stock_totals_batch_change",
                                      "stock_totals_batch_delete",
                                      "stock_totals_batch_insert",
                                      "stock_totals_batch_move"}));
}

// Walks kTables once and checks each table's primary key, tenant column and references, with the
// exceptions held in the maps and sets below. A new table that follows the common pattern, keyed
// by id with a required tenant_id that refers to tenants, needs no entry in them.
TEST(Schema, KeysTypesAndForeignKeys) {
  auto c = migrated_memory_db();
  // Tables keyed otherwise than by id.
  const std::map<std::string, std::vector<std::string>> other_keys = {
      {"cloud_sync_state", {"tenant_id"}},
      {"cloud_sync_table_state", {"tenant_id", "table_name"}},
      {"system_alert_dismissals", {"tenant_id", "alert_type"}},
      {"cloud_sync_config", {"key"}},
      {"stock_totals", {"product_id", "location_id"}},
      {"sales_totals", {"tenant_id", "branch_id", "quarter", "cashier_id"}},
      {"branch_stock", {"product_id", "branch"}},
      {"product_stock", {"product_id"}},
      {"tenant_stock_counts", {"tenant"}},
      {"branch_stock_counts", {"tenant", "branch"}},
      {"expiry_counts", {"tenant", "expiry_date", "location_id"}},
      {"last_movements", {"product_id", "tenant", "branch"}},
      {"product_sales_totals", {"tenant_id", "branch_id", "quarter", "product_id", "cashier_id"}}};
  // The stock figures kept from the stock totals name their owners tenant and branch: their triggers
  // follow a renamed tenant or branch, which a restore's rename of every tenant_id column would move
  // a second time.
  const std::set<std::string> no_tenant_column = {"cloud_sync_config", "stock_totals",        "branch_stock",
                                                  "product_stock",     "tenant_stock_counts", "branch_stock_counts",
                                                  "expiry_counts",     "last_movements",      "product_writes"};
  // The kept totals are the engine's own figures: no reference of theirs may refuse a change to the
  // rows they follow.
  const std::set<std::string> no_tenant_fk = {"tenants",
                                              "product_substitutes",
                                              "pos_parked_carts",
                                              "system_alert_dismissals",
                                              "cloud_sync_deletions",
                                              "vavarazi_configs",
                                              "cloud_sync_config",
                                              "stock_totals",
                                              "sales_totals",
                                              "branch_stock",
                                              "product_stock",
                                              "tenant_stock_counts",
                                              "branch_stock_counts",
                                              "expiry_counts",
                                              "last_movements",
                                              "product_sales_totals",
                                              "product_writes"};
  // Sums the references over all tables. The loop checks the tenant reference by name but the
  // others only by form, so this total is what notices that one was added or dropped.
  int fk_count = 0;
  for (const auto& t : kTables) {
    auto it = other_keys.find(t.table);
    auto key = column_of(c, "SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", t.table);
    EXPECT_EQ(key, it == other_keys.end() ? std::vector<std::string>{"id"} : it->second) << t.table;
    // Tables without the column are passed over here. For the rest, a missing column would give an
    // empty list and fail against the one expected entry.
    if (!no_tenant_column.count(t.table)) {
      // The expected text TEXT 1 means a declared type of TEXT with NOT NULL set. The name notnull
      // is quoted because it is also an operator in SQLite.
      EXPECT_EQ(column_of(c, "SELECT type || ' ' || \"notnull\" FROM pragma_table_info(?1) WHERE name = 'tenant_id'",
                          t.table),
                std::vector<std::string>{"TEXT 1"})
          << t.table;
    }
    auto tenant_fk = column_of(
        c, "SELECT COUNT(*) FROM pragma_foreign_key_list(?1) WHERE \"from\" = 'tenant_id' AND \"table\" = 'tenants'",
        t.table);
    // The count must be exactly 1 or exactly 0, so a table in no_tenant_fk that gains a reference
    // fails just as one outside the set that loses it.
    EXPECT_EQ(tenant_fk.front(), no_tenant_fk.count(t.table) ? "0" : "1") << t.table;
    // Every reference names the parent's id and leaves the engine's default actions.
    EXPECT_EQ(one(c, "SELECT COUNT(*) FROM pragma_foreign_key_list('" + std::string{t.table} +
                         "') WHERE \"to\" IS NOT 'id' OR on_update <> 'NO ACTION' OR on_delete <> 'NO ACTION'"),
              "0")
        << t.table;
    fk_count += std::stoi(one(c, "SELECT COUNT(*) FROM pragma_foreign_key_list('" + std::string{t.table} + "')"));
  }
  EXPECT_EQ(fk_count, 114);
  // A column that holds an id or a name of another row while the table declares no reference for
  // it.
  struct NoFk {
    const char* table;
    const char* column;
  };
  // Each of these must stay free to hold a value with no parent row. The audit log shows the need:
  // the defaults test writes the user system there, which is no row of users.
  for (auto [table, column] : std::vector<NoFk>{{"stock_movements", "branch_id"},
                                                {"account_transactions", "created_by"},
                                                {"sales", "customer_id"},
                                                {"audit_log", "user_id"},
                                                {"notifications", "user_id"},
                                                {"expense_templates", "account_id"},
                                                {"assets", "created_by"},
                                                {"backup_log", "created_by"}}) {
    // The table name is bound while the column name is pasted in, which is fine for constants of
    // this test. A name that matches no column counts 0 as well, so an entry has to follow when
    // its column is renamed.
    EXPECT_EQ(
        column_of(c, "SELECT COUNT(*) FROM pragma_foreign_key_list(?1) WHERE \"from\" = '" + std::string{column} + "'",
                  table),
        std::vector<std::string>{"0"})
        << table << "." << column;
  }
  // Money and quantities are whole numbers; the one fraction is the salvage rate.
  EXPECT_EQ(column_of(c,
                      "SELECT m.name || '.' || p.name FROM sqlite_schema m, pragma_table_info(m.name) p "
                      "WHERE m.type = 'table' AND p.type NOT IN ('TEXT', 'INTEGER')"),
            std::vector<std::string>{"asset_categories.salvage_rate"});
}

// What is compared of an index: its table, its key columns in order, and two flags. The text of a
// partial index's condition is not part of it.
struct IndexShape {
  const char* name;
  const char* table;
  // Joined by commas without spaces, the form group_concat gives, in the order of the index key.
  // For idx_roles_name that is tenant_id,name.
  const char* columns;
  // True when the index refuses duplicates. Where it is partial too, the rule binds only the rows
  // that its condition selects.
  bool unique;
  // True when the index has a WHERE clause. The clause itself is compared only between an upgraded
  // and a new file, through the SQL text in schema_shape.
  bool partial;
};

// The golden list of the named indexes. As with the tables, their order is free and their number,
// 68, is also checked after the legacy upgrade. Column order inside an entry matters, since an
// index serves lookups by its leading columns.
const std::vector<IndexShape> kIndexes = {
    {"idx_roles_name", "roles", "tenant_id,name", true, true},
    {"idx_users_username", "users", "tenant_id,username", true, true},
    {"idx_permissions_user_feature", "permissions", "user_id,feature", true, true},
    {"idx_unit_measures_name", "unit_measures", "tenant_id,name", true, true},
    {"idx_payment_methods_tenant", "payment_methods", "tenant_id,method_type,is_active", false, true},
    {"idx_products_tenant", "products", "tenant_id", false, true},
    {"idx_products_barcode", "products", "barcode", false, true},
    {"idx_suppliers_tenant", "suppliers", "tenant_id", false, true},
    {"idx_supplier_invoices_tenant", "supplier_invoices", "tenant_id,status", false, true},
    {"idx_supplier_invoices_supplier", "supplier_invoices", "supplier_id", false, true},
    {"idx_invoice_items_invoice", "supplier_invoice_items", "invoice_id", false, false},
    {"idx_batches_product", "batches", "product_id,status", false, true},
    {"idx_batches_expiry", "batches", "tenant_id,expiry_date", false, true},
    {"idx_movements_product", "stock_movements", "product_id,created_at", false, false},
    {"idx_movements_batch", "stock_movements", "batch_id", false, false},
    {"idx_acct_transactions_account", "account_transactions", "account_id,created_at", false, false},
    {"idx_sessions_cashier", "pos_sessions", "cashier_id,status", false, false},
    {"idx_sessions_branch", "pos_sessions", "branch_id,status", false, false},
    {"idx_sales_tenant_date", "sales", "tenant_id,created_at", false, true},
    {"idx_sales_session", "sales", "session_id", false, true},
    {"idx_sale_items_sale", "sale_items", "sale_id", false, false},
    {"idx_sale_payments_sale", "sale_payments", "sale_id", false, false},
    {"idx_sequence_name", "sequence_counters", "tenant_id,counter_name", true, false},
    {"idx_returns_sale", "returns", "sale_id", false, false},
    {"idx_returns_session", "returns", "session_id", false, false},
    {"idx_return_items_return", "return_items", "return_id", false, false},
    {"idx_expense_categories_tenant", "expense_categories", "tenant_id", false, true},
    {"idx_expenses_tenant_date", "expenses", "tenant_id,expense_date", false, true},
    {"idx_expenses_category", "expenses", "category_id", false, true},
    {"idx_customers_tenant", "customers", "tenant_id", false, true},
    {"idx_customer_payments_customer", "customer_payments", "customer_id", false, false},
    {"idx_supplier_payments_supplier", "supplier_payments", "supplier_id", false, false},
    {"idx_supplier_payments_invoice", "supplier_payments", "invoice_id", false, true},
    {"idx_stock_takes_branch", "stock_takes", "branch_id,status", false, true},
    {"idx_stock_take_items_take", "stock_take_items", "stock_take_id", false, false},
    {"idx_supplier_returns_invoice", "supplier_returns", "invoice_id", false, true},
    {"idx_supplier_returns_supplier", "supplier_returns", "supplier_id", false, true},
    {"idx_supplier_return_items_return", "supplier_return_items", "supplier_return_id", false, false},
    {"idx_audit_log_entity", "audit_log", "entity_type,entity_id", false, false},
    {"idx_audit_log_user", "audit_log", "user_id,created_at", false, false},
    {"idx_notifications_tenant", "notifications", "tenant_id,is_dismissed,is_read", false, true},
    {"idx_notif_settings_type", "notification_settings", "tenant_id,notification_type", true, false},
    {"idx_backup_log_tenant", "backup_log", "tenant_id,created_at", false, false},
    {"idx_assets_tenant_branch", "assets", "tenant_id,branch_id", false, true},
    {"idx_assets_status", "assets", "tenant_id,status", false, true},
    {"idx_depreciation_asset", "depreciation_entries", "asset_id,period_year,period_month", false, false},
    {"idx_cloud_sync_outbox_status", "cloud_sync_outbox", "tenant_id,status,created_at", false, false},
    {"idx_vavarazi_configs_active", "vavarazi_configs", "is_active", false, false},
    {"idx_product_substitutes_product", "product_substitutes", "tenant_id,product_id", false, false},
    {"idx_product_substitutes_sub", "product_substitutes", "tenant_id,substitute_id", false, false},
    {"idx_payment_schedules_invoice", "supplier_payment_schedules", "invoice_id", false, true},
    {"idx_payment_schedules_due", "supplier_payment_schedules", "tenant_id,due_date,is_paid", false, true},
    {"idx_expense_templates_tenant", "expense_templates", "tenant_id,is_active", false, true},
    {"idx_pos_parked_carts_session", "pos_parked_carts", "session_id,tenant_id", false, false},
    {"idx_cloud_sync_outbox_pending", "cloud_sync_outbox", "tenant_id,branch_id,created_at", false, true},
    {"idx_sales_customer_id", "sales", "customer_id", false, true},
    {"idx_expenses_account_id", "expenses", "account_id", false, true},
    {"idx_customer_payments_tenant", "customer_payments", "tenant_id", false, false},
    {"idx_account_transactions_tenant", "account_transactions", "tenant_id", false, false},
    {"idx_supplier_invoices_supplier_status", "supplier_invoices", "supplier_id,status", false, false},
    {"idx_batches_status_expiry", "batches", "tenant_id,status,expiry_date", false, true},
    {"idx_invoice_items_product", "supplier_invoice_items", "product_id,tenant_id", false, false},
    {"idx_stock_totals_location", "stock_totals", "location_id", false, false},
    {"idx_expiry_counts_day", "expiry_counts", "tenant,day", false, false},
    {"idx_products_stock", "products",
     "id,tenant_id,is_active,deleted_at,min_stock_level,sale_price,last_purchase_price,trade_name,trade_name_ar", false,
     false},
    {"idx_products_label", "products", "id,tenant_id,trade_name_ar,trade_name", false, false},
    {"idx_sales_customer_last", "sales", "tenant_id,customer_id,created_at", false, true},
    {"idx_product_sales_totals_product", "product_sales_totals",
     "tenant_id,branch_id,product_id,quarter,line_count,quantity,revenue,profit", false, false},
};

// Looks each index up on the table it is listed for, then compares the whole set of names, so an
// index that is missing, moved to another table or not listed fails.
TEST(Schema, NamedIndexesWithTheirColumnsUniquenessAndFilter) {
  auto c = migrated_memory_db();
  // A guard on the list itself, so that an edit to it is met with a count before the per-index
  // messages.
  ASSERT_EQ(kIndexes.size(), 68u);
  std::set<std::string> expected;
  for (const auto& ix : kIndexes) {
    expected.insert(ix.name);
    // Reads the shape as one text, for example tenant_id,name 1 1 for idx_roles_name: columns,
    // unique, partial. The inner query sorts by seqno so that the names are joined in key order.
    // An index that sits on another table returns no row, and the empty list then fails the
    // comparison.
    auto shape = column_of(c,
                           "SELECT (SELECT group_concat(name) FROM (SELECT name FROM pragma_index_info(l.name) "
                           "ORDER BY seqno)) || ' ' || l.\"unique\" || ' ' || l.partial "
                           "FROM pragma_index_list(?1) l WHERE l.name = '" +
                               std::string{ix.name} + "'",
                           ix.table);
    EXPECT_EQ(shape, std::vector<std::string>{std::string{ix.columns} + " " + (ix.unique ? "1" : "0") + " " +
                                              (ix.partial ? "1" : "0")})
        << ix.name;
  }
  // The indexes that SQLite makes for keys and UNIQUE clauses are called sqlite_autoindex_ and so
  // on. They fall outside this query and are covered by the origin check below.
  auto named = column_of(c, "SELECT name FROM sqlite_schema WHERE type = 'index' AND name NOT LIKE 'sqlite_%'");
  EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), expected);
  // The four uniqueness rules written into their tables rather than as named indexes.
  for (auto [table, cols] :
       std::vector<std::pair<const char*, const char*>>{{"product_substitutes", "tenant_id,product_id,substitute_id"},
                                                        {"depreciation_entries", "asset_id,period_year,period_month"},
                                                        {"cloud_config", "tenant_id"},
                                                        {"vavarazi_configs", "tenant_id"}}) {
    // Origin u marks an index made by a UNIQUE clause in the table, pk one made by the primary key
    // and c one made by CREATE INDEX. The single expected entry also shows that the table has no
    // second such clause.
    EXPECT_EQ(column_of(c,
                        "SELECT (SELECT group_concat(name) FROM (SELECT name FROM pragma_index_info(l.name) "
                        "ORDER BY seqno)) FROM pragma_index_list(?1) l WHERE l.origin = 'u'",
                        table),
              std::vector<std::string>{cols})
        << table;
  }
}

// Tries one accepted and one refused value for each checked column, so it shows that a list is in
// force and where one edge lies, not the full list.
TEST(Schema, CheckListsAcceptTheirValuesOnly) {
  // One insert with a single open value, run twice.
  struct Case {
    const char* insert;  // ?1 is the checked value
    // Must be stored. A value is often good in one table and not in another: partial is accepted
    // as the payment method of a sale and refused as a method type.
    const char* accepted;
    // Must be refused by the check itself. Several are values that a neighbouring table does
    // accept, such as credit, which is fine for a sale but not for one of its payment rows.
    const char* refused;
  };
  // The parents these rows name do not exist, which works because the plain connection does not
  // enforce references. The ids are random at each run, so the second insert cannot fail on the
  // primary key and the check is the only rule left to refuse it.
  const Case cases[] = {
      {"INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, quantity_current, unit_cost, "
       "status) VALUES (hex(randomblob(8)), 't', 'p', 'l', 1, 1, 1, ?1)",
       "returned", "recalled"},
      {"INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, quantity_change, "
       "quantity_before, quantity_after, created_by) VALUES (hex(randomblob(8)), 't', 'b', 'p', 'x', ?1, 1, 0, 1, 'u')",
       "void_sale", "transfer"},
      {"INSERT INTO account_transactions (id, tenant_id, account_id, transaction_type, direction, amount, "
       "balance_before, balance_after, created_by) VALUES (hex(randomblob(8)), 't', 'a', ?1, 'out', 1, 1, 0, 'u')",
       "transfer_fee", "refund"},
      {"INSERT INTO backup_log (id, tenant_id, backup_type, started_at) VALUES (hex(randomblob(8)), 't', ?1, 'x')",
       "auto", "scheduled"},
      {"INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, payment_method) "
       "VALUES (hex(randomblob(8)), 't', 'b', 'S', 'u', ?1)",
       "partial", "mixed"},
      {"INSERT INTO sale_payments (id, tenant_id, sale_id, payment_method) VALUES (hex(randomblob(8)), 't', 's', ?1)",
       "bank_transfer", "credit"},
      {"INSERT INTO returns (id, tenant_id, branch_id, return_number, created_by, refund_method) "
       "VALUES (hex(randomblob(8)), 't', 'b', 'R', 'u', ?1)",
       "none", "credit"},
      {"INSERT INTO supplier_payments (id, tenant_id, supplier_id, amount, account_id, payment_date, created_by, "
       "payment_method) VALUES (hex(randomblob(8)), 't', 's', 1, '', 'd', 'u', ?1)",
       "cash", "credit_note"},
      {"INSERT INTO payment_methods (id, tenant_id, name, method_type) VALUES (hex(randomblob(8)), 't', 'n', ?1)",
       "credit", "partial"},
      {"INSERT INTO notifications (id, tenant_id, notification_type, title, message) "
       "VALUES (hex(randomblob(8)), 't', ?1, 'a', 'b')",
       "backup_overdue", "info"},
  };
  // One database serves all cases; the accepted rows stay in it and do not disturb later ones.
  auto c = migrated_memory_db();
  for (const auto& k : cases) {
    auto s = c.prepare(k.insert);
    // A statement that names a missing column already fails here, with its text, and not later as
    // a supposed refusal.
    ASSERT_TRUE(s) << k.insert << ": " << s.error();
    ASSERT_TRUE(s->bind(1, k.accepted));
    EXPECT_TRUE(s->run()) << k.accepted;
    (void)s->reset();
    // SQLite refuses a bind on a statement that is still in a run, so the reset has to come first.
    // A reset keeps the old binding, which this call replaces.
    ASSERT_TRUE(s->bind(1, k.refused));
    auto r = s->run();
    ASSERT_FALSE(r) << k.refused;
    // Only the beginning is compared, as the engine adds the constraint to the message. The prefix
    // still matters: a NOT NULL or UNIQUE failure has other words, so it cannot pass for the
    // refusal that is wanted.
    EXPECT_TRUE(r.error().starts_with("CHECK constraint failed")) << r.error();
  }
  // A template stores whatever method the user picked: no list to check against.
  EXPECT_TRUE(
      c.exec("INSERT INTO expense_templates (id, tenant_id, name, payment_method) VALUES ('x', 't', 'n', 'any')"));
}

// Inserts rows with only the required columns and reads back what the schema filled in, joined
// into one text per case.
TEST(Schema, DefaultsOfRowsWrittenWithoutThem) {
  // An insert, the query that reads its row, and the text expected from it.
  struct Case {
    const char* insert;
    const char* read;
    const char* expected;
  };
  // Joining with || turns the whole text to NULL if one part is NULL, so a lost default fails
  // without a check of its own; synced_at is meant to be NULL and is therefore tested with IS
  // NULL. Brackets around a value make an empty text read as [], which a missing row or a NULL
  // could not give. The audit case checks the form of the stamp and not its time.
  const Case cases[] = {
      {"INSERT INTO tenants (id, tenant_id, name) VALUES ('t1', 't1', 'P')",
       "SELECT currency_code || '|' || timezone || '|' || print_logo || '|' || onboarding_completed FROM tenants",
       "SDG|Africa/Khartoum|1|0"},
      {"INSERT INTO cloud_sync_outbox (id, tenant_id, event_type, entity_type, entity_id) VALUES ('o', 't', 'e', 'x', "
       "'y')",
       "SELECT branch_id || '|' || status || '|' || attempt_count || '|' || (synced_at IS NULL) FROM cloud_sync_outbox",
       "main-branch|pending|0|1"},
      {"INSERT INTO payment_methods (id, tenant_id, name) VALUES ('pm', 't', 'n')",
       "SELECT method_type || '|' || is_active || '|' || sort_order FROM payment_methods", "bank_transfer|1|0"},
      {"INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, unit_cost, "
       "subtotal)"
       " VALUES ('si', 't', 's', 'p', 'b', 1, 1, 1, 1)",
       "SELECT '[' || updated_at || ']' FROM sale_items", "[]"},
      {"INSERT INTO asset_categories (id, tenant_id, name) VALUES ('ac', 't', 'n')",
       "SELECT typeof(salvage_rate) || '|' || salvage_rate || '|' || depreciation_method FROM asset_categories",
       "real|0.0|straight_line"},
      {"INSERT INTO expense_categories (id, tenant_id, name) VALUES ('ec', 't', 'n')",
       "SELECT color FROM expense_categories", "#5E6C64"},
      {"INSERT INTO cloud_sync_config (key) VALUES ('token')",
       "SELECT '[' || value || ']' FROM cloud_sync_config WHERE key = 'token'", "[]"},
      {"INSERT INTO audit_log (id, tenant_id, user_id, action, entity_type, entity_id)"
       " VALUES ('a', 't', 'system', 'create', 'sale', 's')",
       "SELECT created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9]"
       "[0-9]Z' FROM audit_log",
       "1"},
  };
  // The cases share one unseeded database. Most reads have no WHERE and rely on their table
  // holding just the row of that case; cloud_sync_config already has its endpoint row, so that
  // read picks by key.
  auto c = migrated_memory_db();
  for (const auto& k : cases) {
    ASSERT_TRUE(c.exec(k.insert)) << k.insert;
    // Reads the first row through one, so a case whose table held older rows would compare the
    // wrong one. That is why the cases do not insert into the same table twice.
    EXPECT_EQ(one(c, k.read), k.expected) << k.read;
  }
  // The migrations write this row themselves. The list comparison also shows that it exists
  // exactly once.
  EXPECT_EQ(column_of(c, "SELECT key || '=' || value FROM cloud_sync_config WHERE key = 'endpoint'"),
            std::vector<std::string>{"endpoint=" + std::string{build::kDefaultSyncEndpoint}});
}

// ---- Opening the file ---------------------------------------------------------------------------

db::DbSettings settings_for(const TempDir& dir) { return {test::kAdminPassword, dir.path()}; }

// Checks the files and settings of a database opened for the first time. The settings are read
// from the program's own connection, because cache size and foreign keys belong to a connection
// and another one would show its own values.
TEST(OpenDatabase, NewFileGetsJournalFilesSettingsAndEnforcedForeignKeys) {
  TempDir dir;
  const auto file = dir.path() / "vavarazi.db";
  // The result holds the database object, which keeps its connection open. SQLite removes the log
  // files when the last connection closes, so the file checks below need it to stay alive.
  auto database = db::open_database(file, settings_for(dir));
  ASSERT_TRUE(database) << database.error();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(dir.path() / "vavarazi.db-wal"));
  EXPECT_TRUE(fs::exists(dir.path() / "vavarazi.db-shm"));
  // The lock gives a result, the result a guard, and the guard the connection, hence the double
  // dereference. The connection is used while this guard is held.
  auto guard = database->lock();
  ASSERT_TRUE(guard);
  auto& c = **guard;
  EXPECT_EQ(one(c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one(c, "PRAGMA foreign_keys"), "1");
  // A negative cache size is a size in KiB, a positive one a number of pages, so the minus sign is
  // part of the expected value.
  EXPECT_EQ(one(c, "PRAGMA cache_size"), "-" + std::to_string(db::kWriterCacheKiB));
  // The setting reading 1 is backed here by its effect: a branch of a tenant that does not exist
  // must be refused.
  auto r = c.exec("INSERT INTO branches (id, tenant_id, name) VALUES ('b-x', 'no-such-tenant', 'B')");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed");
}

// The program's writer counts its product writes in both figures, another program's count in the
// total alone: foreign_writes moves with those only, whatever table or statement wrote them.
TEST(OpenDatabase, ProductWritesOfAnotherProgramAreCountedApart) {
  // Runs the same writes twice, first by the program's writer and then by a plain connection, and
  // expects only the second run to move the foreign count.
  TempDir dir;
  const auto file = dir.path() / "vavarazi.db";
  auto database = db::open_database(file, settings_for(dir));
  ASSERT_TRUE(database) << database.error();
  // Takes the writer's lock for the length of one read. The block below gives its guard back
  // before this is called, so the two do not wait for each other.
  auto foreign = [&] { return db::RowChanges::foreign_writes(**database->lock()).value(); };
  // Five row changes: three inserts, one update and one delete. They leave p-1 and p-3 behind. The
  // tenant is taken from the first-run data because the program's connection enforces the
  // reference.
  const std::string writes =
      "INSERT INTO products (id, tenant_id, trade_name) SELECT column1, (SELECT id FROM tenants LIMIT 1), 'A'"
      " FROM (VALUES ('p-1'), ('p-2'), ('p-3'));"
      "UPDATE products SET trade_name = 'B' WHERE id = 'p-1'; DELETE FROM products WHERE id = 'p-2';";
  {
    auto guard = database->lock();
    // The five changes go through the program's writer, so both figures rise together.
    ASSERT_TRUE((**guard).exec(writes));
    // Clears the table so that the second run of the same text can insert p-1 and p-3 again
    // without a key clash. The delete has no WHERE, yet with triggers on the table SQLite still
    // removes row by row and counts each.
    ASSERT_TRUE((**guard).exec("DELETE FROM products"));
  }
  EXPECT_EQ(foreign(), 0);
  // A second connection on the same file stands in for another program. The triggers are part of
  // the file and so run for its writes too.
  auto other = open_raw(file);
  ASSERT_TRUE(other.exec(writes));
  // Three inserts, one update and one delete by the other connection, so the count rises from 0 to
  // 5.
  EXPECT_EQ(foreign(), 5);
  // Touches the two rows left, p-1 and p-3, from the program's side. Both figures move by the same
  // amount and the difference stays 5.
  ASSERT_TRUE((**database->lock()).exec("UPDATE products SET trade_name = 'C'"));
  EXPECT_EQ(foreign(), 5);
  // Reads the stored row through the other connection, which shows that the figures are committed
  // in the file and not held in the program's memory.
  EXPECT_EQ(one(other, "SELECT total - own FROM product_writes"), "5");
}

// Waits for the background thread's work; the bound is only there to end a run where it never comes.
template <class F>
bool eventually(F&& done) {
  // The steady clock does not jump when the system time is set, so the bound holds its length.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The condition runs on the calling thread and is tried before the time is looked at, so it gets
  // at least one try and a condition that already holds costs no wait. Between tries the thread
  // sleeps 20 ms.
  while (!done()) {
    // False means that the time ran out; callers turn it into a failure or check the state again
    // themselves.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Size of the log in bytes. The form with an error code does not throw, so a log that is missing
// at this moment gives -1, which compares as smaller than any limit.
std::int64_t log_bytes(const fs::path& log_file) {
  std::error_code ec;
  const auto n = fs::file_size(log_file, ec);
  return ec ? -1 : static_cast<std::int64_t>(n);
}

// Nobody asks for a checkpoint: once the log is long, the background one copies it into the file.
// A connection that sees the file alone (immutable: it never reads the log) finds the rows there.
TEST(OpenDatabase, CommitsReachTheFileWithoutACheckpointAskedFor) {
  TempDir dir;
  const auto file = dir.path() / "vavarazi.db";
  // The program's way of opening is needed here, since the checkpoint thread under test comes with
  // it.
  auto database = db::open_database(file, settings_for(dir));
  ASSERT_TRUE(database) << database.error();
  {
    auto guard = database->lock();
    ASSERT_TRUE((**guard).exec("CREATE TABLE bulk (b BLOB)"));
    // Eight commits of a quarter of kCheckpointFrames rows each, which makes twice that number. On
    // a default page of 4096 bytes no two blobs of 3000 bytes fit together, so the rows take at
    // least as many frames and the log passes its threshold. The guard goes back before the wait
    // begins.
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE((**guard).exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                 std::to_string(db::kCheckpointFrames / 4) +
                                 ") INSERT INTO bulk SELECT randomblob(3000) FROM n"));
  }
  // Equals the rows inserted as long as kCheckpointFrames can be divided by 4, since each of the
  // eight rounds rounds its quarter down.
  const std::string expected = std::to_string(db::kCheckpointFrames * 2);
  auto in_the_file = [&] {
    // A new connection for each look, because an immutable one takes the file as unchanging and
    // may keep what it read. The URI flag makes SQLite read the part after the question mark as an
    // option and not as a piece of the file name.
    auto file_alone =
        db::Connection::open("file:" + file.string() + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    if (!file_alone) return std::string{};
    // The immutable connection takes no locks, so it can read while pages are being copied in. An
    // error from a half-copied state counts as not there yet, and the next poll looks again.
    try {
      return column_of(*file_alone, "SELECT COUNT(*) FROM bulk").at(0);
    } catch (const std::exception&) {
      return std::string{};  // the table is not in the file yet
    }
  };
  // The result is left unused; the check after it looks once more, so a failure prints the count
  // that was found and not just false.
  eventually([&] { return in_the_file() == expected; });
  EXPECT_EQ(in_the_file(), expected);
}

// A new file opened as the program opens it, and its log beside it.
struct LogFixture {
  // Members are built in this order and destroyed in reverse, so the paths can use dir and the
  // database closes before the folder object goes. Moving the database above dir would break both.
  TempDir dir;
  fs::path file = dir.path() / "vavarazi.db";
  fs::path log_file = dir.path() / "vavarazi.db-wal";
  // Opened with the program's settings, so the background checkpoint thread works on this log as
  // it would in use.
  Database database = db::open_database(file, settings_for(dir)).value();
};

// A read that holds an old snapshot (a backup's copy) lets the log grow past the kept length; once it
// ends and the log is copied, the file is cut back instead of kept that long, and the rows stay.
TEST(OpenDatabase, TheLogIsCutBackOnceALongReadHasEnded) {
  LogFixture f;
  // A separate plain connection, as its read transaction must stay open while the program's writer
  // commits.
  auto reader = open_raw(f.file);
  // A plain BEGIN takes no snapshot yet. The read that follows fixes it, and from then on the log
  // cannot start over, because the reader may still need the older pages.
  ASSERT_TRUE(reader.exec("BEGIN"));
  EXPECT_EQ(one(reader, "SELECT COUNT(*) > 0 FROM tenants"), "1");
  // One row is one MiB, so the shift by 20 turns the kept length into a number of rows and 48 more
  // go past it. A limit of 64 MiB, for example, would give 64 + 48 = 112 rows.
  const int rows = static_cast<int>(db::kLogKeptBytes >> 20) + 48;
  {
    auto guard = f.database.lock();
    ASSERT_TRUE((**guard).exec("CREATE TABLE bulk (b BLOB)"));
    // Each insert is a commit of its own, so the log grows in steps while the reader holds its
    // snapshot.
    for (int i = 0; i < rows; ++i) ASSERT_TRUE((**guard).exec("INSERT INTO bulk VALUES (zeroblob(1048576))"));
  }
  // Proves the setup before the cut is tested: 48 MiB over the limit were written and 32 are asked
  // for, which leaves room. Had the log started over in between, the rest of the test would prove
  // nothing.
  ASSERT_GT(log_bytes(f.log_file), db::kLogKeptBytes + (std::int64_t{32} << 20));
  // Ends the snapshot. Until then a checkpoint could not copy the frames that are newer than it.
  ASSERT_TRUE(reader.exec("COMMIT"));
  {
    auto guard = f.database.lock();
    // A passive checkpoint copies what it can without waiting for others. With the reader gone
    // that can be the whole log, which allows the next commit to start it from the beginning.
    ASSERT_TRUE(db::checkpoint(**guard, "PASSIVE"));
  }
  // Each commit after the log started over lets the next step of the cut go.
  EXPECT_TRUE(eventually([&] {
    // The commit is what moves things on: a log that was copied whole starts over only when
    // something is written. A failed insert counts as not done yet and is tried again.
    if (!(**f.database.lock()).exec("INSERT INTO bulk VALUES (1)")) return false;
    return log_bytes(f.log_file) <= db::kLogKeptBytes;
  })) << log_bytes(f.log_file);
  // The number of small rows depends on how many polls were needed, so only a lower bound is
  // certain: the big rows and at least one small one.
  EXPECT_GE(std::stoi(one(**f.database.lock(), "SELECT COUNT(*) FROM bulk")), rows + 1);
  // The small rows hold the number 1, whose length is 1, so this counts the one-MiB rows alone and
  // shows that none was lost when the file was cut.
  EXPECT_EQ(one(**f.database.lock(), "SELECT COUNT(*) FROM bulk WHERE length(b) = 1048576"), std::to_string(rows));
}

// The log's checkpoint count (its header's fourth word) moves each time the log starts over.
std::string log_generation(const fs::path& log_file) {
  // Reads the first 16 bytes of the log's header. A missing or shorter file gives an empty string,
  // which differs from any real value.
  std::ifstream in(log_file, std::ios::binary);
  char head[16] = {};
  if (!in.read(head, sizeof head)) return {};
  // Bytes 12 to 15 are the fourth 32-bit word. They are compared only for equality, so their byte
  // order does not matter.
  return std::string(head + 12, 4);
}

// A writer that never pauses never begins at a moment when the log is copied whole, so the log
// would never start over; past its bound the background thread makes it, and nothing is lost.
TEST(OpenDatabase, TheLogStartsOverWhileTheWriterNeverPauses) {
  LogFixture f;
  // Lowers the bound to 4 MiB so that the writer gets there quickly. The setting is global, which
  // is why it has to be put back.
  db::set_log_restart_bytes_for_tests(std::int64_t{4} << 20);
  // Puts the usual bound back on each way out, including the early return of a failed ASSERT.
  // Being declared after the fixture, it is destroyed first, while the database is still open.
  struct Restore {
    ~Restore() { db::set_log_restart_bytes_for_tests(std::nullopt); }
  } restore;
  ASSERT_TRUE((**f.database.lock()).exec("CREATE TABLE bulk (b BLOB)"));
  // Taken after the first commit of the test, so the log and its header exist by then.
  const std::string first = log_generation(f.log_file);
  // Commits back to back, as tills selling flat out make them; the bound only ends a run where the
  // log never starts over.
  int rows = 0;
  // Only a run that fails reaches this time; a good run leaves the loop as soon as the header
  // changes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The header is read once per 50 commits, so the writer's pauses stay short. The counter rises
  // only after a successful insert, because a failed ASSERT leaves the test at once, and so it
  // equals the rows committed.
  while (log_generation(f.log_file) == first && std::chrono::steady_clock::now() < until)
    for (int i = 0; i < 50; ++i, ++rows)
      ASSERT_TRUE((**f.database.lock()).exec("INSERT INTO bulk VALUES (randomblob(3000))"));
  // Decides between the two ways out of the loop: after a timeout the word is unchanged and this
  // fails.
  EXPECT_NE(log_generation(f.log_file), first);
  // Starting over reuses the log from its beginning, so rows that had not been copied to the file
  // first would be missing here.
  EXPECT_EQ(one(**f.database.lock(), "SELECT COUNT(*) FROM bulk"), std::to_string(rows));
}

// Another connection's write lock (another program's, or the checkpoint thread's for a step) makes
// the writer wait, not fail.
TEST(OpenDatabase, TheWriterWaitsForAnotherWriteLock) {
  LogFixture f;
  auto other = open_raw(f.file);
  // IMMEDIATE takes the write lock at once, without a write of its own. A plain BEGIN would take
  // none, and the writer would have nothing to wait for.
  ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
  std::atomic<bool> started{false};
  // Written by the thread and read only after the join, which orders the two, so it needs no lock.
  Result<void> wrote;
  std::thread writer([&] {
    // Set just before the attempt, so the main thread holds the lock at least until the writer is
    // about to write. It is atomic because both threads use it.
    started = true;
    wrote = (**f.database.lock()).exec("CREATE TABLE after_the_wait (x)");
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer meets the lock (or not yet: fine)
  // Frees the lock before the join. In the other order the main thread would wait for a writer
  // that waits for this lock, until the writer's patience ran out.
  ASSERT_TRUE(other.exec("ROLLBACK"));
  // Also needed before the scope ends: a thread object destroyed while still joinable ends the
  // program.
  writer.join();
  EXPECT_TRUE(wrote) << wrote.error();
}

// Two failures at different stages, told apart by the Arabic text in front of the engine's
// message: the first is about setting the options, the second about opening the file.
TEST(OpenDatabase, RefusesWhatIsNotADatabaseOrCannotBeCreated) {
  TempDir dir;
  const auto junk = dir.path() / "junk.db";
  {
    std::ofstream out(junk, std::ios::binary);
    // Fills 4096 bytes by a fixed rule, so each run has the same file. The first bytes are 13 and
    // then (7919 + 13) % 251 = 151, which is not how an SQLite file begins.
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919 + 13) % 251));
  }
  auto r = db::open_database(junk, settings_for(dir));
  ASSERT_FALSE(r);
  // SQLite looks at the content only when it first reads the file, not on opening. The junk
  // therefore passes the open and is refused at the settings, and the message says so.
  EXPECT_EQ(r.error(), "فشل تعيين إعدادات قاعدة البيانات: file is not a database");

  // SQLite creates a missing file but not a missing folder, so this one fails at the open itself.
  auto missing = db::open_database(dir.path() / "no-such-folder" / "vavarazi.db", settings_for(dir));
  ASSERT_FALSE(missing);
  // Only the program's own prefix is compared, because the rest comes from the engine.
  EXPECT_TRUE(missing.error().starts_with("فشل فتح قاعدة البيانات: ")) << missing.error();
}

// Everything a re-open could change: the schema text and the row count of every table.
std::vector<std::string> snapshot(db::Connection& c) {
  // Indexes that SQLite makes itself have no SQL text. Without IFNULL the joined value would be
  // NULL for them and their names would be lost from the comparison.
  auto out = column_of(c, "SELECT type || '|' || name || '|' || IFNULL(sql, '') FROM sqlite_schema ORDER BY name");
  // Internal tables are counted too, as no name is filtered out here. Names are quoted so that
  // each can stand as a table name.
  for (const auto& t : column_of(c, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"))
    out.push_back(t + "=" + one(c, "SELECT COUNT(*) FROM \"" + t + "\""));
  // Shows that a second start neither repeats nor advances the one-time steps.
  out.push_back("user_version=" + one(c, "PRAGMA user_version"));
  return out;
}

// Opens the same file twice and compares the full picture before and after. The inner block closes
// the first database, so the second opening is a true restart.
TEST(OpenDatabase, ReopeningChangesNothing) {
  TempDir dir;
  const auto file = dir.path() / "vavarazi.db";
  std::vector<std::string> before;
  {
    auto first = db::open_database(file, settings_for(dir));
    ASSERT_TRUE(first) << first.error();
    before = snapshot(**first->lock());
  }
  // Installed after the first opening, which logs its own migration and seeding, so the lines
  // found below belong to the second.
  CapturedLog log;
  auto again = db::open_database(file, settings_for(dir));
  ASSERT_TRUE(again) << again.error();
  // Covers repeated seed rows through the counts and changed definitions through the texts.
  EXPECT_EQ(snapshot(**again->lock()), before);
  EXPECT_TRUE(log.has("migrations", "Database migrations completed successfully"));
  // The existing tenant is what makes the seeding step hold back; the message confirms that it ran
  // and decided so.
  EXPECT_TRUE(log.has("seed", "Database already seeded, skipping"));
}

// ---- Upgrading an old database ------------------------------------------------------------------

const std::string& legacy_fixture() {
  // Read once and kept for the rest of the run, since the endpoint test applies it anew for each
  // case.
  static const std::string text = read_file(fs::path(VZ_SOURCE_DIR) / "tests" / "fixtures" / "legacy.sql");
  // Tested on each call, because the static keeps an empty text as well and a later caller has to
  // be stopped too.
  if (text.empty()) throw std::runtime_error("legacy fixture missing");
  return text;
}

// Builds the file on a plain connection, which closes on return. The upgrade then meets a file
// that nobody else holds.
fs::path make_legacy_db(const TempDir& dir) {
  const auto file = dir.path() / "vavarazi.db";
  auto c = open_raw(file);
  if (auto r = c.exec(legacy_fixture()); !r) throw std::runtime_error(r.error());
  return file;
}

// Takes the first list by value and extends that copy, so the named old column list stays as it
// was.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The column order after an upgrade differs from that of a new file. Columns can only be added at
// the end, so unit_id follows deleted_at in an upgraded products table but unit in a new one. Code
// that reads columns by position would therefore break on one of the two.
TEST(Upgrade, OldDatabaseGainsTablesAndColumnsAtTheEndKeepingItsData) {
  TempDir dir;
  const auto file = make_legacy_db(dir);
  {
    // The first of two openings, in its own block so that it is closed before the second.
    auto database = db::open_database(file, settings_for(dir));
    ASSERT_TRUE(database) << database.error();
    auto& c = **database->lock();

    // A table and its full column list after the upgrade, in stored order.
    struct Case {
      const char* table;
      std::vector<std::string> columns;
    };
    // The old columns alone. The expected list is this one followed by the additions, which also
    // shows that the old order was left untouched.
    const std::vector<std::string> old_products = {"id",
                                                   "tenant_id",
                                                   "barcode",
                                                   "trade_name",
                                                   "trade_name_ar",
                                                   "generic_name",
                                                   "generic_name_ar",
                                                   "category",
                                                   "unit",
                                                   "sale_price",
                                                   "min_sale_price",
                                                   "last_purchase_price",
                                                   "min_stock_level",
                                                   "is_active",
                                                   "notes",
                                                   "created_at",
                                                   "updated_at",
                                                   "deleted_at"};
    const std::vector<std::string> old_sales = {
        "id",         "tenant_id",   "branch_id",     "sale_number",    "sale_type",
        "session_id", "cashier_id",  "customer_id",   "subtotal",       "discount",
        "total",      "amount_paid", "change_amount", "payment_method", "payment_status",
        "notes",      "created_at",  "updated_at",    "deleted_at"};
    // The tables whose upgraded order is not, or not simply, taken from the golden list. In
    // tenants the column onboarding_completed comes after deleted_at, while a new file has it
    // before created_at.
    const Case cases[] = {
        {"tenants",
         {"id", "tenant_id", "name", "name_ar", "license_number", "phone", "address", "currency_code", "timezone",
          "receipt_header", "receipt_footer", "print_logo", "created_at", "updated_at", "deleted_at",
          "onboarding_completed", "pending_update_version", "pending_update_checked_at"}},
        {"products", plus(old_products,
                          {"unit_id", "enable_sub_units", "sub_unit_id", "sub_unit_ratio", "manufacturer",
                           "active_ingredient", "dosage_form", "storage_conditions", "is_prescription", "image_path"})},
        {"sales", plus(old_sales, {"tax_amount", "payment_method_id", "payment_method_name", "void_reason"})},
        {"backup_log",
         {"id", "tenant_id", "backup_type", "file_path", "file_size", "status", "error_message", "started_at",
          "completed_at", "created_by", "created_at", "sync_status", "remote_id", "sha256"}},
        {"sale_items",
         {"id", "tenant_id", "sale_id", "product_id", "batch_id", "quantity", "unit_price", "unit_cost", "subtotal",
          "created_at", "updated_at"}},
        {"cloud_sync_outbox",
         {"id", "tenant_id", "event_type", "entity_type", "entity_id", "payload_json", "status", "attempt_count",
          "last_attempt_at", "last_error", "created_at", "updated_at", "branch_id", "synced_at"}},
    };
    for (const auto& k : cases) EXPECT_EQ(columns(c, k.table), k.columns) << k.table;
    // Tables whose old shape differs only in what is appended read as on a new database.
    for (const char* t : {"accounts", "users", "cloud_sync_state", "supplier_payment_schedules", "customers"}) {
      // Finds the golden entry by name. The result is used without a test, so a name in this list
      // has to exist in kTables.
      auto golden = std::find_if(kTables.begin(), kTables.end(), [&](auto& s) { return std::string{s.table} == t; });
      EXPECT_EQ(columns(c, t), golden->columns) << t;
    }
    // The same totals as for a new database, 61 tables and 68 named indexes, so the upgrade leaves
    // none out.
    EXPECT_EQ(one(c, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), "61");
    EXPECT_EQ(one(c, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND name LIKE 'idx_%'"), "68");

    // The new fee columns read as 0 for the row that was there before, while its balance of 5000
    // is unchanged.
    EXPECT_EQ(one(c, "SELECT internal_fee || '|' || external_fee || '|' || current_balance FROM accounts"), "0|0|5000");
    // The event was stored before the column existed and takes the column's default, as a new row
    // would.
    EXPECT_EQ(one(c, "SELECT branch_id FROM cloud_sync_outbox WHERE id = 'legacy-event'"), "main-branch");
    // The one-time credit step tells customers apart by what they owe: the one who owes gets -1
    // and the clear one stays at 0.
    EXPECT_EQ(column_of(c, "SELECT id || '=' || credit_limit FROM customers ORDER BY id"),
              (std::vector<std::string>{"cust-clear=0", "cust-owing=-1"}));
    // The stored address is the current default after the upgrade; the exact rule for this has a
    // test of its own below.
    EXPECT_EQ(one(c, "SELECT value FROM cloud_sync_config WHERE key = 'endpoint'"), build::kDefaultSyncEndpoint);
    // The tenant exists, so the first-run data is not added.
    for (const char* t : {"tenants", "roles", "users", "products", "payment_methods"})
      EXPECT_EQ(one(c, std::string{"SELECT COUNT(*) FROM "} + t), std::string{t} == "tenants" ? "1" : "0") << t;

    // The user now chooses cash only for the customer who owes.
    ASSERT_TRUE(c.exec("UPDATE customers SET credit_limit = 0 WHERE id = 'cust-owing'"));
  }
  // If the credit step ran at each start, this opening would turn the 0 chosen by the user back
  // into -1. The version number stored in the file prevents that.
  auto again = db::open_database(file, settings_for(dir));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(one(**again->lock(), "SELECT credit_limit FROM customers WHERE id = 'cust-owing'"), "0");
}

// What an upgrade is judged by: every schema entry, and every column of every table with its type,
// constraint, default and key position.
std::vector<std::string> schema_shape(db::Connection& c) {
  // Takes the full SQL text, so two files count as equal only when their statements match to the
  // letter. Adding a column edits the stored text of its table, which makes this sensitive to how
  // a column came in. IFNULL keeps entries without text from turning into NULL.
  auto out = column_of(c,
                       "SELECT type || '|' || name || '|' || tbl_name || '|' || IFNULL(sql, 'NULL') "
                       "FROM sqlite_schema ORDER BY type, name");
  for (const auto& t : column_of(c, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
    // The position cid is part of the line, so a column in another place is a difference. A column
    // without a default has NULL there, and IFNULL keeps it from wiping out the line.
    for (const auto& col : column_of(c,
                                     "SELECT cid || '|' || name || '|' || type || '|' || \"notnull\" || '|' || "
                                     "IFNULL(dflt_value, 'NULL') || '|' || pk FROM pragma_table_info(?1)",
                                     t))
      out.push_back(t + ":" + col);
  }
  return out;
}

// A file written by the release is current: opening it adds nothing, and it reads exactly as a new
// file does, so no later column step may land in a creating statement or out of the list's order.
TEST(Upgrade, DatabaseOfTheReleaseEndsLikeANewOne) {
  TempDir old_dir;
  const auto old_file = old_dir.path() / "vavarazi.db";
  {
    const auto text = read_file(fs::path(VZ_SOURCE_DIR) / "tests" / "fixtures" / "release_schema.sql");
    ASSERT_FALSE(text.empty()) << "release fixture missing";
    auto c = open_raw(old_file);
    // No version number is set after the fixture, in contrast to older_file, and the file is
    // closed at the end of the block.
    ASSERT_TRUE(c.exec(text));
    // Guards against an empty or truncated fixture, which the new code would simply fill.
    ASSERT_EQ(one(c, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table'"), "51");
    // The condition on sql leaves out the indexes that SQLite makes by itself. The release has 59
    // named ones, against 68 after the upgrade.
    ASSERT_EQ(one(c, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL"), "59");
  }
  auto upgraded = db::open_database(old_file, settings_for(old_dir));
  ASSERT_TRUE(upgraded) << upgraded.error();
  TempDir new_dir;
  // A separate folder, so that the two databases share neither file nor log.
  auto fresh = db::open_database(new_dir.path() / "vavarazi.db", settings_for(new_dir));
  ASSERT_TRUE(fresh) << fresh.error();
  // On a failure the first differing entry is the one to look for; since the lists are sorted, one
  // extra entry shifts all that follow.
  EXPECT_EQ(schema_shape(**upgraded->lock()), schema_shape(**fresh->lock()));
}

// A file of the release has batches and sales but no kept totals: the upgrade counts them once, each
// batch in the columns its state belongs to and each live sale in its quarter hour, and the triggers
// keep them from then on.
TEST(Upgrade, KeptTotalsAreCountedFromTheBatchesAndSalesOfAnOlderFile) {
  TempDir dir;
  const auto file = dir.path() / "vavarazi.db";
  {
    auto c = older_file(file, 1);  // the release's credit fix already ran
    // Without the table there are no triggers that could count the rows below as they are
    // inserted. What is found later can then come only from the upgrade.
    ASSERT_EQ(one(c, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'stock_totals'"), "0");
    // id, product, location, quantity, cost, status, deleted
    ASSERT_TRUE(c.exec(
        "INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, quantity_current, unit_cost,"
        " status, deleted_at) VALUES"
        " ('b1', 't', 'p1', 'l1', 10, 10, 5, 'active', NULL),"
        " ('b2', 't', 'p1', 'l1', 10, 4, 7, 'active', NULL),"
        " ('b3', 't', 'p1', 'l1', 10, 0, 5, 'depleted', NULL),"
        " ('b4', 't', 'p1', 'l1', 10, 3, 5, 'expired', NULL),"
        " ('b5', 't', 'p1', 'l1', 10, 9, 5, 'active', '2026-01-01'),"
        " ('b6', 't', 'p1', 'l2', 10, 2, 11, 'active', NULL),"
        " ('b7', 't', 'p2', 'l1', 10, 6, 3, 'disposed', NULL)"));
    // id, stamp, total, payment, voided; the lines of s1 and s4
    ASSERT_TRUE(c.exec(
        "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, total, payment_method, created_at,"
        " deleted_at) VALUES"
        " ('s1', 't', 'br', 'SAL-1', 'u1', 100, 'cash', '2026-03-01T10:14:59.999Z', NULL),"
        " ('s2', 't', 'br', 'SAL-2', 'u1', 50, 'credit', '2026-03-01T10:00:00.000Z', NULL),"
        " ('s3', 't', 'br', 'SAL-3', 'u1', 70, 'cash', '2026-03-01T10:05:00.000Z', '2026-03-02'),"
        " ('s4', 't', 'br', 'SAL-4', 'u1', 30, 'bank_transfer', '2026-03-01T10:15:00.000Z', NULL);"
        "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, unit_cost,"
        " subtotal) VALUES ('i1', 't', 's1', 'p1', 'b1', 2, 50, 20, 100), ('i2', 't', 's3', 'p1', 'b1', 1, 70, 20, 70),"
        " ('i3', 't', 's4', 'p1', 'b1', 3, 10, 4, 30)"));
  }
  // This opening does the counting, from the rows as they are at this moment.
  auto database = db::open_database(file, settings_for(dir));
  ASSERT_TRUE(database) << database.error();
  auto& c = **database->lock();
  // One line per location with quantity and value for each of the three groups of columns, in the
  // order active, stocked, live.
  const std::string row =
      "SELECT active_qty || ' ' || active_value || ' ' || stocked_qty || ' ' || stocked_value || ' ' || live_qty ||"
      " ' ' || live_value FROM stock_totals WHERE product_id = ?1 ORDER BY location_id";
  // At l1 the active quantity is 10 + 4 = 14 and its value 10 * 5 + 4 * 7 = 78. The expired batch
  // adds 3 and 3 * 5 to the other two groups, giving 17 and 93; the depleted one adds 0 and the
  // deleted one counts nowhere. At l2 it is 2 and 2 * 11 = 22 throughout.
  EXPECT_EQ(column_of(c, row, "p1"), (std::vector<std::string>{"14 78 17 93 17 93", "2 22 2 22 2 22"}));
  // The disposed batch of 6 at cost 3 is absent from the active columns but counts as 6 and 18 in
  // the other two.
  EXPECT_EQ(column_of(c, row, "p2"), (std::vector<std::string>{"0 0 6 18 6 18"}));
  // The stamp 10:14:59.999 still belongs to 10:00, and 10:15:00.000 opens the next quarter. In the
  // first, 100 in cash and 50 on credit make 150, and the voided sale is left out. Cost is 2 * 20
  // = 40 and profit 100 - 40 = 60, from the lines alone, so the credit sale without lines adds
  // nothing there. The second has cost 3 * 4 = 12 and profit 18.
  EXPECT_EQ(
      column_of(c,
                "SELECT quarter || ' ' || sales_count || ' ' || total || ' ' || cash_total || ' ' || bank_total ||"
                " ' ' || credit_total || ' ' || cost || ' ' || profit FROM sales_totals ORDER BY quarter"),
      (std::vector<std::string>{"2026-03-01T10:00 2 150 100 0 50 40 60", "2026-03-01T10:15 1 30 0 30 0 12 18"}));
  // The number of the last one-time step. The tests that upgrade a file to the end expect the same
  // value, so a new step changes it in each of them.
  EXPECT_EQ(one(c, "PRAGMA user_version"), "6");
  // Counted once: a later start leaves the kept figures to the triggers.
  ASSERT_TRUE(c.exec("UPDATE batches SET quantity_current = 1 WHERE id = 'b1'"));
  // Run again directly on the open connection, which has the effect of a later start. A count that
  // was added a second time would double the figures.
  ASSERT_TRUE(db::run_migrations(c));
  // Batch b1 went from 10 to 1, so 9 pieces at cost 5 leave each group: 14 - 9 = 5 and 78 - 45 =
  // 33, and 17 - 9 = 8 and 93 - 45 = 48.
  EXPECT_EQ(column_of(c, row, "p1").front(), "5 33 8 48 8 48");
  // Compares the kept stock totals with the rows they come from, over the whole file and not just
  // the products read above.
  EXPECT_EQ(one(c, test::kStockTotalsDrift), "0");
  EXPECT_EQ(one(c, test::kSalesTotalsDrift), "0");
}

// A file of the version before the stock figures keeps that version's batch triggers for the stock
// totals (CREATE ... IF NOT EXISTS leaves them): the upgrade makes them again from this version's
// text, once, so the file ends with the same triggers as a new one.
TEST(Upgrade, StockTotalTriggersOfTheVersionBeforeAreMadeAgain) {
  TempDir dir;
  const auto file = dir.path() / "vavarazi.db";
  // Joins the name and text of all triggers on batches into one string. Those for the expiry
  // counts hang on the same table and are included, so a step that dropped them by mistake would
  // show as well.
  const std::string triggers =
      "SELECT group_concat(name || ': ' || sql, char(10)) FROM (SELECT name, sql FROM sqlite_schema"
      " WHERE type = 'trigger' AND tbl_name = 'batches' ORDER BY name)";
  std::string fresh;
  {
    // Starts from a current file and turns it into one of an earlier version, so that only the
    // trigger text and the version number differ.
    auto database = db::open_database(file, settings_for(dir));
    ASSERT_TRUE(database) << database.error();
    auto& c = **database->lock();
    fresh = one(c, triggers);
    // Puts a shorter trigger under the same name, one that fills only the active quantity, and
    // sets the version back to 3 so that the later steps are due again. Without the lower number
    // the upgrade would take the file as finished.
    ASSERT_TRUE(c.exec(
        "DROP TRIGGER stock_totals_batch_insert; CREATE TRIGGER stock_totals_batch_insert AFTER INSERT ON batches"
        " BEGIN INSERT INTO stock_totals (product_id, location_id, active_qty) SELECT NEW.product_id,"
        " NEW.location_id, NEW.quantity_current WHERE true ON CONFLICT (product_id, location_id) DO UPDATE SET"
        " active_qty = active_qty + excluded.active_qty; END; PRAGMA user_version = 3"));
    // Makes sure the swap took place. If both texts were equal here, the last comparison would
    // hold without any upgrade.
    ASSERT_NE(one(c, triggers), fresh);
  }
  auto again = db::open_database(file, settings_for(dir));
  ASSERT_TRUE(again) << again.error();
  auto& c = **again->lock();
  EXPECT_EQ(one(c, "PRAGMA user_version"), "6");
  // Compares the text and not just the presence, since the old trigger had the same name all
  // along.
  EXPECT_EQ(one(c, triggers), fresh);
}

// A file of the release has stock but none of the figures kept from it: the upgrade counts each
// product's active stock per branch (live locations only) and overall, the tenants' and branches'
// counts of active live products by state, the stocked active batches per expiry text and location,
// and each product's latest movement per tenant and branch; the triggers keep them from then on.
TEST(Upgrade, StockFiguresAreCountedFromTheStockOfAnOlderFile) {
  TempDir dir;
  const auto file = dir.path() / "vavarazi.db";
  {
    // The file is at the state before any kept figure, so the rows below are stored without a
    // trigger that follows them.
    auto c = older_file(file, 1);
    // p1 low at its minimum of 15 everywhere, p2 with a minimum of 0 and stock below 0 in b1, p3
    // switched off, p4 deleted, p5 of the other tenant, p6 never stocked, p7 exactly at its minimum.
    ASSERT_TRUE(c.exec(
        "INSERT INTO products (id, tenant_id, trade_name, min_stock_level, is_active, deleted_at) VALUES"
        " ('p1', 't', 'P1', 15, 1, NULL), ('p2', 't', 'P2', 0, 1, NULL), ('p3', 't', 'P3', 3, 0, NULL),"
        " ('p4', 't', 'P4', 2, 1, '2026-01-01'), ('p5', 't2', 'P5', 10, 1, NULL), ('p6', 't', 'P6', 4, 1, NULL),"
        " ('p7', 't', 'P7', 2, 1, NULL);"
        "INSERT INTO storage_locations (id, tenant_id, branch_id, name, deleted_at) VALUES"
        " ('l1', 't', 'b1', 'L1', NULL), ('l2', 't', 'b1', 'L2', '2026-01-01'), ('l3', 't', 'b2', 'L3', NULL);"));
    // id, tenant, product, location, quantity, status, expiry
    ASSERT_TRUE(c.exec(
        "INSERT INTO batches (id, tenant_id, product_id, location_id, quantity_received, quantity_current, unit_cost,"
        " status, expiry_date) VALUES"
        " ('b1', 't', 'p1', 'l1', 9, 3, 1, 'active', '2026-05-01'), ('b2', 't', 'p1', 'l1', 9, 4, 1, 'active', 'soon'),"
        " ('b3', 't', 'p1', 'l2', 9, 6, 1, 'active', '2026-05-01'), ('b4', 't', 'p1', 'l3', 9, 0, 1, 'active',"
        " '2026-05-01'), ('b5', 't', 'p1', 'l1', 9, 0, 1, 'depleted', NULL), ('b6', 't', 'p1', 'l1', 9, 2, 1,"
        " 'expired', '2025-01-01'), ('b7', 't', 'p2', 'l1', 9, -2, 1, 'active', '2026-05-01'),"
        " ('b8', 't', 'p2', 'l3', 9, 7, 1, 'active', '2026-02-30'), ('b9', 't', 'p3', 'l1', 9, 5, 1, 'active',"
        " '2026-05-01'), ('b10', 't2', 'p5', 'l3', 9, 1, 1, 'active', '2026-05-01'),"
        " ('b11', 't', 'p7', 'l1', 9, 2, 1, 'active', NULL), ('b12', 't', 'p4', 'l1', 9, 8, 1, 'active', NULL)"));
    ASSERT_TRUE(c.exec(
        "INSERT INTO stock_movements (id, tenant_id, branch_id, product_id, batch_id, movement_type, quantity_change,"
        " quantity_before, quantity_after, created_by, created_at) VALUES"
        " ('m1', 't', 'b1', 'p1', 'b1', 'receive', 3, 0, 3, 'u', '2026-01-02T10:00:00.000Z'),"
        " ('m2', 't', 'b1', 'p1', 'b2', 'receive', 4, 0, 4, 'u', '2026-01-05T10:00:00.000Z'),"
        " ('m3', 't', 'b1', 'p1', 'b2', 'sell', -1, 4, 3, 'u', '2026-01-03T10:00:00.000Z'),"
        " ('m4', 't', 'b2', 'p1', 'b4', 'receive', 9, 0, 9, 'u', '2026-01-01T10:00:00.000Z'),"
        " ('m5', 't2', 'b2', 'p5', 'b10', 'receive', 1, 0, 1, 'u', '2026-01-04T10:00:00.000Z')"));
  }
  auto database = db::open_database(file, settings_for(dir));
  ASSERT_TRUE(database) << database.error();
  auto& c = **database->lock();
  EXPECT_EQ(one(c, "PRAGMA user_version"), "6");
  // For p1, branch b1 has 3 + 4 = 7, as l2 is deleted, yet the overall figure is 3 + 4 + 6 = 13,
  // which includes l2. Of tenant t, p1, p2, p6 and p7 count as products; p1 with 13 of 15 and p7
  // with 2 of 2 are low, while p6 without stock is not. Expiry counts take batches with more than
  // 0. Texts that are no real date, soon and 2026-02-30, get the day 0000-00-00. The latest
  // movement goes by stamp, so m2 wins over m3.
  const std::vector<std::pair<std::string, std::vector<std::string>>> kept = {
      {"SELECT product_id || ' ' || branch || ' ' || qty FROM branch_stock ORDER BY 1",
       {"p1 b1 7", "p1 b2 0", "p2 b1 -2", "p2 b2 7", "p3 b1 5", "p4 b1 8", "p5 b2 1", "p7 b1 2"}},
      {"SELECT product_id || ' ' || qty FROM product_stock ORDER BY 1",
       {"p1 13", "p2 5", "p3 5", "p4 8", "p5 1", "p7 2"}},
      // The first-run data adds a tenant of its own, with products but no stock.
      {"SELECT tenant || ' ' || products || ' ' || with_minimum || ' ' || stocked || ' ' || low"
       " FROM tenant_stock_counts WHERE tenant IN ('t', 't2') ORDER BY 1",
       {"t 4 3 3 2", "t2 1 1 1 1"}},
      {"SELECT tenant || ' ' || branch || ' ' || stocked || ' ' || at_minimum FROM branch_stock_counts"
       " WHERE stocked != 0 OR at_minimum != 0 ORDER BY 1",
       {"t b1 3 1", "t b2 1 0", "t2 b2 1 0"}},
      {"SELECT tenant || ' ' || expiry_date || ' ' || location_id || ' ' || day || ' ' || batches FROM expiry_counts"
       " ORDER BY 1",
       {"t 2026-02-30 l3 0000-00-00 1", "t 2026-05-01 l1 2026-05-01 2", "t 2026-05-01 l2 2026-05-01 1",
        "t soon l1 0000-00-00 1", "t2 2026-05-01 l3 2026-05-01 1"}},
      {"SELECT product_id || ' ' || tenant || ' ' || branch || ' ' || created_at FROM last_movements ORDER BY 1",
       {"p1 t b1 2026-01-05T10:00:00.000Z", "p1 t b2 2026-01-01T10:00:00.000Z", "p5 t2 b2 2026-01-04T10:00:00.000Z"}},
  };
  // Compares whole lists, so an extra row fails too. A quantity of 0 keeps its row, as p1 in b2
  // shows, whereas p6 was never stocked and has none.
  for (const auto& [sql, rows] : kept) EXPECT_EQ(column_of(c, sql), rows) << sql;
  // Each check sets one kept figure against the tables it comes from and must give 0. This covers
  // the columns and tenants that the lists above leave out.
  for (const auto& k : test::kStockFigureChecks) EXPECT_EQ(one(c, k.drift), "0") << k.name;
  // Counted once: a later start leaves the figures to the triggers, which follow a sale to 0 and the
  // switching off of a product.
  ASSERT_TRUE(
      c.exec("UPDATE batches SET quantity_current = 0 WHERE id = 'b1'; UPDATE products SET is_active = 0"
             " WHERE id = 'p7'"));
  // Repeats the migrations after the triggers have already moved the figures, so a second count on
  // top of them would show below.
  ASSERT_TRUE(db::run_migrations(c));
  // The batch of 3 is gone from the 7 in this branch.
  EXPECT_EQ(one(c, "SELECT qty FROM branch_stock WHERE product_id = 'p1' AND branch = 'b1'"), "4");
  // Two batches were counted for this day and place, b1 and b9; b1 is at 0 now and only b9 is
  // left.
  EXPECT_EQ(one(c, "SELECT batches FROM expiry_counts WHERE expiry_date = '2026-05-01' AND location_id = 'l1'"), "1");
  // Switching p7 off takes it out of all three figures. Product p1 still has 10 of its minimum of
  // 15, so it stays both stocked and low: 4 - 1 = 3, 3 - 1 = 2 and 2 - 1 = 1.
  EXPECT_EQ(one(c, "SELECT products || ' ' || stocked || ' ' || low FROM tenant_stock_counts WHERE tenant = 't'"),
            "3 2 1");
  for (const auto& k : test::kStockFigureChecks) EXPECT_EQ(one(c, k.drift), "0") << k.name;
}

// A file made before the kept sales by product (its sales totals already counted) has its live sales'
// lines counted once per quarter hour, product and cashier; a void, a stamp that reads as no time and
// a line of another quarter hour or cashier each stay apart, and the product index is there after.
TEST(Upgrade, KeptSalesByProductAreCountedOnceFromTheLinesOfAnOlderFile) {
  TempDir dir;
  const auto file = dir.path() / "vavarazi.db";
  {
    // Version 3 marks the totals of the earlier steps as done, which leaves the count by product
    // among the steps still due.
    auto c = older_file(file, 3);
    // id, stamp, cashier, voided
    ASSERT_TRUE(c.exec(
        "INSERT INTO sales (id, tenant_id, branch_id, sale_number, cashier_id, created_at, deleted_at) VALUES"
        " ('s1', 't', 'br', 'SAL-1', 'u1', '2026-03-01T10:14:59.999Z', NULL),"
        " ('s2', 't', 'br', 'SAL-2', 'u1', '2026-03-01T10:00:00.000Z', NULL),"
        " ('s3', 't', 'br', 'SAL-3', 'u2', '2026-03-01T10:05:00.000Z', NULL),"
        " ('s4', 't', 'br', 'SAL-4', 'u1', '2026-03-01T10:15:00.000Z', NULL),"
        " ('s5', 't', 'br', 'SAL-5', 'u1', '2026-03-01T10:01:00.000Z', '2026-03-02'),"
        " ('s6', 't', 'br', 'SAL-6', 'u1', 'soon', NULL);"
        // id, sale, product, quantity, price, cost, subtotal
        "INSERT INTO sale_items (id, tenant_id, sale_id, product_id, batch_id, quantity, unit_price, unit_cost,"
        " subtotal) VALUES ('i1', 't', 's1', 'p1', 'b', 2, 50, 20, 100), ('i2', 't', 's2', 'p1', 'b', 1, 40, 20, 40),"
        " ('i3', 't', 's2', 'p2', 'b', 3, 10, 4, 30), ('i4', 't', 's3', 'p1', 'b', 1, 50, 20, 50),"
        " ('i5', 't', 's4', 'p1', 'b', 1, 50, 20, 50), ('i6', 't', 's5', 'p1', 'b', 9, 50, 20, 450),"
        " ('i7', 't', 's6', 'p1', 'b', 9, 50, 20, 450)"));
  }
  auto database = db::open_database(file, settings_for(dir));
  ASSERT_TRUE(database) << database.error();
  auto& c = **database->lock();
  // One line per quarter hour, product and cashier, sorted by these three so that the expected
  // order is fixed.
  const std::string rows =
      "SELECT quarter || ' ' || product_id || ' ' || cashier_id || ' ' || line_count || ' ' || quantity || ' ' ||"
      " revenue || ' ' || profit FROM product_sales_totals ORDER BY quarter, product_id, cashier_id";
  // The first row joins lines i1 and i2 of two sales: quantity 2 + 1 = 3, revenue 100 + 40 = 140
  // and profit 60 + 20 = 80. The other cashier and the other quarter hour have rows of their own.
  // The voided s5 and s6, whose stamp is no time, would each have brought 450 and appear nowhere.
  EXPECT_EQ(column_of(c, rows),
            (std::vector<std::string>{"2026-03-01T10:00 p1 u1 2 3 140 80", "2026-03-01T10:00 p1 u2 1 1 50 30",
                                      "2026-03-01T10:00 p2 u1 1 3 30 18", "2026-03-01T10:15 p1 u1 1 1 50 30"}));
  EXPECT_EQ(one(c, "PRAGMA user_version"), "6");
  // The index belongs to the finished upgrade, so it is looked for after the count and by name
  // only; its columns are checked on a new database.
  EXPECT_EQ(one(c, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'idx_product_sales_totals_product'"), "1");
  // Counted once: a later start leaves the kept rows to the triggers, even rows a recount would change.
  ASSERT_TRUE(c.exec("UPDATE product_sales_totals SET revenue = revenue + 1 WHERE product_id = 'p2'"));
  // Voids the sale after the upgrade, so the change to its kept row can come only from a trigger.
  ASSERT_TRUE(c.exec("UPDATE sales SET deleted_at = '2026-03-03' WHERE id = 's4'"));
  ASSERT_TRUE(db::run_migrations(c));
  // The 31 is the proof: a recount from the lines would have put 30 back. The voided sale's row
  // stays with zeros and is not removed, so readers of the table have to expect rows without
  // sales.
  EXPECT_EQ(column_of(c, rows),
            (std::vector<std::string>{"2026-03-01T10:00 p1 u1 2 3 140 80", "2026-03-01T10:00 p1 u2 1 1 50 30",
                                      "2026-03-01T10:00 p2 u1 1 3 31 18", "2026-03-01T10:15 p1 u1 0 0 0 0"}));
}

TEST(Upgrade, StoredEndpointIsRewrittenOnlyWhenRetired) {
  // The address stored before the upgrade and the one expected after it.
  struct Case {
    std::string stored;  // empty: no endpoint row at all
    std::string expected;
  };
  const std::string fresh{build::kDefaultSyncEndpoint};
  std::vector<Case> cases = {
      {"", fresh},
      {"https://pharmacy-owner.example.invalid/api", "https://pharmacy-owner.example.invalid/api"},
  };
  // Takes the retired addresses from the build settings, so a newly retired one is tested in all
  // three spellings without a change here.
  for (auto retired : build::kRetiredSyncEndpoints) {
    cases.push_back({std::string{retired}, fresh});
    // Exact match only: another spelling is the user's own address.
    std::string upper{retired};
    // The cast to unsigned char is required, since toupper is undefined for negative values and a
    // plain char can be negative.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    cases.push_back({upper, upper});
    // A trailing slash makes it a different address to an exact comparison, so it is expected to
    // stay as typed.
    cases.push_back({std::string{retired} + "/", std::string{retired} + "/"});
  }
  for (const auto& k : cases) {
    // A new database for each case, so that one case's address does not carry over into the next.
    db::Connection c = open_raw(":memory:");
    ASSERT_TRUE(c.exec(legacy_fixture()));
    // With no stored address the row is deleted, which stands for a file that has none; otherwise
    // the fixture's row is overwritten.
    auto set = c.prepare(k.stored.empty() ? "DELETE FROM cloud_sync_config"
                                          : "UPDATE cloud_sync_config SET value = ?1 WHERE key = 'endpoint'");
    ASSERT_TRUE(set);
    // The DELETE has no parameter, and SQLite reports a bind to one that does not exist as an
    // error, so the bind is made only for the UPDATE.
    if (!k.stored.empty()) {
      ASSERT_TRUE(set->bind(1, k.stored));
    }
    ASSERT_TRUE(set->run());
    auto r = db::run_migrations(c);
    ASSERT_TRUE(r) << r.error();
    // Reads the table without a condition and expects one entry, so a second endpoint row added
    // beside the old one would fail too.
    EXPECT_EQ(column_of(c, "SELECT value FROM cloud_sync_config"), std::vector<std::string>{k.expected}) << k.stored;
  }
}

// Each case plants one table in a shape that a certain step cannot work with, and the upgrade has
// to stop with that step's own message. The texts are compared whole, prefix included.
TEST(Upgrade, FailingStepsReportTheirOwnText) {
  struct Case {
    const char* old_sql;   // run on an empty file before the upgrade
    const char* expected;  // "" when the upgrade must succeed
  };
  // A table that exists is not created again, so its missing column is met by a later step. For
  // users that is the index on usernames, whose condition reads deleted_at. In accounts the column
  // INTERNAL_FEE looks absent to a comparison by bytes, so the step tries to add internal_fee, and
  // SQLite, which ignores case in names, refuses it as a duplicate.
  const Case cases[] = {
      {"CREATE TABLE users (id TEXT PRIMARY KEY, tenant_id TEXT, username TEXT);",
       "Migration failed: no such column: deleted_at"},
      {"CREATE TABLE assets (id TEXT PRIMARY KEY, tenant_id TEXT, branch_id TEXT, deleted_at TEXT);",
       "Assets migration failed: no such column: status"},
      // Column names compare byte for byte, and the engine's refusal passes up unchanged.
      {"CREATE TABLE accounts (id TEXT PRIMARY KEY, tenant_id TEXT, branch_id TEXT, INTERNAL_FEE INTEGER);",
       "duplicate column name: internal_fee"},
      {"CREATE TABLE expense_templates (id TEXT PRIMARY KEY, tenant_id TEXT);",
       "expense_templates migration failed: no such column: deleted_at"},
      // The pending-outbox index is optional: a name clash with it does not stop the upgrade.
      {"CREATE TABLE idx_cloud_sync_outbox_pending (x);", ""},
  };
  for (const auto& k : cases) {
    // A new database for each case, as a failed upgrade may leave some of its tables behind.
    auto c = open_raw(":memory:");
    ASSERT_TRUE(c.exec(k.old_sql));
    auto r = db::run_migrations(c);
    // An empty text marks the case that must succeed, so the error is read only in the other
    // branch.
    if (*k.expected == '\0') {
      EXPECT_TRUE(r) << k.old_sql << ": " << r.error();
      // Looks for a table that the planted schema does not have, so success is shown by work done
      // and not only by the returned value.
      EXPECT_EQ(one(c, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'cloud_sync_deletions'"), "1");
    } else {
      // Must stop the test when the upgrade succeeds, because the next line reads the error of a
      // failed result.
      ASSERT_FALSE(r) << k.old_sql;
      EXPECT_EQ(r.error(), k.expected);
    }
  }
}

// The function adds only what its own list names, whatever table and column the caller passes in.
TEST(Upgrade, ColumnAdditionsAreLimitedToTheFixedList) {
  auto c = migrated_memory_db();
  auto r = db::add_column_if_missing(c, "customers", "nickname");
  ASSERT_FALSE(r);
  // The refusal must also leave the table untouched: customers keeps the 14 columns it has in the
  // golden list.
  EXPECT_EQ(columns(c, "customers").size(), 14u);
  // A listed column that is already there is left alone.
  EXPECT_TRUE(db::add_column_if_missing(c, "accounts", "internal_fee"));
  // The call reports success without adding anything, so a repeated start can go through the list
  // again. The table stays at 16 columns, the fee columns among them.
  EXPECT_EQ(columns(c, "accounts").size(), 16u);
}

}  // namespace
}  // namespace vz
