// Cloud sync: every file of the folder declares its commands from here.
#include "frame/modules.h"

namespace vz::cmd {

void register_cloud_sync_commands(Registry& r);            // cloud_sync.cpp: the manual outbox run
void register_cloud_sync_snapshot_commands(Registry& r);   // cloud_sync_snapshot.cpp: table snapshots, server status
void register_cloud_sync_outbox_commands(Registry& r);     // cloud_sync_outbox.cpp: status, list, enqueue, export
void register_cloud_sync_restore_commands(Registry& r);    // cloud_sync_restore.cpp: the restore pull
void register_sync_config_commands(Registry& r);           // settings_sync_config.cpp: endpoint, remote config
void register_cloud_sync_scheduler_commands(Registry& r);  // cloud_sync_scheduler.cpp: the owner dashboard snapshot

void register_sync_commands(Registry& r) {
  register_cloud_sync_commands(r);
  register_cloud_sync_snapshot_commands(r);
  register_cloud_sync_outbox_commands(r);
  register_cloud_sync_restore_commands(r);
  register_sync_config_commands(r);
  register_cloud_sync_scheduler_commands(r);
}

}  // namespace vz::cmd
