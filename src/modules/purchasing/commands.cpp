// Purchasing: every file of the folder declares its commands from here.
#include "frame/modules.h"

namespace vz::cmd {

void register_purchase_invoice_commands(Registry& r);   // purchases_invoices.cpp: list, detail, drafts
void register_purchase_commands(Registry& r);           // purchases.cpp: confirm, cancel, delete, back to draft
void register_purchase_schedule_commands(Registry& r);  // purchases_schedules.cpp: instalments
void register_purchase_return_commands(Registry& r);    // purchases_returns.cpp: returns, batch sales
void register_purchase_supplier_commands(Registry& r);  // purchases_suppliers.cpp: pick-list suppliers

void register_purchasing_commands(Registry& r) {
  register_purchase_invoice_commands(r);
  register_purchase_commands(r);
  register_purchase_schedule_commands(r);
  register_purchase_return_commands(r);
  register_purchase_supplier_commands(r);
}

}  // namespace vz::cmd
