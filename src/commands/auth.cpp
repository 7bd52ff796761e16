#include "commands/modules.h"

namespace vz::cmd {

void register_auth_commands(Registry&) {}

}  // namespace vz::cmd
