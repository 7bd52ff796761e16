// Point of sale: every file of the folder declares its commands from here.
#include "frame/modules.h"

namespace vz::cmd {

void register_pos_search_commands(Registry& r);          // pos_search.cpp: till search and substitutes
void register_pos_session_commands(Registry& r);         // pos_sessions.cpp: accounts, cash sessions, history
void register_pos_session_detail_commands(Registry& r);  // pos_session_detail.cpp: sale detail, session views
void register_pos_workspace_commands(Registry& r);       // pos_workspace.cpp: parked carts
void register_pos_sale_commands(Registry& r);            // pos_sale_create.cpp: the till sale
void register_pos_void_commands(Registry& r);            // pos_void.cpp
void register_pos_return_commands(Registry& r);          // pos_returns.cpp: returns, lookup by number
void register_pos_invoice_commands(Registry& r);         // pos_invoice.cpp: invoice sales and their list

void register_pos_commands(Registry& r) {
  register_pos_search_commands(r);
  register_pos_session_commands(r);
  register_pos_session_detail_commands(r);
  register_pos_workspace_commands(r);
  register_pos_sale_commands(r);
  register_pos_void_commands(r);
  register_pos_return_commands(r);
  register_pos_invoice_commands(r);
}

}  // namespace vz::cmd
