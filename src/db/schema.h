// The fixed parts of the schema that code outside the upgrade also needs: the list of columns that
// the upgrade adds to tables of older databases, and the routine that adds one of them.
#pragma once
#include <array>
#include <string_view>

#include "core/result.h"
#include "db/sqlite.h"

namespace vz::db {

struct ColumnAddition {
  std::string_view table;
  std::string_view column;
  std::string_view definition;  // type and constraints as ALTER TABLE ... ADD COLUMN takes them
};

// Every column the upgrade may add, in the order it adds them. Some already belong to the creating
// statement (they only complete databases made before the column existed); the rest exist only
// through this list, so on every database they come last in the table, in this order.
inline constexpr std::array<ColumnAddition, 40> kColumnAdditions{{
    {"supplier_invoices", "tax_amount", "INTEGER NOT NULL DEFAULT 0"},
    {"sales", "tax_amount", "INTEGER NOT NULL DEFAULT 0"},
    {"tenants", "onboarding_completed", "INTEGER NOT NULL DEFAULT 0"},
    {"backup_log", "sync_status", "TEXT NOT NULL DEFAULT 'pending'"},
    {"backup_log", "remote_id", "TEXT"},
    {"products", "unit_id", "TEXT"},
    {"products", "enable_sub_units", "INTEGER NOT NULL DEFAULT 0"},
    {"products", "sub_unit_id", "TEXT"},
    {"products", "sub_unit_ratio", "INTEGER"},
    {"sales", "payment_method_id", "TEXT"},
    {"sales", "payment_method_name", "TEXT"},
    {"products", "manufacturer", "TEXT"},
    {"products", "active_ingredient", "TEXT"},
    {"products", "dosage_form", "TEXT"},
    {"products", "storage_conditions", "TEXT"},
    {"products", "is_prescription", "INTEGER NOT NULL DEFAULT 0"},
    {"users", "email", "TEXT"},
    {"cloud_sync_state", "last_auto_run_at", "TEXT"},
    {"cloud_sync_state", "last_run_mode", "TEXT"},
    {"cloud_sync_state", "last_run_processed", "INTEGER NOT NULL DEFAULT 0"},
    {"cloud_sync_state", "last_run_synced", "INTEGER NOT NULL DEFAULT 0"},
    {"cloud_sync_state", "last_run_failed", "INTEGER NOT NULL DEFAULT 0"},
    {"cloud_sync_state", "last_run_retried", "INTEGER NOT NULL DEFAULT 0"},
    {"products", "image_path", "TEXT"},
    {"supplier_payment_schedules", "payment_id", "TEXT"},
    {"supplier_payment_schedules", "account_id", "TEXT"},
    {"sales", "void_reason", "TEXT"},
    {"sale_items", "updated_at", "TEXT NOT NULL DEFAULT ''"},
    {"stock_movements", "updated_at", "TEXT NOT NULL DEFAULT ''"},
    {"supplier_payments", "updated_at", "TEXT NOT NULL DEFAULT ''"},
    {"customer_payments", "updated_at", "TEXT NOT NULL DEFAULT ''"},
    {"sale_payments", "updated_at", "TEXT NOT NULL DEFAULT ''"},
    {"cloud_sync_outbox", "branch_id", "TEXT NOT NULL DEFAULT 'main-branch'"},
    {"cloud_sync_outbox", "synced_at", "TEXT"},
    {"tenants", "pending_update_version", "TEXT"},
    {"tenants", "pending_update_checked_at", "TEXT"},
    {"accounts", "bank_provider", "TEXT"},
    {"accounts", "internal_fee", "INTEGER NOT NULL DEFAULT 0"},
    {"accounts", "external_fee", "INTEGER NOT NULL DEFAULT 0"},
    {"accounts", "phone_label", "TEXT"},
}};

// Adds `column` to `table` unless the table already has a column of exactly that name (bytes
// compared, so case counts). Only the pairs of kColumnAdditions are accepted, with their definition
// from that list; any other pair is refused before the database is touched. Errors: the engine's
// own text (for example "no such table: x" or "duplicate column name: x").
Result<void> add_column_if_missing(Connection& conn, std::string_view table, std::string_view column);

}  // namespace vz::db
