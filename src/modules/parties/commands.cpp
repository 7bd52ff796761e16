// Customers and suppliers: every file of the folder declares its commands from here.
#include "frame/modules.h"

namespace vz::cmd {

void register_customer_commands(Registry& r);  // customers.cpp
void register_supplier_commands(Registry& r);  // suppliers.cpp

void register_parties_commands(Registry& r) {
  register_customer_commands(r);
  register_supplier_commands(r);
}

}  // namespace vz::cmd
