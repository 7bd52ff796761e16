// Money accounts and expenses: every file of the folder declares its commands from here.
#include "frame/modules.h"

namespace vz::cmd {

void register_account_commands(Registry& r);  // accounts.cpp: accounts, ledger, transfers
void register_expense_commands(Registry& r);  // expenses.cpp

void register_money_commands(Registry& r) {
  register_account_commands(r);
  register_expense_commands(r);
}

}  // namespace vz::cmd
