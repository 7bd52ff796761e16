// Register functions of the command modules; build_registry calls each once.
#pragma once
#include "frame/frame.h"

namespace vz::cmd {
void register_auth_commands(Registry& r);                       // auth.cpp: login, tokens, current user
void register_user_commands(Registry& r);                       // users.cpp: user administration and lists
void register_product_commands(Registry& r);                    // products.cpp
void register_product_substitute_commands(Registry& r);         // products_substitutes.cpp
void register_catalog_commands(Registry& r);                    // catalog.cpp: units, payment methods
void register_account_commands(Registry& r);                    // accounts.cpp
void register_expense_commands(Registry& r);                    // expenses.cpp
void register_customer_commands(Registry& r);                   // customers.cpp
void register_supplier_commands(Registry& r);                   // suppliers.cpp
void register_onboarding_commands(Registry& r);                 // settings_onboarding.cpp
void register_report_sales_commands(Registry& r);               // reports_sales.cpp: dashboard, sales report
void register_report_tax_commands(Registry& r);                 // reports_tax.cpp
void register_report_pl_commands(Registry& r);                  // reports_pl.cpp: profit and loss
void register_report_inventory_commands(Registry& r);           // reports_inventory.cpp: inventory, expiry
void register_report_commands(Registry& r);                     // reports.cpp: balance sheet, aging, credit
void register_asset_commands(Registry& r);                      // assets.cpp: fixed assets and depreciation
void register_pos_search_commands(Registry& r);                 // pos_search.cpp: till search and substitutes
void register_pos_session_detail_commands(Registry& r);         // pos_session_detail.cpp: sale detail, session views
void register_pos_workspace_commands(Registry& r);              // pos_workspace.cpp: parked carts
void register_pos_session_commands(Registry& r);                // pos_sessions.cpp: accounts, cash sessions, history
void register_pos_sale_commands(Registry& r);                   // pos_sale_create.cpp: the till sale
void register_pos_void_commands(Registry& r);                   // pos_void.cpp
void register_pos_return_commands(Registry& r);                 // pos_returns.cpp: returns, lookup by number
void register_pos_invoice_commands(Registry& r);                // pos_invoice.cpp: invoice sales and their list
void register_purchase_invoice_commands(Registry& r);           // purchases_invoices.cpp: list, detail, drafts
void register_purchase_commands(Registry& r);                   // purchases.cpp: confirm, cancel, delete, back to draft
void register_purchase_schedule_commands(Registry& r);          // purchases_schedules.cpp: instalments
void register_purchase_return_commands(Registry& r);            // purchases_returns.cpp: returns, batch sales
void register_purchase_supplier_commands(Registry& r);          // purchases_suppliers.cpp: pick-list suppliers
void register_settings_commands(Registry& r);                   // settings.cpp: profile, branches, logo, audit log
void register_notification_commands(Registry& r);               // notifications.cpp: inbox and system alerts
void register_update_commands(Registry& r);                     // updates.cpp: release feed check and install
void register_warehouse_location_commands(Registry& r);         // warehouse_locations.cpp
void register_warehouse_view_commands(Registry& r);             // warehouse_views.cpp: batches, movements
void register_warehouse_supplier_return_commands(Registry& r);  // warehouse_supplier_returns.cpp
void register_warehouse_low_stock_commands(Registry& r);        // warehouse_low_stock.cpp
void register_warehouse_batch_commands(Registry& r);            // warehouse_batch.cpp: recall, disposal
void register_warehouse_transfer_commands(Registry& r);         // warehouse_transfer.cpp
void register_warehouse_stocktake_commands(Registry& r);        // warehouse_stocktake.cpp
void register_cloud_sync_commands(Registry& r);                 // cloud_sync.cpp: the manual outbox run
void register_cloud_sync_snapshot_commands(Registry& r);  // cloud_sync_snapshot.cpp: table snapshots, server status
void register_cloud_sync_outbox_commands(Registry& r);    // cloud_sync_outbox.cpp: status, list, enqueue, export
void register_cloud_sync_restore_commands(Registry& r);   // cloud_sync_restore.cpp: the restore pull
void register_sync_config_commands(Registry& r);          // settings_sync_config.cpp: endpoint, remote config
void register_backup_commands(Registry& r);               // backups.cpp: local backups, history, local restore
void register_backup_cloud_commands(Registry& r);         // backups_cloud.cpp: target, transfer, cloud restore
void register_backup_auto_commands(Registry& r);          // backups_auto.cpp: automatic backup status
// cloud_sync_scheduler.cpp: the owner dashboard snapshot
void register_cloud_sync_scheduler_commands(Registry& r);
}  // namespace vz::cmd
