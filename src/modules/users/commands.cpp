// Users, sign-in and permissions: every file of the folder declares its commands from here.
#include "frame/modules.h"

namespace vz::cmd {

void register_auth_commands(Registry& r);  // auth.cpp: login, tokens, current user
void register_user_commands(Registry& r);  // users.cpp: user administration and lists

void register_users_commands(Registry& r) {
  register_auth_commands(r);
  register_user_commands(r);
}

}  // namespace vz::cmd
