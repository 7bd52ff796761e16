#include "commands/modules.h"

namespace vz::cmd {

void register_user_commands(Registry&) {}

}  // namespace vz::cmd
