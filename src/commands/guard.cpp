/*
 * Answers the guard questions that other commands ask before they act. Both guards return a
 * failure whatever their arguments, the default permission list is empty for any role, and storing
 * a session hands it to the shared state's replace.
 */
#include "commands/guard.h"

namespace vz::cmd {
// Placeholder until sign-in lands: refuses everything.
Result<SessionContext> require_session(const AuthSessionState&, std::string_view, std::string_view, std::string_view) {
  return fail(std::string{kSignInFirst});
}
Result<void> require_permission(db::Connection&, std::string_view, std::string_view feature) {
  return fail("ليس لديك صلاحية: " + std::string{feature});
}
std::vector<std::string> role_default_permissions(std::string_view) { return {}; }
Result<void> store_auth_session(const AuthSessionState& state, AuthSession session) { return state.replace(std::move(session)); }
}  // namespace vz::cmd
