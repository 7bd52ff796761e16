#include "commands/modules.h"

namespace vz::cmd {

void register_supplier_commands(Registry&) {}

}  // namespace vz::cmd
