#include "commands/modules.h"

namespace vz::cmd {

void register_catalog_commands(Registry&) {}

}  // namespace vz::cmd
