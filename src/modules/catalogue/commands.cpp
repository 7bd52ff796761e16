// Products and catalogue: every file of the folder declares its commands from here.
#include "frame/modules.h"

namespace vz::cmd {

void register_product_commands(Registry& r);             // products.cpp: products, import, pictures
void register_product_substitute_commands(Registry& r);  // products_substitutes.cpp
void register_catalog_commands(Registry& r);             // catalog.cpp: units, payment methods

void register_catalogue_commands(Registry& r) {
  register_product_commands(r);
  register_product_substitute_commands(r);
  register_catalog_commands(r);
}

}  // namespace vz::cmd
