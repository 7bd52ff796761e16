#include "commands/modules.h"

namespace vz::cmd {

void register_customer_commands(Registry&) {}

}  // namespace vz::cmd
