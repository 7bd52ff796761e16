// Backups: every file of the folder declares its commands from here.
#include "frame/modules.h"

namespace vz::cmd {

void register_backup_commands(Registry& r);        // backups.cpp: local backups, history, local restore
void register_backup_cloud_commands(Registry& r);  // backups_cloud.cpp: target, transfer, cloud restore
void register_backup_auto_commands(Registry& r);   // backups_auto.cpp: automatic backup status

void register_backups_commands(Registry& r) {
  register_backup_commands(r);
  register_backup_cloud_commands(r);
  register_backup_auto_commands(r);
}

}  // namespace vz::cmd
