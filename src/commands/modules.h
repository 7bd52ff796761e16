// Register functions of the command modules; build_registry calls each once.
#pragma once
#include "commands/frame.h"

namespace vz::cmd {
void register_auth_commands(Registry& r);                // auth.cpp: login, tokens, current user
void register_user_commands(Registry& r);                // users.cpp: user administration and lists
void register_product_commands(Registry& r);             // products.cpp
void register_product_substitute_commands(Registry& r);  // products_substitutes.cpp
void register_catalog_commands(Registry& r);             // catalog.cpp: units, payment methods
void register_account_commands(Registry& r);             // accounts.cpp
void register_expense_commands(Registry& r);             // expenses.cpp
void register_customer_commands(Registry& r);            // customers.cpp
void register_supplier_commands(Registry& r);            // suppliers.cpp
void register_onboarding_commands(Registry& r);          // settings_onboarding.cpp
void register_pos_commands(Registry& r);                 // pos.cpp: till reads (get_accounts)
void register_settings_commands(Registry& r);            // settings.cpp: profile, branches, logo, audit log
void register_notification_commands(Registry& r);        // notifications.cpp: inbox and system alerts
void register_update_commands(Registry& r);              // updates.cpp: release feed check and install
}  // namespace vz::cmd
