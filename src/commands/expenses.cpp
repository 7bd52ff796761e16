/*
 * Gives the expense module a registration function that adds no command.
 */
#include "commands/modules.h"

namespace vz::cmd {

void register_expense_commands(Registry&) {}

}  // namespace vz::cmd
