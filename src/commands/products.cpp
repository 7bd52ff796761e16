/*
 * Registers nothing; the empty body satisfies the declaration in modules.h.
 */
#include "commands/modules.h"

namespace vz::cmd {

void register_product_commands(Registry&) {}

}  // namespace vz::cmd
