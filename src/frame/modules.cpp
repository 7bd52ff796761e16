// The list of command modules. Each module declares its commands in its own register function.
#include "frame/modules.h"

#include "frame/dispatcher.h"

namespace vz::cmd {

Result<Registry> build_registry() {
  Registry r;
  register_users_commands(r);
  register_catalogue_commands(r);
  register_money_commands(r);
  register_parties_commands(r);
  register_stock_commands(r);
  register_purchasing_commands(r);
  register_pos_commands(r);
  register_reports_commands(r);
  register_assets_commands(r);
  register_settings_commands(r);
  register_backups_commands(r);
  register_sync_commands(r);
  TRY(r.finish());
  return r;
}

}  // namespace vz::cmd
