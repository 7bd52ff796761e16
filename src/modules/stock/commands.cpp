// Warehouse and stock: every file of the folder declares its commands from here.
#include "frame/modules.h"

namespace vz::cmd {

void register_warehouse_location_commands(Registry& r);         // warehouse_locations.cpp
void register_warehouse_view_commands(Registry& r);             // warehouse_views.cpp: batches, movements
void register_warehouse_supplier_return_commands(Registry& r);  // warehouse_supplier_returns.cpp
void register_warehouse_low_stock_commands(Registry& r);        // warehouse_low_stock.cpp
void register_warehouse_batch_commands(Registry& r);            // warehouse_batch.cpp: recall, disposal
void register_warehouse_transfer_commands(Registry& r);         // warehouse_transfer.cpp
void register_warehouse_stocktake_commands(Registry& r);        // warehouse_stocktake.cpp

void register_stock_commands(Registry& r) {
  register_warehouse_location_commands(r);
  register_warehouse_view_commands(r);
  register_warehouse_supplier_return_commands(r);
  register_warehouse_low_stock_commands(r);
  register_warehouse_batch_commands(r);
  register_warehouse_transfer_commands(r);
  register_warehouse_stocktake_commands(r);
}

}  // namespace vz::cmd
