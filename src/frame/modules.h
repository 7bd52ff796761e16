// The register functions of the module folders, one per folder (its commands.cpp calls its files'
// own); build_registry calls each once.
#pragma once
#include "frame/registry.h"

namespace vz::cmd {
void register_users_commands(Registry& r);
void register_catalogue_commands(Registry& r);
void register_money_commands(Registry& r);
void register_parties_commands(Registry& r);
void register_stock_commands(Registry& r);
void register_purchasing_commands(Registry& r);
void register_pos_commands(Registry& r);
void register_reports_commands(Registry& r);
void register_assets_commands(Registry& r);
void register_settings_commands(Registry& r);
void register_backups_commands(Registry& r);
void register_sync_commands(Registry& r);
}  // namespace vz::cmd
