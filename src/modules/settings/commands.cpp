// Settings, notifications, onboarding and updates: every file of the folder declares its commands from here.
#include "frame/modules.h"

namespace vz::cmd {

void register_onboarding_commands(Registry& r);        // settings_onboarding.cpp
void register_general_settings_commands(Registry& r);  // settings.cpp: profile, branches, logo, audit log
void register_notification_commands(Registry& r);      // notifications.cpp: inbox and system alerts
void register_update_commands(Registry& r);            // updates.cpp: release feed check and install

void register_settings_commands(Registry& r) {
  register_onboarding_commands(r);
  register_general_settings_commands(r);
  register_notification_commands(r);
  register_update_commands(r);
}

}  // namespace vz::cmd
