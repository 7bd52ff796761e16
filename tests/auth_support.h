// Helpers shared by the sign-in, user and onboarding suites.
#pragma once
#include <string>

#include "crypto/secrets.h"
#include "crypto/tokens.h"
#include "test_app.h"

namespace vz::test {

// The process token secret is set once; every suite that signs in uses this one.
inline constexpr const char* kSuiteTokenSecret = "suite-token-secret-0123456789abcdef";

inline void ensure_token_secret() {
  static const bool done = [] {
    TempDir dir;
    return static_cast<bool>(crypto::init_token_secret(dir.path(), std::string{kSuiteTokenSecret}));
  }();
  (void)done;
}

// A live account of the seeded tenant with the given role, sharing the administrator's password hash
// (so it signs in with kAdminPassword) and branch, inserted directly to keep tests fast.
inline void add_user(TestApp& app, const std::string& id, const std::string& username, const std::string& role_id) {
  exec_sql(app.db(),
           "INSERT INTO users (id, tenant_id, branch_id, role_id, username, password_hash, full_name) "
           "SELECT '" + id + "', tenant_id, branch_id, '" + role_id + "', '" + username +
               "', password_hash, 'Test " + username + "' FROM users WHERE id = 'user-admin'");
}

inline Json login_args(TestApp& app, const std::string& username, const std::string& password) {
  return Json{{"username", username}, {"password", password}, {"tenantId", app.tenant_id()}};
}

}  // namespace vz::test
