// Helpers shared by the sign-in, user and onboarding suites.
#pragma once
#include <memory>
#include <stdexcept>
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
           "SELECT '" +
               id + "', tenant_id, branch_id, '" + role_id + "', '" + username + "', password_hash, 'Test " + username +
               "' FROM users WHERE id = 'user-admin'");
}

inline Json login_args(TestApp& app, const std::string& username, const std::string& password) {
  return Json{{"username", username}, {"password", password}, {"tenantId", app.tenant_id()}};
}

// The key that signs the account's tokens now (its session key under the suite's secret), and a
// fresh token of it; an unknown account gets the key of an empty hash.
inline std::string token_binding_of(TestApp& app, const std::string& user_id) {
  const std::string where = " FROM users WHERE id = '" + user_id + "'";
  return crypto::token_binding(query_text(app.db(), "SELECT password_hash" + where),
                               query_i64(app.db(), "SELECT IFNULL((SELECT session_epoch" + where + "), 0)"));
}
inline std::string session_key_of(TestApp& app, const std::string& user_id) {
  return crypto::session_key(kSuiteTokenSecret, token_binding_of(app, user_id));
}
inline std::string token_for(TestApp& app, const std::string& user_id) {
  return *crypto::issue_token(user_id, token_binding_of(app, user_id));
}

// A second process state over a data folder: its own database connection, session, guards and
// dispatcher, as after a restart. initial_password is the configured first password ("" generates
// one when the folder has no database yet).
class ProcessState {
 public:
  explicit ProcessState(const std::filesystem::path& data_dir, const std::string& initial_password = kAdminPassword)
      : tasks_(2) {
    auto database = db::open_database(data_dir / "vavarazi.db", db::DbSettings{initial_password, data_dir});
    if (!database) throw std::runtime_error("database: " + database.error());
    state_.db = *database;
    state_.app.data_dir = data_dir;
    auto registry = cmd::build_registry();
    if (!registry) throw std::runtime_error("registry: " + registry.error());
    dispatcher_ = std::make_unique<cmd::Dispatcher>(std::move(*registry), state_, tasks_);
  }
  Reply invoke(std::string_view name, const Json& args = Json::object()) {
    auto answer = dispatcher_->call(name, args.dump());
    if (!answer) return Reply{false, nullptr, Json(cmd::not_found_text(name))};
    if (answer->ok) return Reply{true, answer->value(), nullptr};
    return Reply{false, nullptr, answer->value()};
  }
  Database& db() { return state_.db; }

 private:
  cmd::State state_;
  std::unique_ptr<cmd::Dispatcher> dispatcher_;
  TaskRuntime tasks_;  // declared last: joined before the dispatcher its tasks use goes away
};

}  // namespace vz::test
