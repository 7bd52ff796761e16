#include "commands/modules.h"

namespace vz::cmd {

void register_account_commands(Registry&) {}

}  // namespace vz::cmd
