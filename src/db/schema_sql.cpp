// The tables and indexes of "vavarazi.db". Columns stand in their order on a new database; columns
// that older databases lack are added afterwards by the upgrade's column steps (migrations.cpp), so
// no statement of the program may rely on column positions. Foreign keys name the parent's id and
// carry no ON DELETE or ON UPDATE action: a referenced row cannot be deleted while foreign keys are on.
#include "db/schema_sql.h"

// Creation and change times: UTC with milliseconds and a trailing Z, the same form the program writes.
#define NOW "(strftime('%Y-%m-%dT%H:%M:%fZ','now'))"
#define FK(column, parent) "FOREIGN KEY (" column ") REFERENCES " parent "(id)"
#define TENANT_FK FK("tenant_id", "tenants")
// The key and owner that open nearly every table, and the time stamps of its rows.
#define ID_AND_TENANT " id TEXT PRIMARY KEY, tenant_id TEXT NOT NULL,"
#define CREATED " created_at TEXT NOT NULL DEFAULT " NOW ","
#define CREATED_UPDATED CREATED " updated_at TEXT NOT NULL DEFAULT " NOW ","

namespace vz::db::schema {

const std::string_view kCore =
    "CREATE TABLE IF NOT EXISTS tenants ("
    ID_AND_TENANT
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " license_number TEXT,"
    " phone TEXT,"
    " address TEXT,"
    " currency_code TEXT NOT NULL DEFAULT 'SDG',"
    " timezone TEXT NOT NULL DEFAULT 'Africa/Khartoum',"
    " receipt_header TEXT,"
    " receipt_footer TEXT,"
    " print_logo INTEGER NOT NULL DEFAULT 1,"
    " onboarding_completed INTEGER NOT NULL DEFAULT 0,"
    CREATED_UPDATED
    " deleted_at TEXT);"

    "CREATE TABLE IF NOT EXISTS branches ("
    ID_AND_TENANT
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " address TEXT,"
    " phone TEXT,"
    " is_main INTEGER NOT NULL DEFAULT 0,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ");"

    "CREATE TABLE IF NOT EXISTS roles ("
    ID_AND_TENANT
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " is_system INTEGER NOT NULL DEFAULT 0,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ");"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_roles_name ON roles(tenant_id, name) WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS users ("
    ID_AND_TENANT
    " branch_id TEXT,"
    " role_id TEXT NOT NULL,"
    " username TEXT NOT NULL,"
    " password_hash TEXT NOT NULL,"
    " full_name TEXT NOT NULL,"
    " full_name_ar TEXT,"
    " phone TEXT,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    " last_login_at TEXT,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("branch_id", "branches") ","
    " " FK("role_id", "roles") ");"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_users_username ON users(tenant_id, username) WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS permissions ("
    ID_AND_TENANT
    " user_id TEXT NOT NULL,"
    " feature TEXT NOT NULL,"
    " allowed INTEGER NOT NULL DEFAULT 1,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("user_id", "users") ");"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_permissions_user_feature ON permissions(user_id, feature)"
    " WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS storage_locations ("
    ID_AND_TENANT
    " branch_id TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " location_type TEXT NOT NULL DEFAULT 'shelf' CHECK (location_type IN ('shelf', 'fridge', 'warehouse')),"
    " location_code TEXT,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("branch_id", "branches") ");"

    "CREATE TABLE IF NOT EXISTS unit_measures ("
    ID_AND_TENANT
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ");"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_unit_measures_name ON unit_measures(tenant_id, name)"
    " WHERE deleted_at IS NULL;"

    // The account is created further down; a forward reference is resolved when rows are written.
    "CREATE TABLE IF NOT EXISTS payment_methods ("
    ID_AND_TENANT
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " method_type TEXT NOT NULL DEFAULT 'bank_transfer' CHECK (method_type IN ('cash', 'bank_transfer', 'credit')),"
    " account_id TEXT,"
    " is_default INTEGER NOT NULL DEFAULT 0,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    " sort_order INTEGER NOT NULL DEFAULT 0,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("account_id", "accounts") ");"
    "CREATE INDEX IF NOT EXISTS idx_payment_methods_tenant ON payment_methods(tenant_id, method_type, is_active)"
    " WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS products ("
    ID_AND_TENANT
    " barcode TEXT,"
    " trade_name TEXT NOT NULL,"
    " trade_name_ar TEXT,"
    " generic_name TEXT,"
    " generic_name_ar TEXT,"
    " category TEXT,"
    " unit TEXT NOT NULL DEFAULT 'box',"
    " unit_id TEXT,"
    " enable_sub_units INTEGER NOT NULL DEFAULT 0,"
    " sub_unit_id TEXT,"
    " sub_unit_ratio INTEGER,"
    " sale_price INTEGER NOT NULL DEFAULT 0,"
    " min_sale_price INTEGER NOT NULL DEFAULT 0,"
    " last_purchase_price INTEGER NOT NULL DEFAULT 0,"
    " min_stock_level INTEGER NOT NULL DEFAULT 0,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    " notes TEXT,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("unit_id", "unit_measures") ","
    " " FK("sub_unit_id", "unit_measures") ");"
    "CREATE INDEX IF NOT EXISTS idx_products_tenant ON products(tenant_id) WHERE deleted_at IS NULL;"
    // Not unique: several products may share a barcode.
    "CREATE INDEX IF NOT EXISTS idx_products_barcode ON products(barcode) WHERE barcode IS NOT NULL;"

    "CREATE TABLE IF NOT EXISTS suppliers ("
    ID_AND_TENANT
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " phone TEXT,"
    " email TEXT,"
    " address TEXT,"
    " contact_person TEXT,"
    " opening_balance INTEGER NOT NULL DEFAULT 0,"
    " notes TEXT,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ");"
    "CREATE INDEX IF NOT EXISTS idx_suppliers_tenant ON suppliers(tenant_id) WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS supplier_invoices ("
    ID_AND_TENANT
    " branch_id TEXT NOT NULL,"
    " supplier_id TEXT NOT NULL,"
    " invoice_number TEXT,"
    " invoice_date TEXT NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'confirmed', 'cancelled')),"
    " payment_status TEXT NOT NULL DEFAULT 'unpaid' CHECK (payment_status IN ('unpaid', 'partial', 'paid')),"
    " subtotal INTEGER NOT NULL DEFAULT 0,"
    " discount INTEGER NOT NULL DEFAULT 0,"
    " tax_amount INTEGER NOT NULL DEFAULT 0,"
    " total INTEGER NOT NULL DEFAULT 0,"
    " amount_paid INTEGER NOT NULL DEFAULT 0,"
    " notes TEXT,"
    " confirmed_at TEXT,"
    " confirmed_by TEXT,"
    " created_by TEXT NOT NULL,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("branch_id", "branches") ","
    " " FK("supplier_id", "suppliers") ","
    " " FK("created_by", "users") ");"
    "CREATE INDEX IF NOT EXISTS idx_supplier_invoices_tenant ON supplier_invoices(tenant_id, status)"
    " WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_supplier_invoices_supplier ON supplier_invoices(supplier_id)"
    " WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS supplier_invoice_items ("
    ID_AND_TENANT
    " invoice_id TEXT NOT NULL,"
    " product_id TEXT NOT NULL,"
    " batch_number TEXT,"
    " expiry_date TEXT,"
    " quantity INTEGER NOT NULL,"
    " unit_cost INTEGER NOT NULL,"
    " sale_price INTEGER NOT NULL DEFAULT 0,"
    " subtotal INTEGER NOT NULL,"
    CREATED_UPDATED
    " " TENANT_FK ","
    " " FK("invoice_id", "supplier_invoices") ","
    " " FK("product_id", "products") ");"
    "CREATE INDEX IF NOT EXISTS idx_invoice_items_invoice ON supplier_invoice_items(invoice_id);"

    // A batch's branch is its storage location's branch.
    "CREATE TABLE IF NOT EXISTS batches ("
    ID_AND_TENANT
    " product_id TEXT NOT NULL,"
    " supplier_invoice_id TEXT,"
    " location_id TEXT NOT NULL,"
    " batch_number TEXT,"
    " expiry_date TEXT,"
    " quantity_received INTEGER NOT NULL,"
    " quantity_current INTEGER NOT NULL,"
    " unit_cost INTEGER NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'active'"
    " CHECK (status IN ('active', 'depleted', 'expired', 'disposed', 'returned')),"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("product_id", "products") ","
    " " FK("supplier_invoice_id", "supplier_invoices") ","
    " " FK("location_id", "storage_locations") ");"
    "CREATE INDEX IF NOT EXISTS idx_batches_product ON batches(product_id, status) WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_batches_expiry ON batches(tenant_id, expiry_date) WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS stock_movements ("
    ID_AND_TENANT
    " branch_id TEXT NOT NULL,"
    " product_id TEXT NOT NULL,"
    " batch_id TEXT NOT NULL,"
    " movement_type TEXT NOT NULL CHECK (movement_type IN ('receive', 'sell', 'customer_return',"
    " 'supplier_return', 'transfer_in', 'transfer_out', 'adjust', 'dispose', 'void_sale')),"
    " quantity_change INTEGER NOT NULL,"
    " quantity_before INTEGER NOT NULL,"
    " quantity_after INTEGER NOT NULL,"
    " reference_type TEXT,"
    " reference_id TEXT,"
    " notes TEXT,"
    " created_by TEXT NOT NULL,"
    CREATED
    " " TENANT_FK ","
    " " FK("product_id", "products") ","
    " " FK("batch_id", "batches") ","
    " " FK("created_by", "users") ");"
    "CREATE INDEX IF NOT EXISTS idx_movements_product ON stock_movements(product_id, created_at);"
    "CREATE INDEX IF NOT EXISTS idx_movements_batch ON stock_movements(batch_id);"

    "CREATE TABLE IF NOT EXISTS accounts ("
    ID_AND_TENANT
    " branch_id TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " account_type TEXT NOT NULL DEFAULT 'cash' CHECK (account_type IN ('cash', 'bank')),"
    " current_balance INTEGER NOT NULL DEFAULT 0,"
    " is_default INTEGER NOT NULL DEFAULT 0,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("branch_id", "branches") ");"

    "CREATE TABLE IF NOT EXISTS account_transactions ("
    ID_AND_TENANT
    " account_id TEXT NOT NULL,"
    " transaction_type TEXT NOT NULL CHECK (transaction_type IN ('sale_income', 'purchase_payment', 'expense',"
    " 'customer_payment', 'supplier_payment', 'customer_refund', 'opening_balance', 'adjustment',"
    " 'transfer_fee', 'sale_void', 'supplier_return')),"
    " direction TEXT NOT NULL CHECK (direction IN ('in', 'out')),"
    " amount INTEGER NOT NULL,"
    " balance_before INTEGER NOT NULL,"
    " balance_after INTEGER NOT NULL,"
    " reference_type TEXT,"
    " reference_id TEXT,"
    " description TEXT,"
    " created_by TEXT NOT NULL,"
    CREATED
    " " TENANT_FK ","
    " " FK("account_id", "accounts") ");"
    "CREATE INDEX IF NOT EXISTS idx_acct_transactions_account ON account_transactions(account_id, created_at);"

    "CREATE TABLE IF NOT EXISTS pos_sessions ("
    ID_AND_TENANT
    " branch_id TEXT NOT NULL,"
    " cashier_id TEXT NOT NULL,"
    " account_id TEXT NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'closed')),"
    " opening_cash INTEGER NOT NULL DEFAULT 0,"
    " expected_cash INTEGER NOT NULL DEFAULT 0,"
    " actual_cash INTEGER,"
    " cash_difference INTEGER,"
    " total_sales INTEGER NOT NULL DEFAULT 0,"
    " total_returns INTEGER NOT NULL DEFAULT 0,"
    " sales_count INTEGER NOT NULL DEFAULT 0,"
    " opened_at TEXT NOT NULL DEFAULT " NOW ","
    " closed_at TEXT,"
    " notes TEXT,"
    CREATED_UPDATED
    " " TENANT_FK ","
    " " FK("branch_id", "branches") ","
    " " FK("cashier_id", "users") ","
    " " FK("account_id", "accounts") ");"
    "CREATE INDEX IF NOT EXISTS idx_sessions_cashier ON pos_sessions(cashier_id, status);"
    "CREATE INDEX IF NOT EXISTS idx_sessions_branch ON pos_sessions(branch_id, status);"

    // customer_id has no foreign key: a sale may name a customer row that is gone.
    "CREATE TABLE IF NOT EXISTS sales ("
    ID_AND_TENANT
    " branch_id TEXT NOT NULL,"
    " sale_number TEXT NOT NULL,"
    " sale_type TEXT NOT NULL DEFAULT 'pos' CHECK (sale_type IN ('pos', 'invoice')),"
    " session_id TEXT,"
    " cashier_id TEXT NOT NULL,"
    " customer_id TEXT,"
    " subtotal INTEGER NOT NULL DEFAULT 0,"
    " discount INTEGER NOT NULL DEFAULT 0,"
    " tax_amount INTEGER NOT NULL DEFAULT 0,"
    " total INTEGER NOT NULL DEFAULT 0,"
    " amount_paid INTEGER NOT NULL DEFAULT 0,"
    " change_amount INTEGER NOT NULL DEFAULT 0,"
    " payment_method TEXT NOT NULL DEFAULT 'cash'"
    " CHECK (payment_method IN ('cash', 'bank_transfer', 'credit', 'partial')),"
    " payment_method_id TEXT,"
    " payment_method_name TEXT,"
    " payment_status TEXT NOT NULL DEFAULT 'paid' CHECK (payment_status IN ('paid', 'credit', 'partial')),"
    " notes TEXT,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("branch_id", "branches") ","
    " " FK("session_id", "pos_sessions") ","
    " " FK("cashier_id", "users") ","
    " " FK("payment_method_id", "payment_methods") ");"
    "CREATE INDEX IF NOT EXISTS idx_sales_tenant_date ON sales(tenant_id, created_at) WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_sales_session ON sales(session_id) WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS sale_items ("
    ID_AND_TENANT
    " sale_id TEXT NOT NULL,"
    " product_id TEXT NOT NULL,"
    " batch_id TEXT NOT NULL,"
    " quantity INTEGER NOT NULL,"
    " unit_price INTEGER NOT NULL,"
    " unit_cost INTEGER NOT NULL,"
    " subtotal INTEGER NOT NULL,"
    CREATED
    " " TENANT_FK ","
    " " FK("sale_id", "sales") ","
    " " FK("product_id", "products") ","
    " " FK("batch_id", "batches") ");"
    "CREATE INDEX IF NOT EXISTS idx_sale_items_sale ON sale_items(sale_id);"

    "CREATE TABLE IF NOT EXISTS sale_payments ("
    ID_AND_TENANT
    " sale_id TEXT NOT NULL,"
    " payment_method TEXT NOT NULL CHECK (payment_method IN ('cash', 'bank_transfer')),"
    " payment_method_id TEXT,"
    " payment_method_name TEXT,"
    " amount INTEGER NOT NULL DEFAULT 0,"
    CREATED
    " " TENANT_FK ","
    " " FK("sale_id", "sales") ","
    " " FK("payment_method_id", "payment_methods") ");"
    "CREATE INDEX IF NOT EXISTS idx_sale_payments_sale ON sale_payments(sale_id);"

    "CREATE TABLE IF NOT EXISTS sequence_counters ("
    ID_AND_TENANT
    " counter_name TEXT NOT NULL,"
    " last_value INTEGER NOT NULL DEFAULT 0,"
    " prefix TEXT,"
    " " TENANT_FK ");"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_sequence_name ON sequence_counters(tenant_id, counter_name);"

    "CREATE TABLE IF NOT EXISTS returns ("
    ID_AND_TENANT
    " branch_id TEXT NOT NULL,"
    " return_number TEXT NOT NULL,"
    " sale_id TEXT,"
    " session_id TEXT,"
    " return_type TEXT NOT NULL DEFAULT 'full' CHECK (return_type IN ('full', 'partial')),"
    " status TEXT NOT NULL DEFAULT 'completed' CHECK (status IN ('completed', 'cancelled')),"
    " subtotal INTEGER NOT NULL DEFAULT 0,"
    " total INTEGER NOT NULL DEFAULT 0,"
    " refund_method TEXT NOT NULL DEFAULT 'cash' CHECK (refund_method IN ('cash', 'bank_transfer', 'none')),"
    " reason TEXT,"
    " created_by TEXT NOT NULL,"
    CREATED
    " " TENANT_FK ","
    " " FK("branch_id", "branches") ","
    " " FK("sale_id", "sales") ","
    " " FK("session_id", "pos_sessions") ","
    " " FK("created_by", "users") ");"
    "CREATE INDEX IF NOT EXISTS idx_returns_sale ON returns(sale_id);"
    "CREATE INDEX IF NOT EXISTS idx_returns_session ON returns(session_id);"

    "CREATE TABLE IF NOT EXISTS return_items ("
    ID_AND_TENANT
    " return_id TEXT NOT NULL,"
    " sale_item_id TEXT NOT NULL,"
    " product_id TEXT NOT NULL,"
    " batch_id TEXT NOT NULL,"
    " quantity INTEGER NOT NULL,"
    " unit_price INTEGER NOT NULL,"
    " subtotal INTEGER NOT NULL,"
    CREATED
    " " TENANT_FK ","
    " " FK("return_id", "returns") ","
    " " FK("sale_item_id", "sale_items") ","
    " " FK("product_id", "products") ","
    " " FK("batch_id", "batches") ");"
    "CREATE INDEX IF NOT EXISTS idx_return_items_return ON return_items(return_id);"

    "CREATE TABLE IF NOT EXISTS expense_categories ("
    ID_AND_TENANT
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " color TEXT NOT NULL DEFAULT '#5E6C64',"
    " icon TEXT,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ");"
    "CREATE INDEX IF NOT EXISTS idx_expense_categories_tenant ON expense_categories(tenant_id)"
    " WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS expenses ("
    ID_AND_TENANT
    " branch_id TEXT NOT NULL,"
    " category_id TEXT,"
    " description TEXT NOT NULL,"
    " amount INTEGER NOT NULL,"
    " payment_method TEXT NOT NULL DEFAULT 'cash' CHECK (payment_method IN ('cash', 'bank_transfer')),"
    " account_id TEXT NOT NULL,"
    " expense_date TEXT NOT NULL,"
    " notes TEXT,"
    " created_by TEXT NOT NULL,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("branch_id", "branches") ","
    " " FK("category_id", "expense_categories") ","
    " " FK("account_id", "accounts") ","
    " " FK("created_by", "users") ");"
    "CREATE INDEX IF NOT EXISTS idx_expenses_tenant_date ON expenses(tenant_id, expense_date)"
    " WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_expenses_category ON expenses(category_id) WHERE deleted_at IS NULL;"

    // credit_limit: below 0 no limit, 0 cash only, above 0 the most the customer may owe.
    "CREATE TABLE IF NOT EXISTS customers ("
    ID_AND_TENANT
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " phone TEXT,"
    " email TEXT,"
    " address TEXT,"
    " credit_limit INTEGER NOT NULL DEFAULT 0,"
    " current_balance INTEGER NOT NULL DEFAULT 0,"
    " notes TEXT,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ");"
    "CREATE INDEX IF NOT EXISTS idx_customers_tenant ON customers(tenant_id) WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS customer_payments ("
    ID_AND_TENANT
    " customer_id TEXT NOT NULL,"
    " amount INTEGER NOT NULL,"
    " payment_method TEXT NOT NULL DEFAULT 'cash' CHECK (payment_method IN ('cash', 'bank_transfer')),"
    " account_id TEXT NOT NULL,"
    " notes TEXT,"
    " created_by TEXT NOT NULL,"
    CREATED
    " " TENANT_FK ","
    " " FK("customer_id", "customers") ","
    " " FK("account_id", "accounts") ","
    " " FK("created_by", "users") ");"
    "CREATE INDEX IF NOT EXISTS idx_customer_payments_customer ON customer_payments(customer_id);"

    "CREATE TABLE IF NOT EXISTS supplier_payments ("
    ID_AND_TENANT
    " supplier_id TEXT NOT NULL,"
    " invoice_id TEXT,"
    " amount INTEGER NOT NULL,"
    " payment_method TEXT NOT NULL DEFAULT 'cash' CHECK (payment_method IN ('cash', 'bank_transfer')),"
    " account_id TEXT NOT NULL,"
    " payment_date TEXT NOT NULL,"
    " notes TEXT,"
    " created_by TEXT NOT NULL,"
    CREATED
    " " TENANT_FK ","
    " " FK("supplier_id", "suppliers") ","
    " " FK("invoice_id", "supplier_invoices") ","
    " " FK("account_id", "accounts") ","
    " " FK("created_by", "users") ");"
    "CREATE INDEX IF NOT EXISTS idx_supplier_payments_supplier ON supplier_payments(supplier_id);"
    "CREATE INDEX IF NOT EXISTS idx_supplier_payments_invoice ON supplier_payments(invoice_id)"
    " WHERE invoice_id IS NOT NULL;"

    "CREATE TABLE IF NOT EXISTS stock_takes ("
    ID_AND_TENANT
    " branch_id TEXT NOT NULL,"
    " started_by TEXT NOT NULL,"
    " confirmed_by TEXT,"
    " status TEXT NOT NULL DEFAULT 'in_progress' CHECK (status IN ('in_progress', 'completed', 'cancelled')),"
    " started_at TEXT NOT NULL DEFAULT " NOW ","
    " completed_at TEXT,"
    " notes TEXT,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("branch_id", "branches") ","
    " " FK("started_by", "users") ");"
    "CREATE INDEX IF NOT EXISTS idx_stock_takes_branch ON stock_takes(branch_id, status) WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS stock_take_items ("
    ID_AND_TENANT
    " stock_take_id TEXT NOT NULL,"
    " product_id TEXT NOT NULL,"
    " batch_id TEXT NOT NULL,"
    " expected_quantity INTEGER NOT NULL,"
    " actual_quantity INTEGER NOT NULL DEFAULT 0,"
    " difference INTEGER NOT NULL DEFAULT 0,"
    " adjustment_applied INTEGER NOT NULL DEFAULT 0,"
    CREATED_UPDATED
    " " TENANT_FK ","
    " " FK("stock_take_id", "stock_takes") ","
    " " FK("product_id", "products") ","
    " " FK("batch_id", "batches") ");"
    "CREATE INDEX IF NOT EXISTS idx_stock_take_items_take ON stock_take_items(stock_take_id);"

    "CREATE TABLE IF NOT EXISTS supplier_returns ("
    ID_AND_TENANT
    " supplier_id TEXT NOT NULL,"
    " invoice_id TEXT NOT NULL,"
    " branch_id TEXT NOT NULL,"
    " return_number TEXT NOT NULL,"
    " return_date TEXT NOT NULL,"
    " total_amount INTEGER NOT NULL DEFAULT 0,"
    " status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'confirmed', 'cancelled')),"
    " reason TEXT,"
    " notes TEXT,"
    " created_by TEXT NOT NULL,"
    " confirmed_by TEXT,"
    " confirmed_at TEXT,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("supplier_id", "suppliers") ","
    " " FK("invoice_id", "supplier_invoices") ","
    " " FK("branch_id", "branches") ","
    " " FK("created_by", "users") ");"
    "CREATE INDEX IF NOT EXISTS idx_supplier_returns_invoice ON supplier_returns(invoice_id)"
    " WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_supplier_returns_supplier ON supplier_returns(supplier_id)"
    " WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS supplier_return_items ("
    ID_AND_TENANT
    " supplier_return_id TEXT NOT NULL,"
    " product_id TEXT NOT NULL,"
    " batch_id TEXT NOT NULL,"
    " quantity INTEGER NOT NULL,"
    " unit_cost INTEGER NOT NULL,"
    " total_price INTEGER NOT NULL,"
    " reason TEXT,"
    CREATED
    " " TENANT_FK ","
    " " FK("supplier_return_id", "supplier_returns") ","
    " " FK("product_id", "products") ","
    " " FK("batch_id", "batches") ");"
    "CREATE INDEX IF NOT EXISTS idx_supplier_return_items_return ON supplier_return_items(supplier_return_id);"

    // user_id has no foreign key: "system" writes entries too.
    "CREATE TABLE IF NOT EXISTS audit_log ("
    ID_AND_TENANT
    " user_id TEXT NOT NULL,"
    " action TEXT NOT NULL,"
    " entity_type TEXT NOT NULL,"
    " entity_id TEXT NOT NULL,"
    " changes_json TEXT,"
    CREATED
    " " TENANT_FK ");"
    "CREATE INDEX IF NOT EXISTS idx_audit_log_entity ON audit_log(entity_type, entity_id);"
    "CREATE INDEX IF NOT EXISTS idx_audit_log_user ON audit_log(user_id, created_at);"

    "CREATE TABLE IF NOT EXISTS notifications ("
    ID_AND_TENANT
    " branch_id TEXT,"
    " user_id TEXT,"
    " notification_type TEXT NOT NULL CHECK (notification_type IN ('low_stock', 'out_of_stock', 'expiring_soon',"
    " 'expired', 'supplier_overdue', 'credit_limit_exceeded', 'large_expense', 'session_open_long',"
    " 'stock_take_overdue', 'backup_overdue')),"
    " severity TEXT NOT NULL DEFAULT 'warning' CHECK (severity IN ('info', 'warning', 'critical')),"
    " title TEXT NOT NULL,"
    " title_ar TEXT,"
    " message TEXT NOT NULL,"
    " message_ar TEXT,"
    " reference_type TEXT,"
    " reference_id TEXT,"
    " is_read INTEGER NOT NULL DEFAULT 0,"
    " is_dismissed INTEGER NOT NULL DEFAULT 0,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ");"
    "CREATE INDEX IF NOT EXISTS idx_notifications_tenant ON notifications(tenant_id, is_dismissed, is_read)"
    " WHERE deleted_at IS NULL;"

    "CREATE TABLE IF NOT EXISTS notification_settings ("
    ID_AND_TENANT
    " notification_type TEXT NOT NULL,"
    " is_enabled INTEGER NOT NULL DEFAULT 1,"
    " threshold_value INTEGER,"
    CREATED_UPDATED
    " " TENANT_FK ");"
    // Not partial: the default rows are filled with INSERT OR IGNORE, which relies on it.
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_notif_settings_type ON notification_settings(tenant_id, notification_type);"

    "CREATE TABLE IF NOT EXISTS backup_log ("
    ID_AND_TENANT
    " backup_type TEXT NOT NULL CHECK (backup_type IN ('local', 'cloud', 'auto')),"
    " file_path TEXT,"
    " file_size INTEGER,"
    " status TEXT NOT NULL DEFAULT 'completed' CHECK (status IN ('started', 'completed', 'failed')),"
    " sync_status TEXT NOT NULL DEFAULT 'pending' CHECK (sync_status IN ('pending', 'synced', 'failed')),"
    " remote_id TEXT,"
    " error_message TEXT,"
    " started_at TEXT NOT NULL,"
    " completed_at TEXT,"
    " created_by TEXT,"
    CREATED
    " " TENANT_FK ");"
    "CREATE INDEX IF NOT EXISTS idx_backup_log_tenant ON backup_log(tenant_id, created_at);"

    "CREATE TABLE IF NOT EXISTS cloud_config ("
    ID_AND_TENANT
    " cloud_endpoint TEXT,"
    " cloud_token TEXT,"
    " cloud_enabled INTEGER NOT NULL DEFAULT 0,"
    " last_sync_at TEXT,"
    CREATED_UPDATED
    " UNIQUE (tenant_id),"
    " " TENANT_FK ");";

const std::string_view kAssets =
    "CREATE TABLE IF NOT EXISTS asset_categories ("
    ID_AND_TENANT
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " useful_life_years INTEGER NOT NULL DEFAULT 5,"
    " depreciation_method TEXT NOT NULL DEFAULT 'straight_line'"
    " CHECK (depreciation_method IN ('straight_line', 'declining_balance')),"
    " salvage_rate REAL NOT NULL DEFAULT 0.0,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ");"

    "CREATE TABLE IF NOT EXISTS assets ("
    ID_AND_TENANT
    " branch_id TEXT NOT NULL,"
    " category_id TEXT,"
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " asset_code TEXT,"
    " serial_number TEXT,"
    " purchase_date TEXT NOT NULL,"
    " purchase_cost INTEGER NOT NULL,"
    " salvage_value INTEGER NOT NULL DEFAULT 0,"
    " useful_life_years INTEGER NOT NULL DEFAULT 5,"
    " depreciation_method TEXT NOT NULL DEFAULT 'straight_line'"
    " CHECK (depreciation_method IN ('straight_line', 'declining_balance')),"
    " status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'disposed', 'written_off')),"
    " disposal_date TEXT,"
    " disposal_value INTEGER,"
    " notes TEXT,"
    " created_by TEXT,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("branch_id", "branches") ","
    " " FK("category_id", "asset_categories") ");"
    "CREATE INDEX IF NOT EXISTS idx_assets_tenant_branch ON assets(tenant_id, branch_id) WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_assets_status ON assets(tenant_id, status) WHERE deleted_at IS NULL;"

    // One entry per asset and month: the run inserts with INSERT OR IGNORE and relies on this.
    "CREATE TABLE IF NOT EXISTS depreciation_entries ("
    ID_AND_TENANT
    " asset_id TEXT NOT NULL,"
    " period_year INTEGER NOT NULL,"
    " period_month INTEGER NOT NULL,"
    " opening_nbv INTEGER NOT NULL,"
    " depreciation INTEGER NOT NULL,"
    " closing_nbv INTEGER NOT NULL,"
    CREATED
    " UNIQUE (asset_id, period_year, period_month),"
    " " TENANT_FK ","
    " " FK("asset_id", "assets") ");"
    "CREATE INDEX IF NOT EXISTS idx_depreciation_asset ON depreciation_entries(asset_id, period_year, period_month);";

const std::string_view kSync =
    "CREATE TABLE IF NOT EXISTS cloud_sync_state ("
    " tenant_id TEXT NOT NULL PRIMARY KEY,"
    " last_synced_at TEXT,"
    " last_attempt_at TEXT,"
    " last_error TEXT,"
    " updated_at TEXT NOT NULL DEFAULT " NOW
    ","
    " " TENANT_FK
    ");"

    "CREATE TABLE IF NOT EXISTS cloud_sync_table_state ("
    " tenant_id TEXT NOT NULL,"
    " table_name TEXT NOT NULL,"
    " last_sync_at TEXT,"
    " row_count INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (tenant_id, table_name),"
    " " TENANT_FK
    ");"

    "CREATE TABLE IF NOT EXISTS cloud_sync_outbox ("
    " id TEXT PRIMARY KEY,"
    " tenant_id TEXT NOT NULL,"
    " event_type TEXT NOT NULL,"
    " entity_type TEXT NOT NULL,"
    " entity_id TEXT NOT NULL,"
    " payload_json TEXT,"
    " status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'processing', 'synced', 'failed')),"
    " attempt_count INTEGER NOT NULL DEFAULT 0,"
    " last_attempt_at TEXT,"
    " last_error TEXT,"
    " created_at TEXT NOT NULL DEFAULT " NOW
    ","
    " updated_at TEXT NOT NULL DEFAULT " NOW
    ","
    " " TENANT_FK
    ");"
    "CREATE INDEX IF NOT EXISTS idx_cloud_sync_outbox_status ON cloud_sync_outbox(tenant_id, status, created_at);";

const std::string_view kSyncConfig =
    "CREATE TABLE IF NOT EXISTS cloud_sync_config ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL DEFAULT '');";

const std::string_view kVavaraziConfigs =
    "CREATE TABLE IF NOT EXISTS vavarazi_configs ("
    " id TEXT PRIMARY KEY,"
    " tenant_id TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " cloud_endpoint TEXT NOT NULL,"
    " cloud_token TEXT NOT NULL,"
    " data_dir TEXT NOT NULL,"
    " is_active INTEGER NOT NULL DEFAULT 0,"
    " is_default INTEGER NOT NULL DEFAULT 0,"
    " created_at TEXT NOT NULL DEFAULT " NOW
    ","
    " updated_at TEXT NOT NULL DEFAULT " NOW
    ","
    " UNIQUE (tenant_id));"
    "CREATE INDEX IF NOT EXISTS idx_vavarazi_configs_active ON vavarazi_configs(is_active);";

const std::string_view kProductSubstitutes =
    "CREATE TABLE IF NOT EXISTS product_substitutes ("
    ID_AND_TENANT
    " product_id TEXT NOT NULL,"
    " substitute_id TEXT NOT NULL,"
    " notes TEXT,"
    CREATED
    " UNIQUE (tenant_id, product_id, substitute_id),"
    " " FK("product_id", "products") ","
    " " FK("substitute_id", "products") ");"
    "CREATE INDEX IF NOT EXISTS idx_product_substitutes_product ON product_substitutes(tenant_id, product_id);"
    "CREATE INDEX IF NOT EXISTS idx_product_substitutes_sub ON product_substitutes(tenant_id, substitute_id);";

const std::string_view kPaymentSchedules =
    "CREATE TABLE IF NOT EXISTS supplier_payment_schedules ("
    ID_AND_TENANT
    " invoice_id TEXT NOT NULL,"
    " due_date TEXT NOT NULL,"
    " amount INTEGER NOT NULL,"
    " note TEXT,"
    " is_paid INTEGER NOT NULL DEFAULT 0,"
    " paid_at TEXT,"
    CREATED_UPDATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("invoice_id", "supplier_invoices") ");"
    "CREATE INDEX IF NOT EXISTS idx_payment_schedules_invoice ON supplier_payment_schedules(invoice_id)"
    " WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_payment_schedules_due ON supplier_payment_schedules(tenant_id, due_date, is_paid)"
    " WHERE deleted_at IS NULL;";

const std::string_view kExpenseTemplates =
    "CREATE TABLE IF NOT EXISTS expense_templates ("
    ID_AND_TENANT
    " name TEXT NOT NULL,"
    " name_ar TEXT,"
    " category_id TEXT,"
    " default_amount INTEGER NOT NULL DEFAULT 0,"
    " payment_method TEXT NOT NULL DEFAULT 'cash',"
    " account_id TEXT,"
    " is_active INTEGER NOT NULL DEFAULT 1,"
    " sort_order INTEGER NOT NULL DEFAULT 0,"
    CREATED
    " deleted_at TEXT,"
    " " TENANT_FK ","
    " " FK("category_id", "expense_categories") ");"
    "CREATE INDEX IF NOT EXISTS idx_expense_templates_tenant ON expense_templates(tenant_id, is_active)"
    " WHERE deleted_at IS NULL;";

const std::string_view kParkedCarts =
    "CREATE TABLE IF NOT EXISTS pos_parked_carts ("
    " id TEXT PRIMARY KEY,"
    " session_id TEXT NOT NULL,"
    " tenant_id TEXT NOT NULL,"
    " state_json TEXT NOT NULL,"
    " saved_at TEXT NOT NULL DEFAULT " NOW
    ","
    " updated_at TEXT NOT NULL DEFAULT " NOW
    ");"
    "CREATE INDEX IF NOT EXISTS idx_pos_parked_carts_session ON pos_parked_carts(session_id, tenant_id);";

const std::string_view kAlertDismissals =
    "CREATE TABLE IF NOT EXISTS system_alert_dismissals ("
    " tenant_id TEXT NOT NULL,"
    " alert_type TEXT NOT NULL,"
    " dismissed_at TEXT NOT NULL DEFAULT " NOW
    ","
    " PRIMARY KEY (tenant_id, alert_type));";

const std::string_view kPendingOutboxIndex =
    "CREATE INDEX IF NOT EXISTS idx_cloud_sync_outbox_pending ON cloud_sync_outbox(tenant_id, branch_id, created_at)"
    " WHERE synced_at IS NULL;";

const std::string_view kSyncDeletions =
    "CREATE TABLE IF NOT EXISTS cloud_sync_deletions ("
    " id TEXT PRIMARY KEY,"
    " tenant_id TEXT NOT NULL,"
    " branch_id TEXT NOT NULL,"
    " table_name TEXT NOT NULL,"
    " record_id TEXT NOT NULL,"
    " deleted_at TEXT NOT NULL DEFAULT " NOW ");";

const std::string_view kLateIndexes =
    "CREATE INDEX IF NOT EXISTS idx_sales_customer_id ON sales(customer_id) WHERE customer_id IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS idx_expenses_account_id ON expenses(account_id) WHERE account_id IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS idx_customer_payments_tenant ON customer_payments(tenant_id);"
    "CREATE INDEX IF NOT EXISTS idx_account_transactions_tenant ON account_transactions(tenant_id);";

// Indexes that leave the planner no worse choice without statistics. A supplier's invoices whatever
// their state: the statement, the list's totals and the profile count deleted invoices too, which the
// partial supplier index leaves out, so without this they scan them all. The tenant's active batches
// by expiry: the expiry index also holds every depleted, disposed and returned batch the pharmacy
// ever had, so the expiry figures would grow with its history rather than with its stock. A product's
// invoice lines: the low-stock list names each listed product's last supplier.
const std::string_view kLookupIndexes =
    "CREATE INDEX IF NOT EXISTS idx_supplier_invoices_supplier_status ON supplier_invoices(supplier_id, status);"
    "CREATE INDEX IF NOT EXISTS idx_batches_status_expiry ON batches(tenant_id, status, expiry_date)"
    " WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_invoice_items_product ON supplier_invoice_items(product_id, tenant_id);";

// Indexes of the reports' lookups. Products by id with their names: the sales by product and the
// dashboard's top products name each grouped product, in id order, from the index alone instead of
// fetching every product's row. A tenant's live sales by customer and time: the credit report's last
// purchase of a customer is the end of the customer's range. The tenant leads, so the lookups by
// customer alone, which check the tenant on the sale (unary +), cannot take it for their own index.
const std::string_view kReportIndexes =
    "CREATE INDEX IF NOT EXISTS idx_products_label ON products(id, tenant_id, trade_name_ar, trade_name);"
    "CREATE INDEX IF NOT EXISTS idx_sales_customer_last ON sales(tenant_id, customer_id, created_at)"
    " WHERE deleted_at IS NULL AND customer_id IS NOT NULL;";

}  // namespace vz::db::schema

namespace vz::db::schema {

// The three triggers that keep a table of totals: a new row is added, a deleted one taken away, and a
// change to a watched column takes the old row away and adds the new. APPLY(row, sign) is the upkeep.
#define KEEP_TRIGGERS(prefix, table, watched, APPLY)                                                       \
  "CREATE TRIGGER IF NOT EXISTS " prefix "_insert AFTER INSERT ON " table                                  \
  " BEGIN " APPLY("NEW", "") " END; CREATE TRIGGER IF NOT EXISTS " prefix "_delete AFTER DELETE ON " table \
                             " BEGIN " APPLY("OLD", "-") " END; CREATE TRIGGER IF NOT EXISTS " prefix      \
                                                         "_update AFTER UPDATE OF " watched " ON " table   \
                                                         " BEGIN " APPLY("OLD", "-") APPLY("NEW", "") " END;"

// A batch's part of its product's stock in its location, in the columns that the stock figures read:
// active (live and 'active', what the till can sell), stocked (live with something on hand, any
// status) and live (any live batch). NEW or OLD is pasted in for `row`.
#define LIVE(row) "CASE WHEN " row ".deleted_at IS NULL"
#define ACTIVE(row) LIVE(row) " AND " row ".status = 'active' THEN "
#define STOCKED_PART(row) LIVE(row) " AND " row ".quantity_current > 0 THEN "
#define QTY(row) row ".quantity_current ELSE 0 END"
#define VALUE(row) row ".quantity_current * " row ".unit_cost ELSE 0 END"
#define STOCK_PARTS(row)                                                                            \
  ACTIVE(row)                                                                                       \
  QTY(row)                                                                                          \
  " AS a, " ACTIVE(row) VALUE(row) " AS b, " STOCKED_PART(row) QTY(row) " AS c, " STOCKED_PART(row) \
      VALUE(row) " AS d, " LIVE(row) " THEN " QTY(row) " AS e, " LIVE(row) " THEN " VALUE(row) " AS f"
#define STOCK_COLUMNS \
  "product_id, location_id, active_qty, active_value, stocked_qty, stocked_value, live_qty, live_value"
// Adds (sign "") or takes away (sign "-") one batch's parts. A row of values, not a SELECT: the engine
// copies the rows of an INSERT ... SELECT into a temporary table first when the target has triggers.
#define STOCK_APPLY(row, sign) \
  "INSERT INTO stock_totals (" STOCK_COLUMNS ") VALUES (" row ".product_id, " row ".location_id, " sign "(" ACTIVE( \
      row) QTY(row) "), " sign "(" ACTIVE(row) VALUE(row) "), " sign "(" STOCKED_PART(row) QTY(row) "), " sign      \
      "(" STOCKED_PART(row) VALUE(row) "), " sign "(" LIVE(row) " THEN " QTY(row) "), " sign "(" LIVE(row)          \
      " THEN " VALUE(row) ")) ON CONFLICT (product_id, location_id) DO UPDATE SET"                                  \
  " active_qty = active_qty + excluded.active_qty, active_value = active_value + excluded.active_value,"          \
  " stocked_qty = stocked_qty + excluded.stocked_qty, stocked_value = stocked_value + excluded.stocked_value,"    \
  " live_qty = live_qty + excluded.live_qty, live_value = live_value + excluded.live_value;"
// A batch that stays with its product and location changes the total its insertion made by the
// difference of its parts, in one write (none when they are equal); one that moves leaves its old
// total and joins the new one. Each has its own trigger, so the till's write, which never moves a
// batch, does not carry the code of a move: the engine builds every trigger a statement may fire
// into the statement each time it is prepared.
#define STOCK_MOVED "(NEW.product_id IS NOT OLD.product_id OR NEW.location_id IS NOT OLD.location_id)"
#define STOCK_CHANGE \
  "UPDATE stock_totals SET active_qty = active_qty + (" ACTIVE("NEW") QTY("NEW") ") - (" ACTIVE("OLD") QTY(     \
      "OLD") "), active_value = active_value + (" ACTIVE("NEW") VALUE("NEW") ") - (" ACTIVE("OLD") VALUE(      \
      "OLD") "), stocked_qty = stocked_qty + (" STOCKED_PART("NEW") QTY("NEW") ") - (" STOCKED_PART("OLD")     \
      QTY("OLD") "), stocked_value = stocked_value + (" STOCKED_PART("NEW") VALUE("NEW") ") - (" STOCKED_PART( \
      "OLD") VALUE("OLD") "), live_qty = live_qty + (" LIVE("NEW") " THEN " QTY("NEW") ") - (" LIVE("OLD")     \
      " THEN " QTY("OLD") "), live_value = live_value + (" LIVE("NEW") " THEN " VALUE("NEW") ") - (" LIVE(     \
      "OLD") " THEN " VALUE("OLD") ") WHERE product_id = NEW.product_id AND location_id = NEW.location_id;"
// The batch's parts can only differ when one of these did.
#define STOCK_CHANGED                                                                       \
  "(NEW.quantity_current IS NOT OLD.quantity_current OR NEW.unit_cost IS NOT OLD.unit_cost" \
  " OR NEW.status IS NOT OLD.status OR (NEW.deleted_at IS NULL) IS NOT (OLD.deleted_at IS NULL))"

// The stock of every product in every location, kept by the engine in the transaction of each
// change to a batch, whichever module or version of the program makes it: the dashboard, the
// inventory report and the balance sheet read it instead of summing the whole catalogue's batches
// on every call. A location's branch and state are joined when read, so a moved or deleted location
// needs no upkeep. The fill for a file made before the table existed is a routine of the upgrade.
const std::string_view kStockTotals =
    "CREATE TABLE IF NOT EXISTS stock_totals ("
    " product_id TEXT NOT NULL,"
    " location_id TEXT NOT NULL,"
    " active_qty INTEGER NOT NULL DEFAULT 0,"
    " active_value INTEGER NOT NULL DEFAULT 0,"
    " stocked_qty INTEGER NOT NULL DEFAULT 0,"
    " stocked_value INTEGER NOT NULL DEFAULT 0,"
    " live_qty INTEGER NOT NULL DEFAULT 0,"
    " live_value INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (product_id, location_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS idx_stock_totals_location ON stock_totals(location_id);"
    // The change and move triggers replace the update trigger of earlier versions, which wrote every
    // change twice.
    "DROP TRIGGER IF EXISTS stock_totals_batch_update;"
    "CREATE TRIGGER IF NOT EXISTS stock_totals_batch_insert AFTER INSERT ON batches BEGIN " STOCK_APPLY("NEW", "")
    " END; CREATE TRIGGER IF NOT EXISTS stock_totals_batch_delete AFTER DELETE ON batches BEGIN " STOCK_APPLY(
        "OLD", "-") " END; CREATE TRIGGER IF NOT EXISTS stock_totals_batch_change AFTER UPDATE OF quantity_current,"
                    " unit_cost, status, deleted_at ON batches WHEN NOT " STOCK_MOVED " AND " STOCK_CHANGED " BEGIN " STOCK_CHANGE
                    " END; CREATE TRIGGER IF NOT EXISTS stock_totals_batch_move AFTER UPDATE OF product_id,"
                    " location_id ON batches WHEN " STOCK_MOVED " BEGIN " STOCK_APPLY("OLD", "-") STOCK_APPLY(
                        "NEW", "") " END;";

// The same figures counted from the batches, for a file made before the table.
const std::string_view kStockRecount =
    "SELECT product_id, location_id, SUM(a), SUM(b), SUM(c), SUM(d), SUM(e), SUM(f) FROM (SELECT product_id,"
    " location_id, " STOCK_PARTS("batches") " FROM batches) GROUP BY product_id, location_id";

#undef LIVE
#undef ACTIVE
#undef STOCKED_PART
#undef QTY
#undef VALUE
#undef STOCK_PARTS
#undef STOCK_COLUMNS
#undef STOCK_APPLY
#undef STOCK_MOVED
#undef STOCK_CHANGE
#undef STOCK_CHANGED

}  // namespace vz::db::schema

namespace vz::db::schema {

// The UTC quarter hour a stamp falls in, as text of the stored form ('2026-01-05T10:15'). Every
// offset and change of offset of the local clock falls on a quarter hour, so a stamp and its quarter
// hour always have the same local day, week and month.
#define QUARTER(c) "strftime('%Y-%m-%dT%H:', " c ") || printf('%02d', CAST(strftime('%M', " c ") AS INTEGER) / 15 * 15)"
#define ITEMS_OF(sale) "FROM sale_items i WHERE i.sale_id = " sale
// One live sale's figures ("" adds, "-" takes away), its lines' cost and profit as they stand.
#define SALE_APPLY(row, sign)                                                                                        \
  "INSERT INTO sales_totals (" SALES_COLUMNS ") SELECT " row ".tenant_id, " row ".branch_id, " QUARTER(              \
      row ".created_at") ", COALESCE(" row ".cashier_id, ''), " sign "1, " sign row ".total, " sign "IIF(" row       \
                         ".payment_method = 'cash', " row ".total, 0), " sign "IIF(" row                             \
                         ".payment_method = 'bank_transfer', " row ".total, 0), " sign "IIF(" row                    \
                         ".payment_method = 'credit', " row ".total, 0), " sign                                      \
                         "(SELECT COALESCE(SUM(i.unit_cost * i.quantity), 0) " ITEMS_OF(                             \
                             row                                                                                     \
                             ".id") "), " sign                                                                       \
                                    "(SELECT COALESCE(SUM((i.unit_price - i.unit_cost) * i.quantity), 0) " ITEMS_OF( \
                                        row ".id") ") WHERE " row                                                    \
                                                   ".deleted_at IS NULL AND " QUARTER(                               \
                                                       row ".created_at") " IS NOT NULL" SALES_UPSERT
// One line's cost and profit in its live sale's quarter hour.
#define ITEM_APPLY(row, sign)                                                                          \
  "INSERT INTO sales_totals (" SALES_COLUMNS ") SELECT s.tenant_id, s.branch_id, " QUARTER(            \
      "s.created_at") ", COALESCE(s.cashier_id, ''), 0, 0, 0, 0, 0, " sign "(" row ".unit_cost * " row \
                      ".quantity), " sign "((" row ".unit_price - " row ".unit_cost) * " row           \
                      ".quantity) FROM sales s WHERE s.id = " row                                      \
                      ".sale_id AND"                                                                   \
                      " s.deleted_at IS NULL AND " QUARTER("s.created_at") " IS NOT NULL" SALES_UPSERT
#define SALES_COLUMNS                                                                                          \
  "tenant_id, branch_id, quarter, cashier_id, sales_count, total, cash_total, bank_total, credit_total, cost," \
  " profit"
#define SALES_UPSERT                                                                               \
  " ON CONFLICT (tenant_id, branch_id, quarter, cashier_id) DO UPDATE SET"                         \
  " sales_count = sales_count + excluded.sales_count, total = total + excluded.total,"             \
  " cash_total = cash_total + excluded.cash_total, bank_total = bank_total + excluded.bank_total," \
  " credit_total = credit_total + excluded.credit_total, cost = cost + excluded.cost,"             \
  " profit = profit + excluded.profit;"

// The live sales of every branch per UTC quarter hour and cashier: their count, totals by payment and
// their lines' cost and profit, kept by the engine in the transaction of every sale, line and void,
// so that reports over long periods sum a few rows per quarter hour instead of every sale and line.
// The tenant and branch columns carry those names so that a restore that renames the pharmacy's ids
// renames them here too (the triggers leave those two columns to it).
const std::string_view kSalesTotals =
    "CREATE TABLE IF NOT EXISTS sales_totals ("
    " tenant_id TEXT NOT NULL,"
    " branch_id TEXT NOT NULL,"
    " quarter TEXT NOT NULL,"
    " cashier_id TEXT NOT NULL,"
    " sales_count INTEGER NOT NULL DEFAULT 0,"
    " total INTEGER NOT NULL DEFAULT 0,"
    " cash_total INTEGER NOT NULL DEFAULT 0,"
    " bank_total INTEGER NOT NULL DEFAULT 0,"
    " credit_total INTEGER NOT NULL DEFAULT 0,"
    " cost INTEGER NOT NULL DEFAULT 0,"
    " profit INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (tenant_id, branch_id, quarter, cashier_id)) WITHOUT ROWID;" KEEP_TRIGGERS(
        "sales_totals_sale", "sales", "created_at, cashier_id, total, payment_method, deleted_at", SALE_APPLY)
        KEEP_TRIGGERS("sales_totals_item", "sale_items", "sale_id, quantity, unit_price, unit_cost", ITEM_APPLY);

// The same figures counted from the sales and their lines, for a file made before the table.
const std::string_view kSalesRecount =
    "SELECT s.tenant_id, s.branch_id, " QUARTER("s.created_at") " AS q, COALESCE(s.cashier_id, '') AS c, COUNT(*),"
    " SUM(s.total), SUM(IIF(s.payment_method = 'cash', s.total, 0)),"
    " SUM(IIF(s.payment_method = 'bank_transfer', s.total, 0)), SUM(IIF(s.payment_method = 'credit', s.total, 0)),"
    " COALESCE(SUM(l.cost), 0), COALESCE(SUM(l.profit), 0) FROM sales s LEFT JOIN (SELECT sale_id,"
    " SUM(unit_cost * quantity) AS cost, SUM((unit_price - unit_cost) * quantity) AS profit FROM sale_items"
    " GROUP BY sale_id) l ON l.sale_id = s.id WHERE s.deleted_at IS NULL AND q IS NOT NULL"
    " GROUP BY s.tenant_id, s.branch_id, q, c";

// One live sale's lines per product ("" adds, "-" takes away), as they stand.
#define PRODUCT_SALE_APPLY(row, sign) \
  "INSERT INTO product_sales_totals (" PRODUCT_COLUMNS ") SELECT " row ".tenant_id, " row ".branch_id, " QUARTER(     \
      row ".created_at") ", i.product_id, COALESCE(" row ".cashier_id, ''), " sign "COUNT(*), " sign                  \
                         "SUM(i.quantity), " sign "SUM(i.subtotal), " sign                                           \
                         "SUM((i.unit_price - i.unit_cost) * i.quantity) FROM sale_items i WHERE i.sale_id = " row   \
                         ".id AND " row ".deleted_at IS NULL AND " QUARTER(row ".created_at") " IS NOT NULL"         \
                                                                                              " GROUP BY i.product_id" \
      PRODUCT_UPSERT
// One line in its live sale's quarter hour.
#define PRODUCT_ITEM_APPLY(row, sign)                                                                                 \
  "INSERT INTO product_sales_totals (" PRODUCT_COLUMNS ") SELECT s.tenant_id, s.branch_id, " QUARTER(                 \
      "s.created_at") ", " row ".product_id, COALESCE(s.cashier_id, ''), " sign "1, " sign row ".quantity, " sign row \
                      ".subtotal, " sign "((" row ".unit_price - " row ".unit_cost) * " row                           \
                      ".quantity) FROM sales s WHERE s.id = " row                                                     \
                      ".sale_id AND s.deleted_at IS NULL AND " QUARTER("s.created_at") " IS NOT NULL" PRODUCT_UPSERT
#define PRODUCT_COLUMNS "tenant_id, branch_id, quarter, product_id, cashier_id, line_count, quantity, revenue, profit"
#define PRODUCT_UPSERT                                                                       \
  " ON CONFLICT (tenant_id, branch_id, quarter, product_id, cashier_id) DO UPDATE SET"       \
  " line_count = line_count + excluded.line_count, quantity = quantity + excluded.quantity," \
  " revenue = revenue + excluded.revenue, profit = profit + excluded.profit;"

// The lines of the live sales per branch, UTC quarter hour, product and cashier: their count,
// quantity, revenue and profit, kept like sales_totals so that the sales by product read a row per
// product and quarter hour instead of every line joined to its sale. The key reads a period in time
// order; the product index, which holds every figure, reads the whole history in product order, so
// a long period is grouped as it is walked instead of sorted. A quarter hour whose lines were all
// voided keeps its row at zero lines. As in sales_totals, the tenant and branch columns carry those
// names so that a restore that renames the pharmacy's ids renames them here too, and the triggers
// leave a sale's tenant and branch to it.
const std::string_view kProductSalesTotals =
    "CREATE TABLE IF NOT EXISTS product_sales_totals ("
    " tenant_id TEXT NOT NULL,"
    " branch_id TEXT NOT NULL,"
    " quarter TEXT NOT NULL,"
    " product_id TEXT NOT NULL,"
    " cashier_id TEXT NOT NULL,"
    " line_count INTEGER NOT NULL DEFAULT 0,"
    " quantity INTEGER NOT NULL DEFAULT 0,"
    " revenue INTEGER NOT NULL DEFAULT 0,"
    " profit INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (tenant_id, branch_id, quarter, product_id, cashier_id)) WITHOUT ROWID;" KEEP_TRIGGERS(
        "product_sales_totals_sale", "sales", "created_at, cashier_id, deleted_at", PRODUCT_SALE_APPLY)
        KEEP_TRIGGERS("product_sales_totals_item", "sale_items",
                      "sale_id, product_id, quantity, unit_price, unit_cost, subtotal", PRODUCT_ITEM_APPLY);

const std::string_view kProductSalesIndex =
    "CREATE INDEX IF NOT EXISTS idx_product_sales_totals_product ON product_sales_totals(tenant_id, branch_id,"
    " product_id, quarter, line_count, quantity, revenue, profit);";

// The same figures counted from the live sales' lines, for a file made before the table.
const std::string_view kProductSalesRecount =
    "SELECT s.tenant_id, s.branch_id, " QUARTER("s.created_at") " AS q, i.product_id, COALESCE(s.cashier_id, '') AS c,"
    " COUNT(*), SUM(i.quantity), SUM(i.subtotal), SUM((i.unit_price - i.unit_cost) * i.quantity) FROM sale_items i"
    " JOIN sales s ON s.id = i.sale_id WHERE s.deleted_at IS NULL AND q IS NOT NULL"
    " GROUP BY s.tenant_id, s.branch_id, q, i.product_id, c";

#undef PRODUCT_SALE_APPLY
#undef PRODUCT_ITEM_APPLY
#undef PRODUCT_COLUMNS
#undef PRODUCT_UPSERT
#undef QUARTER
#undef ITEMS_OF
#undef SALE_APPLY
#undef ITEM_APPLY
#undef SALES_COLUMNS
#undef SALES_UPSERT
#undef KEEP_TRIGGERS

}  // namespace vz::db::schema

namespace vz::db::schema {

// The stock figures the dashboard, the alerts and the stock lists ask for, kept from the kept stock
// totals by a chain of triggers: stock_totals and storage_locations keep each product's active stock
// per branch (its live locations) and over every location; those levels and the products keep, per
// tenant and branch, how many active live products stand in each state the readers count. A product
// without a level row has no stock there, so the counts hold the products with stock or at their
// minimum, and the readers take them from the tenant's number of products. The owner columns are
// named tenant and branch, not tenant_id and branch_id: the triggers follow a renamed tenant or branch
// through the products and locations, and a restore's rename of every tenant_id column must not move
// them a second time.
#define LEVEL_UPSERT " ON CONFLICT (product_id, branch) DO UPDATE SET qty = qty + excluded.qty;"
// `amount` of a product's stock in a location, added to the level of the location's branch while the
// location is live. Every product a live location holds has a level in its branch, even at 0, so a
// change of the product's total there is a plain update. A row of values rather than a SELECT, which
// the engine would copy into a temporary table first (the levels have triggers): a location that is
// not live gives no branch, and OR IGNORE leaves out the row that would have none.
#define BRANCH_LEVEL(product, location, amount)                                   \
  "INSERT OR IGNORE INTO branch_stock (product_id, branch, qty) VALUES (" product \
  ", (SELECT l.branch_id FROM"                                                    \
  " storage_locations l WHERE l.id = " location " AND l.deleted_at IS NULL), " amount ")" LEVEL_UPSERT
#define PRODUCT_LEVEL(product, amount)                                       \
  "INSERT INTO product_stock (product_id, qty) VALUES (" product ", " amount \
  ")"                                                                        \
  " ON CONFLICT (product_id) DO UPDATE SET qty = qty + excluded.qty;"
// Every product's stock in a location, added to (sign "") or taken from (sign "-") its branch's levels.
#define LOCATION_LEVELS(row, sign)                                                                    \
  "INSERT INTO branch_stock (product_id, branch, qty) SELECT st.product_id, " row ".branch_id, " sign \
  "st.active_qty FROM stock_totals st WHERE " row ".deleted_at IS NULL AND st.location_id = " row ".id" LEVEL_UPSERT
// A total that keeps its product and location moves its levels by its difference.
#define LEVEL_CHANGE                                                                                        \
  "UPDATE branch_stock SET qty = qty + (NEW.active_qty - OLD.active_qty) WHERE product_id = NEW.product_id" \
  " AND branch = (SELECT l.branch_id FROM storage_locations l WHERE l.id = NEW.location_id"                 \
  " AND l.deleted_at IS NULL); UPDATE product_stock SET qty = qty + (NEW.active_qty - OLD.active_qty)"      \
  " WHERE product_id = NEW.product_id;"

// The states a product (alias or row `p`) is counted in for a stock of `q`: any stock at all, at or
// above its minimum (the dashboard's low products are the others that have a minimum), and the
// alerts' low (some stock, at most the minimum).
#define STOCKED(q) "(" q " <> 0)"
#define AT_MINIMUM(q, p) "(" p ".min_stock_level > 0 AND NOT (" q " < " p ".min_stock_level))"
#define ALERT_LOW(q, p) "(" p ".min_stock_level > 0 AND " q " > 0 AND " q " <= " p ".min_stock_level)"
#define COUNTED(p) p ".is_active = 1 AND " p ".deleted_at IS NULL"
// A branch level's share in its product's tenant's counts for that branch; nothing is written when
// both shares are 0.
#define BRANCH_COUNT(product, branch, stocked, at_minimum)                                                         \
  "INSERT INTO branch_stock_counts (tenant, branch, stocked, at_minimum) SELECT p.tenant_id, " branch ", " stocked \
  ", " at_minimum " FROM products p WHERE p.id = " product                                                         \
  " AND " COUNTED("p") " AND (" stocked " <> 0 OR " at_minimum " <> 0)" BRANCH_COUNT_UPSERT
#define BRANCH_COUNT_UPSERT                                                           \
  " ON CONFLICT (tenant, branch) DO UPDATE SET stocked = stocked + excluded.stocked," \
  " at_minimum = at_minimum + excluded.at_minimum;"
#define TENANT_COUNT(product, stocked, low)                                                      \
  "INSERT INTO tenant_stock_counts (tenant, stocked, low) SELECT p.tenant_id, " stocked ", " low \
  " FROM products p WHERE p.id = " product " AND " COUNTED("p") " AND (" stocked " <> 0 OR " low \
                                                                " <> 0)" TENANT_COUNT_UPSERT
#define TENANT_COUNT_UPSERT                                                                     \
  " ON CONFLICT (tenant) DO UPDATE SET products = products + excluded.products,"                \
  " with_minimum = with_minimum + excluded.with_minimum, stocked = stocked + excluded.stocked," \
  " low = low + excluded.low;"
// A product row's whole share (sign "" adds it, "-" takes it away): itself in its tenant's numbers,
// its stock over every location in the tenant's states, and each branch level in that branch's.
#define PRODUCT_COUNTS(row, sign)                                                                                     \
  "INSERT INTO tenant_stock_counts (tenant, products, with_minimum, stocked, low) SELECT " row ".tenant_id, " sign    \
  "1, " sign "(" row ".min_stock_level > 0), " sign STOCKED("q") ", " sign ALERT_LOW(                                 \
      "q", row) " FROM (SELECT COALESCE((SELECT ps.qty FROM product_stock ps WHERE ps.product_id = " row              \
                ".id), 0) AS q) WHERE " COUNTED(row) TENANT_COUNT_UPSERT                                              \
      "INSERT INTO branch_stock_counts (tenant, branch, stocked, at_minimum) SELECT " row                             \
      ".tenant_id, bs.branch, " sign STOCKED("bs.qty") ", " sign AT_MINIMUM(                                          \
          "bs.qty", row) " FROM branch_stock bs WHERE " COUNTED(row) " AND bs.product_id = " row                      \
                                                                     ".id AND (" STOCKED("bs.qty") " OR " AT_MINIMUM( \
                                                                         "bs.qty", row) ")" BRANCH_COUNT_UPSERT
// The INSERT and DELETE triggers of one upkeep, which run `add` and `remove` when the row counts.
#define KEEP(prefix, table, takes_part_new, takes_part_old, add, remove)                                        \
  "CREATE TRIGGER IF NOT EXISTS " prefix "_insert AFTER INSERT ON " table " WHEN " takes_part_new " BEGIN " add \
  " END; CREATE TRIGGER IF NOT EXISTS " prefix "_delete AFTER DELETE ON " table " WHEN " takes_part_old         \
  " BEGIN " remove " END;"
// An UPDATE trigger: the engine builds into an UPDATE only the triggers of the columns it sets, so a
// change of an amount and a change of a key each have their own.
#define ON_UPDATE(name, table, watched, when, body) \
  "CREATE TRIGGER IF NOT EXISTS " name " AFTER UPDATE OF " watched " ON " table " WHEN " when " BEGIN " body " END;"

#define TOTAL_MOVED "(NEW.product_id IS NOT OLD.product_id OR NEW.location_id IS NOT OLD.location_id)"
#define PRODUCT_MOVED "(NEW.product_id IS NOT OLD.product_id)"
#define LEVEL_MOVED "(NEW.product_id IS NOT OLD.product_id OR NEW.branch IS NOT OLD.branch)"
#define LIVE_CHANGED(a, b) "(" a ".deleted_at IS NULL) IS NOT (" b ".deleted_at IS NULL)"

const std::string_view kStockLevels =
    "CREATE TABLE IF NOT EXISTS branch_stock ("
    " product_id TEXT NOT NULL,"
    " branch TEXT NOT NULL,"
    " qty INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (product_id, branch)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS product_stock ("
    " product_id TEXT NOT NULL PRIMARY KEY,"
    " qty INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS tenant_stock_counts ("
    " tenant TEXT NOT NULL PRIMARY KEY,"
    " products INTEGER NOT NULL DEFAULT 0,"
    " with_minimum INTEGER NOT NULL DEFAULT 0,"
    " stocked INTEGER NOT NULL DEFAULT 0,"
    " low INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS branch_stock_counts ("
    " tenant TEXT NOT NULL,"
    " branch TEXT NOT NULL,"
    " stocked INTEGER NOT NULL DEFAULT 0,"
    " at_minimum INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (tenant, branch)) WITHOUT ROWID;"
    // The levels from the stock totals. A total that moves to another product or location leaves
    // its old levels whole and joins the new ones.
    KEEP("stock_levels_total", "stock_totals", "true", "true",
         BRANCH_LEVEL("NEW.product_id", "NEW.location_id", "NEW.active_qty")
             PRODUCT_LEVEL("NEW.product_id", "NEW.active_qty"),
         BRANCH_LEVEL("OLD.product_id", "OLD.location_id", "-OLD.active_qty")
             PRODUCT_LEVEL("OLD.product_id", "-OLD.active_qty"))
        ON_UPDATE("stock_levels_total_change", "stock_totals", "active_qty",
                  "NEW.active_qty IS NOT OLD.active_qty AND NOT " TOTAL_MOVED, LEVEL_CHANGE)
            ON_UPDATE("stock_levels_total_move", "stock_totals", "product_id, location_id", TOTAL_MOVED,
                      BRANCH_LEVEL("OLD.product_id", "OLD.location_id", "-OLD.active_qty")
                          BRANCH_LEVEL("NEW.product_id", "NEW.location_id", "NEW.active_qty") PRODUCT_LEVEL(
                              "OLD.product_id", "-OLD.active_qty") PRODUCT_LEVEL("NEW.product_id", "NEW.active_qty"))
    // A location that comes, goes, moves to another branch or is deleted carries its stock along.
    KEEP("stock_levels_location", "storage_locations", "NEW.deleted_at IS NULL", "OLD.deleted_at IS NULL",
         LOCATION_LEVELS("NEW", ""), LOCATION_LEVELS("OLD", "-"))
        ON_UPDATE("stock_levels_location_update", "storage_locations", "id, branch_id, deleted_at",
                  "NEW.id IS NOT OLD.id OR NEW.branch_id IS NOT OLD.branch_id OR " LIVE_CHANGED("NEW", "OLD"),
                  LOCATION_LEVELS("OLD", "-") LOCATION_LEVELS("NEW", ""))
    // The counts from the levels.
    KEEP("stock_counts_branch", "branch_stock", "true", "true",
         BRANCH_COUNT("NEW.product_id", "NEW.branch", STOCKED("NEW.qty"), AT_MINIMUM("NEW.qty", "p")),
         BRANCH_COUNT("OLD.product_id", "OLD.branch", "-" STOCKED("OLD.qty"), "-" AT_MINIMUM("OLD.qty", "p")))
        ON_UPDATE("stock_counts_branch_change", "branch_stock", "qty", "NEW.qty IS NOT OLD.qty AND NOT " LEVEL_MOVED,
                  BRANCH_COUNT("NEW.product_id", "NEW.branch", STOCKED("NEW.qty") " - " STOCKED("OLD.qty"),
                               AT_MINIMUM("NEW.qty", "p") " - " AT_MINIMUM("OLD.qty", "p")))
            ON_UPDATE(
                "stock_counts_branch_move", "branch_stock", "product_id, branch", LEVEL_MOVED,
                BRANCH_COUNT("OLD.product_id", "OLD.branch", "-" STOCKED("OLD.qty"), "-" AT_MINIMUM("OLD.qty", "p"))
                    BRANCH_COUNT("NEW.product_id", "NEW.branch", STOCKED("NEW.qty"), AT_MINIMUM("NEW.qty", "p")))
                KEEP("stock_counts_product_stock", "product_stock", "true", "true",
                     TENANT_COUNT("NEW.product_id", STOCKED("NEW.qty"), ALERT_LOW("NEW.qty", "p")),
                     TENANT_COUNT("OLD.product_id", "-" STOCKED("OLD.qty"), "-" ALERT_LOW("OLD.qty", "p")))
                    ON_UPDATE("stock_counts_product_stock_change", "product_stock", "qty",
                              "NEW.qty IS NOT OLD.qty AND NOT " PRODUCT_MOVED,
                              TENANT_COUNT("NEW.product_id", STOCKED("NEW.qty") " - " STOCKED("OLD.qty"),
                                           ALERT_LOW("NEW.qty", "p") " - " ALERT_LOW("OLD.qty", "p")))
                        ON_UPDATE("stock_counts_product_stock_move", "product_stock", "product_id", PRODUCT_MOVED,
                                  TENANT_COUNT("OLD.product_id", "-" STOCKED("OLD.qty"), "-" ALERT_LOW("OLD.qty", "p"))
                                      TENANT_COUNT("NEW.product_id", STOCKED("NEW.qty"), ALERT_LOW("NEW.qty", "p")))
    // A product that comes, goes, changes tenant, is switched on or off, deleted or given another
    // minimum leaves every count in its old state and joins them in its new one. An edit that keeps
    // them all writes nothing.
    KEEP("stock_counts_product", "products", COUNTED("NEW"), COUNTED("OLD"), PRODUCT_COUNTS("NEW", ""),
         PRODUCT_COUNTS("OLD", "-"))
        ON_UPDATE("stock_counts_product_update", "products", "id, tenant_id, is_active, deleted_at, min_stock_level",
                  "NEW.id IS NOT OLD.id OR NEW.tenant_id IS NOT OLD.tenant_id OR NEW.is_active IS NOT OLD.is_active OR "
                  "NEW.min_stock_level IS NOT OLD.min_stock_level OR " LIVE_CHANGED("NEW", "OLD"),
                  PRODUCT_COUNTS("OLD", "-") PRODUCT_COUNTS("NEW", ""));

// The same levels and counts recounted, for a file made before them: the levels from the stock
// totals, the counts from the levels and the products.
const std::string_view kBranchStockRecount =
    "SELECT st.product_id, l.branch_id, SUM(st.active_qty) FROM stock_totals st JOIN storage_locations l"
    " ON l.id = st.location_id WHERE l.deleted_at IS NULL GROUP BY st.product_id, l.branch_id";
const std::string_view kProductStockRecount =
    "SELECT product_id, SUM(active_qty) FROM stock_totals GROUP BY product_id";
const std::string_view kTenantCountsRecount =
    "SELECT p.tenant_id, COUNT(*), SUM(p.min_stock_level > 0), SUM(" STOCKED("q") "), SUM(" ALERT_LOW(
        "q", "p") ") FROM (SELECT p.*, COALESCE(ps.qty, 0) AS q FROM products p LEFT JOIN product_stock ps"
                  " ON ps.product_id = p.id) p WHERE " COUNTED("p") " GROUP BY p.tenant_id";
const std::string_view kBranchCountsRecount =
    "SELECT p.tenant_id, bs.branch, SUM(" STOCKED("bs.qty") "), SUM(" AT_MINIMUM(
        "bs.qty", "p") ") FROM branch_stock bs JOIN products p ON p.id = bs.product_id WHERE " COUNTED("p")
                       " GROUP BY p.tenant_id, bs.branch";

#undef LEVEL_UPSERT
#undef BRANCH_LEVEL
#undef PRODUCT_LEVEL
#undef LOCATION_LEVELS
#undef STOCKED
#undef AT_MINIMUM
#undef ALERT_LOW
#undef COUNTED
#undef BRANCH_COUNT
#undef BRANCH_COUNT_UPSERT
#undef TENANT_COUNT
#undef TENANT_COUNT_UPSERT
#undef PRODUCT_COUNTS
#undef TOTAL_MOVED
#undef PRODUCT_MOVED
#undef LEVEL_CHANGE
#undef LEVEL_MOVED

// The live, active batches with stock and an expiry date, counted per tenant, stored expiry text and
// location, so the expiry figures read a row per day and location rather than every batch, whatever
// "today" is. `day` is the text as a real day, or '0000-00-00' for a text that is no real day (such
// a batch counts as expired). Rows that reach 0 are removed, so the counts grow with the stock's
// dates, not with the pharmacy's history.
#define EXPIRY_MEMBER(row)                                                                              \
  "(" row ".status = 'active' AND " row ".deleted_at IS NULL AND " row ".quantity_current > 0 AND " row \
  ".expiry_date IS NOT NULL)"
#define EXPIRY_DAY(row)                                                             \
  "CASE WHEN DATE(julianday(" row ".expiry_date)) IS " row ".expiry_date THEN " row \
  ".expiry_date"                                                                    \
  " ELSE '0000-00-00' END"
#define EXPIRY_KEY(row) \
  "tenant = " row ".tenant_id AND expiry_date = " row ".expiry_date AND location_id = " row ".location_id"
#define EXPIRY_ADD(row)                                                                                       \
  "INSERT INTO expiry_counts (tenant, expiry_date, location_id, day, batches) SELECT " row ".tenant_id, " row \
  ".expiry_date, " row ".location_id, " EXPIRY_DAY(row) ", 1 WHERE " EXPIRY_MEMBER(                           \
      row) " ON CONFLICT (tenant, expiry_date, location_id) DO UPDATE SET batches = batches + 1;"
#define EXPIRY_REMOVE(row)                                                                       \
  "UPDATE expiry_counts SET batches = batches - 1 WHERE " EXPIRY_MEMBER(row) " AND " EXPIRY_KEY( \
      row) "; DELETE FROM expiry_counts WHERE " EXPIRY_MEMBER(row) " AND " EXPIRY_KEY(row) " AND batches = 0;"

const std::string_view kExpiryCounts =
    "CREATE TABLE IF NOT EXISTS expiry_counts ("
    " tenant TEXT NOT NULL,"
    " expiry_date TEXT NOT NULL,"
    " location_id TEXT NOT NULL,"
    " day TEXT NOT NULL,"
    " batches INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (tenant, expiry_date, location_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS idx_expiry_counts_day ON expiry_counts(tenant, day);"
    // A sale that leaves the batch with stock changes nothing here and writes nothing.
    KEEP("expiry_counts_batch", "batches", EXPIRY_MEMBER("NEW"), EXPIRY_MEMBER("OLD"), EXPIRY_ADD("NEW"),
         EXPIRY_REMOVE("OLD"))
    ON_UPDATE("expiry_counts_batch_update", "batches",
              "tenant_id, location_id, expiry_date, quantity_current, status, deleted_at",
              EXPIRY_MEMBER("NEW") " IS NOT " EXPIRY_MEMBER("OLD") " OR (" EXPIRY_MEMBER(
                  "NEW") " AND (NEW.tenant_id IS NOT OLD.tenant_id OR NEW.expiry_date IS NOT OLD.expiry_date"
                         " OR NEW.location_id IS NOT OLD.location_id))",
              EXPIRY_REMOVE("OLD") EXPIRY_ADD("NEW"));

const std::string_view kExpiryRecount =
    "SELECT tenant_id, expiry_date, location_id, " EXPIRY_DAY("batches") ", COUNT(*) FROM batches WHERE " EXPIRY_MEMBER(
        "batches") " GROUP BY tenant_id, expiry_date, location_id";

#undef EXPIRY_MEMBER
#undef EXPIRY_DAY
#undef EXPIRY_KEY
#undef EXPIRY_ADD
#undef EXPIRY_REMOVE
#undef KEEP
#undef ON_UPDATE
#undef LIVE_CHANGED

// What the stock reports read of a product, in the order of its id: the kept stock tables are in
// product order too, so a report that walks them finds each product's row beside the last one
// instead of a random row of the catalogue, and the catalogue's walk finds each level beside the last.
const std::string_view kProductStockIndex =
    "CREATE INDEX IF NOT EXISTS idx_products_stock ON products(id, tenant_id, is_active, deleted_at,"
    " min_stock_level, sale_price, last_purchase_price, trade_name, trade_name_ar);";

// Each product's latest stock movement per tenant and branch, kept from the movements so the
// inventory report's slow movers read a row per product rather than the product's whole journal. A
// movement that is deleted or moved to another product, tenant or branch leaves its old group's
// latest looked up again from the product's movements when it was that latest (a group left without
// any is removed).
#define MOVEMENT_KEY(row) \
  "product_id = " row ".product_id AND tenant = " row ".tenant_id AND branch = " row ".branch_id"
#define MOVEMENT_ADD(row)                                                                                \
  "INSERT INTO last_movements (product_id, tenant, branch, created_at) VALUES (" row ".product_id, " row \
  ".tenant_id, " row ".branch_id, " row                                                                  \
  ".created_at) ON CONFLICT (product_id, tenant, branch) DO UPDATE SET"                                  \
  " created_at = MAX(created_at, excluded.created_at);"
#define MOVEMENT_REMOVE(row)                                                                                          \
  "UPDATE last_movements SET created_at = (SELECT MAX(m.created_at) FROM stock_movements m WHERE m.product_id = " row \
  ".product_id AND m.tenant_id = " row ".tenant_id AND m.branch_id = " row ".branch_id) WHERE " MOVEMENT_KEY(         \
      row) " AND created_at IS " row                                                                                  \
           ".created_at; DELETE FROM last_movements WHERE " MOVEMENT_KEY(row) " AND created_at IS NULL;"

const std::string_view kLastMovements =
    "CREATE TABLE IF NOT EXISTS last_movements ("
    " product_id TEXT NOT NULL,"
    " tenant TEXT NOT NULL,"
    " branch TEXT NOT NULL,"
    " created_at TEXT,"
    " PRIMARY KEY (product_id, tenant, branch)) WITHOUT ROWID;"
    "CREATE TRIGGER IF NOT EXISTS last_movements_insert AFTER INSERT ON stock_movements BEGIN " MOVEMENT_ADD(
        "NEW") " END;"
               "CREATE TRIGGER IF NOT EXISTS last_movements_delete AFTER DELETE ON stock_movements BEGIN " MOVEMENT_REMOVE(
                   "OLD") " END;"
                          "CREATE TRIGGER IF NOT EXISTS last_movements_update AFTER UPDATE OF product_id, tenant_id,"
                          " branch_id, created_at ON stock_movements BEGIN " MOVEMENT_REMOVE("OLD") MOVEMENT_ADD(
                              "NEW") " END;";

// Read in the table's own order: the product index would fetch every movement's row out of order.
const std::string_view kLastMovementsRecount =
    "SELECT product_id, tenant_id, branch_id, MAX(created_at) FROM stock_movements NOT INDEXED"
    " GROUP BY product_id, tenant_id, branch_id";

#undef MOVEMENT_KEY
#undef MOVEMENT_ADD
#undef MOVEMENT_REMOVE

}  // namespace vz::db::schema

namespace vz::db::schema {

// How many product rows were ever written: `total` by every writer of the file (these triggers are
// in the file, so another program runs them too), `own` by this program's writer alone (its
// connection's temporary triggers, db/row_changes.h). total - own moves only when another program
// wrote products: a read connection compares it with the figure the shared search index was read
// at, since such a write reaches none of the program's hooks.
const std::string_view kProductWrites =
    "CREATE TABLE IF NOT EXISTS product_writes ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " total INTEGER NOT NULL DEFAULT 0,"
    " own INTEGER NOT NULL DEFAULT 0);"
    "INSERT INTO product_writes (id) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM product_writes);"
    "CREATE TRIGGER IF NOT EXISTS product_writes_insert AFTER INSERT ON products"
    " BEGIN UPDATE product_writes SET total = total + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS product_writes_update AFTER UPDATE ON products"
    " BEGIN UPDATE product_writes SET total = total + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS product_writes_delete AFTER DELETE ON products"
    " BEGIN UPDATE product_writes SET total = total + 1; END;";

}  // namespace vz::db::schema
