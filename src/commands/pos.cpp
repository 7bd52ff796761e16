#include "commands/modules.h"

namespace vz::cmd {

void register_pos_commands(Registry&) {}

}  // namespace vz::cmd
