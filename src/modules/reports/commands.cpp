// Reports: every file of the folder declares its commands from here.
#include "frame/modules.h"

namespace vz::cmd {

void register_report_sales_commands(Registry& r);      // reports_sales.cpp: dashboard, sales report
void register_report_tax_commands(Registry& r);        // reports_tax.cpp
void register_report_pl_commands(Registry& r);         // reports_pl.cpp: profit and loss
void register_report_inventory_commands(Registry& r);  // reports_inventory.cpp: inventory, expiry
void register_report_commands(Registry& r);            // reports.cpp: balance sheet, aging, credit

void register_reports_commands(Registry& r) {
  register_report_sales_commands(r);
  register_report_tax_commands(r);
  register_report_pl_commands(r);
  register_report_inventory_commands(r);
  register_report_commands(r);
}

}  // namespace vz::cmd
