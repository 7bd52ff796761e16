// The list of command modules. Each module declares its commands in its own register function.
#include "frame/modules.h"

#include "frame/dispatcher.h"

namespace vz::cmd {

Result<Registry> build_registry() {
  Registry r;
  register_auth_commands(r);
  register_user_commands(r);
  register_product_commands(r);
  register_product_substitute_commands(r);
  register_catalog_commands(r);
  register_account_commands(r);
  register_expense_commands(r);
  register_customer_commands(r);
  register_supplier_commands(r);
  register_pos_session_commands(r);
  register_report_sales_commands(r);
  register_report_tax_commands(r);
  register_report_pl_commands(r);
  register_report_inventory_commands(r);
  register_report_commands(r);
  register_asset_commands(r);
  register_pos_search_commands(r);
  register_pos_session_detail_commands(r);
  register_pos_workspace_commands(r);
  register_pos_sale_commands(r);
  register_pos_void_commands(r);
  register_pos_return_commands(r);
  register_pos_invoice_commands(r);
  register_purchase_invoice_commands(r);
  register_purchase_commands(r);
  register_purchase_schedule_commands(r);
  register_purchase_return_commands(r);
  register_purchase_supplier_commands(r);
  register_onboarding_commands(r);
  register_settings_commands(r);
  register_notification_commands(r);
  register_update_commands(r);
  register_warehouse_location_commands(r);
  register_warehouse_view_commands(r);
  register_warehouse_supplier_return_commands(r);
  register_warehouse_low_stock_commands(r);
  register_warehouse_batch_commands(r);
  register_warehouse_transfer_commands(r);
  register_warehouse_stocktake_commands(r);
  register_cloud_sync_commands(r);
  register_cloud_sync_snapshot_commands(r);
  register_cloud_sync_outbox_commands(r);
  register_cloud_sync_restore_commands(r);
  register_sync_config_commands(r);
  register_backup_commands(r);
  register_backup_cloud_commands(r);
  register_backup_auto_commands(r);
  register_cloud_sync_scheduler_commands(r);
  TRY(r.finish());
  return r;
}

}  // namespace vz::cmd
